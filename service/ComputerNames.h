#pragma once
// What a computer player is called: a plain first name from a fixed list,
// the first one nobody at the table uses (names compare without regard to
// case, as seats do). The list is longer than a table has seats, so a free
// name always exists.

#include <string>

class TPlayers;

std::string ChooseComputerName(const TPlayers& APlayers);

#pragma once
// Card numbers: 0..51 name the cards (suit = card / 13, value = card % 13,
// truncating, so -1 has value -1 and suit 0); -1 means no card.

#include <cstdint>
#include <string>

using TCardNumber = std::int32_t;

std::uint8_t CardSuit(TCardNumber card);
std::int32_t CardValue(TCardNumber card);
std::string SuitName(int suit);
std::string ValueName(int value);
std::string CardDescription(TCardNumber card);
std::string BoolText(bool b);

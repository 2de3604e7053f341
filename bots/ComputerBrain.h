#pragma once
// The two levels of computer player behind one call: a pure function from a
// seat's view (plus a budget and a random generator) to a legal move.

#include <optional>
#include <random>
#include <string>

#include "BotMove.h"
#include "SeatView.h"
#include "StrongBrain.h"

enum class TComputerLevel : std::uint8_t { clEasy, clStrong };

// "easy" or "strong"; nothing for any other text.
std::optional<TComputerLevel> ParseComputerLevel(const std::string& AText);
const char* ComputerLevelName(TComputerLevel ALevel);

std::optional<TBotMove> ChooseMove(TComputerLevel ALevel, const TSeatView& AView, const TBrainBudget& ABudget,
                                   std::mt19937_64& ARandom);

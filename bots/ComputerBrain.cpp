#include "ComputerBrain.h"

#include <type_traits>

#include "EasyBrain.h"

// A brain is handed a seat's view and nothing else: it cannot be called with
// the engine, a player or a hand list.
static_assert(!std::is_invocable_v<decltype(&ChooseMove), TComputerLevel, const TPelmEngine&, const TBrainBudget&,
                                   std::mt19937_64&>);
static_assert(!std::is_invocable_v<decltype(&ChooseMove), TComputerLevel, const TPlayers&, const TBrainBudget&,
                                   std::mt19937_64&>);
static_assert(!std::is_constructible_v<TSeatView, const TPelmEngine&>);

std::optional<TComputerLevel> ParseComputerLevel(const std::string& AText) {
  if (AText == "easy") return TComputerLevel::clEasy;
  if (AText == "strong") return TComputerLevel::clStrong;
  return std::nullopt;
}

const char* ComputerLevelName(TComputerLevel ALevel) {
  return ALevel == TComputerLevel::clEasy ? "easy" : "strong";
}

std::optional<TBotMove> ChooseMove(TComputerLevel ALevel, const TSeatView& AView, const TBrainBudget& ABudget,
                                   std::mt19937_64& ARandom) {
  if (ALevel == TComputerLevel::clEasy) return EasyMove(AView);
  return StrongMove(AView, ABudget, ARandom);
}

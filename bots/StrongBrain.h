#pragma once
// The searching player: determinized Monte Carlo. It deals the cards it
// cannot see in every way its view allows (each hand's count, the cards seen
// going into a hand, the trump at the bottom of the deck), plays every one of
// its legal moves out on each deal with the rule-of-thumb player at every
// seat, and picks the move that left it Pelm least often.

#include <chrono>
#include <optional>
#include <random>

#include "BotMove.h"
#include "SeatView.h"

struct TBrainBudget {
  // The default keeps a decision within a few tens of milliseconds on a busy
  // machine; the iteration cap ends easy decisions early.
  std::chrono::microseconds Time{20000};
  int Playouts = 4000;  // playouts over all moves together
};

// The move for this view; nothing when the seat has nothing to do or, for a
// throw-in, judges holding back to be best.
std::optional<TBotMove> StrongMove(const TSeatView& AView, const TBrainBudget& ABudget, std::mt19937_64& ARandom);

// One deal of the unseen cards consistent with the view: every hand (the
// view's own as it is) and the deck in drawing order, the trump last.
struct TSampledDeal {
  std::array<TCardSet, MaxPlayers> Hands{};
  std::array<TCardNumber, 52> Deck{};
  int DeckCount = 0;
};
TSampledDeal SampleDeal(const TSeatView& AView, std::mt19937_64& ARandom);

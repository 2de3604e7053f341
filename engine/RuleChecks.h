#pragma once
// The rules of the table as plain functions of card numbers and counts: the
// engine's CanKill and CanPlay decide with them, and the computer players
// choose their moves with the very same functions.

#include <algorithm>
#include <cstdint>

#include "uCardHelper.h"

namespace RuleChecks {

inline constexpr int MaxTableEntries = 6;  // HandSize: at most six attacking cards a turn

inline bool SameSuit(TCardNumber a, TCardNumber b) { return CardSuit(a) == CardSuit(b); }

// A trump beats any plain card and a lower trump; a plain card beats a lower
// card of its own suit.
inline bool Beats(TCardNumber ATargetCard, TCardNumber ACard, TCardNumber ATrumpCard) {
  const bool targetTrump = SameSuit(ATargetCard, ATrumpCard);
  const bool cardTrump = SameSuit(ACard, ATrumpCard);
  if (targetTrump && cardTrump) return CardValue(ACard) > CardValue(ATargetCard);
  if (cardTrump) return true;
  if (SameSuit(ACard, ATargetCard)) return CardValue(ACard) > CardValue(ATargetCard);
  return false;
}

// How many more cards may join a non-empty table: never more unbeaten cards
// than the defender holds, never more than six entries.
inline int RoomOnTable(int ADefenderHand, int ANotKilled, int ATableEntries) {
  return std::min(ADefenderHand - ANotKilled, MaxTableEntries - ATableEntries);
}

// A pass hands every unbeaten card, the passed one included, to the next
// seat holding cards: that player must be able to answer them all.
inline bool NextDefenderCanTakePass(int ANextHand, int ANotKilled) { return ANextHand >= ANotKilled + 1; }

}  // namespace RuleChecks

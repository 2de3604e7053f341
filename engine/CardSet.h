#pragma once
// A set of card numbers as one 64-bit word (bit n = card n): the computer
// players copy, compare and search hands and records millions of times a
// second, so they keep them as words rather than lists.

#include <bit>
#include <cstdint>

#include "uCardHelper.h"

using TCardSet = std::uint64_t;

inline constexpr TCardSet AllCards = (TCardSet{1} << 52) - 1;

constexpr TCardSet CardBit(TCardNumber card) { return TCardSet{1} << card; }
constexpr bool HasCard(TCardSet set, TCardNumber card) { return (set & CardBit(card)) != 0; }
constexpr int CardCount(TCardSet set) { return std::popcount(set); }
// The lowest card number in a non-empty set.
constexpr TCardNumber LowestCard(TCardSet set) { return std::countr_zero(set); }
// The thirteen cards of one suit.
constexpr TCardSet SuitCards(int suit) { return ((TCardSet{1} << 13) - 1) << (13 * suit); }
// The four cards of one value.
constexpr TCardSet ValueCards(int value) {
  return CardBit(value) | CardBit(13 + value) | CardBit(26 + value) | CardBit(39 + value);
}

// Calls f(card) for each card of the set, lowest number first.
template <class F>
constexpr void ForEachCard(TCardSet set, F&& f) {
  while (set != 0) {
    f(LowestCard(set));
    set &= set - 1;
  }
}

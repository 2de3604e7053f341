/*
 * Turns card numbers into suit, value and English names for log and reason texts; a number outside
 * the name tables gives an empty suit name or "undefined" rather than failing.
 */
#include "uCardHelper.h"

#include <array>

namespace {

constexpr std::array<const char*, 4> kSuitNames = {"clubs", "diamonds", "hearts", "spades"};

constexpr std::array<const char*, 13> kValueNames = {"two",  "three", "four",  "five", "six",
                                                     "seven", "eight", "nine", "ten",  "jack",
                                                     "queen", "king",  "ace"};

}  // namespace

// C++ division truncates towards zero, so -1 keeps value -1 and suit 0: a
// missing killing card must never compare equal to a real value.
std::uint8_t CardSuit(TCardNumber card) { return static_cast<std::uint8_t>(card / 13); }

std::int32_t CardValue(TCardNumber card) { return card % 13; }

std::string SuitName(int suit) {
  if (suit < 0 || suit >= static_cast<int>(kSuitNames.size())) return {};
  return kSuitNames[static_cast<std::size_t>(suit)];
}

std::string ValueName(int value) {
  if (value < 0 || value >= static_cast<int>(kValueNames.size())) return "undefined";
  return kValueNames[static_cast<std::size_t>(value)];
}

// Card 25 has value 25 % 13 = 12 and suit 25 / 13 = 1, so it reads "ace of diamonds [25]"; a
// negative card reads "nil".
std::string CardDescription(TCardNumber card) {
  if (card < 0) return "nil";
  return ValueName(CardValue(card)) + " of " + SuitName(CardSuit(card)) + " [" +
         std::to_string(card) + "]";
}

std::string BoolText(bool b) { return b ? "True" : "False"; }

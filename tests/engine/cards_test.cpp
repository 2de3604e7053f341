/*
 * Tests for the card number helpers. A number splits into suit (number / 13) and value (number %
 * 13), both with truncating C++ division, and the name and description functions map those parts
 * onto fixed texts with fallbacks outside 0..12 and 0..3.
 */
#include <gtest/gtest.h>

#include "uCardHelper.h"

namespace {

TEST(CardNumbers, MissingCardHasNoRealValue) {
  // Truncating arithmetic: a floor remainder would make -1 an ace.
  EXPECT_EQ(CardValue(-1), -1);
  // -1 / 13 truncates to 0, so a missing card still reports suit 0; only its value is out of
  // range.
  EXPECT_EQ(CardSuit(-1), 0);
  // No real card, 0..51, may share the missing card's value.
  for (TCardNumber card = 0; card < 52; ++card) EXPECT_NE(CardValue(card), CardValue(-1));
}

TEST(CardNumbers, SuitAndValueSplitTheNumber) {
  EXPECT_EQ(CardSuit(12), 0);
  EXPECT_EQ(CardSuit(13), 1);
  EXPECT_EQ(CardSuit(38), 2);
  EXPECT_EQ(CardSuit(39), 3);
  EXPECT_EQ(CardValue(13), 0);
  // 36 = 2 * 13 + 10, so card 36 is suit 2, value 10.
  EXPECT_EQ(CardValue(36), 10);
  EXPECT_EQ(CardValue(51), 12);
}

struct DescriptionCase {
  TCardNumber card;
  const char* text;
};

TEST(CardNumbers, Descriptions) {
  const DescriptionCase cases[] = {
      {-1, "nil"},
      {-52, "nil"},
      {0, "two of clubs [0]"},
      {12, "ace of clubs [12]"},
      {13, "two of diamonds [13]"},
      {20, "nine of diamonds [20]"},
      {36, "queen of hearts [36]"},
      {37, "king of hearts [37]"},
      {47, "ten of spades [47]"},
      {51, "ace of spades [51]"},
      {52, "two of  [52]"},  // suit 4 has no name
  };
  for (const auto& c : cases) EXPECT_EQ(CardDescription(c.card), c.text) << "card " << c.card;
}

TEST(CardNumbers, NamesOutsideTheTables) {
  EXPECT_EQ(SuitName(4), "");
  EXPECT_EQ(SuitName(-1), "");
  EXPECT_EQ(SuitName(3), "spades");
  // Out-of-range values give "undefined", while out-of-range suits give an empty text, as in the
  // 52 description above.
  EXPECT_EQ(ValueName(13), "undefined");
  EXPECT_EQ(ValueName(-1), "undefined");
  EXPECT_EQ(ValueName(9), "jack");
}

TEST(CardNumbers, BoolText) {
  EXPECT_EQ(BoolText(true), "True");
  EXPECT_EQ(BoolText(false), "False");
}

}  // namespace

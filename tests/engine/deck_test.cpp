/*
 * Tests for the 52-card deck. Next hands out cards from the current index and gives -1 once the
 * index reaches 52. Shuffle permutes the cards and resets the index. The trump is the card at the
 * last position. ToJSON lists only the cards still to be drawn. DrawAll empties a deck of any
 * state by calling Next exactly 52 times.
 */
#include <algorithm>
#include <array>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "JsonText.h"
#include "uPelmEngine.h"

namespace {

std::vector<TCardNumber> DrawAll(TCardDeck& deck) {
  std::vector<TCardNumber> drawn;
  for (int i = 0; i < 52; ++i) drawn.push_back(deck.Next());
  return drawn;
}

TEST(CardDeck, FreshDeckDrawsInOrderThenNothing) {
  TCardDeck deck;
  // The trump is the card at position 51, so on an unshuffled deck it is 51.
  EXPECT_EQ(deck.TrumpCard(), 51);
  EXPECT_EQ(deck.CardsRemaining(), 52);
  const auto drawn = DrawAll(deck);
  for (int i = 0; i < 52; ++i) EXPECT_EQ(drawn[static_cast<std::size_t>(i)], i);
  // Drawing past the end stays stable: each extra Next gives -1 and leaves the index at 52.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(deck.Next(), -1);
    EXPECT_EQ(deck.CardsRemaining(), 0);
    EXPECT_EQ(deck.CardIndex(), 52);
  }
}

TEST(CardDeck, ShuffleIsAPermutationWithTheTrumpDrawnLast) {
  TCardDeck deck;
  for (int round = 0; round < 5; ++round) {
    deck.Shuffle();
    EXPECT_EQ(deck.CardsRemaining(), 52);
    const TCardNumber trump = deck.TrumpCard();
    const auto drawn = DrawAll(deck);
    EXPECT_EQ(deck.TrumpCard(), trump) << "drawing must not move the trump";
    // After a shuffle the trump is still the last card drawn.
    EXPECT_EQ(drawn.back(), trump);
    EXPECT_EQ(std::set<TCardNumber>(drawn.begin(), drawn.end()).size(), 52u);
    EXPECT_EQ(*std::min_element(drawn.begin(), drawn.end()), 0);
    EXPECT_EQ(*std::max_element(drawn.begin(), drawn.end()), 51);
    EXPECT_EQ(deck.Next(), -1);
  }
}

TEST(CardDeck, ShuffleMidGameRefillsTheStock) {
  TCardDeck deck;
  deck.Shuffle();
  for (int i = 0; i < 20; ++i) deck.Next();
  deck.Shuffle();
  // A shuffle after 20 draws puts the index back to 0, so all 52 cards are in the stock again.
  EXPECT_EQ(deck.CardIndex(), 0);
  EXPECT_EQ(deck.CardsRemaining(), 52);
}

// Every card must be able to land anywhere. With 2000 shuffles a position
// holds a given card about 38 times; 5 is far below any real fluctuation.
TEST(CardDeck, EveryPositionIsReachable) {
  constexpr int kShuffles = 2000;
  constexpr std::array<int, 3> kPositions = {0, 25, 51};
  std::array<std::array<int, 52>, 3> counts{};
  TCardDeck deck;
  for (int n = 0; n < kShuffles; ++n) {
    deck.Shuffle();
    for (std::size_t p = 0; p < kPositions.size(); ++p)
      ++counts[p][static_cast<std::size_t>(deck.Cards()[static_cast<std::size_t>(kPositions[p])])];
  }
  for (std::size_t p = 0; p < kPositions.size(); ++p)
    for (int card = 0; card < 52; ++card)
      EXPECT_GE(counts[p][static_cast<std::size_t>(card)], 5)
          << "card " << card << " at position " << kPositions[p];
}

TEST(CardDeck, CardIndexIsValidated) {
  TCardDeck deck;
  deck.SetCardIndex(52);
  EXPECT_EQ(deck.CardsRemaining(), 0);
  deck.SetCardIndex(0);
  EXPECT_EQ(deck.CardsRemaining(), 52);
  // Indexes outside 0..52 throw, and the deck keeps its previous index, 0 here.
  EXPECT_THROW(deck.SetCardIndex(53), EListOutOfRange);
  EXPECT_THROW(deck.SetCardIndex(-1), EListOutOfRange);
  EXPECT_EQ(deck.CardIndex(), 0);
}

TEST(CardDeck, Document) {
  TCardDeck deck;
  rapidjson::Document doc;
  std::string expected = R"({"cardsremaining":"52")";
  // The object repeats the key "card" once per remaining card, in deck order from the current
  // index.
  for (int i = 0; i < 52; ++i) expected += R"(,"card":")" + std::to_string(i) + "\"";
  expected += "}";
  EXPECT_EQ(JSONToCompactText(deck.ToJSON(doc.GetAllocator())), expected);

  // Index 50 leaves 52 - 50 = 2 cards, and only positions 50 and 51 are written.
  deck.SetCardIndex(50);
  EXPECT_EQ(JSONToCompactText(deck.ToJSON(doc.GetAllocator())),
            R"({"cardsremaining":"2","card":"50","card":"51"})");

  DrawAll(deck);
  // An empty stock writes the count alone.
  EXPECT_EQ(JSONToCompactText(deck.ToJSON(doc.GetAllocator())), R"({"cardsremaining":"0"})");
}

}  // namespace

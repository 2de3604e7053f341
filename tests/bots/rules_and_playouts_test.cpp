// The computer players' reading of the rules against the engine's own.

#include <gtest/gtest.h>

#include <random>

#include "ComputerGame.h"
#include "PlayoutGame.h"
#include "QuietLogging.h"
#include "RuleChecks.h"
#include "StrongBrain.h"
#include "TableRules.h"

// Holds the computer players' rule code against TPelmEngine. Beats must agree with CanKill on
// every card pair under several trump cards. A TPlayoutGame given the true hands and undealt deck
// must name the same loser as the real game. SampleDeal must make a consistent guess at hidden
// cards. StrongMove must answer only legal moves, and only for the seat to move.
TEST(RuleChecks, BeatsAgreesWithTheEngineForEveryPairAndTrumpSuit) {
  QuietLogging quiet;
  TPelmEngine engine;
  // The engine's trump is set before each sweep, so both sides judge with the same trump card.
  for (TCardNumber trump : {0, 20, 30, 51}) {
    engine.SetTrumpCard(trump);
    for (TCardNumber target = 0; target < 52; ++target)
      for (TCardNumber card = 0; card < 52; ++card) {
        // CanKill fills reason, but only its boolean answer is compared.
        std::string reason;
        ASSERT_EQ(RuleChecks::Beats(target, card, trump), engine.CanKill(target, card, reason))
            << CardDescription(card) << " on " << CardDescription(target) << ", trump " << CardDescription(trump);
      }
  }
}

// The imagined game, given every card, must play out exactly as the engine
// does: same deal, same players, same loser.
TEST(PlayoutGame, GivenTheTrueDealEndsAsTheEngineGameDoes) {
  QuietLogging quiet;
  for (std::uint32_t seed = 1; seed <= 150; ++seed) {
    const int seats = 2 + static_cast<int>(seed % 7);
    const std::vector<TComputerLevel> levels(static_cast<std::size_t>(seats), TComputerLevel::clEasy);
    // The easy players get an empty budget.
    const TComputerGameResult real = PlayComputerGame(levels, seed, {});
    ASSERT_TRUE(real.Ended && real.Refusal.empty()) << real.Refusal;

    TPelmEngine engine;
    for (int seat = 0; seat < seats; ++seat) engine.AddPlayer("computer" + std::to_string(seat));
    // The comparison holds only if this deal, with the same seed and seat count, is the one
    // PlayComputerGame played.
    engine.DealSeeded(seed);
    std::array<TCardSet, MaxPlayers> hands{};
    for (int seat = 0; seat < seats; ++seat) hands[static_cast<std::size_t>(seat)] = MakeSeatView(engine, seat).Hand;
    const TCardDeck& deck = engine.CardDeck();
    // The undealt deck is the CardsRemaining cards that start at CardIndex in the engine's deck.
    TPlayoutGame imagined(MakeSeatView(engine, 0), hands, deck.Cards().data() + deck.CardIndex(),
                          deck.CardsRemaining());
    EXPECT_EQ(imagined.PlayOut(), real.PelmSeat) << "seed " << seed << ", " << seats << " seats";
  }
}

TEST(SampleDeal, DealsEveryUnseenCardOnceKeepingCountsKnownCardsAndTheTrumpLast) {
  QuietLogging quiet;
  std::mt19937_64 random(5);
  TPelmEngine engine;
  for (int seat = 0; seat < 4; ++seat) engine.AddPlayer("p" + std::to_string(seat));
  engine.DealSeeded(99);
  // Seat 1 takes an attack up, so that its hand holds a known card.
  const TSeatView attacker = MakeSeatView(engine, 0);
  std::string reason;
  ASSERT_TRUE(engine.PlayCard(attacker.PlayerID, LowestCard(attacker.Hand), reason)) << reason;
  ASSERT_TRUE(engine.EndTurn(MakeSeatView(engine, 1).PlayerID));
  const TSeatView view = MakeSeatView(engine, 2);
  // Seat 2 must see seat 1's taken-up card as public. Without it, the known-card checks below
  // would test nothing.
  ASSERT_NE(view.PublicCards[1], 0u);
  for (int round = 0; round < 50; ++round) {
    const TSampledDeal deal = SampleDeal(view, random);
    // all starts with what is on the table and in the bone yard. Each sampled hand card and each
    // deck card must be new to it, so that after the deck it holds all 52 cards exactly once.
    TCardSet all = view.TableCards() | view.BoneYard;
    for (int seat = 0; seat < view.SeatCount; ++seat) {
      const TCardSet hand = deal.Hands[static_cast<std::size_t>(seat)];
      EXPECT_EQ(CardCount(hand), view.HandCount[static_cast<std::size_t>(seat)]);
      EXPECT_EQ(hand & view.PublicCards[static_cast<std::size_t>(seat)], view.PublicCards[static_cast<std::size_t>(seat)]);
      EXPECT_EQ(all & hand, 0u) << "a card dealt twice";
      all |= hand;
    }
    EXPECT_EQ(deal.Hands[2], view.Hand);
    ASSERT_EQ(deal.DeckCount, view.DeckCount);
    // The sampled deck keeps the trump card as its last card, as in the real deck.
    EXPECT_EQ(deal.Deck[static_cast<std::size_t>(deal.DeckCount - 1)], view.TrumpCard);
    for (int i = 0; i < deal.DeckCount; ++i) {
      EXPECT_FALSE(HasCard(all, deal.Deck[static_cast<std::size_t>(i)])) << "a card dealt twice";
      all |= CardBit(deal.Deck[static_cast<std::size_t>(i)]);
    }
    EXPECT_EQ(all, AllCards);
  }
}

TEST(StrongMove, AnswersOnlyLegalMovesAndMovesWhenItIsItsTurn) {
  QuietLogging quiet;
  std::mt19937_64 random(3);
  for (std::uint32_t seed = 1; seed <= 20; ++seed) {
    TPelmEngine engine;
    for (int seat = 0; seat < 3; ++seat) engine.AddPlayer("p" + std::to_string(seat));
    engine.DealSeeded(seed);
    const TSeatView attacker = MakeSeatView(engine, engine.CurrentPlayer());
    // A budget of 3000 microseconds and 200 is enough to get some move back.
    const auto attack = StrongMove(attacker, {std::chrono::microseconds(3000), 200}, random);
    ASSERT_TRUE(attack.has_value());
    EXPECT_TRUE(TableRules::IsLegal(attacker, *attack)) << MoveText(*attack);
    // The seat after the current one must get no move, even with an empty budget.
    EXPECT_EQ(StrongMove(MakeSeatView(engine, (engine.CurrentPlayer() + 1) % 3), {}, random), std::nullopt)
        << "a seat that may not move chose to";
  }
}

// A seat's view shows its own hand and the public record, never a card of
// another hand that the table has not shown.

#include <gtest/gtest.h>

#include "ComputerGame.h"
#include "EasyBrain.h"
#include "QuietLogging.h"
#include "SeatView.h"
#include "TableRules.h"

namespace {

TCardSet HandOf(const TPelmEngine& engine, int seat) {
  TCardSet cards = 0;
  for (const TCardInPlay& entry : engine.Players()[seat].Cards().Items()) cards |= CardBit(entry.Card);
  return cards;
}

// Every card set and card number the view carries.
TCardSet EverythingIn(const TSeatView& view) {
  TCardSet all = view.Hand | view.TableCards() | view.BoneYard | CardBit(view.TrumpCard);
  for (TCardSet known : view.PublicCards) all |= known;
  return all;
}

}  // namespace

// Plays real games with the rule-of-thumb player, checking every seat's view
// before every move.
TEST(SeatView, FromRealGamesHoldsNoCardOfAnotherHandBeyondWhatWasShown) {
  QuietLogging quiet;
  int pickUpsSeen = 0;
  for (std::uint32_t seed = 1; seed <= 30; ++seed) {
    TPelmEngine engine;
    const int seats = 2 + static_cast<int>(seed % 5);
    for (int seat = 0; seat < seats; ++seat) engine.AddPlayer("p" + std::to_string(seat));
    engine.DealSeeded(seed);
    for (int moves = 0; moves < 3000 && !MakeSeatView(engine, 0).GameOver; ++moves) {
      for (int seat = 0; seat < seats; ++seat) {
        const TSeatView view = MakeSeatView(engine, seat);
        ASSERT_EQ(view.Hand, HandOf(engine, seat));
        for (int other = 0; other < seats; ++other) {
          if (other == seat) continue;
          const TCardSet hidden = HandOf(engine, other) & ~engine.Players()[other].PublicCards;
          ASSERT_EQ(EverythingIn(view) & hidden, 0u) << "seed " << seed << " seat " << seat << " sees " << other;
          ASSERT_EQ(view.PublicCards[static_cast<std::size_t>(other)] & ~HandOf(engine, other), 0u)
              << "a card said to be in a hand that has left it";
          ASSERT_EQ(view.HandCount[static_cast<std::size_t>(other)], CardCount(HandOf(engine, other)));
        }
        pickUpsSeen += engine.Players()[seat].PublicCards != 0 ? 1 : 0;
      }
      // The rule-of-thumb move of whoever is to move, throw-ins first.
      const int current = engine.CurrentPlayer();
      std::string reason;
      bool moved = false;
      for (int step = 0; step < seats && !moved; ++step) {
        const int seat = (current + 1 + step) % seats;
        const TSeatView view = MakeSeatView(engine, seat);
        const auto move = EasyMove(view);
        if (!move || (seat != current && view.CurrentMode != TPlayMode::pmDefending)) continue;
        ASSERT_TRUE(TableRules::IsLegal(view, *move)) << MoveText(*move);
        if (move->Kind == TMoveKind::mkKill)
          ASSERT_TRUE(engine.KillCard(view.PlayerID, move->Card, move->Target, reason)) << reason;
        else if (move->Kind == TMoveKind::mkEndTurn)
          ASSERT_TRUE(engine.EndTurn(view.PlayerID));
        else
          ASSERT_TRUE(engine.PlayCard(view.PlayerID, move->Card, reason)) << reason;
        moved = true;
      }
      ASSERT_TRUE(moved);
    }
  }
  EXPECT_GT(pickUpsSeen, 0) << "no game ever had a known card in a hand: the record went untested";
}

TEST(SeatView, CardsTakenUpAreKnownUntilPlayedAgain) {
  QuietLogging quiet;
  TPelmEngine engine;
  engine.AddPlayer("a");
  engine.AddPlayer("b");
  engine.DealSeeded(7);
  const TSeatView attacker = MakeSeatView(engine, 0);
  const TCardNumber attack = LowestCard(attacker.Hand);
  std::string reason;
  ASSERT_TRUE(engine.PlayCard(attacker.PlayerID, attack, reason)) << reason;
  ASSERT_TRUE(engine.EndTurn(MakeSeatView(engine, 1).PlayerID));  // b takes it up
  EXPECT_EQ(MakeSeatView(engine, 0).PublicCards[1], CardBit(attack));
  EXPECT_EQ(MakeSeatView(engine, 1).PublicCards[1], CardBit(attack));
  // Once it leaves b's hand it is public no more.
  engine.Players()[1].PlayedCard(attack);
  EXPECT_EQ(MakeSeatView(engine, 0).PublicCards[1], 0u);
  ASSERT_TRUE(engine.Players()[0].Cards().Count() > 0);
  engine.Players()[0].PublicCards = CardBit(LowestCard(MakeSeatView(engine, 0).Hand));
  // A new deal forgets everything.
  engine.DealSeeded(8);
  EXPECT_EQ(MakeSeatView(engine, 1).PublicCards[0], 0u);
}

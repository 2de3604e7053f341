#include <gtest/gtest.h>

#include "BotBrain.h"
#include "ViewBuilder.h"

// Clubs (0..12) are trumps throughout: trump card 0.
namespace {
constexpr int kTwoClubs = 0, kFiveClubs = 3, kSevenClubs = 5;
constexpr int kNineDiamonds = 20, kTenDiamonds = 21, kJackDiamonds = 22;
constexpr int kNineHearts = 33, kAceSpades = 51, kThreeSpades = 40, kTwoDiamonds = 13, kFourHearts = 28;
}  // namespace

TEST(BotBrainRules, BeatingFollowsTheServerRule) {
  struct Case { int target, card; bool beats; } cases[] = {
      {kFiveClubs, kSevenClubs, true},      // trump on a lower trump
      {kSevenClubs, kFiveClubs, false},     // trump on a higher trump
      {kNineDiamonds, kNineHearts, false},  // same value, other plain suit
      {kNineDiamonds, kJackDiamonds, true}, // higher, same suit
      {kNineDiamonds, kNineDiamonds, false},// equal does not beat
      {kNineDiamonds, kFiveClubs, true},    // any trump on a plain card
      {kFiveClubs, kAceSpades, false},      // plain ace on a trump
  };
  for (const auto& c : cases)
    EXPECT_EQ(Beats(c.target, c.card, 0), c.beats) << c.card << " on " << c.target;
}

TEST(BotBrainAttack, LowestNonTrumpThenLowestTrump) {
  auto view = ViewBuilder().Seat("Bot1", {kSevenClubs, kAceSpades, kNineHearts, kTwoClubs}, 0)
                  .Seat("Bot2", {kTenDiamonds}).Current("Bot1").BalanceDeck().View();
  EXPECT_EQ(DecideMove(view, "BOT1"), (Move{MoveKind::Attack, kNineHearts, -1}));
  EXPECT_EQ(DecideMove(view, "BOT2"), Move{});  // nothing on the table to throw in to

  auto trumpsOnly = ViewBuilder().Seat("Bot1", {kSevenClubs, kTwoClubs}, 0).Seat("Bot2", {kTenDiamonds})
                        .Current("Bot1").BalanceDeck().View();
  EXPECT_EQ(DecideMove(trumpsOnly, "BOT1"), (Move{MoveKind::Attack, kTwoClubs, -1}));
}

TEST(BotBrainDefence, BeatsWithTheCheapestCard) {
  auto view = ViewBuilder().Seat("Bot1", {kAceSpades}).Seat("Bot2", {kJackDiamonds, kFiveClubs, kTenDiamonds}, 1)
                  .Table(kNineDiamonds).Current("Bot2").BalanceDeck().View();
  EXPECT_EQ(DecideMove(view, "BOT2"), (Move{MoveKind::Kill, kTenDiamonds, kNineDiamonds}));
}

TEST(BotBrainDefence, PassesRatherThanSpendAPlainTrump) {
  ViewBuilder b;
  b.Seat("Bot1", {kAceSpades, kThreeSpades}).Seat("Bot2", {kFiveClubs, kNineHearts, kFourHearts}, 1)
      .Table(kNineDiamonds).Current("Bot2").BalanceDeck();
  EXPECT_EQ(DecideMove(b.View(), "BOT2"), (Move{MoveKind::Pass, kNineHearts, -1}));

  // Without a card of the value it beats with the trump.
  auto noPass = ViewBuilder().Seat("Bot1", {kAceSpades}).Seat("Bot2", {kFiveClubs, kFourHearts}, 1)
                    .Table(kNineDiamonds).Current("Bot2").BalanceDeck().View();
  EXPECT_EQ(DecideMove(noPass, "BOT2"), (Move{MoveKind::Kill, kFiveClubs, kNineDiamonds}));

  // After the server refused the pass, the defender beats instead.
  EXPECT_EQ(DecideMove(b.View(), "BOT2", false), (Move{MoveKind::Kill, kFiveClubs, kNineDiamonds}));
}

TEST(BotBrainDefence, NoPassOnceSomethingIsKilledOrWithoutRoom) {
  // The nine of diamonds is beaten; the nine of hearts only a trump beats, yet passing is over.
  auto afterKill = ViewBuilder().Seat("Bot1", {kAceSpades}).Seat("Bot2", {kFiveClubs, kNineHearts + 13}, 1)
                       .Table(kNineDiamonds, kTenDiamonds).Table(kNineHearts).Current("Bot2").BalanceDeck().View();
  EXPECT_EQ(DecideMove(afterKill, "BOT2").kind, MoveKind::Kill);

  // The next defender (Bot1) holds one card: too few for two unbeaten cards.
  auto shortNext = ViewBuilder().Seat("Bot1", {kAceSpades}).Seat("Bot2", {kFiveClubs, kNineHearts, kFourHearts}, 1)
                       .Table(kNineDiamonds).Current("Bot2").BalanceDeck().View();
  EXPECT_EQ(DecideMove(shortNext, "BOT2"), (Move{MoveKind::Kill, kFiveClubs, kNineDiamonds}));

  // One card in hand and one unbeaten card: a pass leaves no room.
  auto noRoom = ViewBuilder().Seat("Bot1", {kAceSpades}).Seat("Bot2", {kNineHearts}, 1)
                    .Table(kNineDiamonds).Current("Bot2").BalanceDeck().View();
  EXPECT_EQ(DecideMove(noRoom, "BOT2").kind, MoveKind::PickUp);
}

TEST(BotBrainDefence, PicksUpWhatCannotBeBeaten) {
  auto view = ViewBuilder().Seat("Bot1", {kTwoDiamonds}).Seat("Bot2", {kThreeSpades, kTwoDiamonds + 1}, 1)
                  .Table(kAceSpades).Current("Bot2").BalanceDeck().View();
  EXPECT_EQ(DecideMove(view, "BOT2"), Move{MoveKind::PickUp});
}

TEST(BotBrainEndOfTurn, DefenderEndsTheTurnWhateverTheOtherHandsHold) {
  // Everything beaten; Bot1 holds the nine of hearts, a value on the table.
  // The defender does not look: it ends the turn, and Bot1 races it.
  auto view = ViewBuilder().Seat("Bot1", {kNineHearts, kAceSpades}).Seat("Bot2", {kThreeSpades, kTwoDiamonds}, 1)
                  .Table(kNineDiamonds, kTenDiamonds).Current("Bot2").BalanceDeck().View();
  EXPECT_EQ(DecideMove(view, "BOT2"), Move{MoveKind::EndTurn});
  EXPECT_EQ(DecideMove(view, "BOT1"), (Move{MoveKind::ThrowIn, kNineHearts, -1}));

  auto nobody = ViewBuilder().Seat("Bot1", {kAceSpades, kTwoDiamonds + 2}).Seat("Bot2", {kThreeSpades, kTwoDiamonds}, 1)
                    .Table(kNineDiamonds, kTenDiamonds).Current("Bot2").BalanceDeck().View();
  EXPECT_EQ(DecideMove(nobody, "BOT2"), Move{MoveKind::EndTurn});
  EXPECT_EQ(DecideMove(nobody, "BOT1"), Move{});
}

// The seat's view carries its own cards and only counts of the others.
TEST(BotBrainSeatView, HoldsNoCardOfAnotherHand) {
  auto view = ViewBuilder().Seat("Bot1", {kNineHearts, kAceSpades}, 0).Seat("Bot2", {kThreeSpades, kTwoDiamonds})
                  .Current("Bot1").BalanceDeck().View();
  const TSeatView own = SeatViewOf(view, view.seats[0]);
  EXPECT_EQ(own.Hand, CardBit(kNineHearts) | CardBit(kAceSpades));
  EXPECT_EQ(own.HandCount[1], 2);
  EXPECT_EQ(own.PublicCards[1], 0u);
  EXPECT_FALSE(HasCard(own.Hand | own.TableCards() | own.BoneYard, kThreeSpades));
  EXPECT_FALSE(HasCard(own.Hand | own.TableCards() | own.BoneYard, kTwoDiamonds));
}

TEST(BotBrainThrowIn, MatchingNonTrumpsOnlyAndOnlyWithRoom) {
  // A matching trump (the nine of clubs, 7) is kept.
  auto trump = ViewBuilder().Seat("Bot1", {7}).Seat("Bot2", {kThreeSpades, kAceSpades}, 1).Table(kNineDiamonds)
                   .Current("Bot2").BalanceDeck().View();
  EXPECT_EQ(DecideMove(trump, "BOT1"), Move{});

  // The defender holds one card against one unbeaten card: no room left.
  auto full = ViewBuilder().Seat("Bot1", {kNineHearts}).Seat("Bot2", {kAceSpades}, 1).Table(kNineDiamonds)
                  .Current("Bot2").BalanceDeck().View();
  EXPECT_FALSE(WouldThrowIn(full, full.seats[0]).has_value());
  EXPECT_EQ(DecideMove(full, "BOT1"), Move{});

  // A value matching only a killing card counts.
  auto killer = ViewBuilder().Seat("Bot1", {kTenDiamonds + 13}).Seat("Bot2", {kAceSpades, kThreeSpades}, 1)
                    .Table(kNineDiamonds, kTenDiamonds).Current("Bot2").BalanceDeck().View();
  EXPECT_EQ(DecideMove(killer, "BOT1"), (Move{MoveKind::ThrowIn, kTenDiamonds + 13, -1}));
}

TEST(BotBrainGameOver, NobodyActsOnAFinishedGame) {
  auto lost = ViewBuilder().Loser("Bot2 is Pelm!").Seat("Bot1", {}).Seat("Bot2", {kAceSpades}, 0)
                  .Current("Bot2").Dead(51).View();
  EXPECT_TRUE(IsGameFinished(lost));
  EXPECT_EQ(DecideMove(lost, "BOT2"), Move{});

  auto drawn = ViewBuilder().Seat("Bot1", {}).Seat("Bot2", {}, 1).Table(kNineDiamonds, kTenDiamonds)
                   .Current("Bot2").Dead(50).View();
  EXPECT_TRUE(IsGameFinished(drawn));
  EXPECT_EQ(DecideMove(drawn, "BOT2"), Move{});

  auto going = ViewBuilder().Seat("Bot1", {}).Seat("Bot2", {}).Remaining(52).View();
  EXPECT_FALSE(IsGameFinished(going));
}

TEST(BotBrainSeating, AnUnseatedBotDoesNothing) {
  auto view = ViewBuilder().Seat("Bot1", {kNineHearts}, 0).Seat("Bot2", {kAceSpades}).Current("Bot1")
                  .BalanceDeck().View();
  EXPECT_EQ(DecideMove(view, "BOT9"), Move{});
}

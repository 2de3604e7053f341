// The end of a turn: discard or pick-up, refill, the next attacker; and the end
// of the game with a loser or drawn.

#include "EngineFixture.h"

namespace {

// Clubs are trumps; Ann (id 0), Bob (id 1) and Cy (id 2) are seated. Unless a
// test says otherwise the deck is empty.
class EndTurnTest : public EngineTest {
protected:
  EndTurnTest() {
    Seat({"Ann", "Bob", "Cy"});
    engine.SetTrumpCard(7);
    LeaveInDeck(0);
    Forget();
  }
};

TEST_F(EndTurnTest, OnlyTheCurrentPlayerEndsTheTurn) {
  Lay(14, 0);
  Give(0, {3});
  Give(1, {20});
  Turn(1, TPlayMode::pmDefending);
  const std::string before = Snapshot();

  EXPECT_FALSE(engine.EndTurn(0));
  EXPECT_EQ(Snapshot(), before);
  EXPECT_TRUE(notes.empty());
  EXPECT_EQ(Logged(), (Texts{"Engine End turn player 0 False"}));
}

TEST_F(EndTurnTest, AnAttackerWhoEndsAtOnceKeepsTheTurnAndHandsAreRefilled) {
  LeaveInDeck(10);  // cards 42..51
  Give(0, {3, 4});
  Give(1, {5});
  Give(2, {6, 8, 9, 10, 11, 12});
  Turn(0, TPlayMode::pmSending);

  ASSERT_TRUE(engine.EndTurn(0));
  EXPECT_EQ(engine.CurrentPlayer(), 0);
  EXPECT_EQ(engine.CurrentMode(), TPlayMode::pmSending);
  EXPECT_EQ(Hand(0), (Cards{3, 4, 42, 43, 44, 45}));
  EXPECT_EQ(Hand(1), (Cards{5, 46, 47, 48, 49, 50}));
  EXPECT_EQ(engine.CardDeck().CardsRemaining(), 1);
  EXPECT_EQ(Trail(), (Texts{"notify: End turn player 0 True", "Engine End turn player 0 True"}));
}

TEST_F(EndTurnTest, ATableBeatenThroughoutGoesToTheBoneyardAndTheDefenderAttacks) {
  Lay(14, 0, 20, 1);
  Lay(27, 2, 30, 1);
  engine.BoneYard().Add(TCardInPlay(40, -1));
  Give(0, {3});
  Give(1, {21});
  Give(2, {22});
  Turn(1, TPlayMode::pmDefending);

  ASSERT_TRUE(engine.EndTurn(1));

  const TCardsInPlay& boneyard = engine.BoneYard();
  EXPECT_EQ(boneyard.TotalCards(), 5);
  ASSERT_EQ(boneyard.Count(), 3);
  EXPECT_EQ(boneyard[1].Card, 14);
  EXPECT_EQ(boneyard[1].KillingCard, 20);
  EXPECT_EQ(boneyard[2].Card, 27);
  EXPECT_EQ(boneyard[2].KillingCard, 30);
  EXPECT_EQ(boneyard[2].KillingCardOwner, 1);
  for (const TCardInPlay& entry : boneyard.Items()) EXPECT_EQ(entry.Owner, -1);
  EXPECT_EQ(engine.CardsInPlay().Count(), 0);
  EXPECT_EQ(engine.CurrentPlayer(), 1);
  EXPECT_EQ(engine.CurrentMode(), TPlayMode::pmSending);
}

TEST_F(EndTurnTest, ADefenderWhoGivesUpPicksUpEveryCardKillingCardsFirst) {
  Lay(14, 0, 20, 1);
  Lay(27, 2);
  Give(0, {3});
  Give(1, {21});
  Give(2, {22});
  Turn(1, TPlayMode::pmDefending);

  ASSERT_TRUE(engine.EndTurn(1));

  const TCardsInPlay& hand = At(1).Cards();
  EXPECT_EQ(CardsOf(hand), (Cards{21, 20, 14, 27}));
  for (const TCardInPlay& entry : hand.Items()) {
    EXPECT_EQ(entry.Owner, 1);
    EXPECT_FALSE(entry.IsDead());
  }
  EXPECT_EQ(hand[2].KillingCardOwner, 1);  // what the beaten entry remembered stays
  EXPECT_EQ(engine.CardsInPlay().Count(), 0);
  EXPECT_EQ(engine.BoneYard().Count(), 0);
  EXPECT_EQ(engine.CurrentPlayer(), 2);
  EXPECT_EQ(engine.Players().Current(), 2);
  EXPECT_EQ(engine.CurrentMode(), TPlayMode::pmSending);
}

TEST_F(EndTurnTest, RefillGoesFromSeatZeroWhileTheDeckLasts) {
  LeaveInDeck(10);  // cards 42..51
  Give(0, {1, 2});
  Give(1, {3, 4, 5, 6, 8, 9});
  Give(2, {10});
  Turn(0, TPlayMode::pmSending);

  ASSERT_TRUE(engine.EndTurn(0));

  EXPECT_EQ(Hand(0), (Cards{1, 2, 42, 43, 44, 45}));
  EXPECT_EQ(Hand(1), (Cards{3, 4, 5, 6, 8, 9}));
  EXPECT_EQ(Hand(2), (Cards{10, 46, 47, 48, 49, 50}));
  EXPECT_EQ(engine.CardDeck().CardsRemaining(), 1);
  for (int seat = 0; seat < 3; ++seat)
    for (const TCardInPlay& entry : At(seat).Cards().Items()) EXPECT_EQ(entry.Owner, seat);
}

TEST_F(EndTurnTest, AHandOverSixAfterAPickUpDrawsNothing) {
  LeaveInDeck(4);
  Lay(14, 0);
  Lay(15, 0);
  Give(0, {1, 2, 3, 4, 5, 6});
  Give(1, {16, 17, 18, 19, 20, 21});
  Give(2, {22});
  Turn(1, TPlayMode::pmDefending);

  ASSERT_TRUE(engine.EndTurn(1));

  EXPECT_EQ(At(1).Cards().Count(), 8);
  EXPECT_EQ(Hand(2), (Cards{22, 48, 49, 50, 51}));
  EXPECT_EQ(engine.CardDeck().CardsRemaining(), 0);
}

// The next attacker is chosen before the refill, so a seat that is empty at
// that moment is passed over even though it is then refilled.
TEST_F(EndTurnTest, AfterAPickUpAnEmptySeatIsPassedOverAndThenRefilled) {
  LeaveInDeck(20);
  Lay(14, 0);
  Give(0, {1, 2, 3, 4, 5});
  Give(1, {16});
  Give(2, {});
  Turn(1, TPlayMode::pmDefending);

  ASSERT_TRUE(engine.EndTurn(1));

  EXPECT_EQ(engine.CurrentPlayer(), 0);
  EXPECT_EQ(At(2).Cards().Count(), HandSize);
}

TEST_F(EndTurnTest, AnAttackerLeftWithoutCardsHandsTheTurnToTheNextSeatHoldingCards) {
  // Ann beat everything with her last card; the deck is empty.
  Lay(14, 1, 20, 0);
  Give(0, {});
  Give(1, {});
  Give(2, {22, 23});
  Turn(0, TPlayMode::pmDefending);

  ASSERT_TRUE(engine.EndTurn(0));
  EXPECT_EQ(engine.CurrentPlayer(), 2);
  EXPECT_EQ(engine.Players().Current(), 2);
}

TEST_F(EndTurnTest, WhenTheLastCardsRunOutTogetherTheTurnEndsAndTheGameIsDrawn) {
  Lay(14, 0, 20, 1);
  Give(0, {});
  Give(1, {});
  Give(2, {});
  Turn(1, TPlayMode::pmDefending);
  engine.SetPelmPlayer("Bob");  // left from an earlier check

  ASSERT_TRUE(engine.EndTurn(1));
  EXPECT_EQ(engine.CurrentPlayer(), 1);
  EXPECT_EQ(engine.CurrentMode(), TPlayMode::pmSending);
  EXPECT_TRUE(engine.GameOver());
  EXPECT_TRUE(engine.GameDrawn());
  EXPECT_EQ(engine.PelmPlayer(), "");
  EXPECT_EQ(engine.EndingText(), "Nobody is Pelm!");

  Forget();
  EXPECT_TRUE(engine.IsGameOver());
  EXPECT_EQ(Trail(), (Texts{"notify: PelmEngine checking game over -1 active players 0 name ",
                            "PelmEngine checking game over -1 active players 0 name "}));
  Forget();
  std::string reason;
  EXPECT_FALSE(engine.PlayCard(1, 14, reason));
  EXPECT_EQ(reason, "Nobody is Pelm!");
  EXPECT_EQ(Trail(), (Texts{"notify: Nobody is Pelm!", "Nobody is Pelm!"}));
}

// Bob attacks with his last card and Ann, picking it up, is left the only one
// holding cards: she is Pelm the moment the turn ends, and her next card is
// refused though nobody has asked whether the game is over.
TEST_F(EndTurnTest, TheTurnThatLeavesOnePlayerHoldingCardsEndsTheGameAtOnce) {
  Give(0, {5, 38});
  Give(1, {36});
  Give(2, {});
  Turn(1, TPlayMode::pmSending);
  std::string reason;
  ASSERT_TRUE(engine.PlayCard(1, 36, reason)) << reason;
  ASSERT_EQ(engine.CurrentPlayer(), 0);

  ASSERT_TRUE(engine.EndTurn(0));
  EXPECT_TRUE(engine.GameOver());
  EXPECT_FALSE(engine.GameDrawn());
  EXPECT_EQ(engine.PelmPlayer(), "Ann");
  const std::string before = Snapshot();

  Forget();
  EXPECT_FALSE(engine.PlayCard(0, 5, reason));
  EXPECT_EQ(reason, "Ann is Pelm!");
  EXPECT_EQ(Trail(), (Texts{"notify: Ann is Pelm!", "Ann is Pelm!"}));
  reason.clear();
  EXPECT_FALSE(engine.KillCard(0, 38, 5, reason));
  EXPECT_EQ(reason, "Ann is Pelm!");
  EXPECT_EQ(Snapshot(), before);
}

TEST_F(EndTurnTest, TheGameGoesOnWhileTheDeckHasCards) {
  LeaveInDeck(1);
  Give(0, {});
  Give(1, {});
  Give(2, {3});
  EXPECT_FALSE(engine.IsGameOver());
  EXPECT_FALSE(engine.GameOver());
  EXPECT_TRUE(notes.empty());
  EXPECT_TRUE(Logged().empty());
}

TEST_F(EndTurnTest, WithAnEmptyDeckTheGameGoesOnWhileTwoHoldCards) {
  Give(0, {3});
  Give(1, {});
  Give(2, {4, 5});
  EXPECT_FALSE(engine.IsGameOver());
  EXPECT_FALSE(engine.GameOver());
  EXPECT_EQ(engine.PelmPlayer(), "Cy");
  EXPECT_EQ(Trail(), (Texts{"notify: PelmEngine checking game over 0 active players 2 name Cy",
                            "PelmEngine checking game over 0 active players 2 name Cy"}));
}

TEST_F(EndTurnTest, TheLastPlayerHoldingCardsIsPelmAndTheEndIsRecordedUntilTheNextDeal) {
  Give(0, {});
  Give(1, {4, 5});
  Give(2, {});
  Turn(1, TPlayMode::pmSending);

  EXPECT_TRUE(engine.IsGameOver());
  EXPECT_TRUE(engine.GameOver());
  EXPECT_EQ(engine.PelmPlayer(), "Bob");
  EXPECT_EQ(notes, (Texts{"PelmEngine checking game over -1 active players 1 name Bob"}));

  Forget();
  EXPECT_TRUE(engine.IsGameOver());  // already recorded: no second message
  EXPECT_TRUE(notes.empty());
  std::string reason;
  EXPECT_FALSE(engine.PlayCard(1, 4, reason));
  EXPECT_EQ(reason, "Bob is Pelm!");
  EXPECT_EQ(Hand(1), (Cards{4, 5}));

  engine.Deal();
  EXPECT_FALSE(engine.GameOver());
  EXPECT_FALSE(engine.IsGameOver());
  EXPECT_EQ(engine.PelmPlayer(), "");
}

// Bob lays his last card, the queen of hearts, against Ann's last card, the ace
// of hearts. The end waits for the table to be settled: beaten and discarded,
// nobody holds cards and the game is drawn; picked up, Ann is Pelm.
TEST_F(EndTurnTest, TheEndIsDecidedOnlyOnceTheTableIsSettled) {
  const struct {
    bool kill;
    std::string pelm;
  } cases[] = {{true, ""}, {false, "Ann"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kill ? "beaten" : "picked up");
    engine.CardsInPlay().Clear();
    engine.SetGameOver(false);
    Give(0, {38});
    Give(1, {36});
    Give(2, {});
    Turn(1, TPlayMode::pmSending);
    std::string reason;
    ASSERT_TRUE(engine.PlayCard(1, 36, reason)) << reason;
    Forget();
    EXPECT_FALSE(engine.IsGameOver());
    EXPECT_EQ(notes, (Texts{"PelmEngine checking game over 0 active players 1 name Ann"}));
    rapidjson::Document doc;
    EXPECT_FALSE(engine.PlayerUpdate("Ann", doc.GetAllocator()).HasMember("loser"));

    if (c.kill) {
      ASSERT_TRUE(engine.KillCard(0, 38, 36, reason)) << reason;
      EXPECT_EQ(reason, "");
      EXPECT_FALSE(engine.IsGameOver());  // beaten, but not yet discarded
    }
    ASSERT_TRUE(engine.EndTurn(0));
    EXPECT_TRUE(engine.GameOver());
    EXPECT_EQ(engine.PelmPlayer(), c.pelm);
    Forget();
    EXPECT_TRUE(engine.IsGameOver());
    EXPECT_EQ(notes, (Texts{"PelmEngine checking game over -1 active players " + std::string(c.kill ? "0" : "1") +
                            " name " + c.pelm}));
    EXPECT_FALSE(engine.PlayCard(0, 38, reason));
    EXPECT_EQ(reason, c.kill ? "Nobody is Pelm!" : "Ann is Pelm!");
  }
}

TEST_F(EndTurnTest, AnEmptyTableIsNotAGameOver) {
  TPelmEngine empty;
  empty.CardDeck().SetCardIndex(52);
  EXPECT_FALSE(empty.IsGameOver());
  EXPECT_FALSE(empty.GameOver());
}

}  // namespace

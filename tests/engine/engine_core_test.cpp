// Seating, leaving, dealing and resetting the engine, and its listener.

#include <algorithm>

#include "EngineFixture.h"

namespace {

using CoreTest = EngineTest;

// Names are matched without regard to case: "BOB" finds seat 0 and returns id 0 instead of seating
// a third player.
TEST_F(CoreTest, RegistrationFindsNamesWithoutRegardToCaseAndKeepsTheFirstDisplayName) {
  EXPECT_EQ(engine.AddPlayer("bob"), 0);
  EXPECT_EQ(engine.AddPlayer("Ann"), 1);
  EXPECT_EQ(engine.AddPlayer("BOB"), 0);

  ASSERT_EQ(engine.Players().Count(), 2);
  // Name holds the upper-cased key while DisplayName keeps the spelling from the first
  // registration.
  EXPECT_EQ(At(0).Name, "BOB");
  EXPECT_EQ(At(0).DisplayName, "bob");
  EXPECT_EQ(At(1).Name, "ANN");
  EXPECT_EQ(At(1).DisplayName, "Ann");
  // Each hand is owned by its player's id, 1 for Ann.
  EXPECT_EQ(At(1).Cards().Owner(), 1);
  // The repeated registration is still announced, with the spelling used in that call.
  EXPECT_EQ(notes, (Texts{"Player bob joined", "Player Ann joined", "Player BOB joined"}));
}

// The engine takes any name it is given (the service screens them); a text
// built from a name holds all of it, even past a NUL.
TEST_F(CoreTest, TextsBuiltFromANameKeepTheWholeName) {
  // Five bytes, the fourth a NUL, so any text cut at the NUL would lose "X".
  const std::string name("Ann\0X", 5);
  engine.AddPlayer(name);
  engine.AddPlayer("Bob");
  Give(1, {3});
  // Seat 0 is to send, so seat 1's play is refused with a reason naming seat 0's upper-cased name.
  Turn(0, TPlayMode::pmSending);
  std::string reason;
  EXPECT_FALSE(engine.PlayCard(1, 3, reason));
  EXPECT_EQ(reason, "Waiting for " + UpperCaseName(name) + " to send cards");
  EXPECT_TRUE(engine.DeletePlayer(name));
  // The second delete finds nobody and is announced as unknown.
  EXPECT_FALSE(engine.DeletePlayer(name));
  EXPECT_EQ(notes[0], "Player " + name + " joined");
  EXPECT_EQ(notes.back(), "Player " + name + " unknown");
  const Texts logged = Logged();
  // The log line carries the whole name and the player's id, 0.
  EXPECT_NE(std::find(logged.begin(), logged.end(), "Pelm Engine deleting " + name + " 0"), logged.end());
}

TEST_F(CoreTest, ANinthPlayerIsRefusedButSeatedNamesStillAnswerTheirIds) {
  for (int i = 0; i < MaxPlayers; ++i) engine.AddPlayer("p" + std::to_string(i));
  // Forget clears the join notes so only what follows is checked.
  Forget();

  try {
    engine.AddPlayer("ninth");
    FAIL() << "a ninth player was seated";
  } catch (const EPelmError& e) {
    EXPECT_STREQ(e.what(), "The table is full: at most 8 players");
  }
  EXPECT_EQ(engine.Players().Count(), MaxPlayers);
  // The refusal throws without announcing anything.
  EXPECT_TRUE(notes.empty());
  // "P7" matches the seated "p7", so it answers id 7 even on a full table.
  EXPECT_EQ(engine.AddPlayer("P7"), 7);
  EXPECT_EQ(notes, (Texts{"Player P7 joined"}));

  engine.Deal();
  // Eight hands of six take 48 cards, leaving 4.
  EXPECT_EQ(engine.CardDeck().CardsRemaining(), 52 - 6 * MaxPlayers);
  for (int seat = 0; seat < MaxPlayers; ++seat) {
    EXPECT_EQ(At(seat).Cards().Count(), HandSize);
    for (TCardNumber card : Hand(seat)) EXPECT_GE(card, 0);
  }
}

TEST_F(CoreTest, SetClientIDFindsTheSeatedPlayerOnly) {
  Seat({"Ann", "Bob"});
  // The lookup ignores case, as in registration.
  EXPECT_TRUE(engine.SetClientID("bOB", "client-7"));
  EXPECT_EQ(At(1).ClientID, "client-7");
  // An unknown name returns false and leaves every client id as it was.
  EXPECT_FALSE(engine.SetClientID("Cy", "client-8"));
  EXPECT_EQ(At(0).ClientID, "");
  EXPECT_EQ(At(1).ClientID, "client-7");
}

TEST_F(CoreTest, DeletingAnUnknownNameChangesNothing) {
  Seat({"Ann"});
  Forget();
  EXPECT_FALSE(engine.DeletePlayer("Zed"));
  EXPECT_EQ(engine.Players().Count(), 1);
  EXPECT_EQ(notes, (Texts{"Player Zed unknown"}));
  // An unknown name is announced but not logged.
  EXPECT_TRUE(Logged().empty());
}

TEST_F(CoreTest, IdsStayWithTheirPlayersAndAreNotReusedUntilAReset) {
  Seat({"Ann", "Bob", "Cy"});
  Forget();
  EXPECT_TRUE(engine.DeletePlayer("bob"));
  // The log uses the name as passed and the departed player's id, 1.
  EXPECT_EQ(Logged(), (Texts{"Pelm Engine deleting bob 1"}));
  EXPECT_EQ(notes, (Texts{"Player bob deleted"}));

  // Cy keeps id 2 but moves from seat 2 to seat 1.
  EXPECT_EQ(engine.Players().Exists("Cy"), 2);
  EXPECT_EQ(engine.Players().SeatOfID(2), 1);
  EXPECT_EQ(engine.AddPlayer("Bob"), 3);  // a new id, though Bob sat here before
  EXPECT_EQ(engine.AddPlayer("Dee"), 4);
  // Ann, Cy, Bob, Dee sit at seats 0 to 3, so id 4 is at seat 3.
  EXPECT_EQ(engine.Players().SeatOfID(4), 3);

  engine.ResetGame();
  // Only a reset lets ids start from 0 again.
  EXPECT_EQ(engine.AddPlayer("Eve"), 0);
}

// Removing a seat keeps the current seat on the same player; when the current
// player himself leaves, the turn passes to whoever now sits in his seat, or to
// seat 0 when he sat last.
TEST_F(CoreTest, LeavingKeepsTheCurrentSeatOnTheSamePlayer) {
  struct Case {
    int current;
    int removed;
    int expectedSeat;
    std::string expectedName;
  };
  const Case cases[] = {
      {2, 0, 1, "C"},  // someone before the current player
      {1, 3, 1, "B"},  // someone after
      {1, 1, 1, "C"},  // the current player: the next one takes the seat
      {3, 3, 0, "A"},  // the current player in the last seat: back to seat 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("current " + std::to_string(c.current) + " removed " + std::to_string(c.removed));
    // A fresh engine per case, so seats and ids start over each time.
    TPelmEngine fresh;
    for (const char* name : {"A", "B", "C", "D"}) fresh.AddPlayer(name);
    fresh.SetCurrentPlayer(c.current);
    fresh.Players().SetCurrent(c.current);
    // Deletion goes by the seat's Name key.
    ASSERT_TRUE(fresh.DeletePlayer(fresh.Players()[c.removed].Name));
    EXPECT_EQ(fresh.CurrentPlayer(), c.expectedSeat);
    EXPECT_EQ(fresh.Players().Current(), c.expectedSeat);
    EXPECT_EQ(fresh.CurrentPlayerName(), c.expectedName);
  }
}

TEST_F(CoreTest, TheLastPlayerLeavingPutsTheTurnOnSeatZero) {
  Seat({"Ann"});
  ASSERT_TRUE(engine.DeletePlayer("Ann"));
  EXPECT_EQ(engine.CurrentPlayer(), 0);
  // With no seats left, looking up the name of seat 0 throws.
  EXPECT_THROW(engine.CurrentPlayerName(), EListOutOfRange);
}

TEST_F(CoreTest, DealGivesSixCardsRoundTheTableOneAtATimeFromSeatZero) {
  Seat({"Ann", "Bob", "Cy"});
  // Leftovers of an earlier game that the deal must clear.
  Lay(3, 0);
  engine.BoneYard().Add(TCardInPlay(4, -1));
  Turn(2, TPlayMode::pmDefending);
  engine.SetGameOver(true);
  engine.SetPelmPlayer("Cy");
  engine.SetWinningPlayer("Ann");
  engine.SetStatusText("<html/>");
  // Forget leaves only the deal's own note to check.
  Forget();

  engine.Deal();

  const auto& order = engine.CardDeck().Cards();
  for (int seat = 0; seat < 3; ++seat) {
    SCOPED_TRACE("seat " + std::to_string(seat));
    Cards expected;
    // Cards go round the table from seat 0: with 3 players seat s gets positions s, s+3, ...,
    // s+15, so seat 1 holds positions 1, 4, 7, 10, 13, 16.
    for (int k = 0; k < HandSize; ++k) expected.push_back(order[static_cast<std::size_t>(seat + 3 * k)]);
    EXPECT_EQ(Hand(seat), expected);
    for (const TCardInPlay& entry : At(seat).Cards().Items()) {
      EXPECT_EQ(entry.Owner, seat);
      EXPECT_FALSE(entry.IsDead());
    }
  }
  // Three hands of six take 18 of 52 cards, leaving 34.
  EXPECT_EQ(engine.CardDeck().CardsRemaining(), 34);
  EXPECT_EQ(engine.TrumpCard(), order[51]);
  EXPECT_EQ(engine.CurrentPlayer(), 0);
  EXPECT_EQ(engine.Players().Current(), 0);
  EXPECT_EQ(engine.CurrentMode(), TPlayMode::pmSending);
  EXPECT_EQ(engine.CardsInPlay().Count(), 0);
  EXPECT_EQ(engine.BoneYard().Count(), 0);
  EXPECT_FALSE(engine.GameOver());
  EXPECT_EQ(engine.PelmPlayer(), "");
  EXPECT_EQ(engine.WinningPlayer(), "");
  // The deal clears the pelm and winning players but leaves the status text as it was.
  EXPECT_EQ(engine.StatusText(), "<html/>");
  EXPECT_EQ(notes, (Texts{"New game dealt"}));
}

TEST_F(CoreTest, DealAfterADepartureGivesCardsOwnedByTheIds) {
  Seat({"Ann", "Bob", "Cy"});
  ASSERT_TRUE(engine.DeletePlayer("Ann"));
  engine.Deal();
  // Ann (id 0) has left, so seat 0 is Bob with id 1 and seat 1 is Cy with id 2.
  for (const TCardInPlay& entry : At(0).Cards().Items()) EXPECT_EQ(entry.Owner, 1);
  for (const TCardInPlay& entry : At(1).Cards().Items()) EXPECT_EQ(entry.Owner, 2);
}

TEST_F(CoreTest, DealWithNobodySeatedDrawsNothing) {
  // With nobody seated no card is drawn and the turn stays on seat 0.
  engine.Deal();
  EXPECT_EQ(engine.CardDeck().CardsRemaining(), 52);
  EXPECT_EQ(engine.CurrentPlayer(), 0);
}

TEST_F(CoreTest, ResetEmptiesTheSeatingAndRestoresTheFullDeckSilently) {
  Seat({"Ann", "Bob"});
  engine.Deal();
  // Cards are put on the table and in the boneyard so the reset has something to clear.
  Lay(engine.Players()[0].Cards()[0].Card, 0);
  engine.BoneYard().Add(TCardInPlay(engine.Players()[1].Cards()[0].Card, -1));
  Turn(1, TPlayMode::pmDefending);
  const TCardNumber trump = engine.TrumpCard();
  Forget();

  engine.ResetGame();

  EXPECT_EQ(engine.Players().Count(), 0);
  EXPECT_EQ(engine.CardDeck().CardsRemaining(), 52);
  EXPECT_EQ(engine.CardsInPlay().Count(), 0);
  EXPECT_EQ(engine.BoneYard().Count(), 0);
  EXPECT_TRUE(engine.GameReset());
  // The reset keeps the deck's order, so the trump is the same card.
  EXPECT_EQ(engine.TrumpCard(), trump);
  // The current seat and the mode are left as they were before the reset.
  EXPECT_EQ(engine.CurrentPlayer(), 1);
  EXPECT_EQ(engine.CurrentMode(), TPlayMode::pmDefending);
  EXPECT_TRUE(notes.empty());
  // A reset neither notifies nor logs.
  EXPECT_TRUE(log.debug->Texts().empty());
}

TEST_F(CoreTest, UpdateLogsBeforeCallingTheListenerAndIsSilentWithoutOne) {
  Texts seenByListener;
  // This listener replaces the fixture's; it copies the log as it stands when it is called.
  engine.SetUpdateCallback([&](const std::string& AMess) {
    seenByListener = log.debug->Texts();
    seenByListener.push_back(AMess);
  });
  engine.Update("hello");
  // The ":"-prefixed log line is already there when the listener runs, so the log comes first.
  EXPECT_EQ(seenByListener, (Texts{":Updating callback function", "hello"}));

  log.debug->Clear();
  // Without a listener Update writes no log line either.
  engine.SetUpdateCallback(nullptr);
  engine.Update("nobody listens");
  EXPECT_TRUE(log.debug->Texts().empty());
}

TEST_F(CoreTest, CurrentPlayerNameIsTheKeyOfTheCurrentSeat) {
  Seat({"Ann", "bob"});
  Turn(1, TPlayMode::pmSending);
  // The name of the current seat is its upper-cased key.
  EXPECT_EQ(engine.CurrentPlayerName(), "BOB");
  Turn(2, TPlayMode::pmSending);
  // Seat 2 is past the two seated players, so the lookup throws.
  EXPECT_THROW(engine.CurrentPlayerName(), EListOutOfRange);
}

}  // namespace

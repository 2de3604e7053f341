// Attack, throw-in, pass and kill: what each move does, and every refusal with
// its reason, its notification and its log lines.

#include "EngineFixture.h"

namespace {

// Clubs are trumps. Ann (id 0), Bob (id 1) and Cy (id 2) are seated; the deck
// is left empty so that nothing is drawn behind the test's back.
class RulesTest : public EngineTest {
protected:
  RulesTest() {
    Seat({"Ann", "Bob", "Cy"});
    engine.SetTrumpCard(7);
    LeaveInDeck(0);
    Forget();
  }
};

TEST_F(RulesTest, TrumpsAreTheCardsOfTheTrumpCardsSuit) {
  EXPECT_TRUE(engine.IsTrump(7));
  EXPECT_TRUE(engine.IsTrump(0));
  EXPECT_FALSE(engine.IsTrump(13));
  EXPECT_EQ(Logged(), (Texts{"Engine IsTrump 7 result True", "Engine IsTrump 0 result True",
                             "Engine IsTrump 13 result False"}));
}

TEST_F(RulesTest, CanKillComparesValuesWithinASuitAndLetsTrumpsBeatTheRest) {
  struct Case {
    TCardNumber target, card;
    bool beats;
    std::string reason;
  };
  const Case cases[] = {
      {5, 9, true, ""},  // trump on a lower trump
      {9, 5, false, "seven of clubs [5] does not beat jack of clubs [9]"},
      {20, 33, false, "nine of hearts [33] and nine of diamonds [20] are not the same suit"},
      {20, 22, true, ""},
      {20, 20, false, "nine of diamonds [20] does not beat nine of diamonds [20]"},
      {20, 3, true, ""},  // any trump on a plain card
      {3, 51, false, "ace of spades [51] and five of clubs [3] are not the same suit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.card) + " on " + std::to_string(c.target));
    std::string reason;
    EXPECT_EQ(engine.CanKill(c.target, c.card, reason), c.beats);
    EXPECT_EQ(reason, c.reason);
  }
}

TEST_F(RulesTest, CanKillLogsEachTrumpTestAndItsVerdict) {
  struct Case {
    TCardNumber target, card;
    Texts lines;
  };
  const Case cases[] = {
      {5, 9,
       {"Engine IsTrump 5 result True", "Engine IsTrump 9 result True",
        "CanKill jack of clubs [9] x seven of clubs [5] True", "Engine CanKill 5 with 9 result True "}},
      {9, 5,
       {"Engine IsTrump 9 result True", "Engine IsTrump 5 result True",
        "CanKill seven of clubs [5] does not beat jack of clubs [9] False",
        "Engine CanKill 9 with 5 result False seven of clubs [5] does not beat jack of clubs [9]"}},
      {20, 3,
       {"Engine IsTrump 20 result False", "Engine IsTrump 3 result True",
        "CanKill trump five of clubs [3] x nine of diamonds [20] True",
        "Engine CanKill 20 with 3 result True "}},
      // A trump target makes the card's trump test run twice.
      {3, 51,
       {"Engine IsTrump 3 result True", "Engine IsTrump 51 result False", "Engine IsTrump 51 result False",
        "CanKill ace of spades [51] and five of clubs [3] are not the same suit False",
        "Engine CanKill 3 with 51 result False ace of spades [51] and five of clubs [3] are not the same "
        "suit"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.card) + " on " + std::to_string(c.target));
    Forget();
    std::string reason;
    engine.CanKill(c.target, c.card, reason);
    EXPECT_EQ(Logged(), c.lines);
  }
}

TEST_F(RulesTest, ASuccessfulCanKillLeavesTheCallersReasonAlone) {
  std::string reason = "earlier";
  EXPECT_TRUE(engine.CanKill(20, 22, reason));
  EXPECT_EQ(reason, "earlier");
  EXPECT_EQ(Logged().back(), "Engine CanKill 20 with 22 result True earlier");
}

TEST_F(RulesTest, AnyCardMayOpenAnEmptyTable) {
  std::string reason;
  EXPECT_TRUE(engine.CanPlay(50, reason));
  EXPECT_EQ(Logged(), (Texts{"Engine CanPlay 50 result True "}));
}

// Bob defends the cards on the table; Cy throws in.
TEST_F(RulesTest, ThrowInsNeedAValueOnTheTableASlotAndACardLeftToTheDefender) {
  struct Case {
    std::string what;
    std::vector<TCardInPlay> table;
    Cards defender;
    TCardNumber card;
    bool accepted;
    Texts lines;
    std::string reason;
  };
  const auto killed = [](TCardNumber card, TCardNumber by) {
    TCardInPlay entry(card, 0);
    entry.KillingCard = by;
    entry.KillingCardOwner = 1;
    return entry;
  };
  const Case cases[] = {
      {"same value", {TCardInPlay(14, 0)}, {15, 20}, 27, true,
       {"PelmServer calculating max cards receivable in hand 1 slots 5 = 1 available",
        "PelmServer checking max cards receivable in hand 1 played 0 = 1 available",
        "Engine CanPlay 27 result True "},
       ""},
      {"value never played", {TCardInPlay(14, 0)}, {15, 20}, 16, false,
       {"Engine CanPlay 16 result False five of diamonds [16] card value has not been played"},
       "five of diamonds [16] card value has not been played"},
      {"value only of a killing card", {killed(14, 18)}, {20}, 44, true,
       {"PelmServer calculating max cards receivable in hand 1 slots 5 = 1 available",
        "PelmServer checking max cards receivable in hand 1 played 1 = 1 available",
        "Engine CanPlay 44 result True "},
       ""},
      {"defender could not answer another", {TCardInPlay(14, 0), TCardInPlay(27, 0)}, {15, 20}, 40, false,
       {"PelmServer calculating max cards receivable in hand 0 slots 4 = 0 available",
        "PelmServer checking max cards receivable in hand 0 played 0 = 0 available",
        "Engine CanPlay 40 result False Player cant accept any more cards"},
       "Player cant accept any more cards"},
      {"six cards on the table",
       {killed(14, 15), killed(27, 28), killed(1, 2), killed(40, 41), killed(16, 17), killed(29, 30)},
       {19, 20, 21, 22, 23, 24, 25, 31, 32, 33}, 42, false,
       {"PelmServer calculating max cards receivable in hand 10 slots 0 = 0 available",
        "PelmServer checking max cards receivable in hand 10 played 6 = 0 available",
        "Engine CanPlay 42 result False Player cant accept any more cards"},
       "Player cant accept any more cards"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    engine.CardsInPlay().Clear();
    for (const TCardInPlay& entry : c.table) engine.CardsInPlay().Add(entry);
    Give(1, c.defender);
    Give(2, {c.card, 50});
    Turn(1, TPlayMode::pmDefending);
    const std::string before = Snapshot();
    Forget();

    std::string reason;
    EXPECT_EQ(engine.PlayCard(2, c.card, reason), c.accepted);
    EXPECT_EQ(reason, c.reason);
    Texts trail = c.lines;
    trail.push_back("notify: PlayCard CY card " + std::to_string(c.card) + " result " +
                    (c.accepted ? "True " : "False ") + c.reason);
    trail.push_back("Engine PlayCard 2 CY card " + std::to_string(c.card) + " result " +
                    (c.accepted ? "True " : "False ") + c.reason);
    EXPECT_EQ(Trail(), trail);
    if (c.accepted) {
      const TCardsInPlay& table = engine.CardsInPlay();
      ASSERT_EQ(table.Count(), static_cast<int>(c.table.size()) + 1);
      EXPECT_EQ(table[table.Count() - 1].Card, c.card);
      EXPECT_EQ(table[table.Count() - 1].Owner, 2);
      EXPECT_FALSE(table[table.Count() - 1].IsDead());
      EXPECT_EQ(Hand(2), (Cards{50}));
      EXPECT_EQ(engine.CurrentPlayer(), 1);
      EXPECT_EQ(engine.CurrentMode(), TPlayMode::pmDefending);
    } else {
      EXPECT_EQ(Snapshot(), before);
    }
  }
}

TEST_F(RulesTest, TheAttackHandsTheTableToTheNextSeatHoldingCards) {
  Give(0, {14, 27});
  Give(1, {});
  Give(2, {40});
  Turn(0, TPlayMode::pmSending);

  std::string reason;
  ASSERT_TRUE(engine.PlayCard(0, 14, reason));

  EXPECT_EQ(reason, "");
  EXPECT_EQ(Trail(), (Texts{"Engine CanPlay 14 result True ", "notify: PlayCard ANN card 14 result True ",
                            "Engine PlayCard 0 ANN card 14 result True "}));
  ASSERT_EQ(engine.CardsInPlay().Count(), 1);
  EXPECT_EQ(engine.CardsInPlay()[0].Card, 14);
  EXPECT_EQ(engine.CardsInPlay()[0].Owner, 0);
  EXPECT_EQ(Hand(0), (Cards{27}));
  EXPECT_EQ(engine.CurrentPlayer(), 2);
  EXPECT_EQ(engine.Players().Current(), 2);
  EXPECT_EQ(engine.CurrentMode(), TPlayMode::pmDefending);
}

TEST_F(RulesTest, OthersWaitForTheAttacker) {
  Give(0, {14});
  Give(1, {3, 17, 40});
  Turn(0, TPlayMode::pmSending);
  const std::string before = Snapshot();

  std::string reason;
  EXPECT_FALSE(engine.PlayCard(1, 17, reason));
  EXPECT_EQ(reason, "Waiting for ANN to send cards");
  EXPECT_EQ(Trail(), (Texts{"Engine CanPlay 17 result True ",
                            "notify: PlayCard BOB card 17 result False Waiting for ANN to send cards",
                            "Engine PlayCard 1 BOB card 17 result False Waiting for ANN to send cards"}));

  reason.clear();
  EXPECT_FALSE(engine.PlayCard(1, 9, reason));
  EXPECT_EQ(reason, "You do not appear to have that card BOB [9] [3,17,40]");
  EXPECT_EQ(Snapshot(), before);
}

TEST_F(RulesTest, NoPlayerMayPlayACardHeDoesNotHold) {
  struct Case {
    std::string what;
    int current;
    TPlayMode mode;
  };
  const Case cases[] = {
      {"attacker", 1, TPlayMode::pmSending},
      {"defender passing", 1, TPlayMode::pmDefending},
      {"throw-in", 0, TPlayMode::pmDefending},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    engine.CardsInPlay().Clear();
    if (c.mode == TPlayMode::pmDefending) Lay(14, 2);
    Give(1, {40, 2});
    Turn(c.current, c.mode);
    const std::string before = Snapshot();
    std::string reason;
    EXPECT_FALSE(engine.PlayCard(1, 27, reason));
    EXPECT_EQ(reason, "You do not appear to have that card BOB [27] [40,2]");
    EXPECT_EQ(Snapshot(), before);
  }
}

TEST_F(RulesTest, APassMakesTheNextSeatHoldingCardsDefendEverything) {
  // A game of two: Cy holds nothing, so the attacker defends his own attack.
  Lay(14, 0);
  Give(0, {3, 4});
  Give(1, {27, 30});
  Give(2, {});
  Turn(1, TPlayMode::pmDefending);

  std::string reason;
  ASSERT_TRUE(engine.PlayCard(1, 27, reason));
  EXPECT_EQ(CardsOf(engine.CardsInPlay()), (Cards{14, 27}));
  EXPECT_EQ(engine.CardsInPlay()[1].Owner, 1);
  EXPECT_EQ(Hand(1), (Cards{30}));
  EXPECT_EQ(engine.CurrentPlayer(), 0);
  EXPECT_EQ(engine.Players().Current(), 0);
  EXPECT_EQ(engine.CurrentMode(), TPlayMode::pmDefending);
}

TEST_F(RulesTest, APassIsRefusedOnceTheDefenderHasStartedKilling) {
  Lay(14, 0, 18, 1);
  Lay(27, 0);
  Give(1, {40, 1});
  Turn(1, TPlayMode::pmDefending);
  const std::string before = Snapshot();

  std::string reason;
  EXPECT_FALSE(engine.PlayCard(1, 40, reason));
  EXPECT_EQ(reason, "You can only play cards to kill the ones in front of you");
  EXPECT_EQ(Trail(),
            (Texts{"notify: PlayCard BOB card 40 result False You can only play cards to kill the ones in front of you",
                   "Engine PlayCard 1 BOB card 40 result False You can only play cards to kill the ones in front "
                   "of you"}));
  EXPECT_EQ(Snapshot(), before);
}

TEST_F(RulesTest, ThePassingDefenderMustBeAbleToAnswerTheTableHimself) {
  Lay(14, 0);
  Give(1, {27});
  Turn(1, TPlayMode::pmDefending);
  const std::string before = Snapshot();
  std::string reason;
  EXPECT_FALSE(engine.PlayCard(1, 27, reason));
  EXPECT_EQ(reason, "Player cant accept any more cards");
  EXPECT_EQ(Snapshot(), before);
}

TEST_F(RulesTest, APassIsRefusedWhenTheNextDefenderCouldNotAnswerEveryCard) {
  // Cy would defend two unbeaten cards with one card in hand.
  Lay(14, 0);
  Give(1, {27, 30});
  Give(2, {5});
  Turn(1, TPlayMode::pmDefending);
  const std::string before = Snapshot();
  std::string reason;
  EXPECT_FALSE(engine.PlayCard(1, 27, reason));
  EXPECT_EQ(reason, "Player cant accept any more cards");
  EXPECT_EQ(Snapshot(), before);
  EXPECT_EQ(engine.Players().Current(), 1);

  Give(2, {5, 6});
  EXPECT_TRUE(engine.PlayCard(1, 27, reason));
  EXPECT_EQ(engine.CurrentPlayer(), 2);
}

// A player left alone with cards has nobody to play against: neither his
// attack nor his pass may make him the defender of his own card.
TEST_F(RulesTest, NobodyAttacksOrPassesToHimself) {
  const struct {
    std::string what;
    TPlayMode mode;
  } cases[] = {{"attack", TPlayMode::pmSending}, {"pass", TPlayMode::pmDefending}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    engine.CardsInPlay().Clear();
    if (c.mode == TPlayMode::pmDefending) Lay(36, 0);  // Ann's last card, the queen of hearts
    Give(0, {});
    Give(1, {23, 37, 38});  // queen of diamonds, king and ace of hearts
    Give(2, {});
    Turn(1, c.mode);
    const std::string before = Snapshot();
    Forget();

    std::string asked;
    const bool allowed = c.mode == TPlayMode::pmSending ? engine.CanAttack(1, 23, asked) : engine.CanPass(1, 23, asked);
    EXPECT_FALSE(allowed);
    EXPECT_EQ(asked, "There is nobody to pass to");
    std::string reason;
    EXPECT_FALSE(engine.PlayCard(1, 23, reason));
    EXPECT_EQ(reason, "There is nobody to pass to");
    EXPECT_EQ(notes, (Texts{"PlayCard BOB card 23 result False There is nobody to pass to"}));
    EXPECT_EQ(Snapshot(), before);
  }
}

// Bob defends Ann's three of diamonds; Cy holds two cards. Each move's rule
// answers what PlayCard would, without moving; a player whose role is not that
// move's is told no and his reason is left alone.
TEST_F(RulesTest, EachMoveMayBeAskedAboutBeforeItIsMade) {
  using Ask = bool (TPelmEngine::*)(std::int32_t, TCardNumber, std::string&);
  const struct {
    std::string what;
    Ask ask;
    int player;
    TCardNumber card;
    bool allowed;
    std::string reason;
  } cases[] = {
      {"throw-in", &TPelmEngine::CanThrowIn, 0, 27, true, ""},
      {"throw-in of a value not on the table", &TPelmEngine::CanThrowIn, 2, 5, false,
       "seven of clubs [5] card value has not been played"},
      {"pass", &TPelmEngine::CanPass, 1, 40, true, ""},
      {"pass with a card not held", &TPelmEngine::CanPass, 1, 27, false,
       "You do not appear to have that card BOB [27] [40,1]"},
      {"the defender is no attacker", &TPelmEngine::CanAttack, 1, 40, false, "kept"},
      {"the defender does not throw in", &TPelmEngine::CanThrowIn, 1, 40, false, "kept"},
      {"only the defender passes", &TPelmEngine::CanPass, 0, 27, false, "kept"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    engine.CardsInPlay().Clear();
    Lay(14, 0);
    Give(0, {27, 3});
    Give(1, {40, 1});
    Give(2, {5, 6});
    Turn(1, TPlayMode::pmDefending);
    const std::string before = Snapshot();
    Forget();

    std::string reason = "kept";
    EXPECT_EQ((engine.*c.ask)(c.player, c.card, reason), c.allowed);
    EXPECT_EQ(reason, c.reason == "" ? "kept" : c.reason);
    EXPECT_TRUE(notes.empty());
    EXPECT_EQ(Snapshot(), before);
    if (c.reason == "kept") continue;
    std::string played;
    EXPECT_EQ(engine.PlayCard(c.player, c.card, played), c.allowed);
    EXPECT_EQ(played, c.reason);
  }
}

// Bob defends three of diamonds; clubs are trumps.
class KillTest : public RulesTest {
protected:
  KillTest() {
    Lay(14, 0);
    Give(1, {20, 3, 27});
    Give(2, {5});
    Turn(1, TPlayMode::pmDefending);
    Forget();
  }
};

TEST_F(KillTest, TheDefenderBeatsACardAndStaysDefender) {
  std::string reason;
  ASSERT_TRUE(engine.KillCard(1, 20, 14, reason));

  EXPECT_EQ(reason, "");
  EXPECT_EQ(Trail(), (Texts{"Engine IsTrump 14 result False", "Engine IsTrump 20 result False",
                            "CanKill nine of diamonds [20] x three of diamonds [14] True",
                            "Engine CanKill 14 with 20 result True ",
                            "nine of diamonds [20] kills three of diamonds [14]",
                            "Engine KillCard player 1 BOB card 20 target 14 result True ",
                            "notify: KillCard BOB card 20 target 14 result True "}));
  const TCardInPlay& entry = engine.CardsInPlay()[0];
  EXPECT_EQ(entry.KillingCard, 20);
  EXPECT_EQ(entry.KillingCardOwner, 1);
  EXPECT_EQ(entry.Owner, 0);
  EXPECT_EQ(Hand(1), (Cards{3, 27}));
  EXPECT_EQ(engine.CurrentPlayer(), 1);
  EXPECT_EQ(engine.CurrentMode(), TPlayMode::pmDefending);
}

TEST_F(KillTest, ADeadCardCannotBeKilledAgain) {
  std::string reason;
  ASSERT_TRUE(engine.KillCard(1, 20, 14, reason));
  const std::string before = Snapshot();
  Forget();

  EXPECT_FALSE(engine.KillCard(1, 3, 14, reason));
  EXPECT_EQ(reason, "three of diamonds [14] already dead");
  EXPECT_EQ(Trail(), (Texts{"three of diamonds [14] already dead",
                            "Engine KillCard player 1 BOB card 3 target 14 result False three of diamonds [14] "
                            "already dead",
                            "notify: KillCard BOB card 3 target 14 result False three of diamonds [14] already dead"}));
  EXPECT_EQ(Snapshot(), before);
}

TEST_F(KillTest, ACardThatDoesNotBeatTheTargetIsRefused) {
  std::string reason;
  EXPECT_FALSE(engine.KillCard(1, 27, 14, reason));
  EXPECT_EQ(reason, "three of hearts [27] cant kill three of diamonds [14]");
  EXPECT_EQ(Trail(),
            (Texts{"Engine IsTrump 14 result False", "Engine IsTrump 27 result False",
                   "CanKill three of hearts [27] and three of diamonds [14] are not the same suit False",
                   "Engine CanKill 14 with 27 result False three of hearts [27] and three of diamonds [14] are not "
                   "the same suit",
                   "three of hearts [27] cant kill three of diamonds [14]",
                   "Engine KillCard player 1 BOB card 27 target 14 result False three of hearts [27] cant kill "
                   "three of diamonds [14]",
                   "notify: KillCard BOB card 27 target 14 result False three of hearts [27] cant kill three of "
                   "diamonds [14]"}));
  EXPECT_EQ(Hand(1), (Cards{20, 3, 27}));
  EXPECT_FALSE(engine.CardsInPlay()[0].IsDead());
}

TEST_F(KillTest, ATargetThatIsNotOnTheTableChangesNothing) {
  const std::string before = Snapshot();
  std::string reason;
  EXPECT_FALSE(engine.KillCard(1, 3, 41, reason));  // a trump would beat it
  EXPECT_EQ(reason, "");
  EXPECT_EQ(Snapshot(), before);
}

// Outside a defence by the card's holder nothing is looked at: the reason
// stays as the caller passed it, and the move is still reported.
TEST_F(KillTest, OnlyTheDefenderMayKillWithACardHeHolds) {
  struct Case {
    std::string what;
    int player;
    TCardNumber card, target;
    TPlayMode mode;
  };
  const Case cases[] = {
      {"not the defender", 2, 5, 14, TPlayMode::pmDefending},
      {"attacking, not defending", 1, 20, 14, TPlayMode::pmSending},
      {"a card he does not hold", 1, 21, 14, TPlayMode::pmDefending},
      {"a negative target", 1, 20, -1, TPlayMode::pmDefending},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    engine.SetCurrentMode(c.mode);
    const std::string before = Snapshot();
    Forget();
    std::string reason = "as passed";
    EXPECT_FALSE(engine.KillCard(c.player, c.card, c.target, reason));
    EXPECT_EQ(reason, "as passed");
    EXPECT_EQ(Snapshot(), before);
    const std::string name = At(c.player).Name;
    const std::string tail = " card " + std::to_string(c.card) + " target " + std::to_string(c.target) +
                             " result False as passed";
    EXPECT_EQ(Trail(), (Texts{"Engine KillCard player " + std::to_string(c.player) + " " + name + tail,
                              "notify: KillCard " + name + tail}));
  }
}

TEST_F(RulesTest, AnIdThatNobodyHoldsRaisesBeforeAnyMessageOrChange) {
  Give(0, {14});
  Turn(0, TPlayMode::pmSending);
  const std::string before = Snapshot();
  std::string reason;
  try {
    engine.PlayCard(3, 14, reason);
    FAIL() << "PlayCard accepted id 3";
  } catch (const EListOutOfRange& e) {
    EXPECT_STREQ(e.what(), "Player id 3 is not seated");
  }
  EXPECT_THROW(engine.PlayCard(-1, 14, reason), EListOutOfRange);
  EXPECT_THROW(engine.KillCard(3, 14, 14, reason), EListOutOfRange);
  EXPECT_THROW(engine.EndTurn(3), EListOutOfRange);
  EXPECT_EQ(reason, "");
  EXPECT_TRUE(notes.empty());
  EXPECT_TRUE(Logged().empty());
  EXPECT_EQ(Snapshot(), before);
}

TEST_F(RulesTest, IdsKeepDesignatingTheirPlayersAfterADeparture) {
  ASSERT_TRUE(engine.DeletePlayer("Ann"));  // Bob (id 1) now sits at seat 0, Cy (id 2) at seat 1
  Give(0, {14});
  Give(1, {20, 30});
  Turn(0, TPlayMode::pmSending);
  Forget();

  std::string reason;
  ASSERT_TRUE(engine.PlayCard(1, 14, reason));
  EXPECT_EQ(engine.CardsInPlay()[0].Owner, 1);
  EXPECT_EQ(engine.CurrentPlayer(), 1);
  EXPECT_EQ(Logged().back(), "Engine PlayCard 1 BOB card 14 result True ");

  ASSERT_TRUE(engine.KillCard(2, 20, 14, reason));
  EXPECT_EQ(engine.CardsInPlay()[0].KillingCardOwner, 2);
  EXPECT_EQ(Hand(1), (Cards{30}));

  EXPECT_THROW(engine.PlayCard(0, 30, reason), EListOutOfRange);
  ASSERT_TRUE(engine.EndTurn(2));
  EXPECT_EQ(engine.BoneYard().TotalCards(), 2);
  EXPECT_EQ(engine.CurrentPlayer(), 1);
}

TEST_F(RulesTest, NoMoveIsAcceptedOnceTheGameIsOver) {
  Give(0, {14});
  Turn(0, TPlayMode::pmSending);
  engine.SetGameOver(true);
  engine.SetPelmPlayer("Cy");
  const std::string before = Snapshot();

  std::string reason;
  EXPECT_FALSE(engine.PlayCard(0, 14, reason));
  EXPECT_EQ(reason, "Cy is Pelm!");
  EXPECT_EQ(Trail(), (Texts{"notify: Cy is Pelm!", "Cy is Pelm!"}));

  Forget();
  reason.clear();
  EXPECT_FALSE(engine.KillCard(1, 20, 14, reason));
  EXPECT_EQ(reason, "Cy is Pelm!");
  EXPECT_EQ(Trail(), (Texts{"notify: Cy is Pelm!", "Cy is Pelm!"}));
  EXPECT_EQ(Snapshot(), before);

  Forget();
  reason.clear();
  EXPECT_FALSE(engine.CanAttack(0, 14, reason));
  EXPECT_EQ(reason, "Cy is Pelm!");
  EXPECT_TRUE(notes.empty());

  engine.Deal();
  reason.clear();
  EXPECT_TRUE(engine.PlayCard(0, Hand(0).front(), reason)) << reason;
}

}  // namespace

// Whole games played with random moves, legal and illegal, checked after every
// move against an independent reading of the rules and against the card
// accounting: 52 cards, each held exactly once. The end of the game is checked
// the moment a turn ends, and after it no move gets through.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "JsonText.h"
#include "LogSinks.h"
#include "LoggingUnit.h"
#include "uPelmEngine.h"

namespace {

// Logging that costs as little as it can, put back as it was afterwards.
class QuietLogging {
public:
  QuietLogging()
      : FViewer(TLogging::SetLiveViewerSink(std::make_shared<NullSinks::Viewer>())),
        FDebug(TLogging::SetDebugSink(std::make_shared<NullSinks::Debug>())) {}
  ~QuietLogging() {
    TLogging::SetLiveViewerSink(FViewer);
    TLogging::SetDebugSink(FDebug);
    TLogging::ResetForTesting();
  }

private:
  std::shared_ptr<ILiveViewerSink> FViewer;
  std::shared_ptr<IDebugSink> FDebug;
};

constexpr int kGames = 210;
constexpr int kMaxMovesPerGame = 20000;

class RandomGame {
public:
  // The server asks whether the game is over each time it rebuilds its views,
  // but a move may slip in before it does: askEvery says how many moves,
  // on average, pass between two questions. The answer must not depend on it.
  RandomGame(std::uint32_t seed, int players, int askEvery)
      : FRandom(seed), FPlayers(players), FAskEvery(askEvery) {}

  // Plays until the game is over; answers the number of moves made.
  int Play() {
    for (int p = 0; p < FPlayers; ++p) FEngine.AddPlayer("player" + std::to_string(p));
    DealFromSeed();
    CheckAccounting();
    for (int move = 0; move < kMaxMovesPerGame; ++move) {
      if (Pick(FAskEvery) == 0) {
        const bool over = FEngine.IsGameOver();
        if (over != Settled()) {
          ADD_FAILURE() << "IsGameOver answered " << over << " in " << State();
          return move;
        }
      }
      MakeMove();
      if (::testing::Test::HasFatalFailure()) return move;
      CheckAccounting();
      if (::testing::Test::HasFatalFailure()) return move;
      CheckPlayersFingerprint();
      if (::testing::Test::HasFatalFailure()) return move;
      if (FEngine.GameOver() != Settled()) {
        ADD_FAILURE() << "game over recorded as " << FEngine.GameOver() << " in " << State();
        return move;
      }
      if (FEngine.GameOver()) {
        CheckGameOver();
        return move;
      }
    }
    ADD_FAILURE() << "no end after " << kMaxMovesPerGame << " moves";
    return kMaxMovesPerGame;
  }

  bool EndedInDraw() const { return FEngine.GameDrawn(); }

private:
  // Deal shuffles from the clock; the seed decides the order instead, so that
  // a failing game can be played again. The deck offers no way to set its
  // order, so the test writes it through the read accessor (the deck itself is
  // not const) and deals it the way Deal does: round the table from seat 0.
  void DealFromSeed() {
    FEngine.Deal();
    std::array<TCardNumber, 52> order;
    std::iota(order.begin(), order.end(), 0);
    std::shuffle(order.begin(), order.end(), FRandom);
    const_cast<std::array<TCardNumber, 52>&>(FEngine.CardDeck().Cards()) = order;
    FEngine.CardDeck().SetCardIndex(0);
    for (int seat = 0; seat < FPlayers; ++seat) Hand(seat).Clear();
    for (int round = 0; round < HandSize; ++round)
      for (int seat = 0; seat < FPlayers; ++seat)
        Hand(seat).Add(TCardInPlay(FEngine.CardDeck().Next(), seat));
    FEngine.SetTrumpCard(FEngine.CardDeck().TrumpCard());
  }

  TCardsInPlay& Hand(int seat) { return FEngine.Players()[seat].Cards(); }
  const TCardsInPlay& Table() const { return FEngine.CardsInPlay(); }
  int Current() const { return FEngine.CurrentPlayer(); }
  bool Defending() const { return FEngine.CurrentMode() == TPlayMode::pmDefending; }

  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(FRandom); }
  TCardNumber AnyCard() { return Pick(52); }
  TCardNumber CardOf(int seat) {
    const TCardsInPlay& hand = Hand(seat);
    return hand.Count() == 0 ? AnyCard() : hand[Pick(hand.Count())].Card;
  }

  // The rules, read independently of the engine.
  bool Beats(TCardNumber target, TCardNumber card) const {
    const int trump = FEngine.TrumpCard() / 13;
    const bool targetTrump = target / 13 == trump, cardTrump = card / 13 == trump;
    if (targetTrump && cardTrump) return card % 13 > target % 13;
    if (cardTrump) return true;
    return card / 13 == target / 13 && card % 13 > target % 13;
  }
  bool ValueOnTable(TCardNumber card) const {
    for (const TCardInPlay& entry : Table().Items())
      if (entry.Card % 13 == card % 13 || (entry.IsDead() && entry.KillingCard % 13 == card % 13)) return true;
    return false;
  }
  bool MayJoinTable(TCardNumber card) {
    if (Table().Count() == 0) return true;
    if (!ValueOnTable(card)) return false;
    const int inHand = Hand(Current()).Count() - Table().NumNotKilled();
    return std::min(inHand, HandSize - Table().Count()) > 0;
  }
  bool PlayIsLegal(int seat, TCardNumber card) {
    if (Hand(seat).Find(card) < 0) return false;
    if (seat != Current()) return Defending() && MayJoinTable(card);
    // The attack and the pass need another player to defend; after a pass he
    // must be able to answer every card.
    const int next = NextHolderAfter(seat);
    if (next < 0) return false;
    if (!Defending()) return MayJoinTable(card);
    if (Table().NumKilled() != 0 || !MayJoinTable(card)) return false;
    return Hand(next).Count() >= Table().NumNotKilled() + 1;
  }
  int NextHolderAfter(int seat) {
    for (int step = 1; step < FPlayers; ++step) {
      const int candidate = (seat + step) % FPlayers;
      if (Hand(candidate).Count() > 0) return candidate;
    }
    return -1;
  }
  int PlayersHoldingCards() {
    int holding = 0;
    for (int seat = 0; seat < FPlayers; ++seat) holding += Hand(seat).Count() > 0 ? 1 : 0;
    return holding;
  }
  bool KillIsLegal(int seat, TCardNumber card, TCardNumber target) {
    if (seat != Current() || !Defending() || Hand(seat).Find(card) < 0 || target < 0) return false;
    const int index = Table().Find(target);
    return index >= 0 && !Table()[index].IsDead() && Beats(target, card);
  }

  void MakeMove() {
    const int roll = Pick(100);
    if (roll < 12) return TryAnything();
    if (!Defending()) {
      if (roll < 14) return TryEndTurn(Current());
      return TryPlay(Current(), CardOf(Current()));
    }
    if (roll < 45) return TryKill();
    if (roll < 70) {
      const int seat = Pick(FPlayers);
      return TryPlay(seat, CardOf(seat));
    }
    if (roll < 78) return TryPlay(Current(), CardOf(Current()));  // a pass
    return TryEndTurn(Current());
  }

  void TryAnything() {
    const int seat = Pick(FPlayers);
    switch (Pick(3)) {
      case 0: return TryPlay(seat, AnyCard());
      case 1: return TryKill(seat, AnyCard(), Pick(53) - 1);
      default: return TryEndTurn(seat);
    }
  }

  // The defender tries one of his cards on one of the table's cards.
  void TryKill() {
    const int seat = Current();
    const TCardNumber target = Table().Count() == 0 ? AnyCard() : Table()[Pick(Table().Count())].Card;
    TryKill(seat, CardOf(seat), target);
  }

  // The rule for this seat's kind of move, asked before the move is made.
  bool AskFirst(int seat, TCardNumber card, std::string& reason) {
    if (seat != Current()) return FEngine.CanThrowIn(seat, card, reason);
    if (!Defending()) return FEngine.CanAttack(seat, card, reason);
    return FEngine.CanPass(seat, card, reason);
  }

  void TryPlay(int seat, TCardNumber card) {
    const bool legal = PlayIsLegal(seat, card);
    const bool throwIn = seat != Current();
    const std::string before = State();
    std::string asked;
    const bool allowed = AskFirst(seat, card, asked);
    ASSERT_EQ(State(), before) << "asking changed the game";
    std::string reason;
    const bool accepted = FEngine.PlayCard(seat, card, reason);
    ASSERT_EQ(accepted, legal) << "PlayCard " << seat << " card " << card << " in " << before << ": " << reason;
    ASSERT_EQ(allowed, accepted) << "asked first: " << asked;
    ASSERT_EQ(asked, reason);
    if (!accepted) {
      ASSERT_EQ(State(), before) << "refused PlayCard changed the game: " << reason;
      ASSERT_FALSE(reason.empty());
      return;
    }
    if (!throwIn) {
      ASSERT_NE(Current(), seat) << "a player defends against his own move, after " << before;
    }
    if (PlayersHoldingCards() > 1) {
      ASSERT_LE(Table().NumNotKilled(), Hand(Current()).Count())
          << (throwIn ? "a throw-in" : "an attack or pass") << " the defender cannot answer";
    }
  }

  void TryKill(int seat, TCardNumber card, TCardNumber target) {
    const bool legal = KillIsLegal(seat, card, target);
    const std::string before = State();
    std::string reason;
    const bool accepted = FEngine.KillCard(seat, card, target, reason);
    ASSERT_EQ(accepted, legal) << "KillCard " << seat << " card " << card << " target " << target << " in "
                               << before << ": " << reason;
    if (!accepted) {
      ASSERT_EQ(State(), before) << "refused KillCard changed the game: " << reason;
    }
  }

  void TryEndTurn(int seat) {
    const bool legal = seat == Current();
    const std::string before = State();
    ASSERT_EQ(FEngine.EndTurn(seat), legal);
    if (!legal) {
      ASSERT_EQ(State(), before);
      return;
    }
    ASSERT_EQ(Table().Count(), 0);
    // Decided by the turn's end itself, before anyone asks.
    const bool ends = FEngine.CardDeck().CardsRemaining() == 0 && PlayersHoldingCards() <= 1;
    ASSERT_EQ(FEngine.GameOver(), ends) << State();
  }

  std::string State() {
    std::string text = "deck " + std::to_string(FEngine.CardDeck().CardIndex()) + " current " +
                       std::to_string(Current()) + (Defending() ? " defending" : " sending") + " hands";
    for (int seat = 0; seat < FPlayers; ++seat) text += " " + Hand(seat).AsString();
    text += " table";
    for (const TCardInPlay& entry : Table().Items())
      text += " " + std::to_string(entry.Card) + "/" + std::to_string(entry.Owner) + "x" +
              std::to_string(entry.KillingCard) + "/" + std::to_string(entry.KillingCardOwner);
    return text + " boneyard " + std::to_string(FEngine.BoneYard().TotalCards());
  }

  void CheckAccounting() {
    std::vector<TCardNumber> cards;
    const TCardDeck& deck = FEngine.CardDeck();
    for (int i = deck.CardIndex(); i < 52; ++i) cards.push_back(deck.Cards()[static_cast<std::size_t>(i)]);
    int total = deck.CardsRemaining() + Table().TotalCards() + FEngine.BoneYard().TotalCards();
    for (int seat = 0; seat < FPlayers; ++seat) {
      total += Hand(seat).Count();
      for (const TCardInPlay& entry : Hand(seat).Items()) {
        ASSERT_GE(entry.Card, 0) << State();
        ASSERT_EQ(entry.Owner, seat) << State();
        ASSERT_FALSE(entry.IsDead()) << State();
        cards.push_back(entry.Card);
      }
    }
    const TCardsInPlay& boneyard = FEngine.BoneYard();
    for (const TCardsInPlay* list : {&Table(), &boneyard}) {
      for (const TCardInPlay& entry : list->Items()) {
        cards.push_back(entry.Card);
        if (entry.IsDead()) cards.push_back(entry.KillingCard);
      }
    }
    ASSERT_EQ(total, 52) << State();
    std::sort(cards.begin(), cards.end());
    std::vector<TCardNumber> all(52);
    std::iota(all.begin(), all.end(), 0);
    ASSERT_EQ(cards, all) << State();
    ASSERT_LE(Table().Count(), HandSize) << State();
    ASSERT_GE(Current(), 0);
    ASSERT_LT(Current(), FPlayers);
    if (!Defending()) {
      ASSERT_EQ(Table().Count(), 0) << State();
    }
  }

  // The server reuses the players document while the fingerprint stays the
  // same: the two must change together.
  void CheckPlayersFingerprint() {
    rapidjson::Document document;
    std::string text = JSONToCompactText(FEngine.Players().ToJSON(document.GetAllocator()));
    std::string fingerprint = FEngine.Players().Fingerprint();
    ASSERT_EQ(fingerprint == FLastFingerprint, text == FLastPlayersText) << text;
    FLastFingerprint = std::move(fingerprint);
    FLastPlayersText = std::move(text);
  }

  // The end is decided between turns only: the deck and the table empty and at
  // most one player holding cards. Once recorded it stays until the next deal.
  bool Settled() {
    return FEngine.GameOver() ||
           (FEngine.CardDeck().CardsRemaining() == 0 && Table().Count() == 0 && PlayersHoldingCards() <= 1);
  }

  // Over means an empty deck and table and at most one player holding cards,
  // who is Pelm; nobody is when no one holds any. After that no move is
  // accepted, whoever makes it.
  void CheckGameOver() {
    ASSERT_TRUE(FEngine.GameOver());
    ASSERT_EQ(FEngine.CardDeck().CardsRemaining(), 0);
    ASSERT_EQ(Table().Count(), 0) << State();
    std::vector<std::string> holders;
    for (int seat = 0; seat < FPlayers; ++seat)
      if (Hand(seat).Count() > 0) holders.push_back(FEngine.Players()[seat].DisplayName);
    ASSERT_LE(holders.size(), 1u) << State();
    ASSERT_EQ(FEngine.PelmPlayer(), holders.empty() ? "" : holders.front());
    ASSERT_EQ(FEngine.GameDrawn(), holders.empty());
    const std::string ending = holders.empty() ? "Nobody is Pelm!" : holders.front() + " is Pelm!";
    const std::string before = State();
    for (int attempt = 0; attempt < 20; ++attempt) {
      const int seat = Pick(FPlayers);
      std::string reason;
      const bool accepted = Pick(2) == 0 ? FEngine.PlayCard(seat, CardOf(seat), reason)
                                         : FEngine.KillCard(seat, CardOf(seat), Pick(52), reason);
      ASSERT_FALSE(accepted) << "a move after the end, in " << before;
      ASSERT_EQ(reason, ending);
    }
    ASSERT_EQ(State(), before);
    ASSERT_TRUE(FEngine.IsGameOver());
  }

  std::mt19937 FRandom;
  int FPlayers;
  int FAskEvery;
  TPelmEngine FEngine;
  std::string FLastFingerprint;
  std::string FLastPlayersText;
};

TEST(RandomPlayTest, EveryGameKeepsItsCardsAndEndsWithALoserOrADraw) {
  QuietLogging quiet;
  int draws = 0;
  long moves = 0;
  for (int game = 0; game < kGames; ++game) {
    const std::uint32_t seed = 7919u * static_cast<std::uint32_t>(game) + 17u;
    const int players = 2 + game % (MaxPlayers - 1);
    const int askEvery = game % 3 == 0 ? 1 : game % 3 == 1 ? 5 : 60;
    SCOPED_TRACE("seed " + std::to_string(seed) + ", " + std::to_string(players) + " players, asked every " +
                 std::to_string(askEvery));
    RandomGame play(seed, players, askEvery);
    moves += play.Play();
    if (::testing::Test::HasFailure()) return;  // one failing game is enough to read
    if (play.EndedInDraw()) ++draws;
  }
  // Both endings are reached: some games drawn, most with a loser.
  EXPECT_GT(draws, 0);
  EXPECT_LT(draws, kGames);
  RecordProperty("draws", draws);
  RecordProperty("moves", static_cast<int>(moves));
}

}  // namespace

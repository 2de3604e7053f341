// The end of a turn (discard or pick-up, refill, next attacker) and the end of
// the game.

#include "EngineSeats.h"
#include "EngineText.h"
#include "uPelmEngine.h"

using PelmText::Format;
using PelmText::Log;

namespace {

// Each beaten pair reaches the hand as two unbeaten entries, the killing card
// first; every entry then carries the hand owner's id. Everyone saw them go.
void PickUp(TCardsInPlay& ATable, TPlayer& APlayer) {
  TCardsInPlay& AHand = APlayer.Cards();
  for (int index = 0; index < ATable.Count(); ++index) {
    TCardInPlay& entry = ATable[index];
    if (entry.IsDead()) {
      AHand.AddCard(TCardInPlay(entry.KillingCard, AHand.Owner()), true);
      APlayer.PublicCards |= CardBit(entry.KillingCard);
      entry.KillingCard = -1;
    }
    AHand.AddCard(entry, true);
    APlayer.PublicCards |= CardBit(entry.Card);
  }
  ATable.Clear();
}

// Every beaten pair keeps its killing card; the boneyard owns no one's cards.
void Discard(TCardsInPlay& ATable, TCardsInPlay& ABoneYard) {
  for (const TCardInPlay& entry : ATable.Items()) ABoneYard.AddCard(entry, true);
  ATable.Clear();
}

// From seat 0 on, each hand up to six while the deck lasts. The last card,
// the trump, lay face up: whoever draws it is known to hold it.
void Refill(TPlayers& APlayers, TCardDeck& ADeck) {
  for (int seat = 0; seat < APlayers.Count(); ++seat) {
    TCardsInPlay& hand = APlayers[seat].Cards();
    for (int draws = HandSize - hand.Count(); draws > 0 && ADeck.CardsRemaining() > 0; --draws) {
      const TCardNumber card = ADeck.Next();
      hand.AddCard(TCardInPlay(card, hand.Owner()), true);
      if (ADeck.CardsRemaining() == 0) APlayers[seat].PublicCards |= CardBit(card);
    }
  }
}

}  // namespace

bool TPelmEngine::EndTurn(std::int32_t APlayerID) {
  const std::int32_t seat = EngineSeats::SeatOfPlayer(*FPlayers, APlayerID);
  const bool result = seat == FCurrentPlayer;
  if (result) {
    if (FCardsInPlay->AllKilled()) {
      // The defender beat everything and attacks next.
      Discard(*FCardsInPlay, *FBoneYard);
    } else {
      PickUp(*FCardsInPlay, (*FPlayers)[seat]);
      // Chosen before the refill: an empty hand now is passed over.
      FCurrentPlayer = EngineSeats::NextSeatWithCards(*FPlayers, seat);
    }
    FPlayMode = TPlayMode::pmSending;
    Refill(*FPlayers, *FCardDeck);
    // Next stops at the first seat holding cards and answers the seat it
    // started from when there is none, so one step is enough: afterwards the
    // attacker holds cards, or nobody does (a drawn game).
    if ((*FPlayers)[FCurrentPlayer].Cards().Count() == 0)
      FCurrentPlayer = EngineSeats::NextSeatWithCards(*FPlayers, FCurrentPlayer);
    // Decided here and now, not when someone next asks: a move that reached
    // the engine first would otherwise be played in a game that is over.
    RecordEndIfSettled();
    Update(Format("End turn player %d %s", APlayerID, BoolText(result)));
  }
  Log(Format("Engine End turn player %d %s", APlayerID, BoolText(result)));
  return result;
}

namespace {

// The seats holding cards, and the display name of the last of them.
int CountHolders(const TPlayers& APlayers, std::string& ALastHolder) {
  int holders = 0;
  for (int seat = 0; seat < APlayers.Count(); ++seat) {
    const TPlayer& player = APlayers[seat];
    if (player.Cards().Count() > 0) {
      ++holders;
      ALastHolder = player.DisplayName;
    }
  }
  return holders;
}

}  // namespace

// The end comes between turns only: while cards lie on the table the defender
// may still beat them, and the last cards may yet run out together. With the
// deck empty, one player left holding cards loses; when nobody holds any the
// game is drawn. An empty seating has not played at all.
void TPelmEngine::RecordEndIfSettled() {
  if (FGameOver || FCardDeck->CardsRemaining() > 0 || FCardsInPlay->Count() > 0 || FPlayers->Count() == 0)
    return;
  std::string lastHolder;
  const int holders = CountHolders(*FPlayers, lastHolder);
  if (holders > 1) return;
  FGameOver = true;
  FEndUntold = true;
  FPelmPlayer = holders == 1 ? lastHolder : std::string();
}

// Answers what the end of a turn recorded, and reports the end the first time
// it is asked afterwards. A game that reached its end otherwise (a player
// leaving, or a state set up by hand) is recorded here as well.
bool TPelmEngine::IsGameOver() {
  if (FGameOver && !FEndUntold) return true;
  if (!FGameOver && FCardDeck->CardsRemaining() > 0) return false;
  RecordEndIfSettled();
  std::string lastHolder = FPelmPlayer;
  const int active = CountHolders(*FPlayers, lastHolder);
  if (!FGameOver) FPelmPlayer = lastHolder;
  FEndUntold = false;
  const std::string text = Format("PelmEngine checking game over %s active players %d name %s",
                                  FGameOver ? "-1" : "0", active, FPelmPlayer);
  Update(text);
  Log(text);
  return FGameOver;
}

bool TPelmEngine::GameDrawn() const {
  if (!FGameOver || !FPelmPlayer.empty()) return false;
  std::string ignored;
  return CountHolders(*FPlayers, ignored) == 0;
}

std::string TPelmEngine::EndingText() const {
  return GameDrawn() ? std::string("Nobody is Pelm!") : Format("%s is Pelm!", FPelmPlayer);
}

bool TPelmEngine::GameInProgress() const {
  if (FGameOver) return false;
  int holding = 0;
  for (int seat = 0; seat < FPlayers->Count(); ++seat)
    if ((*FPlayers)[seat].Cards().Count() > 0) ++holding;
  return holding >= 2 || (holding == 1 && FCardsInPlay->Count() > 0);
}

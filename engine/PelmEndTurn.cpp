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
    Update(Format("End turn player %d %s", APlayerID, BoolText(result)));
  }
  Log(Format("Engine End turn player %d %s", APlayerID, BoolText(result)));
  return result;
}

bool TPelmEngine::IsGameOver() {
  if (FGameOver) return true;
  if (FCardDeck->CardsRemaining() > 0) return false;
  int active = 0;
  for (int seat = 0; seat < FPlayers->Count(); ++seat) {
    const TPlayer& player = (*FPlayers)[seat];
    if (player.Cards().Count() > 0) {
      ++active;
      FPelmPlayer = player.DisplayName;
    }
  }
  // The end is decided only between turns: while cards lie on the table the
  // defender may still beat them, and the last cards may yet run out together.
  // Then one player left holding cards loses; when nobody holds any the game is
  // drawn. An empty table (nobody seated) has not played at all.
  const bool settled = FCardsInPlay->Count() == 0;
  const bool drawn = settled && active == 0 && FPlayers->Count() > 0;
  if (drawn) FPelmPlayer.clear();
  const bool result = settled && (active == 1 || drawn);
  if (result) FGameOver = true;
  const std::string text = Format("PelmEngine checking game over %s active players %d name %s",
                                  result ? "-1" : "0", active, FPelmPlayer);
  Update(text);
  Log(text);
  return result;
}

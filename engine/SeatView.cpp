/*
 * Builds the view a computer player gets of one seat: MakeSeatView copies that seat's hand and the
 * public record from the engine and changes nothing in it. TableCards and NumNotKilled then answer
 * from the copied table entries below TableCount.
 */
#include "SeatView.h"

#include "EngineErrors.h"

TCardSet TSeatView::TableCards() const {
  TCardSet cards = 0;
  for (int i = 0; i < TableCount; ++i) {
    // A beaten entry adds both its cards, so the set is every card lying on the table.
    cards |= CardBit(Table[static_cast<std::size_t>(i)].Card);
    if (Table[static_cast<std::size_t>(i)].Killed()) cards |= CardBit(Table[static_cast<std::size_t>(i)].KillingCard);
  }
  return cards;
}

int TSeatView::NumNotKilled() const {
  int count = 0;
  for (int i = 0; i < TableCount; ++i) count += Table[static_cast<std::size_t>(i)].Killed() ? 0 : 1;
  return count;
}

namespace {

// A dead entry adds its killing card as well as its own.
TCardSet CardsOf(const TCardsInPlay& AList) {
  TCardSet cards = 0;
  for (const TCardInPlay& entry : AList.Items()) {
    cards |= CardBit(entry.Card);
    if (entry.IsDead()) cards |= CardBit(entry.KillingCard);
  }
  return cards;
}

}  // namespace

TSeatView MakeSeatView(const TPelmEngine& AEngine, std::int32_t ASeat) {
  const TPlayers& players = AEngine.Players();
  TSeatView view;
  view.Seat = ASeat;
  view.PlayerID = players[ASeat].ID();
  view.Hand = CardsOf(players[ASeat].Cards());
  view.SeatCount = players.Count();
  int holding = 0;
  for (int seat = 0; seat < players.Count(); ++seat) {
    view.HandCount[static_cast<std::size_t>(seat)] = players[seat].Cards().Count();
    view.PublicCards[static_cast<std::size_t>(seat)] = players[seat].PublicCards;
    holding += players[seat].Cards().Count() > 0 ? 1 : 0;
  }
  const TCardsInPlay& table = AEngine.CardsInPlay();
  // Table holds only HandSize entries, so a longer table is refused before anything is copied past
  // the array.
  if (table.Count() > HandSize) throw EPelmError("More cards on the table than a turn allows");
  for (int i = 0; i < table.Count(); ++i)
    view.Table[static_cast<std::size_t>(i)] = TTableEntry{table[i].Card, table[i].KillingCard};
  view.TableCount = table.Count();
  view.BoneYard = CardsOf(AEngine.BoneYard());
  view.TrumpCard = AEngine.TrumpCard();
  view.DeckCount = AEngine.CardDeck().CardsRemaining();
  view.CurrentSeat = AEngine.CurrentPlayer();
  view.CurrentMode = AEngine.CurrentMode();
  // Also counts a settled game the engine has not recorded yet: deck 0, table 0 and one seat
  // holding cards (holding 1) reports over.
  view.GameOver = AEngine.GameOver() || (view.DeckCount == 0 && view.TableCount == 0 && holding <= 1);
  return view;
}

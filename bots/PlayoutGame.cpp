/*
 * Simulates a game with every card known for the strong player's playouts: hands are card sets,
 * the table is a fixed array with a count, and the deck sits at the tail of a 52-slot array.
 * ViewOf turns the state into a seat's view for the rule-of-thumb player, Apply changes the state
 * by one move, and EndTurn clears the table and refills hands. PlayOut repeats ViewOf, EasyMove
 * and Apply until the game settles, stalls or hits its move cap.
 */
#include "PlayoutGame.h"

#include "EasyBrain.h"

TPlayoutGame::TPlayoutGame(const TSeatView& AView, const std::array<TCardSet, MaxPlayers>& AHands,
                           const TCardNumber* ADeck, int ADeckCount)
    : FSeatCount(AView.SeatCount),
      FHands(AHands),
      FTable(AView.Table),
      FTableCount(AView.TableCount),
      FDeckCount(ADeckCount),
      FTrumpCard(AView.TrumpCard),
      FCurrent(AView.CurrentSeat),
      FMode(AView.CurrentMode) {
  // Example: with 3 cards they fill slots 49, 50 and 51; the first draw takes slot 52 - 3 = 49 and
  // leaves 2, so the next draw takes 50.
  for (int i = 0; i < ADeckCount; ++i) FDeck[static_cast<std::size_t>(52 - ADeckCount + i)] = ADeck[i];
}

TSeatView TPlayoutGame::ViewOf(int ASeat) const {
  TSeatView view;
  view.Seat = ASeat;
  view.Hand = FHands[static_cast<std::size_t>(ASeat)];
  view.SeatCount = FSeatCount;
  for (int seat = 0; seat < FSeatCount; ++seat)
    view.HandCount[static_cast<std::size_t>(seat)] = CardCount(FHands[static_cast<std::size_t>(seat)]);
  view.Table = FTable;
  view.TableCount = FTableCount;
  view.TrumpCard = FTrumpCard;
  view.DeckCount = FDeckCount;
  view.CurrentSeat = FCurrent;
  view.CurrentMode = FMode;
  view.GameOver = Settled();
  return view;
}

// Seats are searched in turn order starting after ASeat; ASeat itself comes back only when no
// other seat holds cards.
int TPlayoutGame::NextSeatWithCards(int ASeat) const {
  for (int step = 1; step < FSeatCount; ++step) {
    const int seat = (ASeat + step) % FSeatCount;
    if (FHands[static_cast<std::size_t>(seat)] != 0) return seat;
  }
  return ASeat;
}

void TPlayoutGame::Apply(int ASeat, const TBotMove& AMove) {
  TCardSet& hand = FHands[static_cast<std::size_t>(ASeat)];
  switch (AMove.Kind) {
    case TMoveKind::mkAttack:
      // The attacking card goes on the table unbeaten (killing card -1) and the next seat holding
      // cards becomes the defender.
      FTable[static_cast<std::size_t>(FTableCount++)] = TTableEntry{AMove.Card, -1};
      hand &= ~CardBit(AMove.Card);
      FCurrent = NextSeatWithCards(ASeat);
      FMode = TPlayMode::pmDefending;
      break;
    case TMoveKind::mkThrowIn:
      FTable[static_cast<std::size_t>(FTableCount++)] = TTableEntry{AMove.Card, -1};
      hand &= ~CardBit(AMove.Card);
      break;
    case TMoveKind::mkPass: {
      const int next = NextSeatWithCards(ASeat);
      // A pass keeps the mode as defending; only the defender changes, to the next seat holding
      // cards.
      FTable[static_cast<std::size_t>(FTableCount++)] = TTableEntry{AMove.Card, -1};
      hand &= ~CardBit(AMove.Card);
      FCurrent = next;
      break;
    }
    case TMoveKind::mkKill:
      // Only the first unbeaten entry holding the target card is marked as beaten.
      for (int i = 0; i < FTableCount; ++i) {
        TTableEntry& entry = FTable[static_cast<std::size_t>(i)];
        if (entry.Card == AMove.Target && !entry.Killed()) {
          entry.KillingCard = AMove.Card;
          break;
        }
      }
      hand &= ~CardBit(AMove.Card);
      break;
    case TMoveKind::mkEndTurn:
      EndTurn();
      break;
  }
}

void TPlayoutGame::EndTurn() {
  bool allKilled = true;
  for (int i = 0; i < FTableCount; ++i) allKilled = allKilled && FTable[static_cast<std::size_t>(i)].Killed();
  // When all is beaten the table is just discarded and the defender stays current, so he attacks
  // next; otherwise he takes up every table card and its beater, and the turn passes to the next
  // seat with cards.
  if (!allKilled) {
    TCardSet& hand = FHands[static_cast<std::size_t>(FCurrent)];
    for (int i = 0; i < FTableCount; ++i) {
      const TTableEntry& entry = FTable[static_cast<std::size_t>(i)];
      hand |= CardBit(entry.Card);
      if (entry.Killed()) hand |= CardBit(entry.KillingCard);
    }
    FCurrent = NextSeatWithCards(FCurrent);
  }
  FTableCount = 0;
  FMode = TPlayMode::pmSending;
  for (int seat = 0; seat < FSeatCount; ++seat) {
    TCardSet& hand = FHands[static_cast<std::size_t>(seat)];
    // Each hand draws up to HandSize from seat 0 upward until the deck runs out, so later seats
    // may get fewer cards than they need.
    for (int draws = HandSize - CardCount(hand); draws > 0 && FDeckCount > 0; --draws)
      hand |= CardBit(FDeck[static_cast<std::size_t>(52 - FDeckCount--)]);
  }
  // A current seat left with no cards cannot attack, so the turn moves on.
  if (FHands[static_cast<std::size_t>(FCurrent)] == 0) FCurrent = NextSeatWithCards(FCurrent);
}

bool TPlayoutGame::Settled() const {
  if (FDeckCount > 0 || FTableCount > 0) return false;
  int holding = 0;
  for (int seat = 0; seat < FSeatCount; ++seat) holding += FHands[static_cast<std::size_t>(seat)] != 0 ? 1 : 0;
  return holding <= 1;
}

int TPlayoutGame::PelmSeat() const {
  for (int seat = 0; seat < FSeatCount; ++seat)
    if (FHands[static_cast<std::size_t>(seat)] != 0) return seat;
  return -1;
}

int TPlayoutGame::PlayOut(int ANoThrowInSeat) {
  // Far more moves than any real game takes (a few hundred at most).
  for (int moves = 0; moves < 2000; ++moves) {
    // Settled is checked before each move, so a finished game answers its Pelm seat without
    // another move.
    if (Settled()) return PelmSeat();
    if (FMode == TPlayMode::pmDefending) {
      bool thrown = false;
      for (int step = 1; step < FSeatCount && !thrown; ++step) {
        const int seat = (FCurrent + step) % FSeatCount;
        if (seat == ANoThrowInSeat) continue;
        if (const auto move = EasyMove(ViewOf(seat))) {
          Apply(seat, *move);
          thrown = true;
        }
      }
      if (thrown) continue;
      // Once no one throws in, the held-back seat may throw in again on later defender moves.
      ANoThrowInSeat = -1;
    }
    const int seat = FCurrent;
    const auto move = EasyMove(ViewOf(seat));
    // A current seat with no move means the game cannot go on, which counts the same as running
    // out of moves.
    if (!move) return NotEnded;
    Apply(seat, *move);
  }
  return NotEnded;
}

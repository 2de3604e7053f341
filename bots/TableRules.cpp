/*
 * Lists, from one seat's view, the moves that seat may make now. LegalMoves takes one of three
 * paths: a seat whose turn it is not may only throw in, the current seat while sending may only
 * attack, and the current seat while defending may kill, pass and end the turn. IsLegal rebuilds
 * that list and searches it, and MoveText turns a move into a short text.
 */
#include "TableRules.h"

#include <algorithm>

#include "RuleChecks.h"

namespace TableRules {

TCardSet CardsMatchingTable(const TSeatView& AView, TCardSet AHand) {
  TCardSet values = 0;
  // Each table card adds all four cards of its value: value 3, for instance, adds cards 3, 16, 29
  // and 42, and the hand keeps only those.
  ForEachCard(AView.TableCards(), [&](TCardNumber card) { values |= ValueCards(CardValue(card)); });
  return AHand & values;
}

int NextSeatWithCards(const TSeatView& AView, int ASeat) {
  // Starting at step 1 skips ASeat itself; with four seats and ASeat 3 the seats tried are 0, 1
  // and 2.
  for (int step = 1; step < AView.SeatCount; ++step) {
    const int seat = (ASeat + step) % AView.SeatCount;
    if (AView.HandCount[static_cast<std::size_t>(seat)] > 0) return seat;
  }
  return ASeat;
}

int RoomOnTable(const TSeatView& AView) {
  // The current seat's hand, not the viewing seat's, limits how many more cards may be laid.
  return RuleChecks::RoomOnTable(AView.HandCount[static_cast<std::size_t>(AView.CurrentSeat)],
                                 AView.NumNotKilled(), AView.TableCount);
}

bool IsMyTurn(const TSeatView& AView) { return !AView.GameOver && AView.CurrentSeat == AView.Seat; }

// A pass needs a beaten-free table with room on it (the passer's own hand
// counts, as for a throw-in) and somebody else to answer every unbeaten card.
bool MayPass(const TSeatView& AView) {
  if (!IsMyTurn(AView) || AView.CurrentMode != TPlayMode::pmDefending) return false;
  if (AView.TableCount == 0 || AView.NumKilled() != 0 || RoomOnTable(AView) <= 0) return false;
  const int next = NextSeatWithCards(AView, AView.Seat);
  // Getting the view's own seat back means nobody else holds cards to take the pass.
  if (next == AView.Seat) return false;
  return RuleChecks::NextDefenderCanTakePass(AView.HandCount[static_cast<std::size_t>(next)],
                                             AView.NumNotKilled());
}

std::vector<TBotMove> LegalMoves(const TSeatView& AView) {
  std::vector<TBotMove> moves;
  if (AView.GameOver) return moves;
  // Throw-ins go only onto a defence already under way, with cards on the table and room left.
  if (AView.CurrentSeat != AView.Seat) {
    if (AView.CurrentMode != TPlayMode::pmDefending || AView.TableCount == 0 || RoomOnTable(AView) <= 0)
      return moves;
    ForEachCard(CardsMatchingTable(AView, AView.Hand),
                [&](TCardNumber card) { moves.push_back({TMoveKind::mkThrowIn, card, -1}); });
    return moves;
  }
  if (AView.CurrentMode == TPlayMode::pmSending) {
    // Somebody else must hold cards to defend.
    if (AView.TableCount == 0 && NextSeatWithCards(AView, AView.Seat) != AView.Seat)
      ForEachCard(AView.Hand, [&](TCardNumber card) { moves.push_back({TMoveKind::mkAttack, card, -1}); });
    return moves;
  }
  // A hand card that beats several unbeaten entries yields one kill move per entry.
  for (int i = 0; i < AView.TableCount; ++i) {
    const TTableEntry& entry = AView.Table[static_cast<std::size_t>(i)];
    if (entry.Killed()) continue;
    ForEachCard(AView.Hand, [&](TCardNumber card) {
      if (RuleChecks::Beats(entry.Card, card, AView.TrumpCard))
        moves.push_back({TMoveKind::mkKill, card, entry.Card});
    });
  }
  if (MayPass(AView))
    ForEachCard(CardsMatchingTable(AView, AView.Hand),
                [&](TCardNumber card) { moves.push_back({TMoveKind::mkPass, card, -1}); });
  moves.push_back({TMoveKind::mkEndTurn, -1, -1});
  return moves;
}

bool IsLegal(const TSeatView& AView, const TBotMove& AMove) {
  const std::vector<TBotMove> moves = LegalMoves(AView);
  return std::find(moves.begin(), moves.end(), AMove) != moves.end();
}

}  // namespace TableRules

std::string MoveText(const TBotMove& AMove) {
  switch (AMove.Kind) {
    case TMoveKind::mkAttack: return "attack " + CardDescription(AMove.Card);
    case TMoveKind::mkThrowIn: return "throw in " + CardDescription(AMove.Card);
    case TMoveKind::mkPass: return "pass " + CardDescription(AMove.Card);
    case TMoveKind::mkKill: return "kill " + CardDescription(AMove.Target) + " with " + CardDescription(AMove.Card);
    case TMoveKind::mkEndTurn: return "end turn";
  }
  return "?";
}

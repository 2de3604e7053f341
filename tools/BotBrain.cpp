/*
 * Connects the parsed PlayerView to the EasyMove bot logic. SeatViewOf turns one seat's view into
 * a TSeatView holding that seat's cards and only the counts of other hands, EasyMove chooses a
 * move, and FromBotMove maps it to the client's Move. DecideMove runs that chain for a seat key;
 * WouldThrowIn runs it only for a seat other than the current player.
 */
#include "BotBrain.h"

#include "EasyBrain.h"
#include "RuleChecks.h"

// Passes trumpSuit * 13, the lowest card number of that suit in the 0..51 numbering: suit 2 gives
// 26.
bool Beats(int target, int card, int trumpSuit) { return RuleChecks::Beats(target, card, trumpSuit * 13); }

const char* MoveKindName(MoveKind kind) {
  switch (kind) {
    case MoveKind::None: return "none";
    case MoveKind::Attack: return "attack";
    case MoveKind::ThrowIn: return "throw-in";
    case MoveKind::Pass: return "pass";
    case MoveKind::Kill: return "kill";
    case MoveKind::EndTurn: return "end turn";
    case MoveKind::PickUp: return "pick up";
  }
  // Reached only when kind holds a value that is not one of the listed enumerators.
  return "?";
}

bool IsGameFinished(const PlayerView& view) {
  if (view.loser) return true;
  // A view with no seats is never finished, even when the deck is empty.
  if (view.cardsRemaining > 0 || view.seats.empty()) return false;
  for (const SeatView& s : view.seats)
    if (!s.hand.empty()) return false;
  // A loser is declared, or the deck and every hand are empty; cards left on the table do not
  // count.
  return true;
}

TSeatView SeatViewOf(const PlayerView& view, const SeatView& seat) {
  // These checks keep the writes into the fixed-size Table and HandCount arrays below within
  // range.
  if (view.table.size() > static_cast<std::size_t>(HandSize)) throw ViewError("more cards on the table than a turn allows");
  if (view.seats.size() > static_cast<std::size_t>(MaxPlayers)) throw ViewError("more seats than a table has");
  TSeatView result;
  // seat must be an element of view.seats, because its index is taken from the pointer difference.
  result.Seat = static_cast<std::int32_t>(&seat - view.seats.data());
  result.PlayerID = seat.id;
  for (int card : seat.hand) result.Hand |= CardBit(card);
  result.SeatCount = static_cast<std::int32_t>(view.seats.size());
  int holding = 0;
  for (std::size_t s = 0; s < view.seats.size(); ++s) {
    // Only the count of another hand, never its cards.
    result.HandCount[s] = view.seats[s].count;
    // holding counts the seats that still have cards.
    holding += view.seats[s].count > 0 ? 1 : 0;
  }
  for (std::size_t i = 0; i < view.table.size(); ++i)
    result.Table[i] = TTableEntry{view.table[i].card, view.table[i].killingCard};
  result.TableCount = static_cast<std::int32_t>(view.table.size());
  result.TrumpCard = view.trumpCard;
  result.DeckCount = view.cardsRemaining;
  const SeatView* current = view.CurrentSeat();
  result.CurrentSeat = current ? static_cast<std::int32_t>(current - view.seats.data()) : -1;
  // Anything other than a defending current seat, including no current seat at all, is given
  // pmSending.
  result.CurrentMode = current && current->mode == SeatMode::Defending ? TPlayMode::pmDefending : TPlayMode::pmSending;
  // The game is also over when no seat is current, or when the deck and table are empty and at
  // most one seat holds cards: of three seats, two empty and one with cards, the game is over.
  result.GameOver = IsGameFinished(view) || !current ||
                    (view.cardsRemaining == 0 && view.table.empty() && holding <= 1);
  return result;
}

namespace {

Move FromBotMove(const TBotMove& move, const TSeatView& view) {
  switch (move.Kind) {
    case TMoveKind::mkAttack: return {MoveKind::Attack, move.Card, -1};
    case TMoveKind::mkThrowIn: return {MoveKind::ThrowIn, move.Card, -1};
    case TMoveKind::mkPass: return {MoveKind::Pass, move.Card, -1};
    case TMoveKind::mkKill: return {MoveKind::Kill, move.Card, move.Target};
    // Ending the turn becomes PickUp while any table card is unbeaten, and EndTurn once all are
    // beaten.
    case TMoveKind::mkEndTurn: return {view.NumNotKilled() > 0 ? MoveKind::PickUp : MoveKind::EndTurn};
  }
  return {};
}

}  // namespace

std::optional<int> WouldThrowIn(const PlayerView& view, const SeatView& seat) {
  const TSeatView own = SeatViewOf(view, seat);
  // The current seat gets nothing here; only the other seats are asked about throwing in.
  if (own.CurrentSeat == own.Seat) return std::nullopt;
  const auto move = EasyMove(own);
  if (!move || move->Kind != TMoveKind::mkThrowIn) return std::nullopt;
  return move->Card;
}

Move DecideMove(const PlayerView& view, const std::string& myKeyName, bool allowPass) {
  const SeatView* me = view.FindSeat(myKeyName);
  // A key that matches no seat gives Move{}, the None move.
  if (!me) return {};
  const TSeatView own = SeatViewOf(view, *me);
  // The tests pass allowPass as false after the server has refused a pass, so the defender beats
  // instead.
  const auto move = EasyMove(own, allowPass);
  return move ? FromBotMove(*move, own) : Move{};
}

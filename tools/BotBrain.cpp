#include "BotBrain.h"

#include <algorithm>

namespace {

bool IsTrump(int card, int trumpSuit) { return CardSuit(card) == trumpSuit; }

// Lower is cheaper: plain cards by value, every trump dearer than any plain card.
int Cost(int card, int trumpSuit) { return CardValue(card) + (IsTrump(card, trumpSuit) ? 13 : 0); }

std::optional<int> Cheapest(const std::vector<int>& cards, int trumpSuit, auto&& accept) {
  std::optional<int> best;
  for (int c : cards) {
    if (!accept(c)) continue;
    if (!best || Cost(c, trumpSuit) < Cost(*best, trumpSuit) ||
        (Cost(c, trumpSuit) == Cost(*best, trumpSuit) && c < *best))
      best = c;
  }
  return best;
}

// Beaters for targets, in order, each card used once; nullopt when some
// target cannot be beaten. withTrumps=false keeps every trump in hand.
std::optional<std::vector<int>> AssignBeaters(const std::vector<int>& targets, std::vector<int> hand,
                                              int trumpSuit, bool withTrumps) {
  std::vector<int> beaters;
  for (int target : targets) {
    auto card = Cheapest(hand, trumpSuit, [&](int c) {
      return Beats(target, c, trumpSuit) && (withTrumps || !IsTrump(c, trumpSuit));
    });
    if (!card) return std::nullopt;
    beaters.push_back(*card);
    hand.erase(std::find(hand.begin(), hand.end(), *card));
  }
  return beaters;
}

bool SomeoneWillThrowIn(const PlayerView& view, const SeatView& defender) {
  for (const auto& s : view.seats)
    if (&s != &defender && WouldThrowIn(view, s)) return true;
  return false;
}

// The seat that defends after a pass: the next one after me holding cards.
const SeatView& NextSeatWithCards(const PlayerView& view, const SeatView& me) {
  std::size_t mine = static_cast<std::size_t>(&me - view.seats.data());
  for (std::size_t step = 1; step < view.seats.size(); ++step) {
    const auto& s = view.seats[(mine + step) % view.seats.size()];
    if (!s.hand.empty()) return s;
  }
  return me;
}

// A pass must fit the room the passer leaves (his own hand counts, as for a
// throw-in), and the next defender must hold a card for every unbeaten card,
// the passed one included: servers refuse a pass that would leave him short.
bool PassFits(const PlayerView& view, const SeatView& me) {
  int unbeaten = view.NumNotKilled();
  int room = std::min(static_cast<int>(me.hand.size()) - unbeaten, 6 - static_cast<int>(view.table.size()));
  if (room <= 0) return false;
  const SeatView& next = NextSeatWithCards(view, me);
  if (&next == &me) return false;
  return static_cast<int>(next.hand.size()) >= unbeaten + 1;
}

Move Attack(const PlayerView& view, const SeatView& me) {
  int trumpSuit = view.TrumpSuit();
  auto card = Cheapest(me.hand, trumpSuit, [](int) { return true; });
  if (!card) return {};
  return {MoveKind::Attack, *card, -1};
}

Move Defend(const PlayerView& view, const SeatView& me, std::uint32_t choice, bool allowPass) {
  int trumpSuit = view.TrumpSuit();
  std::vector<int> unbeaten;
  for (const auto& t : view.table)
    if (!t.Killed()) unbeaten.push_back(t.card);

  if (unbeaten.empty()) {
    if (view.table.empty() || SomeoneWillThrowIn(view, me)) return {};
    return {MoveKind::EndTurn};
  }

  bool cheapDefence = AssignBeaters(unbeaten, me.hand, trumpSuit, false).has_value();
  if (allowPass && view.NumKilled() == 0 && !cheapDefence && PassFits(view, me)) {
    auto pass = Cheapest(me.hand, trumpSuit, [&](int c) { return !IsTrump(c, trumpSuit) && TableHasValue(view, c); });
    if (pass) return {MoveKind::Pass, *pass, -1};
  }

  std::rotate(unbeaten.begin(), unbeaten.begin() + static_cast<long>(choice % unbeaten.size()), unbeaten.end());
  auto beaters = AssignBeaters(unbeaten, me.hand, trumpSuit, true);
  if (!beaters) return {MoveKind::PickUp};
  return {MoveKind::Kill, beaters->front(), unbeaten.front()};
}

}  // namespace

int CardSuit(int card) { return card / 13; }
int CardValue(int card) { return card % 13; }

bool Beats(int target, int card, int trumpSuit) {
  bool targetTrump = IsTrump(target, trumpSuit), cardTrump = IsTrump(card, trumpSuit);
  if (targetTrump && cardTrump) return CardValue(card) > CardValue(target);
  if (cardTrump) return true;
  if (CardSuit(card) == CardSuit(target)) return CardValue(card) > CardValue(target);
  return false;
}

bool TableHasValue(const PlayerView& view, int card) {
  for (const auto& t : view.table) {
    if (CardValue(t.card) == CardValue(card)) return true;
    if (t.Killed() && CardValue(t.killingCard) == CardValue(card)) return true;
  }
  return false;
}

int ThrowInRoom(const PlayerView& view) {
  const SeatView* defender = view.CurrentSeat();
  if (!defender) return 0;
  return std::min(static_cast<int>(defender->hand.size()) - view.NumNotKilled(),
                  6 - static_cast<int>(view.table.size()));
}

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
  return "?";
}

bool IsGameFinished(const PlayerView& view) {
  if (view.loser) return true;
  if (view.cardsRemaining > 0 || view.seats.empty()) return false;
  return std::all_of(view.seats.begin(), view.seats.end(), [](const SeatView& s) { return s.hand.empty(); });
}

std::optional<int> WouldThrowIn(const PlayerView& view, const SeatView& seat) {
  const SeatView* current = view.CurrentSeat();
  if (!current || current == &seat || current->mode != SeatMode::Defending) return std::nullopt;
  if (view.table.empty() || ThrowInRoom(view) <= 0) return std::nullopt;
  int trumpSuit = view.TrumpSuit();
  return Cheapest(seat.hand, trumpSuit, [&](int c) { return !IsTrump(c, trumpSuit) && TableHasValue(view, c); });
}

Move DecideMove(const PlayerView& view, const std::string& myKeyName, std::uint32_t choice, bool allowPass) {
  if (IsGameFinished(view)) return {};
  const SeatView* me = view.FindSeat(myKeyName);
  const SeatView* current = view.CurrentSeat();
  if (!me || !current) return {};
  if (current == me) {
    if (me->mode == SeatMode::Attacking) return view.table.empty() ? Attack(view, *me) : Move{};
    if (me->mode == SeatMode::Defending) return Defend(view, *me, choice, allowPass);
    return {};
  }
  if (auto card = WouldThrowIn(view, *me)) return {MoveKind::ThrowIn, *card, -1};
  return {};
}

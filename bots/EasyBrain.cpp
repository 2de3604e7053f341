#include "EasyBrain.h"

#include <array>

#include "RuleChecks.h"
#include "TableRules.h"

namespace {

// Lower is cheaper: plain cards by value, every trump dearer than any plain card.
int Cost(TCardNumber card, int trumpSuit) { return CardValue(card) + (CardSuit(card) == trumpSuit ? 13 : 0); }

std::optional<TCardNumber> Cheapest(TCardSet cards, int trumpSuit) {
  std::optional<TCardNumber> best;
  ForEachCard(cards, [&](TCardNumber card) {
    if (!best || Cost(card, trumpSuit) < Cost(*best, trumpSuit)) best = card;
  });
  return best;
}

TCardSet Beaters(TCardNumber target, TCardSet hand, TCardNumber trumpCard) {
  TCardSet beaters = 0;
  ForEachCard(hand, [&](TCardNumber card) {
    if (RuleChecks::Beats(target, card, trumpCard)) beaters |= CardBit(card);
  });
  return beaters;
}

// The cheapest beater of each unbeaten card in table order, each card used
// once; the first pair, or nothing when some card cannot be beaten.
// withTrumps=false keeps every trump in hand.
std::optional<TBotMove> PlanDefence(const TSeatView& view, bool withTrumps) {
  TCardSet hand = view.Hand;
  if (!withTrumps) hand &= ~SuitCards(view.TrumpSuit());
  std::optional<TBotMove> first;
  for (int i = 0; i < view.TableCount; ++i) {
    const TTableEntry& entry = view.Table[static_cast<std::size_t>(i)];
    if (entry.Killed()) continue;
    const auto card = Cheapest(Beaters(entry.Card, hand, view.TrumpCard), view.TrumpSuit());
    if (!card) return std::nullopt;
    hand &= ~CardBit(*card);
    if (!first) first = TBotMove{TMoveKind::mkKill, *card, entry.Card};
  }
  return first;
}

TBotMove Defend(const TSeatView& view, bool allowPass) {
  if (view.NumNotKilled() == 0) return {TMoveKind::mkEndTurn};
  const TCardSet plain = ~SuitCards(view.TrumpSuit());
  const auto cheap = PlanDefence(view, false);
  if (!cheap && allowPass && TableRules::MayPass(view)) {
    if (const auto pass = Cheapest(TableRules::CardsMatchingTable(view, view.Hand) & plain, view.TrumpSuit()))
      return {TMoveKind::mkPass, *pass};
  }
  if (cheap) return *cheap;
  if (const auto any = PlanDefence(view, true)) return *any;
  return {TMoveKind::mkEndTurn};
}

}  // namespace

std::optional<TBotMove> EasyMove(const TSeatView& AView, bool AAllowPass) {
  if (AView.GameOver) return std::nullopt;
  const int trumpSuit = AView.TrumpSuit();
  if (AView.CurrentSeat == AView.Seat) {
    // A defender who beat everything with his last card still ends the turn.
    if (AView.CurrentMode == TPlayMode::pmDefending) return Defend(AView, AAllowPass);
    if (AView.TableCount != 0 || AView.Hand == 0) return std::nullopt;
    return TBotMove{TMoveKind::mkAttack, *Cheapest(AView.Hand, trumpSuit)};
  }
  if (AView.CurrentMode != TPlayMode::pmDefending || AView.TableCount == 0 || TableRules::RoomOnTable(AView) <= 0)
    return std::nullopt;
  const TCardSet plain = ~SuitCards(trumpSuit);
  if (const auto card = Cheapest(TableRules::CardsMatchingTable(AView, AView.Hand) & plain, trumpSuit))
    return TBotMove{TMoveKind::mkThrowIn, *card};
  return std::nullopt;
}

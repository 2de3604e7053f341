#include "StrongBrain.h"

#include <algorithm>
#include <vector>

#include "EasyBrain.h"
#include "EngineErrors.h"
#include "PlayoutGame.h"
#include "TableRules.h"

TSampledDeal SampleDeal(const TSeatView& AView, std::mt19937_64& ARandom) {
  TSampledDeal deal;
  // While the deck lasts the trump lies at its bottom for all to see.
  const bool trumpInDeck = AView.DeckCount > 0;
  TCardSet known = AView.Hand | AView.TableCards() | AView.BoneYard;
  if (trumpInDeck) known |= CardBit(AView.TrumpCard);
  for (int seat = 0; seat < AView.SeatCount; ++seat)
    if (seat != AView.Seat) known |= AView.PublicCards[static_cast<std::size_t>(seat)];
  std::array<TCardNumber, 52> unseen{};
  int unseenCount = 0;
  ForEachCard(AllCards & ~known, [&](TCardNumber card) { unseen[static_cast<std::size_t>(unseenCount++)] = card; });
  std::shuffle(unseen.begin(), unseen.begin() + unseenCount, ARandom);

  int next = 0;
  const auto take = [&] {
    if (next >= unseenCount) throw EPelmError("A seat's view counts more hidden cards than there are");
    return unseen[static_cast<std::size_t>(next++)];
  };
  for (int seat = 0; seat < AView.SeatCount; ++seat) {
    const std::size_t s = static_cast<std::size_t>(seat);
    if (seat == AView.Seat) {
      deal.Hands[s] = AView.Hand;
      continue;
    }
    deal.Hands[s] = AView.PublicCards[s];
    for (int n = AView.HandCount[s] - CardCount(AView.PublicCards[s]); n > 0; --n) deal.Hands[s] |= CardBit(take());
  }
  deal.DeckCount = AView.DeckCount;
  for (int i = 0; i < AView.DeckCount - 1; ++i) deal.Deck[static_cast<std::size_t>(i)] = take();
  if (trumpInDeck) deal.Deck[static_cast<std::size_t>(AView.DeckCount - 1)] = AView.TrumpCard;
  return deal;
}

std::optional<TBotMove> StrongMove(const TSeatView& AView, const TBrainBudget& ABudget, std::mt19937_64& ARandom) {
  std::vector<TBotMove> moves = TableRules::LegalMoves(AView);
  const bool myTurn = TableRules::IsMyTurn(AView);
  if (moves.empty()) return std::nullopt;
  if (moves.size() == 1 && myTurn) return moves.front();
  // Holding back a throw-in is a choice too: it is the last candidate.
  const std::size_t candidates = moves.size() + (myTurn ? 0 : 1);
  std::vector<double> score(candidates, 0.0);
  std::vector<int> tried(candidates, 0);

  const auto start = std::chrono::steady_clock::now();
  const auto outOfTime = [&] { return std::chrono::steady_clock::now() - start >= ABudget.Time; };
  int playouts = 0;
  // Every candidate is played out on the same deals, so that luck in the
  // dealing favours none of them; the clock is read after every playout, and
  // the first deal is always played out in full.
  for (int deals = 0; deals == 0 || (playouts < ABudget.Playouts && !outOfTime()); ++deals) {
    const TSampledDeal deal = SampleDeal(AView, ARandom);
    const TPlayoutGame game(AView, deal.Hands, deal.Deck.data(), deal.DeckCount);
    for (std::size_t c = 0; c < candidates; ++c) {
      if (deals > 0 && outOfTime()) break;
      TPlayoutGame copy = game;
      int holdBack = -1;
      if (c < moves.size())
        copy.Apply(AView.Seat, moves[c]);
      else
        holdBack = AView.Seat;
      const int pelm = copy.PlayOut(holdBack);
      // A line that never ends is no escape: it counts half.
      score[c] += pelm == AView.Seat ? 0.0 : pelm == TPlayoutGame::NotEnded ? 0.5 : 1.0;
      ++tried[c];
      ++playouts;
    }
  }
  for (std::size_t c = 0; c < candidates; ++c) score[c] /= tried[c];
  // Ties go to the rule of thumb's own choice.
  std::size_t best = candidates - 1;
  if (const auto easy = EasyMove(AView)) {
    const auto found = std::find(moves.begin(), moves.end(), *easy);
    if (found != moves.end()) best = static_cast<std::size_t>(found - moves.begin());
  }
  for (std::size_t c = 0; c < candidates; ++c)
    if (score[c] > score[best]) best = c;
  if (best >= moves.size()) return std::nullopt;
  return moves[best];
}

// Whole four-player games through the engine, moves chosen at random among
// sensible ones: the attacker leads a random card, the others throw in now and
// then, the defender beats what he can with his cheapest card and otherwise
// picks up. After every move the game is asked whether it is over, as the
// server does each time it rebuilds its views.
//
// BM_FourPlayerGames logs as the server does (history kept, outputs
// discarded); BM_FourPlayerGamesLogFiltered raises the level filter so that
// every engine line is dropped at the door, which shows what logging costs.

#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "LogSinks.h"
#include "LoggingUnit.h"
#include "uPelmEngine.h"

namespace {

constexpr int kPlayers = 4;
constexpr int kMaxMoves = 100000;

class BenchGame {
public:
  explicit BenchGame(std::uint32_t seed) : FRandom(seed) {
    for (int p = 0; p < kPlayers; ++p) FEngine.AddPlayer("player" + std::to_string(p));
  }

  // Plays one game from the deal to its end; answers the moves made, or -1
  // when it did not end.
  int PlayOneGame() {
    FEngine.Deal();
    for (int moves = 0; moves < kMaxMoves; ++moves) {
      if (FEngine.IsGameOver()) return moves;
      Move();
    }
    return -1;
  }

private:
  TCardsInPlay& Hand(int seat) { return FEngine.Players()[seat].Cards(); }
  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(FRandom); }

  bool Beats(TCardNumber target, TCardNumber card) const {
    const int trump = FEngine.TrumpCard() / 13;
    if (card / 13 == trump && target / 13 != trump) return true;
    return card / 13 == target / 13 && card % 13 > target % 13;
  }

  void Move() {
    const int current = FEngine.CurrentPlayer();
    std::string reason;
    if (FEngine.CurrentMode() == TPlayMode::pmSending) {
      TCardsInPlay& hand = Hand(current);
      if (hand.Count() == 0) {
        FEngine.EndTurn(current);
      } else {
        FEngine.PlayCard(current, hand[Pick(hand.Count())].Card, reason);
      }
      return;
    }
    if (Pick(3) == 0 && ThrowIn(current)) return;
    const TCardsInPlay& table = FEngine.CardsInPlay();
    for (const TCardInPlay& entry : table.Items()) {
      if (entry.IsDead()) continue;
      TCardNumber cheapest = -1;
      for (const TCardInPlay& mine : Hand(current).Items())
        if (Beats(entry.Card, mine.Card) && (cheapest < 0 || Cheaper(mine.Card, cheapest))) cheapest = mine.Card;
      if (cheapest < 0) break;  // cannot beat it: pick up
      FEngine.KillCard(current, cheapest, entry.Card, reason);
      return;
    }
    FEngine.EndTurn(current);
  }

  bool Cheaper(TCardNumber a, TCardNumber b) const {
    const int trump = FEngine.TrumpCard() / 13;
    const bool aTrump = a / 13 == trump, bTrump = b / 13 == trump;
    if (aTrump != bTrump) return bTrump;
    return a % 13 < b % 13;
  }

  // Someone other than the defender throws in a random card; the engine
  // refuses it when its value is not on the table or there is no room.
  bool ThrowIn(int defender) {
    const int seat = (defender + 1 + Pick(kPlayers - 1)) % kPlayers;
    TCardsInPlay& hand = Hand(seat);
    if (hand.Count() == 0) return false;
    std::string reason;
    return FEngine.PlayCard(seat, hand[Pick(hand.Count())].Card, reason);
  }

  std::mt19937 FRandom;
  TPelmEngine FEngine;
};

void RunGames(benchmark::State& state) {
  NullSinks::Install();
  BenchGame game(12345);
  std::int64_t games = 0, moves = 0;
  for (auto _ : state) {
    const int made = game.PlayOneGame();
    if (made < 0) {
      state.SkipWithError("a game did not end");
      break;
    }
    moves += made;
    ++games;
  }
  state.counters["games/s"] = benchmark::Counter(static_cast<double>(games), benchmark::Counter::kIsRate);
  state.counters["moves/s"] = benchmark::Counter(static_cast<double>(moves), benchmark::Counter::kIsRate);
  state.counters["moves/game"] = games > 0 ? static_cast<double>(moves) / static_cast<double>(games) : 0.0;
}

void BM_FourPlayerGames(benchmark::State& state) {
  TLogging::ResetForTesting();
  RunGames(state);
}
BENCHMARK(BM_FourPlayerGames)->Unit(benchmark::kMicrosecond);

void BM_FourPlayerGamesLogFiltered(benchmark::State& state) {
  TLogging::ResetForTesting();
  TLogging::SetLogLevel(TLogSeverity::error);
  RunGames(state);
  TLogging::ResetForTesting();
}
BENCHMARK(BM_FourPlayerGamesLogFiltered)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

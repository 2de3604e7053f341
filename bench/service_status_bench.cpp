// Building the HTML status page with eight seated players in the middle of a
// game: what every state change costs the UI thread on top of its broadcast.
// Blocks whose documents did not change are reused, so both cases count: a
// build with nothing changed (a refused move) and one after a change.

#include <benchmark/benchmark.h>

#include <memory>
#include <mutex>
#include <string>

#include "LogSinks.h"
#include "LoggingUnit.h"
#include "ServerDataModule.h"
#include "uPelmEngine.h"

namespace {

// Eight players dealt in; the attacker has led, the defender has beaten it
// if he could, and everyone has thrown in what matches.
void SetUpGame() {
  std::lock_guard<std::recursive_mutex> guard(GameLock);
  GameEngine.ResetGame();
  for (int i = 0; i < MaxPlayers; ++i) GameEngine.AddPlayer("Player \xC3\xA9t\xC3\xA9 " + std::to_string(i));
  GameEngine.Deal();
  std::string reason;
  GameEngine.PlayCard(0, GameEngine.Players()[0].Cards()[0].Card, reason);
  const int defender = GameEngine.CurrentPlayer();
  const TCardNumber target = GameEngine.CardsInPlay()[0].Card;
  for (const TCardInPlay& card : std::vector<TCardInPlay>(GameEngine.Players()[defender].Cards().Items()))
    if (GameEngine.KillCard(defender, card.Card, target, reason)) break;
  for (int seat = 1; seat < MaxPlayers; ++seat) {
    if (seat == defender) continue;
    for (const TCardInPlay& card : std::vector<TCardInPlay>(GameEngine.Players()[seat].Cards().Items()))
      GameEngine.PlayCard(seat, card.Card, reason);
  }
}

void BM_StatusPageEightPlayers(benchmark::State& state) {
  NullSinks::Install();
  SetUpGame();
  TDataModuleServer module(ServerOptions{0, 0, std::chrono::milliseconds(36000000)});
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string page = module.Status();
    bytes = page.size();
    benchmark::DoNotOptimize(page.data());
  }
  state.counters["page_bytes"] = static_cast<double>(bytes);
  std::lock_guard<std::recursive_mutex> guard(GameLock);
  state.counters["table_cards"] = GameEngine.CardsInPlay().TotalCards();
}
BENCHMARK(BM_StatusPageEightPlayers)->Unit(benchmark::kMicrosecond);

// The same, with the game changed before every build, as after each move:
// the trump card moves, so every JSON block must be written out again.
void BM_StatusPageEightPlayersAfterAChange(benchmark::State& state) {
  NullSinks::Install();
  SetUpGame();
  TDataModuleServer module(ServerOptions{0, 0, std::chrono::milliseconds(36000000)});
  const TCardNumber trump = GameEngine.TrumpCard();
  TCardNumber other = (trump + 1) % 52;
  std::size_t bytes = 0;
  for (auto _ : state) {
    {
      std::lock_guard<std::recursive_mutex> guard(GameLock);
      GameEngine.SetTrumpCard(GameEngine.TrumpCard() == trump ? other : trump);
    }
    const std::string page = module.Status();
    bytes = page.size();
    benchmark::DoNotOptimize(page.data());
  }
  state.counters["page_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_StatusPageEightPlayersAfterAChange)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

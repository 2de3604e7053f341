// How strong the strong computer player is: seeded games on the engine, in
// process, printed as win rates with 95% confidence intervals (Wilson), and
// the strong player's decision times at its default budget, taken in the same
// run.
//
//   bot_strength [heads-up games, default 2000] [four-seat games, default 1000]

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "ComputerGame.h"
#include "LogSinks.h"
#include "LoggingUnit.h"

namespace {

struct Interval {
  double low, high;
};

Interval Wilson(int successes, int trials) {
  if (trials == 0) return {0, 0};
  const double z = 1.96, n = trials, p = successes / n;
  const double centre = (p + z * z / (2 * n)) / (1 + z * z / n);
  const double half = z * std::sqrt(p * (1 - p) / n + z * z / (4 * n * n)) / (1 + z * z / n);
  return {std::max(0.0, centre - half), std::min(1.0, centre + half)};
}

void PrintRate(const char* what, int successes, int trials) {
  const Interval ci = Wilson(successes, trials);
  std::printf("%s: %d of %d = %.1f%% (95%% CI %.1f%%-%.1f%%)\n", what, successes, trials,
              trials ? 100.0 * successes / trials : 0.0, 100 * ci.low, 100 * ci.high);
}

std::vector<std::chrono::microseconds> times;

TComputerGameResult Play(const std::vector<TComputerLevel>& levels, std::uint32_t seed) {
  TComputerGameResult game = PlayComputerGame(levels, seed, TBrainBudget{});
  if (!game.Refusal.empty() || !game.Ended) {
    std::fprintf(stderr, "seed %u: %s\n", seed, game.Refusal.empty() ? "did not end" : game.Refusal.c_str());
    std::exit(1);
  }
  times.insert(times.end(), game.StrongDecisionTimes.begin(), game.StrongDecisionTimes.end());
  return game;
}

}  // namespace

int main(int argc, char** argv) {
  const int headsUp = argc > 1 ? std::atoi(argv[1]) : 2000;
  const int fourSeats = argc > 2 ? std::atoi(argv[2]) : 1000;
  TLogging::SetLiveViewerSink(std::make_shared<NullSinks::Viewer>());
  TLogging::SetDebugSink(std::make_shared<NullSinks::Debug>());
  using L = TComputerLevel;

  // Heads-up, seats alternated: the strong player attacks first in half the games.
  int strongWins = 0, decided = 0;
  for (int g = 0; g < headsUp; ++g) {
    const int strongSeat = g % 2;
    std::vector<L> levels{L::clEasy, L::clEasy};
    levels[static_cast<std::size_t>(strongSeat)] = L::clStrong;
    const TComputerGameResult game = Play(levels, 1000003u * static_cast<std::uint32_t>(g / 2) + 17u);
    if (game.PelmSeat < 0) continue;
    ++decided;
    strongWins += game.PelmSeat != strongSeat ? 1 : 0;
  }
  std::printf("strong vs easy, heads-up, %d games (%d drawn)\n", headsUp, headsUp - decided);
  PrintRate("  strong wins of decided games (target >= 65%)", strongWins, decided);
  std::fflush(stdout);

  // One strong against three easy, the strong seat going round the table.
  int strongPelm = 0;
  for (int g = 0; g < fourSeats; ++g) {
    const int strongSeat = g % 4;
    std::vector<L> levels(4, L::clEasy);
    levels[static_cast<std::size_t>(strongSeat)] = L::clStrong;
    const TComputerGameResult game = Play(levels, 7000001u * static_cast<std::uint32_t>(g / 4) + 29u);
    strongPelm += game.PelmSeat == strongSeat ? 1 : 0;
  }
  std::printf("one strong vs three easy, %d games\n", fourSeats);
  PrintRate("  strong is Pelm (target <= 15%, chance 25%)", strongPelm, fourSeats);

  std::sort(times.begin(), times.end());
  if (!times.empty()) {
    const auto at = [&](double q) {
      return times[std::min(times.size() - 1, static_cast<std::size_t>(q * static_cast<double>(times.size())))].count() / 1000.0;
    };
    std::printf("strong decision time at the default budget, %zu decisions: p50 %.2f ms, p99 %.2f ms, max %.2f ms "
                "(target p99 <= 50 ms)\n",
                times.size(), at(0.5), at(0.99), times.back().count() / 1000.0);
  }
  return 0;
}

// Whole games of computer players on the real engine: every move they choose
// is accepted, and every game ends.

#include <gtest/gtest.h>

#include <random>

#include "ComputerGame.h"
#include "QuietLogging.h"

// Plays a thousand seeded games of two to eight computer players through PlayComputerGame and
// requires that no chosen move is refused and every game ends. Each seat is strong with a chance
// of about one in three, drawn from a generator with a fixed seed, so every table can be
// reproduced.
TEST(ComputerGames, ThousandSeededGamesOfMixedLevelsAllEndWithNoMoveRefused) {
  QuietLogging quiet;
  const TBrainBudget smallBudget{std::chrono::seconds(10), 12};
  std::mt19937 tableMaker(2112);
  int drawn = 0;
  for (std::uint32_t seed = 1; seed <= 1000; ++seed) {
    // seed % 7 runs from 0 to 6, so there are 2 to 8 seats; seed 5, for example, gives 7.
    const int seats = 2 + static_cast<int>(seed % 7);
    std::vector<TComputerLevel> levels;
    for (int seat = 0; seat < seats; ++seat)
      levels.push_back(tableMaker() % 3 == 0 ? TComputerLevel::clStrong : TComputerLevel::clEasy);
    const TComputerGameResult game = PlayComputerGame(levels, seed, smallBudget);
    ASSERT_EQ(game.Refusal, "") << "seed " << seed << ", " << seats << " seats";
    ASSERT_TRUE(game.Ended) << "seed " << seed << " still running after " << game.Moves << " moves";
    // A negative PelmSeat counts the game as drawn, and the last check fails only if all thousand
    // games were.
    drawn += game.PelmSeat < 0 ? 1 : 0;
  }
  EXPECT_LT(drawn, 1000) << "every game drawn: the loser is never found";
}

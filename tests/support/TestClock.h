#pragma once
// A steady clock that only the test moves, safe to read from the server's
// threads. It starts an hour past the clock's epoch, so that nothing seems to
// have happened "long ago" at the start.

#include <atomic>
#include <chrono>
#include <functional>

namespace test_support {

class TestClock {
public:
  using Clock = std::chrono::steady_clock;

  Clock::time_point Now() const { return Clock::time_point(Clock::duration(FTicks.load())); }
  void Advance(std::chrono::milliseconds by) { FTicks += std::chrono::duration_cast<Clock::duration>(by).count(); }
  // For the options that take a clock; the clock must outlive its users.
  std::function<Clock::time_point()> Function() const {
    return [this] { return Now(); };
  }

private:
  std::atomic<Clock::rep> FTicks{std::chrono::duration_cast<Clock::duration>(std::chrono::hours(1)).count()};
};

}  // namespace test_support

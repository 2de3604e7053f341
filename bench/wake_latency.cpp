// How long this machine takes to wake a sleeping thread after it has been
// idle: one thread sleeps, then wakes another through a condition variable,
// which notes the delay. A state change reaches its clients through a few
// such wake-ups (I/O thread, worker, UI thread, I/O thread), so their tail
// bounds the tail of the broadcast fan-out more than the server's own work.
//
//   wake_latency [rounds=300] [idle-ms=50]

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

using Clock = std::chrono::steady_clock;

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 300;
  const int idleMs = argc > 2 ? std::atoi(argv[2]) : 50;
  if (rounds < 1 || idleMs < 0) {
    std::fprintf(stderr, "usage: %s [rounds>=1] [idle-ms>=0]\n", argv[0]);
    return 2;
  }
  std::mutex lock;
  std::condition_variable wake;
  std::condition_variable taken;
  bool due = false;
  bool stop = false;
  Clock::time_point sent;
  std::vector<double> millis;
  millis.reserve(static_cast<std::size_t>(rounds));

  std::thread sleeper([&] {
    std::unique_lock<std::mutex> guard(lock);
    for (;;) {
      wake.wait(guard, [&] { return due || stop; });
      if (stop) return;
      millis.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
      due = false;
      taken.notify_one();
    }
  });
  for (int i = 0; i < rounds; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(idleMs));
    {
      std::lock_guard<std::mutex> guard(lock);
      sent = Clock::now();
      due = true;
    }
    wake.notify_one();
    // Idle again only once this wake-up has been counted.
    std::unique_lock<std::mutex> guard(lock);
    taken.wait(guard, [&] { return !due; });
  }
  {
    std::lock_guard<std::mutex> guard(lock);
    stop = true;
  }
  wake.notify_one();
  sleeper.join();

  std::sort(millis.begin(), millis.end());
  const auto at = [&](double p) {
    return millis[static_cast<std::size_t>(p * static_cast<double>(millis.size() - 1) + 0.5)];
  };
  const auto over = [&](double limit) { return std::count_if(millis.begin(), millis.end(), [&](double v) { return v > limit; }); };
  std::printf("thread wake-up after %d ms idle, %zu rounds: p50 %.3f ms, p90 %.3f ms, p99 %.3f ms, max %.3f ms; "
              "over 1 ms: %td, over 5 ms: %td\n",
              idleMs, millis.size(), at(0.5), at(0.9), at(0.99), millis.back(), over(1.0), over(5.0));
  return 0;
}

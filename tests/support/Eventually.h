#pragma once
// Waiting for a condition another thread brings about: checked every 2 ms,
// given up after a limit that only a hang reaches.

#include <chrono>
#include <thread>

namespace test_support {

// Whether `condition` came to hold within `limit`.
template <typename Condition>
bool Eventually(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace test_support

#pragma once
// Gives the allocator's free memory back to the system every few seconds.
// After a flood of connections or tunnels the allocator would otherwise keep
// every page it once held, and the server would stay at its peak size.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

class TMemoryRelease {
public:
  explicit TMemoryRelease(std::chrono::milliseconds interval = std::chrono::seconds(10));
  ~TMemoryRelease();
  TMemoryRelease(const TMemoryRelease&) = delete;
  TMemoryRelease& operator=(const TMemoryRelease&) = delete;

  // Whether this program's allocator can give memory back at all.
  static bool Available();

  // Giving back only frees what no cache of the allocator holds, and its
  // caches, kept per thread and per object size, hold a flood's worth of
  // freed connections and replies for ever. Bounds them; the first call in
  // main(), before any other thread: the size caches take their bound only
  // from the environment, read at the allocator's first use, so the program
  // runs itself again, once, with it set (a bound the environment already
  // sets is kept). Returns only when there is nothing to start again.
  static void BoundCaches(char** argv);

private:
  void Run(std::chrono::milliseconds interval);

  std::mutex FMutex;
  std::condition_variable FStop;
  bool FStopping = false;
  std::thread FThread;
};

#pragma once
// A fixed set of worker threads running posted tasks in order of posting.
// Remote operations run here, not on I/O threads, because a state-changing
// operation blocks its thread until the UI thread has broadcast (quick
// readers that can answer without waiting are the exception: MethodTable.h).
//
// Waking a parked thread costs more than most calls do, so only a few
// workers run at a time (`runnable`): they take queued tasks one after
// another without sleeping. A task that is about to wait on something slow
// says so with a BlockingScope, and a parked worker takes its place at once.
// A task that blocks without saying so is covered too: while tasks wait and
// none has started for `stallTime`, one more worker steps in.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace remoting {

struct WorkerPoolOptions {
  std::size_t threads = 32;
  std::size_t runnable = 1;
  std::chrono::milliseconds stallTime{5};
};

class WorkerPool {
public:
  explicit WorkerPool(WorkerPoolOptions options = {});
  explicit WorkerPool(std::size_t threads) : WorkerPool(WorkerPoolOptions{threads}) {}
  ~WorkerPool();  // Shutdown()
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Lets running tasks finish, drops those not started, joins the threads;
  // later posts are ignored. Not to be called by one of the pool's tasks.
  void Shutdown();

  // Queues a task; ignored after Shutdown. A task that
  // throws is abandoned; the worker goes on.
  void Post(std::function<void()> task);

  // Whether the calling thread is one of this pool's workers.
  bool OnWorkerThread() const;

  std::size_t Size() const { return FThreads.size(); }

  // While alive, the calling worker does not count as running, so queued
  // tasks go to another worker. Does nothing off the pool's threads.
  class BlockingScope {
  public:
    BlockingScope();
    ~BlockingScope();
    BlockingScope(const BlockingScope&) = delete;
    BlockingScope& operator=(const BlockingScope&) = delete;

  private:
    WorkerPool* FPool;
  };

private:
  struct Slot {
    std::condition_variable wake;
    bool woken = false;  // handed work by another thread, already counted as running
  };

  void Run(Slot& me);
  // Waits until handed work, stopping, or (as the standby) until queued
  // tasks stall. Returns counted as running.
  void Park(Slot& me, std::unique_lock<std::mutex>& lock);
  // A parked worker to run now, or null; counts it as running.
  Slot* TakeParked();
  // While tasks wait, one parked worker watches them: wakes one if none does.
  void AppointStandby();
  void EnterBlocking();
  void LeaveBlocking();

  const WorkerPoolOptions FOptions;
  std::mutex FMutex;
  std::deque<std::function<void()>> FTasks;
  std::vector<std::unique_ptr<Slot>> FSlots;  // live as long as the pool: woken after the lock is dropped
  std::vector<Slot*> FParked;                 // most recently parked last: its cache is warmest
  Slot* FStandby = nullptr;                   // the parked worker watching for stalls
  std::size_t FRunning = 0;                   // awake and not inside a BlockingScope
  std::uint64_t FStarted = 0;                 // tasks taken so far
  bool FStopping = false;
  std::vector<std::thread> FThreads;
};

}  // namespace remoting

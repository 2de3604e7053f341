#include "WorkerPool.h"

#include <utility>

namespace remoting {

namespace {
thread_local const WorkerPool* tCurrentPool = nullptr;
}

WorkerPool::WorkerPool(std::size_t threads) {
  if (threads == 0) threads = 1;
  FThreads.reserve(threads);
  for (std::size_t i = 0; i < threads; ++i) FThreads.emplace_back([this] { Run(); });
}

WorkerPool::~WorkerPool() { Shutdown(); }

void WorkerPool::Shutdown() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard<std::mutex> guard(FMutex);
    FStopping = true;
    dropped.swap(FTasks);
  }
  FWake.notify_all();
  for (std::thread& thread : FThreads)
    if (thread.joinable()) thread.join();
  // `dropped` dies here, outside the lock: a task's captures may do work
  // when destroyed.
}

void WorkerPool::Post(std::function<void()> task) {
  {
    std::lock_guard<std::mutex> guard(FMutex);
    if (FStopping) return;
    FTasks.push_back(std::move(task));
  }
  FWake.notify_one();
}

bool WorkerPool::OnWorkerThread() const { return tCurrentPool == this; }

void WorkerPool::Run() {
  tCurrentPool = this;
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock<std::mutex> lock(FMutex);
      FWake.wait(lock, [this] { return FStopping || !FTasks.empty(); });
      if (FStopping) return;
      task = std::move(FTasks.front());
      FTasks.pop_front();
    }
    try {
      task();
    } catch (...) {
      // Nobody to tell: tasks report their own failures.
    }
  }
}

}  // namespace remoting

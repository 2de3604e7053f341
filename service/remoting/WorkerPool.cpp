#include "WorkerPool.h"

#include <algorithm>
#include <utility>

namespace remoting {

namespace {
thread_local WorkerPool* tCurrentPool = nullptr;
thread_local bool tBlocking = false;

WorkerPoolOptions Sane(WorkerPoolOptions options) {
  options.threads = std::max<std::size_t>(options.threads, 1);
  options.runnable = std::clamp<std::size_t>(options.runnable, 1, options.threads);
  return options;
}
}  // namespace

WorkerPool::WorkerPool(WorkerPoolOptions options) : FOptions(Sane(options)) {
  FSlots.reserve(FOptions.threads);
  FParked.reserve(FOptions.threads);
  for (std::size_t i = 0; i < FOptions.threads; ++i) FSlots.push_back(std::make_unique<Slot>());
  FThreads.reserve(FOptions.threads);
  for (std::size_t i = 0; i < FOptions.threads; ++i)
    FThreads.emplace_back([this, slot = FSlots[i].get()] { Run(*slot); });
}

WorkerPool::~WorkerPool() { Shutdown(); }

void WorkerPool::Shutdown() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard<std::mutex> guard(FMutex);
    FStopping = true;
    dropped.swap(FTasks);
  }
  for (auto& slot : FSlots) slot->wake.notify_all();
  for (std::thread& thread : FThreads)
    if (thread.joinable()) thread.join();
  // `dropped` dies here, outside the lock: a task's captures may do work
  // when destroyed.
}

void WorkerPool::Post(std::function<void()> task) {
  Slot* wake = nullptr;
  {
    std::lock_guard<std::mutex> guard(FMutex);
    if (FStopping) return;
    FTasks.push_back(std::move(task));
    if (FRunning < FOptions.runnable) {
      wake = TakeParked();
    } else if (FStandby == nullptr && !FParked.empty()) {
      // Everyone running may be stuck in a long call: someone must watch.
      FStandby = FParked.back();
      wake = FStandby;
    }
  }
  if (wake) wake->wake.notify_one();
}

bool WorkerPool::OnWorkerThread() const { return tCurrentPool == this; }

WorkerPool::Slot* WorkerPool::TakeParked() {
  if (FParked.empty()) return nullptr;
  Slot* slot = FParked.back();
  FParked.pop_back();
  slot->woken = true;
  ++FRunning;
  if (FStandby == slot) {
    FStandby = nullptr;
    AppointStandby();
  }
  return slot;
}

void WorkerPool::AppointStandby() {
  if (FStandby != nullptr || FTasks.empty() || FParked.empty()) return;
  FStandby = FParked.back();
  FStandby->wake.notify_one();
}

void WorkerPool::Run(Slot& me) {
  tCurrentPool = this;
  std::unique_lock<std::mutex> lock(FMutex);
  ++FRunning;
  bool steppedIn = false;
  for (;;) {
    if (FStopping) {
      --FRunning;
      return;
    }
    if (!FTasks.empty() && (FRunning <= FOptions.runnable || steppedIn)) {
      steppedIn = false;
      std::function<void()> task = std::move(FTasks.front());
      FTasks.pop_front();
      ++FStarted;
      lock.unlock();
      try {
        task();
      } catch (...) {
        // Nobody to tell: tasks report their own failures.
      }
      task = nullptr;  // its captures may do work when destroyed: not under the lock
      lock.lock();
      continue;
    }
    // Nothing to do, or enough others running.
    --FRunning;
    Park(me, lock);
    steppedIn = !me.woken;
  }
}

void WorkerPool::Park(Slot& me, std::unique_lock<std::mutex>& lock) {
  me.woken = false;
  FParked.push_back(&me);
  const auto leave = [&] {
    FParked.erase(std::find(FParked.begin(), FParked.end(), &me));
    if (FStandby == &me) FStandby = nullptr;
    ++FRunning;
  };
  for (;;) {
    if (me.woken) return;  // the waker took us off the list and counted us
    if (FStopping) return leave();
    if (FStandby == nullptr && !FTasks.empty()) FStandby = &me;
    if (FStandby != &me) {
      me.wake.wait(lock);
      continue;
    }
    const std::uint64_t seen = FStarted;
    me.wake.wait_for(lock, FOptions.stallTime);
    if (me.woken || FStopping) continue;
    if (FTasks.empty()) {
      FStandby = nullptr;  // nothing waits: sleep like the others
      continue;
    }
    if (FStarted == seen) {  // queued tasks are stuck: step in, and let another watch
      leave();
      AppointStandby();
      return;
    }
  }
}

void WorkerPool::EnterBlocking() {
  Slot* wake = nullptr;
  {
    std::lock_guard<std::mutex> guard(FMutex);
    --FRunning;
    if (!FTasks.empty() && FRunning < FOptions.runnable) wake = TakeParked();
  }
  if (wake) wake->wake.notify_one();
}

void WorkerPool::LeaveBlocking() {
  std::lock_guard<std::mutex> guard(FMutex);
  ++FRunning;  // above the limit for a while: this worker parks after its task
}

WorkerPool::BlockingScope::BlockingScope() : FPool(tBlocking ? nullptr : tCurrentPool) {
  if (!FPool) return;
  tBlocking = true;
  FPool->EnterBlocking();
}

WorkerPool::BlockingScope::~BlockingScope() {
  if (!FPool) return;
  FPool->LeaveBlocking();
  tBlocking = false;
}

}  // namespace remoting

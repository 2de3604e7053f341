#pragma once
// A service host for tests and benchmarks: one plain thread with a queue
// stands in for the UI thread, and a list of lines stands in for the main
// window's message list (newest first, each also logged "PelmServer ...",
// kept to the window's 2000 lines).
//
//   TEventLoopServiceHost host;
//   module.AttachHost(&host);
//   host.RunOnUiAndWait([&] { std::lock_guard g(GameLock); ... });  // like a button
//   host.Messages();  // {"Broadcasting update needed", ...}
//
// Once the loop has stopped, RunOnUiAndWait runs nothing and returns, so no
// caller ever waits for a thread that is gone.

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "LoggingUnit.h"
#include "ServiceHost.h"

class TEventLoopServiceHost : public IServiceHost {
public:
  TEventLoopServiceHost() : FThread([this] { Loop(); }) {}

  ~TEventLoopServiceHost() override { Stop(); }

  TEventLoopServiceHost(const TEventLoopServiceHost&) = delete;
  TEventLoopServiceHost& operator=(const TEventLoopServiceHost&) = delete;

  // An exception thrown by fn reaches the caller.
  void RunOnUiAndWait(const std::function<void()>& fn) override {
    if (OnUiThread()) {
      fn();
      return;
    }
    auto waiter = std::make_shared<TWaiter>();
    {
      std::lock_guard<std::mutex> guard(FQueueLock);
      if (FStopped) return;
      FQueue.push_back({[fn, waiter] {
                          try {
                            fn();
                          } catch (...) {
                            waiter->error = std::current_exception();
                          }
                        },
                        waiter});
    }
    FQueueChanged.notify_one();
    waiter->Wait();
    if (waiter->error) std::rethrow_exception(waiter->error);
  }

  void QueueOnUi(std::function<void()> fn) override {
    if (OnUiThread()) {
      RunLogged(fn);
      return;
    }
    {
      std::lock_guard<std::mutex> guard(FQueueLock);
      if (FStopped) return;
      FQueue.push_back({std::move(fn), nullptr});
    }
    FQueueChanged.notify_one();
  }

  void SyncAddMessage(const std::string& mess) override {
    RunOnUiAndWait([this, mess] {
      {
        std::lock_guard<std::mutex> guard(FMessagesLock);
        FMessages.push_front(mess);
        if (FMessages.size() > 2001) FMessages.resize(2000);  // the window's bound
      }
      TLogging::Send("PelmServer " + mess, TLogSeverity::info);
    });
  }

  // The message list, newest first.
  std::vector<std::string> Messages() const {
    std::lock_guard<std::mutex> guard(FMessagesLock);
    return {FMessages.begin(), FMessages.end()};
  }

  void ClearMessages() {
    std::lock_guard<std::mutex> guard(FMessagesLock);
    FMessages.clear();
  }

  bool OnUiThread() const { return std::this_thread::get_id() == FThread.get_id(); }

  // Ends the loop; what is still queued is dropped and its waiters released.
  // Not to be called on the loop's own thread.
  void Stop() {
    {
      std::lock_guard<std::mutex> guard(FQueueLock);
      if (FStopped) return;
      FStopped = true;
    }
    FQueueChanged.notify_one();
    if (FThread.joinable()) FThread.join();
    std::deque<TTask> dropped;
    {
      std::lock_guard<std::mutex> guard(FQueueLock);
      dropped.swap(FQueue);
    }
    for (TTask& task : dropped)
      if (task.waiter) task.waiter->Finish();
  }

private:
  struct TWaiter {
    std::mutex lock;
    std::condition_variable changed;
    bool finished = false;
    std::exception_ptr error;

    void Finish() {
      {
        std::lock_guard<std::mutex> guard(lock);
        finished = true;
      }
      changed.notify_all();
    }
    void Wait() {
      std::unique_lock<std::mutex> guard(lock);
      changed.wait(guard, [this] { return finished; });
    }
  };

  struct TTask {
    std::function<void()> fn;
    std::shared_ptr<TWaiter> waiter;  // set when someone waits for it
  };

  static void RunLogged(const std::function<void()>& fn) {
    try {
      fn();
    } catch (const std::exception& e) {
      TLogging::Send(std::string("Event loop task failed ") + e.what(), e, TLogSeverity::info);
    }
  }

  void Loop() {
    for (;;) {
      TTask task;
      {
        std::unique_lock<std::mutex> guard(FQueueLock);
        FQueueChanged.wait(guard, [this] { return FStopped || !FQueue.empty(); });
        if (FStopped) return;
        task = std::move(FQueue.front());
        FQueue.pop_front();
      }
      if (task.waiter) {
        task.fn();  // records its own exception for the waiter
        task.waiter->Finish();
      } else {
        RunLogged(task.fn);
      }
    }
  }

  mutable std::mutex FQueueLock;
  std::condition_variable FQueueChanged;
  std::deque<TTask> FQueue;
  bool FStopped = false;

  mutable std::mutex FMessagesLock;
  std::deque<std::string> FMessages;

  // Last: the loop starts once everything above exists.
  std::thread FThread;
};

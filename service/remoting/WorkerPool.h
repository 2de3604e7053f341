#pragma once
// A fixed set of worker threads running posted tasks in order of posting.
// Remote operations run here, never on I/O threads, because a state-changing
// operation blocks its thread until the UI thread has broadcast.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace remoting {

class WorkerPool {
public:
  explicit WorkerPool(std::size_t threads = 32);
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

private:
  void Run();

  std::mutex FMutex;
  std::condition_variable FWake;
  std::deque<std::function<void()>> FTasks;
  bool FStopping = false;
  std::vector<std::thread> FThreads;
};

}  // namespace remoting

#pragma once
// The service's way onto the UI thread, on Qt's event loop. Work from other
// threads goes into one queue, in order, which the UI thread runs a batch at
// a time: under load every client's fetch sends the window a message, and an
// event posted for each made the I/O thread and the UI thread take turns on
// Qt's event queue lock, and woke the UI thread once per message. A thread
// that waits is released by Shutdown(), so nothing stays blocked once the
// loop has ended.

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <list>
#include <mutex>
#include <string>

#include <QObject>

#include "ServiceHost.h"

class TQtServiceHost : public QObject, public IServiceHost {
  Q_OBJECT
public:
  using TAddMessage = std::function<void(const std::string&)>;

  // Must be made on the UI thread; `addMessage` runs there.
  explicit TQtServiceHost(TAddMessage addMessage, QObject* parent = nullptr);
  ~TQtServiceHost() override;

  // Runs fn on the UI thread and waits; an exception thrown by fn is thrown
  // again in the waiting thread. After Shutdown() returns at once, fn unrun.
  void RunOnUiAndWait(const std::function<void()>& fn) override;
  void QueueOnUi(std::function<void()> fn) override;
  void SyncAddMessage(const std::string& mess) override;

  // UI thread only: from now on nothing more runs and every waiter returns.
  void Shutdown();
  bool IsShutDown() const;
  // Threads waiting in RunOnUiAndWait right now.
  int WaitingThreads() const;

private:
  struct TWaiter {
    std::condition_variable wake;
    bool done = false;
    std::exception_ptr error;
  };

  bool OnUiThread() const;
  // Adds work to the queue; false, and fn dropped, after Shutdown().
  bool Enqueue(std::function<void()> fn);
  // UI thread: runs what was queued when it began; posts itself again for
  // what came meanwhile, so that drawing and timers get their turns.
  void RunQueued();

  TAddMessage FAddMessage;
  mutable std::mutex FLock;
  // Each waiter has its own wake-up: under load dozens of workers wait at
  // once, and waking them all for every finished call costs more than the
  // calls themselves.
  std::list<TWaiter*> FWaiting;
  std::condition_variable FAllGone;  // the destructor waits here for FWaiting to empty
  bool FShutDown = false;
  std::deque<std::function<void()>> FQueued;  // for the UI thread, in order
  bool FRunPosted = false;                    // a RunQueued is on its way
};

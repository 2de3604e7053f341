#pragma once
// The service's way onto the UI thread, on Qt's event loop. Work from other
// threads goes into one queue, in order, which the UI thread runs a batch at
// a time: under load every client's fetch sends the window a message, and an
// event posted for each made the I/O thread and the UI thread take turns on
// Qt's event queue lock, and woke the UI thread once per message. Work that
// nobody waits for is gathered: after a batch has run, what follows within
// a few milliseconds waits for the next turn instead of waking the UI thread
// again, so that a busy table wakes it a few hundred times a second rather
// than once per client. Work a thread waits for always wakes it at once. A
// thread that waits is released by Shutdown(), so nothing stays blocked once
// the loop has ended.

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <list>
#include <mutex>
#include <string>

#include <QObject>
#include <QTimer>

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
  bool Enqueue(std::function<void()> fn, bool waitedFor);
  void PostRun();
  // UI thread: runs what was queued when it began; posts itself again for
  // what came meanwhile, so that drawing and timers get their turns.
  void RunPosted();
  // UI thread: the end of a gathering spell.
  void RunGathered();
  // UI thread: runs what is queued now; false when there was nothing.
  bool RunBatch();

  TAddMessage FAddMessage;
  mutable std::mutex FLock;
  // Each waiter has its own wake-up: under load dozens of workers wait at
  // once, and waking them all for every finished call costs more than the
  // calls themselves.
  std::list<TWaiter*> FWaiting;
  std::condition_variable FAllGone;  // the destructor waits here for FWaiting to empty
  std::atomic<bool> FShutDown{false};  // set under FLock, read anywhere
  std::deque<std::function<void()>> FQueued;  // for the UI thread, in order
  int FWaitedForQueued = 0;                   // items in FQueued a thread waits for
  bool FRunPosted = false;                    // a RunPosted is on its way
  bool FGathering = false;                    // FGatherTimer will run what comes
  QTimer FGatherTimer;
};

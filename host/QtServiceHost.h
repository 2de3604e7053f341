#pragma once
// The service's way onto the UI thread, on Qt's event loop. Work from other
// threads is posted to an object that lives on the UI thread; posted events
// keep their order. A thread that waits is released by Shutdown(), so nothing
// stays blocked once the loop has ended.

#include <condition_variable>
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

  TAddMessage FAddMessage;
  mutable std::mutex FLock;
  // Each waiter has its own wake-up: under load dozens of workers wait at
  // once, and waking them all for every finished call costs more than the
  // calls themselves.
  std::list<TWaiter*> FWaiting;
  std::condition_variable FAllGone;  // the destructor waits here for FWaiting to empty
  bool FShutDown = false;
};

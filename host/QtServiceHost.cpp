#include "QtServiceHost.h"

#include <exception>
#include <memory>

#include <QThread>

#include "HandlerGuard.h"
#include "LoggingUnit.h"

TQtServiceHost::TQtServiceHost(TAddMessage addMessage, QObject* parent)
    : QObject(parent), FAddMessage(std::move(addMessage)) {}

TQtServiceHost::~TQtServiceHost() {
  Shutdown();
  // A released waiter may still be on its way out of RunOnUiAndWait.
  std::unique_lock<std::mutex> lock(FLock);
  FAllGone.wait(lock, [this] { return FWaiting.empty(); });
}

bool TQtServiceHost::OnUiThread() const { return QThread::currentThread() == thread(); }

bool TQtServiceHost::IsShutDown() const {
  std::lock_guard<std::mutex> guard(FLock);
  return FShutDown;
}

int TQtServiceHost::WaitingThreads() const {
  std::lock_guard<std::mutex> guard(FLock);
  return static_cast<int>(FWaiting.size());
}

void TQtServiceHost::Shutdown() {
  std::lock_guard<std::mutex> guard(FLock);
  FShutDown = true;
  for (TWaiter* waiter : FWaiting) waiter->wake.notify_one();
}

void TQtServiceHost::RunOnUiAndWait(const std::function<void()>& fn) {
  if (OnUiThread()) {
    if (!IsShutDown()) fn();
    return;
  }
  // The waiter lives on this stack: the UI thread only touches it under
  // FLock while it is listed, and it is unlisted before this call returns.
  TWaiter waiter;
  std::list<TWaiter*>::iterator listed;
  {
    std::lock_guard<std::mutex> guard(FLock);
    if (FShutDown) return;
    listed = FWaiting.insert(FWaiting.end(), &waiter);
  }
  Enqueue([this, &fn, &waiter] {
    // Runs on the UI thread; the waiter learns the outcome either way.
    std::exception_ptr error;
    if (!IsShutDown()) {
      try {
        fn();
      } catch (...) {
        error = std::current_exception();
      }
    }
    std::lock_guard<std::mutex> guard(FLock);
    // After Shutdown the waiter may have gone already.
    if (FShutDown) return;
    waiter.error = error;
    waiter.done = true;
    waiter.wake.notify_one();
  });

  std::exception_ptr error;
  {
    std::unique_lock<std::mutex> lock(FLock);
    waiter.wake.wait(lock, [&] { return waiter.done || FShutDown; });
    if (waiter.done) error = waiter.error;
    FWaiting.erase(listed);
    // Told under the lock: the destructor may free the host once it is free.
    if (FWaiting.empty()) FAllGone.notify_all();
  }
  if (error) std::rethrow_exception(error);
}

void TQtServiceHost::QueueOnUi(std::function<void()> fn) {
  if (OnUiThread()) {
    if (!IsShutDown()) fn();
    return;
  }
  Enqueue([this, fn = std::move(fn)] {
    if (!IsShutDown()) fn();
  });
}

bool TQtServiceHost::Enqueue(std::function<void()> fn) {
  {
    std::lock_guard<std::mutex> guard(FLock);
    if (FShutDown) return false;
    FQueued.push_back(std::move(fn));
    if (FRunPosted) return true;
    FRunPosted = true;
  }
  QMetaObject::invokeMethod(this, [this] { RunQueued(); }, Qt::QueuedConnection);
  return true;
}

void TQtServiceHost::RunQueued() {
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard<std::mutex> guard(FLock);
    batch.swap(FQueued);
  }
  for (std::function<void()>& fn : batch) {
    // What escapes goes where an event handler's would, and the rest of
    // the batch still runs, as it would have as events of their own.
    try {
      fn();
    } catch (...) {
      HandleApplicationException(this, std::current_exception());
    }
  }
  {
    std::lock_guard<std::mutex> guard(FLock);
    if (FQueued.empty()) {
      FRunPosted = false;
      return;
    }
  }
  QMetaObject::invokeMethod(this, [this] { RunQueued(); }, Qt::QueuedConnection);
}

void TQtServiceHost::SyncAddMessage(const std::string& mess) {
  RunOnUiAndWait([this, &mess] { FAddMessage(mess); });
}

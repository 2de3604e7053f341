#include "QtServiceHost.h"

#include <exception>
#include <memory>

#include <QThread>

#include "HandlerGuard.h"
#include "LoggingUnit.h"

namespace {

// Long enough to gather a burst of fetches, far too short to see.
constexpr int kGatherMillis = 3;

}  // namespace

TQtServiceHost::TQtServiceHost(TAddMessage addMessage, QObject* parent)
    : QObject(parent), FAddMessage(std::move(addMessage)) {
  FGatherTimer.setSingleShot(true);
  FGatherTimer.setInterval(kGatherMillis);
  connect(&FGatherTimer, &QTimer::timeout, this, [this] { RunGathered(); });
}

TQtServiceHost::~TQtServiceHost() {
  Shutdown();
  // A released waiter may still be on its way out of RunOnUiAndWait.
  std::unique_lock<std::mutex> lock(FLock);
  FAllGone.wait(lock, [this] { return FWaiting.empty(); });
}

bool TQtServiceHost::OnUiThread() const { return QThread::currentThread() == thread(); }

bool TQtServiceHost::IsShutDown() const { return FShutDown.load(); }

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
  }, true);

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
  }, false);
}

bool TQtServiceHost::Enqueue(std::function<void()> fn, bool waitedFor) {
  {
    std::lock_guard<std::mutex> guard(FLock);
    if (FShutDown) return false;
    FQueued.push_back(std::move(fn));
    if (waitedFor) ++FWaitedForQueued;
    if (FRunPosted || (FGathering && !waitedFor)) return true;
    FRunPosted = true;
  }
  PostRun();
  return true;
}

void TQtServiceHost::PostRun() { QMetaObject::invokeMethod(this, [this] { RunPosted(); }, Qt::QueuedConnection); }

bool TQtServiceHost::RunBatch() {
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard<std::mutex> guard(FLock);
    batch.swap(FQueued);
    FWaitedForQueued = 0;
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
  return !batch.empty();
}

void TQtServiceHost::RunPosted() {
  const bool ran = RunBatch();
  bool startGathering = false;
  {
    std::lock_guard<std::mutex> guard(FLock);
    if (!FQueued.empty() && (FWaitedForQueued > 0 || !FGathering)) {
      PostRun();  // still FRunPosted
      return;
    }
    FRunPosted = false;
    if (ran && !FGathering) startGathering = FGathering = true;
  }
  if (startGathering) FGatherTimer.start();
}

void TQtServiceHost::RunGathered() {
  const bool ran = RunBatch();
  {
    std::lock_guard<std::mutex> guard(FLock);
    // A quiet spell ends the gathering: the next item wakes the UI thread.
    if (!ran && FQueued.empty()) {
      FGathering = false;
      return;
    }
  }
  FGatherTimer.start();
}

void TQtServiceHost::SyncAddMessage(const std::string& mess) {
  RunOnUiAndWait([this, &mess] { FAddMessage(mess); });
}

#include "QtServiceHost.h"

#include <exception>
#include <memory>

#include <QThread>

#include "LoggingUnit.h"

namespace {

struct TPendingCall {
  std::function<void()> fn;
  bool done = false;
  std::exception_ptr error;
};

}  // namespace

TQtServiceHost::TQtServiceHost(TAddMessage addMessage, QObject* parent)
    : QObject(parent), FAddMessage(std::move(addMessage)) {}

TQtServiceHost::~TQtServiceHost() {
  Shutdown();
  // A released waiter may still be on its way out of RunOnUiAndWait.
  std::unique_lock<std::mutex> lock(FLock);
  FDone.wait(lock, [this] { return FWaiters == 0; });
}

bool TQtServiceHost::OnUiThread() const { return QThread::currentThread() == thread(); }

bool TQtServiceHost::IsShutDown() const {
  std::lock_guard<std::mutex> guard(FLock);
  return FShutDown;
}

int TQtServiceHost::WaitingThreads() const {
  std::lock_guard<std::mutex> guard(FLock);
  return FWaiters;
}

void TQtServiceHost::Shutdown() {
  {
    std::lock_guard<std::mutex> guard(FLock);
    FShutDown = true;
  }
  FDone.notify_all();
}

void TQtServiceHost::RunOnUiAndWait(const std::function<void()>& fn) {
  if (OnUiThread()) {
    if (!IsShutDown()) fn();
    return;
  }
  auto call = std::make_shared<TPendingCall>();
  call->fn = fn;
  {
    std::lock_guard<std::mutex> guard(FLock);
    if (FShutDown) return;
  }
  QMetaObject::invokeMethod(
      this,
      [this, call] {
        // Runs on the UI thread; the waiter learns the outcome either way.
        std::exception_ptr error;
        if (!IsShutDown()) {
          try {
            call->fn();
          } catch (...) {
            error = std::current_exception();
          }
        }
        {
          std::lock_guard<std::mutex> guard(FLock);
          call->error = error;
          call->done = true;
        }
        FDone.notify_all();
      },
      Qt::QueuedConnection);

  std::exception_ptr error;
  {
    std::unique_lock<std::mutex> lock(FLock);
    ++FWaiters;
    FDone.wait(lock, [&] { return call->done || FShutDown; });
    --FWaiters;
    if (call->done) error = call->error;
    // Told under the lock: the destructor may free the host once it is free.
    FDone.notify_all();
  }
  if (error) std::rethrow_exception(error);
}

void TQtServiceHost::QueueOnUi(std::function<void()> fn) {
  if (OnUiThread()) {
    if (!IsShutDown()) fn();
    return;
  }
  if (IsShutDown()) return;
  QMetaObject::invokeMethod(
      this,
      [this, fn = std::move(fn)] {
        if (!IsShutDown()) fn();
      },
      Qt::QueuedConnection);
}

void TQtServiceHost::SyncAddMessage(const std::string& mess) {
  RunOnUiAndWait([this, &mess] { FAddMessage(mess); });
}

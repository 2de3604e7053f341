#include "CallRouter.h"

#include "MethodTable.h"
#include "WorkerPool.h"

namespace remoting {

CallRouter::CallRouter(const MethodTable& methods, WorkerPool& workers) : FMethods(methods), FWorkers(workers) {}

void CallRouter::SetErrorHandler(EventHandler handler) {
  auto shared = handler ? std::make_shared<const EventHandler>(std::move(handler)) : nullptr;
  std::lock_guard<std::mutex> guard(FHandlerMutex);
  FOnError = std::move(shared);
}

void CallRouter::SetTraceHandler(EventHandler handler) {
  auto shared = handler ? std::make_shared<const EventHandler>(std::move(handler)) : nullptr;
  std::lock_guard<std::mutex> guard(FHandlerMutex);
  FOnTrace = std::move(shared);
}

std::shared_ptr<const CallRouter::EventHandler> CallRouter::Handler(
    const std::shared_ptr<const EventHandler>& slot) const {
  std::lock_guard<std::mutex> guard(FHandlerMutex);
  return slot;
}

void CallRouter::Invoke(DecodedCall call, CallContext context, Completion done) {
  const auto reportError = [this](const std::string& message) { ReportError(message); };
  if (FMethods.DispatchWithoutWaiting(call, context, done, reportError)) return;
  const std::uint64_t generation = FGeneration.load();
  FWorkers.Post([this, generation, call = std::move(call), context = std::move(context), done = std::move(done),
                 reportError]() mutable {
    if (generation != FGeneration.load()) return;  // arrived before a Stop
    FMethods.Dispatch(call, context, std::move(done), reportError);
  });
}

bool CallRouter::IsQuickReader(const DecodedCall& call) const { return FMethods.IsQuickReader(call); }

void CallRouter::ReportError(const std::string& message) {
  auto handler = Handler(FOnError);
  if (!handler) return;
  if (FWorkers.OnWorkerThread()) {
    (*handler)(message);
    return;
  }
  // An asynchronous method answered on an I/O or UI thread.
  FWorkers.Post([handler, message] { (*handler)(message); });
}

void CallRouter::Trace(const std::string& message) {
  auto handler = Handler(FOnTrace);
  if (!handler) return;
  FWorkers.Post([handler, message] { (*handler)(message); });
}

}  // namespace remoting

#pragma once
// Runs decoded calls on the worker pool (quick readers on the calling I/O
// thread) and raises the server's error and trace events on workers. Both
// transports go through it.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "RemoteCall.h"

namespace remoting {

class MethodTable;
class WorkerPool;

class CallRouter {
public:
  using EventHandler = std::function<void(const std::string&)>;

  CallRouter(const MethodTable& methods, WorkerPool& workers);

  void SetErrorHandler(EventHandler handler);
  void SetTraceHandler(EventHandler handler);

  // Queues the call to a worker, which dispatches it; `done` gets the reply
  // (an error reply also raises the error event first). A call still queued
  // when the service stops is dropped unanswered. A method that may run on
  // the calling thread and can do so without waiting answers at once.
  void Invoke(DecodedCall call, CallContext context, Completion done);
  // See MethodTable::IsQuickReader.
  bool IsQuickReader(const DecodedCall& call) const;

  // The service stopped: calls queued before now are dropped.
  void DropQueuedCalls() { ++FGeneration; }

  // Raise the events on a worker thread: the handlers may block waiting for
  // the UI thread, which an I/O thread must never do.
  void ReportError(const std::string& message);
  void Trace(const std::string& message);

private:
  std::shared_ptr<const EventHandler> Handler(const std::shared_ptr<const EventHandler>& slot) const;

  const MethodTable& FMethods;
  WorkerPool& FWorkers;
  std::atomic<std::uint64_t> FGeneration{0};
  mutable std::mutex FHandlerMutex;
  std::shared_ptr<const EventHandler> FOnError;
  std::shared_ptr<const EventHandler> FOnTrace;
};

}  // namespace remoting

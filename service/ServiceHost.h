#pragma once
// What the service needs of whoever hosts it: a way onto the UI thread and
// the main window's message list. The Qt window implements it; tests use a
// plain event-loop thread.

#include <functional>
#include <string>

class IServiceHost {
public:
  virtual ~IServiceHost() = default;
  // Runs fn on the UI thread and waits until it has run; at once when called
  // on the UI thread. Never call while holding GameLock.
  virtual void RunOnUiAndWait(const std::function<void()>& fn) = 0;
  // Queues fn to the UI thread and returns at once; queued functions run in
  // the order they were queued. At once when called on the UI thread.
  virtual void QueueOnUi(std::function<void()> fn) = 0;
  // The main window's SyncAddMessage: shows and logs a line, waits for it.
  virtual void SyncAddMessage(const std::string& mess) = 0;
};

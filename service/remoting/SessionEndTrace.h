#pragma once
// The trace lines of sessions that end by themselves. An expiry gets a line
// of its own. Drops for too many sessions come one per call from a client
// that sends no session, once the table is full: a line each (a worker woken,
// a log line written) would cost more than the call, so they are reported at
// most once per interval, with how many went since the last report.

#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>

#include "SessionManager.h"

namespace remoting {

class SessionEndTrace {
public:
  using Clock = SessionManager::Clock;
  using Trace = std::function<void(const std::string&)>;

  explicit SessionEndTrace(Trace trace, std::chrono::milliseconds interval = std::chrono::seconds(1),
                           SessionManager::NowFunction now = {});

  void operator()(const std::string& id, SessionManager::EndReason reason);

private:
  const Trace FTrace;
  const std::chrono::milliseconds FInterval;
  const SessionManager::NowFunction FNow;
  std::mutex FMutex;
  std::size_t FUnreported = 0;
  bool FReported = false;
  Clock::time_point FLastReport{};
};

}  // namespace remoting

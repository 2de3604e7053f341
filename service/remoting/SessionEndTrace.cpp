/*
 * Traces sessions that end by themselves: expiries at once, drops counted under a mutex and traced
 * at most once per interval, always outside the lock.
 */
#include "SessionEndTrace.h"

#include <utility>

namespace remoting {

SessionEndTrace::SessionEndTrace(Trace trace, std::chrono::milliseconds interval, SessionManager::NowFunction now)
    : FTrace(std::move(trace)),
      FInterval(interval),
      FNow(now ? std::move(now) : SessionManager::NowFunction([] { return Clock::now(); })) {}

void SessionEndTrace::operator()(const std::string& id, SessionManager::EndReason reason) {
  if (reason == SessionManager::EndReason::Expired) {
    FTrace("Session " + id + " expired");
    return;
  }
  std::size_t dropped = 0;
  {
    std::lock_guard<std::mutex> guard(FMutex);
    ++FUnreported;
    const Clock::time_point now = FNow();
    // With a 1 s interval, drops at 0, 0.3, 0.6 and 1.1 s are traced at 0 and at 1.1 s, the latter
    // line counting 3.
    if (FReported && now - FLastReport < FInterval) return;
    FReported = true;
    FLastReport = now;
    dropped = std::exchange(FUnreported, 0);
  }
  std::string line = "Session " + id + " dropped: too many sessions";
  if (dropped > 1) line += " (" + std::to_string(dropped) + " dropped since the last report)";
  FTrace(line);
}

}  // namespace remoting

#include "ConnectionSet.h"

#include <vector>

namespace remoting {

ConnectionSet::ConnectionSet(std::size_t limit, TraceFunction trace) : FLimit(limit), FTrace(std::move(trace)) {}

bool ConnectionSet::Add(const std::shared_ptr<Connection>& connection) {
  bool report = false;
  {
    std::lock_guard<std::mutex> guard(FMutex);
    if (FOpen.size() < FLimit) {
      FOpen.emplace(connection.get(), connection);
      FCount = FOpen.size();
      return true;
    }
    report = !FCapReported;
    FCapReported = true;
  }
  if (report && FTrace)
    FTrace("Connection limit of " + std::to_string(FLimit) + " reached; further connections are closed at once");
  return false;
}

void ConnectionSet::Remove(const Connection* connection) {
  std::lock_guard<std::mutex> guard(FMutex);
  if (FOpen.erase(connection) == 0) return;
  FCount = FOpen.size();
  if (FOpen.size() < FLimit) FCapReported = false;
}

void ConnectionSet::CloseAll() {
  std::vector<std::shared_ptr<Connection>> open;
  {
    std::lock_guard<std::mutex> guard(FMutex);
    open.reserve(FOpen.size());
    for (const auto& [key, weak] : FOpen)
      if (auto connection = weak.lock()) open.push_back(std::move(connection));
  }
  for (const auto& connection : open) connection->Close();
}

}  // namespace remoting

#pragma once
// The open connections of both transports: enforces the cap on how many may
// be open at once and lets the server close them all when it stops.

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace remoting {

class Connection {
public:
  virtual ~Connection() = default;
  // Closes the connection soon; callable from any thread.
  virtual void Close() = 0;
};

class ConnectionSet {
public:
  using TraceFunction = std::function<void(const std::string&)>;

  ConnectionSet(std::size_t limit, TraceFunction trace);

  // Registers a connection; false when the cap is reached (the caller closes
  // it at once). The first refusal of a run of refusals is traced.
  bool Add(const std::shared_ptr<Connection>& connection);
  // From the connection's destructor; harmless for one never added.
  void Remove(const Connection* connection);

  void CloseAll();
  std::size_t Count() const { return FCount.load(); }

private:
  const std::size_t FLimit;
  const TraceFunction FTrace;
  mutable std::mutex FMutex;
  std::unordered_map<const Connection*, std::weak_ptr<Connection>> FOpen;
  std::atomic<std::size_t> FCount{0};
  bool FCapReported = false;
};

}  // namespace remoting

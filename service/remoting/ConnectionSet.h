#pragma once
// The open connections of both transports: enforces the caps on how many may
// be open at once, in all and per client address, and lets the server close
// them all when it stops.
//
// The connection caps see the peer of the socket (a proxy, if one is in
// between): they are decided at accept time, before any request is read.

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

struct ConnectionLimits {
  std::size_t total = 10000;       // HTTP and TCP together
  std::size_t perAddress = 256;    // from one non-loopback address
  // The last places of the total are kept for addresses holding fewer than
  // `smallHolder` connections, so that the operator and the honest players
  // still get in while one address holds all the rest.
  std::size_t reserved = 500;
  std::size_t smallHolder = 8;

  // The reserve as a twentieth of the total.
  static ConnectionLimits ForTotal(std::size_t total) {
    ConnectionLimits limits;
    limits.total = total;
    limits.reserved = total / 20;
    return limits;
  }
};

class ConnectionSet {
public:
  using TraceFunction = std::function<void(const std::string&)>;

  ConnectionSet(ConnectionLimits limits, TraceFunction trace);

  // Registers a connection from `address`; false when a cap is reached (the
  // caller closes it at once). Loopback peers are exempt from the cap per
  // address and from the reserve, not from the total. The first refusal of
  // a run of refusals is traced.
  bool Add(const std::shared_ptr<Connection>& connection, const std::string& address, bool loopback);
  // From the connection's destructor; harmless for one never added.
  void Remove(const Connection* connection);

  void CloseAll();
  std::size_t Count() const { return FCount.load(); }
  std::size_t CountFrom(const std::string& address) const;

private:
  struct Open {
    std::weak_ptr<Connection> connection;
    std::string address;  // empty: loopback, not counted per address
  };
  struct PerAddress {
    std::size_t count = 0;
    bool capReported = false;
  };
  // FMutex held: why `address` may not add one now, or nullptr.
  const char* Refusal(const std::string& address, bool loopback) const;

  const ConnectionLimits FLimits;
  const TraceFunction FTrace;
  mutable std::mutex FMutex;
  std::unordered_map<const Connection*, Open> FOpen;
  std::unordered_map<std::string, PerAddress> FPerAddress;
  std::atomic<std::size_t> FCount{0};
  bool FCapReported = false;
  bool FReserveReported = false;
};

}  // namespace remoting

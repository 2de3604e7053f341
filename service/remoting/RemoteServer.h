#pragma once
// The remote-method server: the HTTP service and the TCP transport over one
// method table, with sessions, callback channels, a worker pool for the
// operations and the server's error and trace events.
//
// One io_context, run by a few I/O threads, lives as long as the server;
// Start and Stop only open and close the listeners.

#include <algorithm>
#include <chrono>
#include <thread>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "ChannelRegistry.h"
#include "ClientAddress.h"

namespace remoting {

class MethodTable;
class SessionManager;

// One I/O thread per two cores, at most four: each thread the I/O threads
// leave free runs the calls, and on two cores a second I/O thread only adds
// hand-overs between them.
inline std::size_t DefaultIoThreads() {
  return std::clamp<std::size_t>(std::thread::hardware_concurrency() / 2, 1, 4);
}

struct RemoteServerOptions {
  std::uint16_t httpPort = 16000;  // 0 = ephemeral
  std::uint16_t tcpPort = 211;     // 0 = ephemeral
  std::chrono::milliseconds sessionTimeout{36000000};
  std::size_t maxSessions = 65536;       // above: the least recently used is dropped
  // Sessions made for session-less HTTP calls, per non-loopback client
  // address and minute; past it such a call is answered but keeps no
  // session. At 100, one address alone cannot fill the table within the
  // 10-hour session time-out (100 x 600 minutes < 65,536).
  std::size_t newSessionsPerMinute = 100;
  std::size_t maxConnections = 10000;    // HTTP and TCP together; above: closed at once
  std::size_t maxConnectionsPerAddress = 256;  // per non-loopback peer; the last 5% of the total
                                               // only for peers holding fewer than 8
  std::chrono::milliseconds firstRequestTimeout{30000};  // a connection's first request, from accept
  std::chrono::milliseconds idleTimeout{60000};  // HTTP keep-alive silence
  std::size_t headerLimit = 8192;        // HTTP request line + headers; above: 431
  std::size_t bodyLimit = 65536;         // HTTP body (413 above) and TCP line
  std::size_t replyLimit = 8 * 1024 * 1024;       // one connection's unsent reply bytes
  std::chrono::milliseconds writeTimeout{30000};  // no write progress this long: closed
  std::size_t ioThreads = DefaultIoThreads();
  std::size_t workerThreads = 32;
  std::size_t runnableWorkers = 1;  // workers taking calls at once; more join while some wait
  ChannelOptions channels;
  // The sessions' clock (empty: steady_clock); tests pass their own.
  std::function<std::chrono::steady_clock::time_point()> now;
  // Told of every session that ends by itself (expired or dropped), on the
  // thread that noticed, which may be an I/O thread: it must not block.
  std::function<void(const std::string& sessionId)> sessionEnded;
  // Peers (a reverse proxy) whose X-Forwarded-For names the client; HTTP only.
  TrustedProxies trustedProxies;
};

// A listener could not be bound. The message names the transport, the port
// and the reason.
class BindError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

class RemoteServer {
public:
  using EventHandler = std::function<void(const std::string&)>;

  // `methods` must outlive the server and be complete before Start; the
  // server does not add the channel methods itself (Channels().RegisterMethods).
  explicit RemoteServer(MethodTable& methods, RemoteServerOptions options = {});
  // Stops, then waits for the worker threads: an operation still blocked on
  // the UI thread must be able to finish by then.
  ~RemoteServer();
  RemoteServer(const RemoteServer&) = delete;
  RemoteServer& operator=(const RemoteServer&) = delete;

  // Opens both listeners; false when already running. An HTTP port that
  // cannot be bound throws BindError and opens nothing. A TCP port that
  // cannot be bound throws BindError after the HTTP service has been opened:
  // the server then runs without the TCP transport.
  bool Start();
  // The HTTP port of the next Start (0 = ephemeral); the running listener
  // keeps its own.
  void SetHttpPort(std::uint16_t port);
  // Closes both listeners and every connection, closes every tunnel and ends
  // every session. Never waits for operations in flight; their replies are
  // dropped.
  void Stop();
  // Stop, then wait for the I/O threads and for every operation still
  // running. Idempotent; the destructor calls it. Whoever owns what those
  // operations use calls it first, while that is still alive.
  void Shutdown();
  bool Running() const;  // the HTTP service listens

  std::uint16_t HttpPort() const;  // bound port, 0 when closed
  std::uint16_t TcpPort() const;

  // The error event: the message of every error reply, on a worker thread.
  void SetErrorHandler(EventHandler handler);
  // Trace messages (listening, stopped, connection cap, sessions ended), on
  // a worker thread.
  void SetTraceHandler(EventHandler handler);

  ChannelRegistry& Channels();
  SessionManager& Sessions();
  std::size_t ConnectionCount() const;
  const RemoteServerOptions& Options() const;

private:
  struct Impl;
  std::unique_ptr<Impl> FImpl;
};

}  // namespace remoting

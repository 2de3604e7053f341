/*
 * Owns the parts of the remote service and the threads that run them: one io_context run by a
 * fixed set of I/O threads, a worker pool, the call router, sessions, connections and channels.
 * The I/O threads start with the object and idle on a work guard until Start creates the HTTP
 * listener and then the TCP transport. Stop closes both listeners under stateMutex, then drops
 * queued calls and closes connections, channels and sessions; another Start may follow. Shutdown
 * stops the server, then the I/O threads, then the workers, in that order.
 */
#include "RemoteServer.h"

#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <boost/asio/error.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/system/system_error.hpp>

#include "CallRouter.h"
#include "ConnectionSet.h"
#include "HttpCallHandler.h"
#include "HttpListener.h"
#include "MethodTable.h"
#include "SessionEndTrace.h"
#include "SessionManager.h"
#include "TcpTransport.h"
#include "WorkerPool.h"

namespace remoting {

namespace net = boost::asio;

namespace {

// Starts from the limits ForTotal gives for the total, then overrides perAddress with the value
// from the options.
ConnectionLimits ConnectionLimitsOf(const RemoteServerOptions& options) {
  ConnectionLimits limits = ConnectionLimits::ForTotal(options.maxConnections);
  limits.perAddress = options.maxConnectionsPerAddress;
  return limits;
}

}  // namespace

// Members are destroyed bottom-up: whatever may still call into another
// part is declared after it.
struct RemoteServer::Impl {
  // An ioThreads of 0 counts as one thread, both for the io_context's concurrency hint and in
  // IoThreadCount. The work guard keeps io.run from returning while nothing is queued yet.
  Impl(MethodTable& methods, const RemoteServerOptions& options)
      : options(options),
        httpPort(options.httpPort),
        io(static_cast<int>(options.ioThreads == 0 ? 1 : options.ioThreads)),
        work(net::make_work_guard(io)),
        workers(WorkerPoolOptions{options.workerThreads, options.runnableWorkers}),
        router(methods, workers),
        connections(std::make_shared<ConnectionSet>(ConnectionLimitsOf(options),
                                                    [this](const std::string& m) { router.Trace(m); })),
        sessionEnds([this](const std::string& message) { router.Trace(message); }, std::chrono::seconds(1),
                    options.now),
        sessions(options.sessionTimeout, options.maxSessions,
                 [this](const std::string& id, SessionManager::EndReason reason) {
                   // The trace goes first, then the application's callback if one was given.
                   sessionEnds(id, reason);
                   if (this->options.sessionEnded) this->options.sessionEnded(id);
                 },
                 options.now),
        http(router, sessions, options.newSessionsPerMinute, options.now),
        channels(io, options.channels) {}

  std::size_t IoThreadCount() const { return options.ioThreads == 0 ? 1 : options.ioThreads; }

  // A handler that throws ends io.run; the loop traces the exception and runs again, so one failed
  // handler never ends the thread. It returns only when run returns normally, after io.stop or
  // once the work guard is gone and no work remains.
  void RunIo() {
    for (;;) {
      try {
        io.run();
        return;
      } catch (const std::exception& e) {
        router.Trace(std::string("I/O handler failed: ") + e.what());
      }
    }
  }

  const RemoteServerOptions options;
  std::uint16_t httpPort;  // under stateMutex; the operator may pick another one between runs
  net::io_context io;
  std::optional<net::executor_work_guard<net::io_context::executor_type>> work;
  WorkerPool workers;
  CallRouter router;
  std::shared_ptr<ConnectionSet> connections;
  SessionEndTrace sessionEnds;
  SessionManager sessions;
  HttpCallHandler http;
  ChannelRegistry channels;
  std::vector<std::thread> ioThreads;

  mutable std::mutex stateMutex;  // the listeners
  std::unique_ptr<HttpListener> httpListener;
  std::unique_ptr<TcpTransport> tcpTransport;
};

RemoteServer::RemoteServer(MethodTable& methods, RemoteServerOptions options)
    : FImpl(std::make_unique<Impl>(methods, options)) {
  // Each thread gets the raw Impl pointer; Shutdown joins the threads before Impl can be
  // destroyed.
  for (std::size_t i = 0; i < FImpl->IoThreadCount(); ++i) FImpl->ioThreads.emplace_back([impl = FImpl.get()] { impl->RunIo(); });
}

RemoteServer::~RemoteServer() { Shutdown(); }

void RemoteServer::Shutdown() {
  Stop();
  // No I/O handler may reach the workers, the router or the sessions once
  // they are gone, so the I/O threads go first; handlers still queued are
  // destroyed with the io_context, never run.
  FImpl->work.reset();
  // stop makes every run return even with work still queued, so the joins below finish.
  FImpl->io.stop();
  for (std::thread& thread : FImpl->ioThreads)
    if (thread.joinable()) thread.join();
  // Operations still running may use everything else; the pool object stays
  // (later posts are ignored) for the channels, whose parked polls answer
  // through the router and the HTTP handler when Impl is destroyed.
  FImpl->workers.Shutdown();
}

bool RemoteServer::Start() {
  Impl& impl = *FImpl;
  std::lock_guard<std::mutex> guard(impl.stateMutex);
  // A second Start while running does nothing and returns false.
  if (impl.httpListener) return false;

  const auto trace = [&impl](const std::string& message) { impl.router.Trace(message); };
  // Wraps a bind failure in a BindError naming the transport and port. For example, port 80
  // refused with access denied gets the hint about root appended.
  const auto failure = [](const char* transport, std::uint16_t port, const boost::system::system_error& e) {
    std::string reason = e.code().message();
    // The default TCP port is one of these; a normal user meets this first.
    if (e.code() == boost::asio::error::access_denied && port < 1024)
      reason += " (ports below 1024 need root or CAP_NET_BIND_SERVICE)";
    return BindError(std::string(transport) + " cannot listen on port " + std::to_string(port) + ": " + reason);
  };

  // Without HTTP there is no service: nothing else may start serving.
  try {
    const HttpLimits limits{impl.options.headerLimit, impl.options.bodyLimit, impl.options.idleTimeout,
                            impl.options.replyLimit, impl.options.writeTimeout, impl.options.firstRequestTimeout,
                            std::make_shared<const TrustedProxies>(impl.options.trustedProxies)};
    impl.httpListener = std::make_unique<HttpListener>(impl.io, impl.httpPort, impl.http, limits,
                                                       impl.connections, trace, impl.IoThreadCount());
    // Traces the port the listener reports, not the stored httpPort.
    impl.router.Trace("HTTP service listening on port " + std::to_string(impl.httpListener->Port()));
  } catch (const boost::system::system_error& e) {
    throw failure("HTTP service", impl.httpPort, e);
  }
  try {
    const TcpLimits limits{impl.options.bodyLimit, impl.options.sessionTimeout, impl.options.replyLimit,
                           impl.options.writeTimeout, impl.options.firstRequestTimeout};
    impl.tcpTransport = std::make_unique<TcpTransport>(impl.io, impl.options.tcpPort, impl.router, impl.sessions,
                                                       limits, impl.connections, trace, impl.IoThreadCount());
    impl.router.Trace("TCP transport listening on port " + std::to_string(impl.tcpTransport->Port()));
  } catch (const boost::system::system_error& e) {
    throw failure("TCP transport", impl.options.tcpPort, e);
  }
  return true;
}

// The port is only stored: a running listener keeps its port, and the new one is used by the next
// Start.
void RemoteServer::SetHttpPort(std::uint16_t port) {
  std::lock_guard<std::mutex> guard(FImpl->stateMutex);
  FImpl->httpPort = port;
}

// Moves the listeners out under the lock, so Running and the port getters report a stopped server
// at once. Connections, channels and sessions are then closed outside the lock, and the listeners
// are destroyed when Stop returns.
void RemoteServer::Stop() {
  Impl& impl = *FImpl;
  std::unique_ptr<HttpListener> httpListener;
  std::unique_ptr<TcpTransport> tcpTransport;
  {
    std::lock_guard<std::mutex> guard(impl.stateMutex);
    httpListener = std::move(impl.httpListener);
    tcpTransport = std::move(impl.tcpTransport);
    // A stopped server returns here, so Stop can run twice, as it does when Shutdown follows an
    // explicit Stop.
    if (!httpListener && !tcpTransport) return;
    // Nothing listens once these return.
    if (httpListener) httpListener->Close();
    if (tcpTransport) tcpTransport->Close();
  }
  // Calls not yet started are dropped before the connections close.
  impl.router.DropQueuedCalls();
  impl.connections->CloseAll();
  impl.channels.CloseAll();
  impl.sessions.CloseAll();
  impl.router.Trace("Server stopped");
}

// Depends on the HTTP listener alone.
bool RemoteServer::Running() const {
  std::lock_guard<std::mutex> guard(FImpl->stateMutex);
  return FImpl->httpListener != nullptr;
}

std::uint16_t RemoteServer::HttpPort() const {
  std::lock_guard<std::mutex> guard(FImpl->stateMutex);
  return FImpl->httpListener ? FImpl->httpListener->Port() : 0;
}

std::uint16_t RemoteServer::TcpPort() const {
  std::lock_guard<std::mutex> guard(FImpl->stateMutex);
  return FImpl->tcpTransport ? FImpl->tcpTransport->Port() : 0;
}

void RemoteServer::SetErrorHandler(EventHandler handler) { FImpl->router.SetErrorHandler(std::move(handler)); }
void RemoteServer::SetTraceHandler(EventHandler handler) { FImpl->router.SetTraceHandler(std::move(handler)); }
ChannelRegistry& RemoteServer::Channels() { return FImpl->channels; }
SessionManager& RemoteServer::Sessions() { return FImpl->sessions; }
std::size_t RemoteServer::ConnectionCount() const { return FImpl->connections->Count(); }
const RemoteServerOptions& RemoteServer::Options() const { return FImpl->options; }

}  // namespace remoting

/*
 * Builds a listener whose factory wraps each accepted socket in a new TcpSession and runs it, then
 * starts listening at once.
 */
#include "TcpTransport.h"

namespace remoting {

TcpTransport::TcpTransport(boost::asio::io_context& io, std::uint16_t port, CallRouter& router,
                           SessionManager& sessions, TcpLimits limits, std::shared_ptr<ConnectionSet> connections,
                           Listener::TraceFunction trace, std::size_t ioThreads) {
  // Router and sessions are captured by reference and must outlive the listener; limits and the
  // connection set are copied.
  auto factory = [&router, &sessions, limits, connections](Listener::Socket&& socket) {
    std::make_shared<TcpSession>(std::move(socket), router, sessions, limits, connections)->Run();
  };
  FListener = std::make_shared<Listener>(io, port, std::move(factory), std::move(trace), ioThreads);
  FListener->Start();
}

}  // namespace remoting

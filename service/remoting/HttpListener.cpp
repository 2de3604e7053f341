/*
 * Wraps a Listener whose factory starts one HttpSession per accepted socket, all sharing the
 * handler, limits and connection set. The handler is captured by reference, so it must outlive the
 * listener.
 */
#include "HttpListener.h"

namespace remoting {

HttpListener::HttpListener(boost::asio::io_context& io, std::uint16_t port, HttpCallHandler& handler,
                           HttpLimits limits, std::shared_ptr<ConnectionSet> connections,
                           Listener::TraceFunction trace, std::size_t ioThreads) {
  auto factory = [&handler, limits, connections](Listener::Socket&& socket) {
    std::make_shared<HttpSession>(std::move(socket), handler, limits, connections)->Run();
  };
  FListener = std::make_shared<Listener>(io, port, std::move(factory), std::move(trace), ioThreads);
  FListener->Start();
}

}  // namespace remoting

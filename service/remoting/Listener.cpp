#include "Listener.h"

#include <netinet/in.h>
#include <netinet/tcp.h>

#include <chrono>
#include <future>
#include <string>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>

namespace remoting {

namespace net = boost::asio;
using boost::system::error_code;

namespace {

// A client that vanishes without a word (cable, crash, NAT forgetting it)
// is found out within about two minutes, not the system's two hours.
void KeepAlive(Listener::Socket& socket) {
  error_code ignored;
  socket.set_option(net::socket_base::keep_alive(true), ignored);
  socket.set_option(net::detail::socket_option::integer<IPPROTO_TCP, TCP_KEEPIDLE>(60), ignored);
  socket.set_option(net::detail::socket_option::integer<IPPROTO_TCP, TCP_KEEPINTVL>(10), ignored);
  socket.set_option(net::detail::socket_option::integer<IPPROTO_TCP, TCP_KEEPCNT>(6), ignored);
}

}  // namespace

Listener::Listener(net::io_context& io, std::uint16_t port, SessionFactory factory, TraceFunction trace,
                   std::size_t ioThreads)
    : FIo(io),
      FStrand(net::make_strand(io)),
      FAcceptor(FStrand),
      FRetry(FStrand),
      FFactory(std::move(factory)),
      FTrace(std::move(trace)),
      FStrandPerConnection(ioThreads > 1) {
  const net::ip::tcp::endpoint endpoint(net::ip::tcp::v4(), port);
  FAcceptor.open(endpoint.protocol());
  FAcceptor.set_option(net::socket_base::reuse_address(true));
  FAcceptor.bind(endpoint);
  FAcceptor.listen(net::socket_base::max_listen_connections);
  FPort = FAcceptor.local_endpoint().port();
}

void Listener::Start() { net::dispatch(FStrand, [self = shared_from_this()] { self->Accept(); }); }

void Listener::Close() {
  std::promise<void> closed;
  net::post(FStrand, [this, &closed] {
    FClosed = true;
    error_code ignored;
    FAcceptor.close(ignored);
    FRetry.cancel();
    FPort = 0;
    closed.set_value();
  });
  closed.get_future().wait();
}

void Listener::Accept() {
  if (FClosed) return;
  const net::any_io_executor executor =
      FStrandPerConnection ? net::any_io_executor(net::make_strand(FIo)) : net::any_io_executor(FIo.get_executor());
  FAcceptor.async_accept(executor, [self = shared_from_this()](error_code error, Socket socket) {
    self->OnAccept(error, std::move(socket));
  });
}

void Listener::OnAccept(error_code error, Socket socket) {
  if (FClosed || error == net::error::operation_aborted) return;
  if (error == net::error::no_descriptors || error == net::error::no_buffer_space ||
      error == net::error::no_memory || error.value() == ENFILE) {
    // Accepting again at once would spin: wait until connections close.
    if (!FShortageReported && FTrace) FTrace("Cannot accept connections: " + error.message());
    FShortageReported = true;
    FRetry.expires_after(std::chrono::milliseconds(100));
    FRetry.async_wait([self = shared_from_this()](error_code waitError) {
      if (!waitError) self->Accept();
    });
    return;
  }
  // Listening goes on whatever becomes of this one connection.
  Accept();
  if (error) return;
  FShortageReported = false;
  // Replies are written whole; Nagle would only hold back a reply that
  // follows one the client has not acknowledged yet, for up to a delayed ACK.
  error_code ignored;
  socket.set_option(net::ip::tcp::no_delay(true), ignored);
  KeepAlive(socket);
  try {
    FFactory(std::move(socket));
  } catch (const std::exception& e) {
    if (FTrace) FTrace(std::string("Cannot serve an accepted connection: ") + e.what());
  }
}

}  // namespace remoting

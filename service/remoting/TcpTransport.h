#pragma once
// The TCP transport's listener: accepts connections and starts a TcpSession
// for each.

#include <cstdint>
#include <memory>

#include <boost/asio/io_context.hpp>

#include "ConnectionSet.h"
#include "Listener.h"
#include "TcpSession.h"

namespace remoting {

class TcpTransport {
public:
  // Throws boost::system::system_error when the port cannot be bound.
  TcpTransport(boost::asio::io_context& io, std::uint16_t port, CallRouter& router, SessionManager& sessions,
               TcpLimits limits, std::shared_ptr<ConnectionSet> connections, Listener::TraceFunction trace,
               std::size_t ioThreads);

  void Close() { FListener->Close(); }
  std::uint16_t Port() const { return FListener->Port(); }

private:
  std::shared_ptr<Listener> FListener;
};

}  // namespace remoting

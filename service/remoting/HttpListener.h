#pragma once
// The HTTP service's listener: accepts connections and starts an HttpSession
// for each.

#include <cstdint>
#include <memory>

#include <boost/asio/io_context.hpp>

#include "ConnectionSet.h"
#include "HttpSession.h"
#include "Listener.h"

namespace remoting {

class HttpListener {
public:
  // Throws boost::system::system_error when the port cannot be bound.
  HttpListener(boost::asio::io_context& io, std::uint16_t port, HttpCallHandler& handler, HttpLimits limits,
               std::shared_ptr<ConnectionSet> connections, Listener::TraceFunction trace, std::size_t ioThreads);

  void Close() { FListener->Close(); }
  std::uint16_t Port() const { return FListener->Port(); }

private:
  std::shared_ptr<Listener> FListener;
};

}  // namespace remoting

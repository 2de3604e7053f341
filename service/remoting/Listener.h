#pragma once
// Accepts TCP connections on one port and hands each socket to a factory.
// Shared by the HTTP service and the TCP transport; it only accepts.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

namespace remoting {

class Listener : public std::enable_shared_from_this<Listener> {
public:
  using Socket = boost::asio::ip::tcp::socket;
  // Gets each accepted socket, bound to a strand of its own when several
  // threads run the io_context, else to the io_context itself.
  using SessionFactory = std::function<void(Socket&&)>;
  using TraceFunction = std::function<void(const std::string&)>;

  // Binds and listens on every IPv4 interface; throws
  // boost::system::system_error when the port cannot be bound.
  // `ioThreads`: how many threads run `io`. With one, that thread alone
  // runs every connection's handlers and a strand would only add a queue.
  Listener(boost::asio::io_context& io, std::uint16_t port, SessionFactory factory, TraceFunction trace,
           std::size_t ioThreads = 2);

  void Start();
  // Stops listening; once it returns, connection attempts are refused.
  // Waits for the I/O threads, so it is not to be called on one of them.
  void Close();

  std::uint16_t Port() const { return FPort.load(); }  // 0 once closed

private:
  void Accept();
  void OnAccept(boost::system::error_code error, Socket socket);

  boost::asio::io_context& FIo;
  boost::asio::strand<boost::asio::io_context::executor_type> FStrand;
  boost::asio::ip::tcp::acceptor FAcceptor;
  boost::asio::steady_timer FRetry;  // after running out of descriptors
  const SessionFactory FFactory;
  const TraceFunction FTrace;
  std::atomic<std::uint16_t> FPort{0};
  const bool FStrandPerConnection;
  bool FClosed = false;           // on the strand
  bool FShortageReported = false;  // on the strand
};

}  // namespace remoting

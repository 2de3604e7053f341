#pragma once
// One connection of the TCP transport: JSON requests, one per LF-terminated
// line, each answered by one line in request order. The connection is one
// session. A request waiting for its answer (a parked channel poll) holds
// the requests behind it. It only moves bytes; everything runs on the
// connection's executor: a strand of its own, or the one I/O thread.

#include <array>
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/tcp_stream.hpp>

#include "ClientLink.h"
#include "ConnectionSet.h"

namespace remoting {

class CallRouter;
class SessionManager;

struct TcpLimits {
  std::size_t lineLimit = 65536;                      // bytes before the LF
  std::chrono::milliseconds idleTimeout{36000000};    // silence between requests
  std::size_t replyLimit = 8 * 1024 * 1024;           // one reply line's bytes held unsent
  std::chrono::milliseconds writeTimeout{30000};      // a reply taking no bytes this long: closed
  std::chrono::milliseconds firstRequestTimeout{30000};  // the first request line, from accept
};

class TcpSession : public Connection, public std::enable_shared_from_this<TcpSession> {
public:
  TcpSession(boost::asio::ip::tcp::socket&& socket, CallRouter& router, SessionManager& sessions,
             const TcpLimits& limits, std::shared_ptr<ConnectionSet> connections);
  ~TcpSession() override;

  void Run();
  void Close() override;

private:
  void Begin();
  void Pump();
  void Read();
  void Handle(const std::string& line);
  void Send(std::string text);
  void WriteSome();
  void OnWrite(boost::beast::error_code error);
  void Shut();

  boost::beast::tcp_stream FStream;
  std::array<char, 8192> FChunk;
  std::string FInput;   // received, not yet taken as lines
  std::string FOutput;  // the reply line being written
  std::size_t FWritten = 0;
  CallRouter& FRouter;
  SessionManager& FSessions;
  const TcpLimits FLimits;
  const std::shared_ptr<ConnectionSet> FConnections;
  std::string FSessionId;
  std::string FPeer;
  bool FLoopback = true;
  std::shared_ptr<ClientLink> FLink;  // of the request being answered
  bool FBusy = false;        // a request is being answered
  bool FReading = false;
  bool FWriting = false;
  bool FPeerGone = false;    // reset while a reply was written
  bool FPeerEnded = false;   // the client ended its sending side
  bool FDiscarding = false;  // skipping the rest of a too-long line
  bool FClosed = false;
  // Until the first request line is complete, reads end at this time.
  std::optional<std::chrono::steady_clock::time_point> FFirstRequestBy;
};

}  // namespace remoting

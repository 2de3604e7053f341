#pragma once
// One connection of the TCP transport: JSON requests, one per LF-terminated
// line, each answered by one line in request order. The connection is one
// session. A request waiting for its answer (a parked channel poll) holds
// the requests behind it. It only moves bytes; everything runs on the
// connection's strand.

#include <array>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/tcp_stream.hpp>

#include "ConnectionSet.h"

namespace remoting {

class CallRouter;
class SessionManager;

struct TcpLimits {
  std::size_t lineLimit = 65536;                      // bytes before the LF
  std::chrono::milliseconds idleTimeout{36000000};    // silence between requests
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
  void Shut();

  boost::beast::tcp_stream FStream;
  std::array<char, 8192> FChunk;
  std::string FInput;   // received, not yet taken as lines
  std::string FOutput;  // the reply line being written
  CallRouter& FRouter;
  SessionManager& FSessions;
  const TcpLimits FLimits;
  const std::shared_ptr<ConnectionSet> FConnections;
  std::string FSessionId;
  bool FBusy = false;        // a request is being answered
  bool FDiscarding = false;  // skipping the rest of a too-long line
  bool FClosed = false;
};

}  // namespace remoting

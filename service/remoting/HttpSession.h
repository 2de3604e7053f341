#pragma once
// One HTTP connection: reads a request, hands it to the call handler, writes
// the reply, and reads the next; one request at a time, so pipelined
// requests are answered in order. It only moves bytes; everything runs on
// the connection's executor: a strand of its own, or the one I/O thread.

#include <array>
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <boost/beast/core/buffers_suffix.hpp>

#include "ClientAddress.h"
#include "ClientLink.h"
#include "ConnectionSet.h"
#include "HttpCallHandler.h"

namespace remoting {

struct HttpLimits {
  std::size_t headerLimit = 8192;               // request line + headers; above: 431
  std::size_t bodyLimit = 65536;                // above: 413
  std::chrono::milliseconds idleTimeout{60000};  // silence while waiting for a request
  std::size_t replyLimit = 8 * 1024 * 1024;      // one reply's bytes held unsent
  std::chrono::milliseconds writeTimeout{30000};  // a reply taking no bytes this long: closed
  std::chrono::milliseconds firstRequestTimeout{30000};  // the first request, whole, from accept
  // Peers whose X-Forwarded-For names the client; shared by every connection.
  std::shared_ptr<const TrustedProxies> trustedProxies = std::make_shared<const TrustedProxies>();
};

class HttpSession : public Connection, public std::enable_shared_from_this<HttpSession> {
public:
  HttpSession(boost::asio::ip::tcp::socket&& socket, HttpCallHandler& handler, const HttpLimits& limits,
              std::shared_ptr<ConnectionSet> connections);
  ~HttpSession() override;

  void Run();
  void Close() override;

private:
  using Request = boost::beast::http::request<boost::beast::http::string_body>;

  void Begin();
  void Read();
  void OnHeader(boost::beast::error_code error);
  void ReadBody();
  void ReadChunks();
  void OnRead(boost::beast::error_code error);
  void Handle(const Request& request);
  // Our "<address>:<port>" as this client reached it.
  std::string LocalAuthority() const;
  ClientAddress Client(const Request& request) const;
  void Watch();
  void OnWatch(boost::beast::error_code error, std::size_t bytes);
  void Send(HttpResponseData data, bool closeAfter);
  void WriteSome();
  void WriteWhenReady();
  void OnWrite(boost::beast::error_code error);
  void Continue();
  void Refuse(unsigned status, const char* text);
  void Linger();
  void Drain(std::shared_ptr<std::array<char, 4096>> scratch);
  void Shut();

  boost::beast::tcp_stream FStream;
  boost::beast::flat_buffer FBuffer;
  std::optional<boost::beast::http::request_parser<boost::beast::http::string_body>> FParser;
  // The reply being written: status line and headers, then the body.
  std::string FReplyHead;
  std::string FReplyBody;
  std::shared_ptr<const std::string> FReplySharedBody;  // in place of FReplyBody
  std::optional<boost::beast::buffers_suffix<std::array<boost::asio::const_buffer, 2>>> FUnsent;
  std::optional<boost::beast::http::response<boost::beast::http::empty_body>> FContinue;
  HttpCallHandler& FHandler;
  const HttpLimits FLimits;
  const std::shared_ptr<ConnectionSet> FConnections;
  // Of the request being answered.
  unsigned FVersion = 11;
  bool FKeepAlive = false;
  bool FHead = false;
  bool FCloseAfter = false;
  std::shared_ptr<ClientLink> FLink;  // of the request being answered
  bool FAnswering = false;  // its call runs: no reply yet
  bool FWatching = false;   // a read watches the connection meanwhile
  bool FResume = false;     // the reply is written; go on once the watch ends
  bool FPeerGone = false;   // the client reset while its reply was written
  bool FPeerEnded = false;  // the client ended its sending side: no more requests
  boost::asio::ip::address FPeer;
  ClientAddress FPeerClient;    // who the connection's own requests are from
  bool FFromProxy = false;      // a trusted proxy: each request names its client
  bool FClosed = false;
  bool FFirstRequest = true;  // none read yet
};

}  // namespace remoting

#pragma once
// One keep-alive HTTP/1.1 connection to the server, used synchronously from
// one thread. It carries the session: the id the server hands out in its
// "Pragma: dssession=..." header is sent back on every later request, and a
// session the server no longer knows (403) is dropped and the call made again.
// Several connections may share one session (a bot's calls and its tunnel).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/verb.hpp>

class HttpError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

class SessionId {
public:
  std::string Get() const;
  void Set(std::string id);
  void Clear() { Set({}); }

private:
  mutable std::mutex mutex_;
  std::string id_;
};

// The session id out of a "dssession=<id>,dssessionexpires=<ms>" header value.
std::string SessionIdFromPragma(const std::string& pragma);

struct HttpReply {
  unsigned status = 0;
  std::string body;
};

class HttpConnection {
public:
  HttpConnection(std::string host, std::uint16_t port, std::shared_ptr<SessionId> session);
  ~HttpConnection();
  HttpConnection(const HttpConnection&) = delete;
  HttpConnection& operator=(const HttpConnection&) = delete;

  // timeout 0 waits for ever (a parked channel poll). Throws HttpError.
  HttpReply Send(boost::beast::http::verb verb, const std::string& target, const std::string& body,
                 std::chrono::milliseconds timeout);

  // From any thread: the call in progress, and every later one, fail at once.
  void Abort();

  const std::string& Host() const { return host_; }
  std::uint16_t Port() const { return port_; }

private:
  void Connect(std::chrono::milliseconds timeout);
  template <class Start>
  void RunIo(std::chrono::milliseconds timeout, Start&& start);
  void Close();

  std::string host_;
  std::uint16_t port_;
  std::shared_ptr<SessionId> session_;
  boost::asio::io_context ioc_;
  boost::asio::ip::tcp::resolver resolver_;
  boost::beast::tcp_stream stream_;
  boost::beast::flat_buffer buffer_;
  bool connected_ = false;
  std::atomic<bool> aborted_{false};
};

#include "HttpConnection.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/http.hpp>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

std::string SessionId::Get() const {
  std::lock_guard lock(mutex_);
  return id_;
}

void SessionId::Set(std::string id) {
  std::lock_guard lock(mutex_);
  id_ = std::move(id);
}

// The value ends at the first comma, space or semicolon, or at the end: "dssession=abc, x" gives
// "abc". A missing key gives an empty string, which Send treats as no id.
std::string SessionIdFromPragma(const std::string& pragma) {
  static const std::string key = "dssession=";
  auto pos = pragma.find(key);
  if (pos == std::string::npos) return {};
  pos += key.size();
  auto end = pragma.find_first_of(", ;", pos);
  return pragma.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
}

HttpConnection::HttpConnection(std::string host, std::uint16_t port, std::shared_ptr<SessionId> session)
    : host_(std::move(host)), port_(port), session_(std::move(session)), resolver_(ioc_), stream_(ioc_) {
  // A null session is replaced, so session_ is never null in later calls.
  if (!session_) session_ = std::make_shared<SessionId>();
}

HttpConnection::~HttpConnection() { Close(); }

void HttpConnection::Abort() {
  aborted_ = true;
  // The close runs as a handler on ioc_, on the thread driving the pending operation, rather than
  // touching the socket from the calling thread.
  asio::post(ioc_, [this] {
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
    stream_.socket().close(ec);
  });
}

void HttpConnection::Close() {
  beast::error_code ec;
  stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
  stream_.socket().close(ec);
  // Leftover bytes in buffer_ belong to the dead connection and would corrupt the next parse.
  buffer_.clear();
  connected_ = false;
}

// Arms the stream's timer (it closes the socket when the deadline passes),
// starts one asynchronous operation and runs it to its end.
template <class Start>
void HttpConnection::RunIo(std::chrono::milliseconds timeout, Start&& start) {
  // A zero or negative timeout means no deadline at all.
  if (timeout.count() > 0)
    stream_.expires_after(timeout);
  else
    stream_.expires_never();
  start();
  // run() leaves the io_context stopped, so restart is needed before each new run.
  ioc_.restart();
  ioc_.run();
}

void HttpConnection::Connect(std::chrono::milliseconds timeout) {
  beast::error_code ec;
  tcp::resolver::results_type endpoints;
  // Resolution runs outside the stream timer, so it has no deadline of its own.
  resolver_.async_resolve(host_, std::to_string(port_), [&](beast::error_code e, tcp::resolver::results_type r) {
    ec = e;
    endpoints = std::move(r);
  });
  ioc_.restart();
  ioc_.run();
  if (ec) throw HttpError("cannot resolve " + host_ + ": " + ec.message());
  RunIo(timeout, [&] {
    stream_.async_connect(endpoints, [&](beast::error_code e, const tcp::endpoint&) { ec = e; });
  });
  if (aborted_) throw HttpError("connection aborted");
  if (ec) throw HttpError("cannot connect to " + host_ + ":" + std::to_string(port_) + ": " + ec.message());
  stream_.socket().set_option(tcp::no_delay(true), ec);
  connected_ = true;
}

HttpReply HttpConnection::Send(http::verb verb, const std::string& target, const std::string& body,
                               std::chrono::milliseconds timeout) {
  bool sessionRetried = false;
  for (int attempt = 0;; ++attempt) {
    if (aborted_) throw HttpError("connection aborted");
    // reused tells whether this exchange runs on a connection left open by an earlier exchange,
    // the only case the stale-connection retry below applies to.
    bool reused = connected_;
    if (!connected_) Connect(timeout);

    http::request<http::string_body> req{verb, target, 11};
    req.set(http::field::host, host_ + ":" + std::to_string(port_));
    req.set(http::field::user_agent, "pelm-client");
    if (auto id = session_->Get(); !id.empty()) req.set(http::field::pragma, "dssession=" + id);
    // A POST always gets a content type and body, even an empty one.
    if (verb == http::verb::post || !body.empty()) {
      req.set(http::field::content_type, "application/json");
      req.body() = body;
    }
    req.keep_alive(true);
    req.prepare_payload();

    beast::error_code ec;
    RunIo(timeout, [&] { http::async_write(stream_, req, [&](beast::error_code e, std::size_t) { ec = e; }); });
    http::response_parser<http::string_body> parser;
    // Response bodies are capped at 64 MiB; a larger one fails the read.
    parser.body_limit(64u * 1024 * 1024);
    if (!ec) {
      RunIo(timeout, [&] {
        http::async_read(stream_, buffer_, parser, [&](beast::error_code e, std::size_t) { ec = e; });
      });
    }
    if (ec) {
      bool nothingRead = !parser.got_some();
      Close();
      if (aborted_) throw HttpError("connection aborted");
      // A kept-alive connection the server has meanwhile closed fails before
      // any answer: the request never ran, so it is safe to send it again.
      if (reused && attempt == 0 && nothingRead &&
          (ec == http::error::end_of_stream || ec == asio::error::eof || ec == asio::error::connection_reset ||
           ec == asio::error::broken_pipe))
        continue;
      if (ec == beast::error::timeout) throw HttpError("no answer from the server within " +
                                                       std::to_string(timeout.count()) + " ms to " + target);
      throw HttpError("HTTP exchange with " + host_ + ":" + std::to_string(port_) + " failed: " + ec.message());
    }

    auto& res = parser.get();
    HttpReply reply{res.result_int(), std::move(res.body())};
    if (auto it = res.find(http::field::pragma); it != res.end()) {
      std::string id = SessionIdFromPragma(std::string(it->value()));
      if (!id.empty()) session_->Set(std::move(id));
    }
    // When the server will not keep the connection, it is closed so that the next Send reconnects.
    if (!res.keep_alive()) Close();
    if (reply.status == 403 && reply.body.find("SessionExpired") != std::string::npos && !sessionRetried) {
      // The server forgot us: start a new session by calling without one.
      session_->Clear();
      sessionRetried = true;
      // Setting attempt to -1 makes the loop's ++ bring it to 0, so the stale-connection retry is
      // allowed once more, while sessionRetried limits the session retry to one.
      attempt = -1;
      continue;
    }
    return reply;
  }
}

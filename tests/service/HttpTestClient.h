#pragma once
// A blocking HTTP/1.1 client on one keep-alive connection, for driving the
// real listener. A request may be sent now and its reply read later, which
// is how a test parks a channel poll and collects it after a broadcast.
// Reads give up after 30 s with a timed_out error, so a lost reply fails the
// test instead of hanging it (SO_RCVTIMEO would not: Asio's blocking reads
// wait for readiness themselves).

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

namespace service_test {

struct HttpReply {
  unsigned status = 0;
  std::string body;
  std::string pragma;       // the Pragma header, "" when absent
  std::string contentType;
};

class HttpTestClient {
public:
  explicit HttpTestClient(std::uint16_t port) : FSocket(FIo) {
    namespace asio = boost::asio;
    FSocket.connect({asio::ip::make_address("127.0.0.1"), port});
  }

  // With a session, every request carries "Pragma: dssession=<id>".
  void UseSession(const std::string& id) { FSession = id; }
  const std::optional<std::string>& Session() const { return FSession; }

  void Send(const std::string& method, const std::string& target, const std::string& body = {}) {
    namespace http = boost::beast::http;
    http::request<http::string_body> request{http::string_to_verb(method), target, 11};
    request.set(http::field::host, "127.0.0.1");
    if (FSession) request.set(http::field::pragma, "dssession=" + *FSession);
    if (!body.empty() || method == "POST") {
      request.set(http::field::content_type, "text/plain;charset=UTF-8");
      request.body() = body;
      request.prepare_payload();
    }
    http::write(FSocket, request);
  }

  HttpReply Receive() {
    namespace http = boost::beast::http;
    http::response<http::string_body> response;
    boost::system::error_code result = boost::asio::error::would_block;
    http::async_read(FSocket, FBuffer, response, [&](boost::system::error_code e, std::size_t) { result = e; });
    FIo.restart();
    FIo.run_for(std::chrono::seconds(30));
    if (result == boost::asio::error::would_block) {
      boost::system::error_code ignored;
      FSocket.cancel(ignored);
      FIo.restart();
      FIo.run();
      result = boost::asio::error::timed_out;
    }
    if (result) throw boost::system::system_error(result);
    HttpReply reply;
    reply.status = response.result_int();
    reply.body = response.body();
    reply.pragma = std::string(response[http::field::pragma]);
    reply.contentType = std::string(response[http::field::content_type]);
    return reply;
  }

  HttpReply Get(const std::string& target) {
    Send("GET", target);
    return Receive();
  }

  HttpReply Post(const std::string& target, const std::string& body) {
    Send("POST", target, body);
    return Receive();
  }

  // A REST call of the game class: Call("PlayCard/0/13").
  HttpReply Call(const std::string& methodAndParams) {
    return Get("/datasnap/rest/TServerMethods1/" + methodAndParams);
  }

  // Takes the session id from a reply's Pragma header ("dssession=<id>,...").
  static std::string SessionOf(const HttpReply& reply) {
    const std::string key = "dssession=";
    const auto start = reply.pragma.find(key);
    if (start == std::string::npos) return {};
    const auto from = start + key.size();
    return reply.pragma.substr(from, reply.pragma.find(',', from) - from);
  }

private:
  boost::asio::io_context FIo;
  boost::asio::ip::tcp::socket FSocket;
  boost::beast::flat_buffer FBuffer;
  std::optional<std::string> FSession;
};

}  // namespace service_test

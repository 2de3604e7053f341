#pragma once
// What the remoting tests share: a raw-socket client whose every read has a
// deadline (a lost reply fails the test instead of hanging it), a method
// table of test methods, and a server on ephemeral ports built on it.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include "Eventually.h"
#include "MethodTable.h"
#include "RemoteServer.h"
#include "TestClock.h"
#include "WireJson.h"

namespace remoting_test {

using test_support::Eventually;

namespace asio = boost::asio;
namespace http = boost::beast::http;
using namespace std::chrono_literals;

struct HttpAnswer {
  unsigned status = 0;
  std::string body;
  std::string contentType;
  std::string pragma;
  bool keepAlive = false;
  std::string contentLength;  // the header as sent, "" when absent
};

// One client connection. Every operation runs the client's own io_context
// for at most `limit`, then gives up.
class RawClient {
public:
  // A receive buffer of `receiveBuffer` bytes (0: the system's) keeps a
  // large reply from being taken in whole before the client reads it.
  explicit RawClient(std::uint16_t port, int receiveBuffer = 0) : FSocket(FIo) {
    FSocket.open(asio::ip::tcp::v4(), FConnectError);
    if (receiveBuffer > 0)
      FSocket.set_option(asio::socket_base::receive_buffer_size(receiveBuffer), FConnectError);
    if (!FConnectError) FSocket.connect({asio::ip::make_address("127.0.0.1"), port}, FConnectError);
  }

  bool Connected() const { return !FConnectError; }
  boost::system::error_code ConnectError() const { return FConnectError; }

  // Writes all bytes; false when the server closed or the limit passed.
  bool Send(const std::string& bytes, std::chrono::milliseconds limit = 10s) {
    boost::system::error_code result = asio::error::would_block;
    asio::async_write(FSocket, asio::buffer(bytes), [&](boost::system::error_code e, std::size_t) { result = e; });
    Run(limit, result);
    return !result;
  }

  std::optional<HttpAnswer> ReadHttp(bool headRequest = false, std::chrono::milliseconds limit = 10s) {
    http::response_parser<http::string_body> parser;
    parser.body_limit(16 * 1024 * 1024);
    parser.skip(headRequest);
    boost::system::error_code result = asio::error::would_block;
    http::async_read(FSocket, FBuffer, parser, [&](boost::system::error_code e, std::size_t) { result = e; });
    Run(limit, result);
    if (result) return std::nullopt;
    const auto& response = parser.get();
    return HttpAnswer{response.result_int(), response.body(), std::string(response[http::field::content_type]),
                      std::string(response[http::field::pragma]), response.keep_alive(),
                      std::string(response[http::field::content_length])};
  }

  std::optional<HttpAnswer> Http(const std::string& verb, const std::string& target, const std::string& body = {},
                                 const std::string& extraHeaders = {}) {
    std::string request = verb + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extraHeaders;
    if (!body.empty() || verb == "POST" || verb == "PUT") request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    request += "\r\n" + body;
    if (!Send(request)) return std::nullopt;
    return ReadHttp(verb == "HEAD");
  }

  std::optional<HttpAnswer> Get(const std::string& target, const std::string& extraHeaders = {}) {
    return Http("GET", target, {}, extraHeaders);
  }

  // One LF-terminated line, without the LF.
  std::optional<std::string> ReadLine(std::chrono::milliseconds limit = 10s) {
    boost::system::error_code result = asio::error::would_block;
    asio::async_read_until(FSocket, FLines, '\n', [&](boost::system::error_code e, std::size_t) { result = e; });
    Run(limit, result);
    if (result) return std::nullopt;
    std::string line;
    std::istream in(&FLines);
    std::getline(in, line);
    return line;
  }

  std::optional<std::string> Line(const std::string& request) {
    if (!Send(request + "\n")) return std::nullopt;
    return ReadLine();
  }

  // Whether the server closes the connection (end of stream or reset)
  // within `limit`, discarding whatever it still sends.
  bool ClosedByServer(std::chrono::milliseconds limit = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    char scratch[4096];
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left <= 0ms) return false;
      boost::system::error_code result = asio::error::would_block;
      FSocket.async_read_some(asio::buffer(scratch), [&](boost::system::error_code e, std::size_t) { result = e; });
      Run(left, result);
      if (result == asio::error::operation_aborted) return false;  // our own deadline
      if (result) return true;
    }
  }

  // Up to `size` bytes, whatever has arrived; empty on error or time-out.
  std::string ReadSome(std::size_t size, std::chrono::milliseconds limit = 10s) {
    std::string bytes(size, '\0');
    std::size_t got = 0;
    boost::system::error_code result = asio::error::would_block;
    FSocket.async_read_some(asio::buffer(bytes), [&](boost::system::error_code e, std::size_t n) {
      result = e;
      got = n;
    });
    Run(limit, result);
    bytes.resize(result ? 0 : got);
    return bytes;
  }

  // Every byte until the server ends the stream; nullopt when it has not
  // ended it within `limit`.
  std::optional<std::string> ReadToEnd(std::chrono::milliseconds limit = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::string bytes;
    char scratch[4096];
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left <= 0ms) return std::nullopt;
      boost::system::error_code result = asio::error::would_block;
      std::size_t got = 0;
      FSocket.async_read_some(asio::buffer(scratch), [&](boost::system::error_code e, std::size_t n) {
        result = e;
        got = n;
      });
      Run(left, result);
      bytes.append(scratch, got);
      if (result == asio::error::eof) return bytes;
      if (result) return std::nullopt;
    }
  }

  // Ends our sending side only, as `nc -q` and some proxies do: the server
  // sees an end of stream, and we can still read.
  void HalfClose() {
    boost::system::error_code ignored;
    FSocket.shutdown(asio::socket_base::shutdown_send, ignored);
  }

  void Close() {
    boost::system::error_code ignored;
    FSocket.close(ignored);
  }

  // Closes with a reset instead of an orderly end.
  void Reset() {
    boost::system::error_code ignored;
    FSocket.set_option(asio::socket_base::linger(true, 0), ignored);
    FSocket.close(ignored);
  }

private:
  void Run(std::chrono::milliseconds limit, boost::system::error_code& result) {
    FIo.restart();
    FIo.run_for(limit);
    if (result == asio::error::would_block) {
      boost::system::error_code ignored;
      FSocket.cancel(ignored);
      FIo.restart();
      FIo.run();
    }
  }

  asio::io_context FIo;
  asio::ip::tcp::socket FSocket;
  boost::system::error_code FConnectError;
  boost::beast::flat_buffer FBuffer;
  asio::streambuf FLines;
};

// Parks the completions of the test class's Gate method until the test
// answers them.
class Gate {
public:
  void Park(remoting::Completion done) {
    std::lock_guard<std::mutex> lock(FMutex);
    FParked.push_back(std::move(done));
    FChanged.notify_all();
  }
  bool WaitParked(std::size_t count, std::chrono::milliseconds limit = 10s) {
    std::unique_lock<std::mutex> lock(FMutex);
    return FChanged.wait_for(lock, limit, [&] { return FParked.size() >= count; });
  }
  // Forgets the parked calls unanswered, as a server that goes away does.
  void Drop() {
    std::deque<remoting::Completion> parked;
    {
      std::lock_guard<std::mutex> lock(FMutex);
      parked.swap(FParked);
    }
  }
  // Answers the oldest parked call.
  void Answer(remoting::Reply reply) {
    remoting::Completion done;
    {
      std::lock_guard<std::mutex> lock(FMutex);
      if (FParked.empty()) throw std::logic_error("nothing parked");
      done = std::move(FParked.front());
      FParked.pop_front();
    }
    done(std::move(reply));
  }

private:
  std::mutex FMutex;
  std::condition_variable FChanged;
  std::deque<remoting::Completion> FParked;
};

// Holds the callers of the test class's Block method (an operation waiting
// for the UI thread) until opened.
class Latch {
public:
  void Open() {
    std::lock_guard<std::mutex> lock(FMutex);
    FOpen = true;
    FChanged.notify_all();
  }
  void Enter() {
    std::unique_lock<std::mutex> lock(FMutex);
    ++FEntered;
    FChanged.notify_all();
    FChanged.wait(lock, [&] { return FOpen; });
  }
  bool WaitEntered(int count, std::chrono::milliseconds limit = 10s) {
    std::unique_lock<std::mutex> lock(FMutex);
    return FChanged.wait_for(lock, limit, [&] { return FEntered >= count; });
  }

private:
  std::mutex FMutex;
  std::condition_variable FChanged;
  bool FOpen = false;
  int FEntered = 0;
};

// Messages of the server's error event, with the threads they came on.
class EventLog {
public:
  void Add(const std::string& message) {
    std::lock_guard<std::mutex> lock(FMutex);
    FMessages.push_back(message);
    FThreads.push_back(std::this_thread::get_id());
    FChanged.notify_all();
  }
  bool WaitFor(const std::string& message, std::chrono::milliseconds limit = 10s) {
    std::unique_lock<std::mutex> lock(FMutex);
    return FChanged.wait_for(lock, limit, [&] {
      for (const auto& m : FMessages)
        if (m == message) return true;
      return false;
    });
  }
  std::vector<std::string> Messages() {
    std::lock_guard<std::mutex> lock(FMutex);
    return FMessages;
  }
  std::vector<std::thread::id> Threads() {
    std::lock_guard<std::mutex> lock(FMutex);
    return FThreads;
  }

private:
  std::mutex FMutex;
  std::condition_variable FChanged;
  std::vector<std::string> FMessages;
  std::vector<std::thread::id> FThreads;
};

// TServerMethods1 of the tests:
//   Echo(AText) -> the text; Add(A, B) -> the sum; Fail() throws;
//   Nothing() -> no value; Session() -> the caller's session id;
//   Gate() parks until the test answers; Block() waits on the latch;
//   Thing(), updateThing(), acceptThing(), cancelThing() -> their names;
// and DSAdmin.Thing() -> "DSAdmin.Thing".
inline void AddTestMethods(remoting::MethodTable& table, Gate& gate, Latch& latch) {
  using remoting::ParamType;
  using remoting::Reply;
  const std::string cls = "TServerMethods1";
  table.AddSync(cls, "Echo", {{"AText", ParamType::Text}},
                [](const auto&, const auto& args) { return Reply::Value(remoting::JsonQuoted(std::get<std::string>(args[0]))); });
  table.AddSync(cls, "Add", {{"A", ParamType::Integer}, {"B", ParamType::Integer}}, [](const auto&, const auto& args) {
    return Reply::Value(std::to_string(static_cast<long long>(std::get<std::int32_t>(args[0])) + std::get<std::int32_t>(args[1])));
  });
  table.AddSync(cls, "Fail", {}, [](const auto&, const auto&) -> Reply { throw std::out_of_range("Player id 7 is not seated"); });
  table.AddSync(cls, "Nothing", {}, [](const auto&, const auto&) { return Reply::None(); });
  table.AddSync(cls, "Session", {}, [](const remoting::CallContext& context, const auto&) {
    return Reply::Value(remoting::JsonQuoted(context.sessionId));
  });
  table.AddAsync(cls, "Gate", {}, [&gate](const auto&, const auto&, remoting::Completion done) { gate.Park(std::move(done)); });
  table.AddSync(cls, "Block", {}, [&latch](const auto&, const auto&) {
    latch.Enter();
    return Reply::Value("true");
  });
  for (const std::string name : {"Thing", "updateThing", "acceptThing", "cancelThing"})
    table.AddSync(cls, name, {}, [name](const auto&, const auto&) { return Reply::Value(remoting::JsonQuoted(name)); });
  table.AddSync("DSAdmin", "Thing", {}, [](const auto&, const auto&) { return Reply::Value("\"DSAdmin.Thing\""); });
}

// A server on ephemeral ports over the test methods, started.
class ServerFixture : public ::testing::Test {
protected:
  void Launch(remoting::RemoteServerOptions options = {}) {
    options.httpPort = 0;
    options.tcpPort = 0;
    options.workerThreads = 4;
    AddTestMethods(methods, gate, latch);
    server = std::make_unique<remoting::RemoteServer>(methods, options);
    server->SetErrorHandler([this](const std::string& message) { errors.Add(message); });
    server->SetTraceHandler([this](const std::string& message) { traces.Add(message); });
    ASSERT_TRUE(server->Start());
    ASSERT_NE(server->HttpPort(), 0);
    ASSERT_NE(server->TcpPort(), 0);
  }

  void TearDown() override {
    latch.Open();  // nothing may stay blocked past the test
    gate.Drop();   // parked replies hold connections of the server's io_context
    server.reset();
  }

  RawClient HttpClient() { return RawClient(server->HttpPort()); }
  RawClient TcpClient() { return RawClient(server->TcpPort()); }

  static std::string Rest(const std::string& methodAndParams) { return "/datasnap/rest/TServerMethods1/" + methodAndParams; }

  test_support::TestClock clock;  // the sessions' clock, where a test passes it
  remoting::MethodTable methods;
  Gate gate;
  Latch latch;
  EventLog errors;
  EventLog traces;
  std::unique_ptr<remoting::RemoteServer> server;
};

}  // namespace remoting_test

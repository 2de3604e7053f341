// What bounds one connection: a reply too large to hold, a client that takes
// no byte of its reply for the write time-out, and the listener that keeps
// accepting (with keep-alive on every socket) whatever one connection does.
// A reply lost on the way is told once, with its method.

#include <atomic>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "Listener.h"
#include "RemotingTestSupport.h"

namespace remoting_test {
namespace {

// Each test below runs once per value of this enum, and the value picks the port and the wire
// format.
enum class Transport { Http, Tcp };

class ConnectionLimits : public ServerFixture, public ::testing::WithParamInterface<Transport> {
protected:
  // TServerMethods1.Big(ASize): a text of ASize bytes.
  void Launch(std::size_t replyLimit, std::chrono::milliseconds writeTimeout,
              std::chrono::milliseconds firstRequestTimeout = 30s) {
    // The integer parameter arrives as std::int32_t, so a reply of ASize 'x' characters wrapped in
    // quotes is ASize + 2 bytes before its envelope.
    methods.AddSync("TServerMethods1", "Big", {{"ASize", remoting::ParamType::Integer}},
                    [](const auto&, const auto& args) {
                      return remoting::Reply::Value("\"" + std::string(std::get<std::int32_t>(args[0]), 'x') + "\"");
                    });
    remoting::RemoteServerOptions options;
    options.replyLimit = replyLimit;
    options.writeTimeout = writeTimeout;
    options.firstRequestTimeout = firstRequestTimeout;
    ServerFixture::Launch(options);
  }

  // The value of receiveBuffer is handed to RawClient unchanged.
  RawClient Client(int receiveBuffer = 0) {
    return RawClient(GetParam() == Transport::Http ? server->HttpPort() : server->TcpPort(), receiveBuffer);
  }

  bool AskBig(RawClient& client, int size) {
    if (GetParam() == Transport::Http)
      return client.Send("GET " + Rest("Big/" + std::to_string(size)) + " HTTP/1.1\r\nHost: x\r\n\r\n");
    return client.Send("{\"execute\":{\"TServerMethods1.Big\":[" + std::to_string(size) + "]}}\n");
  }

  bool AskGate(RawClient& client) {
    if (GetParam() == Transport::Http) return client.Send("GET " + Rest("Gate") + " HTTP/1.1\r\nHost: x\r\n\r\n");
    return client.Send("{\"execute\":{\"TServerMethods1.Gate\":[]}}\n");
  }

  // rfind(start, 0) == 0 is a prefix test, so a message counts when it begins with start.
  int TracesStartingWith(const std::string& start) {
    int count = 0;
    for (const std::string& message : traces.Messages()) count += message.rfind(start, 0) == 0 ? 1 : 0;
    return count;
  }

  std::string Answer(RawClient& client) {
    if (GetParam() == Transport::Tcp) return client.ReadLine().value_or("<none>");
    auto answer = client.ReadHttp();
    return answer ? std::to_string(answer->status) + " " + answer->body : "<none>";
  }
};

// The limit counts the whole envelope. For 2000, `{"result":[` (11) + 2002 + `]}` (2) = 2015
// bytes, which is over 1000. For 900 the envelope is 915 bytes, which fits.
TEST_P(ConnectionLimits, AReplyLargerThanTheLimitIsAnErrorAndTheConnectionGoesOn) {
  Launch(1000, 30s);
  RawClient client = Client();
  const std::string status = GetParam() == Transport::Http ? "500 " : "";
  ASSERT_TRUE(AskBig(client, 2000));
  EXPECT_EQ(Answer(client), status + "{\"error\":\"The reply of 2015 bytes is larger than the limit of 1000 bytes\"}");
  ASSERT_TRUE(AskBig(client, 900));
  EXPECT_EQ(Answer(client), (GetParam() == Transport::Http ? "200 " : "") + std::string("{\"result\":[\"") +
                                std::string(900, 'x') + "\"]}");
}

TEST_P(ConnectionLimits, AClientThatTakesNoneOfItsReplyIsClosed) {
  Launch(8 * 1024 * 1024, 300ms);
  // A 4096-byte receive buffer is asked for so the 6 MiB reply stops advancing soon after the
  // client stops reading, and the 300 ms write time-out can fire.
  RawClient reader = Client(4096);
  ASSERT_TRUE(AskBig(reader, 6 * 1024 * 1024));
  ASSERT_FALSE(reader.ReadSome(16).empty()) << "the reply has begun";
  // Read no further: past the socket buffers the reply makes no progress.
  EXPECT_TRUE(Eventually([&] { return server->ConnectionCount() == 0; }));
  const std::string lost = "The reply of TServerMethods1.Big could not be written: ";
  EXPECT_TRUE(Eventually([&] { return TracesStartingWith(lost) > 0; }));
  // The wait gives a second trace time to appear, so the check below proves the loss is told
  // exactly once.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(TracesStartingWith(lost), 1);
}

TEST_P(ConnectionLimits, AReplyWhoseClientResetWhileItsCallRanIsToldOnce) {
  Launch(8 * 1024 * 1024, 30s);
  RawClient leaving = Client();
  ASSERT_TRUE(AskGate(leaving));
  // This waits until the Gate call is running in the server, so the reset happens while the call
  // is in progress rather than before it starts.
  ASSERT_TRUE(gate.WaitParked(1));
  leaving.Reset();
  std::this_thread::sleep_for(50ms);  // noticed now or by the write: told either way
  gate.Answer(remoting::Reply::Value("true"));
  const std::string lost = "The reply of TServerMethods1.Gate could not be written: ";
  EXPECT_TRUE(Eventually([&] { return TracesStartingWith(lost) > 0; }));
  EXPECT_TRUE(Eventually([&] { return server->ConnectionCount() == 0; }));
  std::this_thread::sleep_for(100ms);
  // The shorter prefix matches any lost-reply message, so exactly one is allowed whichever step
  // notices the reset.
  EXPECT_EQ(TracesStartingWith("The reply of"), 1);
}

// Idle connections that never ask anything cannot keep their places for the
// keep-alive time (HTTP) or the session time (TCP); one that has asked can.
TEST_P(ConnectionLimits, AConnectionMustCompleteItsFirstRequestSoon) {
  // The first request must be complete within 400 ms; the write time-out is kept long so it plays
  // no part.
  Launch(8 * 1024 * 1024, 30s, 400ms);
  const bool http = GetParam() == Transport::Http;
  RawClient silent = Client();
  RawClient partial = Client();
  // Each request is cut off before its end, so this connection has started a request but never
  // completed one.
  ASSERT_TRUE(partial.Send(http ? "GET /datasnap/rest/TServerMethods1/Echo/a HTTP/1.1\r\nHost:" : "{\"execute\":"));
  RawClient asked = Client();
  ASSERT_TRUE(AskBig(asked, 3));
  ASSERT_EQ(Answer(asked), (http ? "200 " : "") + std::string("{\"result\":[\"xxx\"]}"));

  // Only `asked` should remain open once the 400 ms have passed.
  EXPECT_TRUE(Eventually([&] { return server->ConnectionCount() == 1; })) << "the silent and the partial one closed";
  // An empty read means the server closed the silent connection.
  EXPECT_TRUE(silent.ReadSome(1).empty());
  // The 500 ms wait goes past the 400 ms first-request limit; `asked` must still be served because
  // it has already completed a request.
  std::this_thread::sleep_for(500ms);
  ASSERT_TRUE(AskBig(asked, 2));
  EXPECT_EQ(Answer(asked), (http ? "200 " : "") + std::string("{\"result\":[\"xx\"]}"))
      << "once it has asked, the usual idle time applies";
}

// The name generator gives each instance an Http or Tcp suffix in the test names.
INSTANTIATE_TEST_SUITE_P(BothTransports, ConnectionLimits, ::testing::Values(Transport::Http, Transport::Tcp),
                         [](const auto& info) { return info.param == Transport::Http ? "Http" : "Tcp"; });

// This test drives the Listener directly on its own io_context; the work guard stops io.run() from
// returning while nothing is pending.
TEST(RemotingListener, KeepsAcceptingWhenAConnectionCannotBeServedAndSetsKeepAlive) {
  asio::io_context io;
  auto work = asio::make_work_guard(io);
  std::thread ioThread([&] { io.run(); });
  EventLog traces;
  std::atomic<int> served{0};
  std::atomic<int> keptAlive{0};
  auto listener = std::make_shared<remoting::Listener>(
      io, 0,
      [&](remoting::Listener::Socket&& socket) {
        asio::socket_base::keep_alive option;
        socket.get_option(option);
        if (option.value()) ++keptAlive;
        // The first accepted socket's handler throws. The listener must trace the error and still
        // accept the second connection.
        if (++served == 1) throw std::runtime_error("no memory for a session");
      },
      [&](const std::string& message) { traces.Add(message); });
  listener->Start();

  RawClient first(listener->Port());
  RawClient second(listener->Port());
  EXPECT_TRUE(Eventually([&] { return served == 2; })) << "the second connection was accepted";
  EXPECT_TRUE(traces.WaitFor("Cannot serve an accepted connection: no memory for a session"));
  // Both sockets already had keep-alive set before the handler ran, including the one whose
  // handler threw.
  EXPECT_EQ(keptAlive, 2);

  // The listener is closed first; resetting the work guard then lets io.run() return, so join()
  // does not block.
  listener->Close();
  work.reset();
  ioThread.join();
}

}  // namespace
}  // namespace remoting_test

// Nothing is lost when a poll's client goes, over both transports: a poll
// whose connection closes, or whose client ends its sending side, before the
// broadcast gives its place back, and a message whose reply is cut off by a
// reset goes back to the front of the queue. Each message arrives exactly
// once, in order.

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "RemotingTestSupport.h"
#include "SessionManager.h"

namespace channels_test {
namespace {

using namespace std::chrono_literals;
using remoting_test::Eventually;
using remoting_test::RawClient;

enum class Transport { Http, Tcp };
// The three ways a poll's client goes: it closes or half-closes its connection while the poll is
// parked, or it resets the connection while a reply is being written.
enum class Goes { ClosedBeforeTheBroadcast, HalfClosedBeforeTheBroadcast, ResetWhileTheReplyIsWritten };

// The channel calls as each transport carries them, and their answers' bodies.
struct Wire {
  Transport transport;

  // A negative timeout sends ConsumeClientChannel, otherwise ConsumeClientChannelTimeout with the
  // timeout before the last parameter; an empty callback makes the request a plain poll of m, e.g.
  // timeout 2 over HTTP gives the path ConsumeClientChannelTimeout/PelmUpdate/m///tok/2//.
  bool SendConsume(RawClient& client, const std::string& callback, int timeout = -1) const {
    if (transport == Transport::Tcp) {
      const std::string method = timeout < 0 ? "ConsumeClientChannel" : "ConsumeClientChannelTimeout";
      std::string params = "\"PelmUpdate\",\"m\",\"" + callback + "\",\"\",\"tok\",";
      if (timeout >= 0) params += std::to_string(timeout) + ",";
      return client.Send("{\"execute\":{\"DSAdmin." + method + "\":[" + params + "\"\"]}}\n");
    }
    const std::string path = timeout < 0 ? "ConsumeClientChannel/PelmUpdate/m/" + callback + "//tok//"
                                         : "ConsumeClientChannelTimeout/PelmUpdate/m/" + callback + "//tok/" +
                                               std::to_string(timeout) + "//";
    return client.Send("GET /datasnap/rest/DSAdmin/" + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  }

  std::string Answer(RawClient& client) const {
    if (transport == Transport::Tcp) return client.ReadLine(20s).value_or("<none>");
    auto answer = client.ReadHttp(false, 20s);
    return answer ? answer->body : "<none>";
  }
};

// The body of a poll's answer when it carries value as its single broadcast.
std::string Delivered(const std::string& value) { return "{\"result\":[{\"broadcast\":[" + value + ",1]}]}"; }

class ChannelConnections : public ::testing::TestWithParam<std::tuple<Transport, Goes>> {
protected:
  // Port 0 lets the server choose its ports, read back through HttpPort and TcpPort; the reply
  // limit leaves room for the 7 MiB message of the reset case.
  ChannelConnections() {
    remoting::RemoteServerOptions options;
    options.httpPort = 0;
    options.tcpPort = 0;
    options.workerThreads = 2;
    options.replyLimit = 16 * 1024 * 1024;
    server = std::make_unique<remoting::RemoteServer>(methods, options);
    server->Channels().RegisterMethods(methods);
    server->Start();
  }

  std::uint16_t Port() const {
    return wire.transport == Transport::Http ? server->HttpPort() : server->TcpPort();
  }

  remoting::MethodTable methods;
  std::unique_ptr<remoting::RemoteServer> server;
  Wire wire{std::get<0>(GetParam())};
};

TEST_P(ChannelConnections, AMessageIsDeliveredOnceInOrderWhenAPollsClientGoes) {
  {
    // The registering connection closes at the end of this block, so the tunnel exists with no
    // connection before the case starts.
    RawClient registrar(Port());
    ASSERT_TRUE(wire.SendConsume(registrar, "cb"));
    ASSERT_EQ(wire.Answer(registrar), "{\"result\":[{\"invoke\":[\"cb\",{\"created\":true},1]}]}");
  }
  std::string first = "\"first\"";
  const Goes goes = std::get<1>(GetParam());
  if (goes != Goes::ResetWhileTheReplyIsWritten) {
    RawClient leaving(Port());
    ASSERT_TRUE(wire.SendConsume(leaving, ""));
    // Waits until the poll is parked, so the client goes while a poll is waiting rather than while
    // one is still on its way in.
    ASSERT_TRUE(Eventually([&] { return server->Channels().WaitingCount() == 1; }));
    if (goes == Goes::ClosedBeforeTheBroadcast)
      leaving.Close();
    else
      leaving.HalfClose();
    // Noticed and unparked: nothing holds the connection any more.
    ASSERT_TRUE(Eventually([&] { return server->ConnectionCount() == 0; }));
    // Returns true because the tunnel still listens on PelmUpdate; with no poll parked, the
    // message has to wait in the queue.
    ASSERT_TRUE(server->Channels().Broadcast("PelmUpdate", first));
  } else {
    // Far more than the socket buffers hold, so the write is still going on.
    first = "\"" + std::string(7 * 1024 * 1024, 'x') + "\"";
    RawClient reset(Port(), 4096);
    ASSERT_TRUE(wire.SendConsume(reset, ""));
    // One open connection means the reset poll has arrived, so the broadcast answers it with the
    // large message.
    ASSERT_TRUE(Eventually([&] { return server->ConnectionCount() == 1; }));
    ASSERT_TRUE(server->Channels().Broadcast("PelmUpdate", first));
    ASSERT_FALSE(reset.ReadSome(16).empty()) << "the reply has begun";
    reset.Reset();
    ASSERT_TRUE(Eventually([&] { return server->ConnectionCount() == 0; }));
  }

  // A new connection polls with timeout 2 and must receive first whichever way the old client
  // went: not taken by the unparked poll, or given back after the reset.
  RawClient next(Port());
  ASSERT_TRUE(wire.SendConsume(next, "", 2));
  EXPECT_EQ(wire.Answer(next), Delivered(first));
  ASSERT_TRUE(server->Channels().Broadcast("PelmUpdate", "\"second\""));
  ASSERT_TRUE(wire.SendConsume(next, "", 2));
  EXPECT_EQ(wire.Answer(next), Delivered("\"second\""));
  // Timeout 0 answers at once; getting timeout instead of a broadcast shows neither message was
  // queued a second time.
  ASSERT_TRUE(wire.SendConsume(next, "", 0));
  EXPECT_EQ(wire.Answer(next), "{\"result\":[{\"timeout\":true}]}") << "nothing twice";
}

// Six cases, every transport with every way of going, named for example HttpClosedBefore or
// TcpResetWhileWriting.
INSTANTIATE_TEST_SUITE_P(BothWays, ChannelConnections,
                         ::testing::Combine(::testing::Values(Transport::Http, Transport::Tcp),
                                            ::testing::Values(Goes::ClosedBeforeTheBroadcast,
                                                              Goes::HalfClosedBeforeTheBroadcast,
                                                              Goes::ResetWhileTheReplyIsWritten)),
                         [](const auto& info) {
                           const Goes goes = std::get<1>(info.param);
                           return std::string(std::get<0>(info.param) == Transport::Http ? "Http" : "Tcp") +
                                  (goes == Goes::ClosedBeforeTheBroadcast       ? "ClosedBefore"
                                   : goes == Goes::HalfClosedBeforeTheBroadcast ? "HalfClosedBefore"
                                                                                : "ResetWhileWriting");
                         });

}  // namespace
}  // namespace channels_test

namespace channels_test {
namespace {

// With room for four sessions, twelve requests from another connection (three times that room)
// must not cost the parked listener its session: it still gets the broadcast, and its next request
// on that session answers 200.
TEST(ChannelSessions, AParkedPollKeepsItsSessionWhileOthersComeAndGo) {
  remoting::MethodTable methods;
  remoting::RemoteServerOptions options;
  options.httpPort = 0;
  options.tcpPort = 0;
  options.workerThreads = 2;
  options.maxSessions = 4;
  remoting::RemoteServer server(methods, options);
  server.Channels().RegisterMethods(methods);
  server.Start();

  RawClient listener(server.HttpPort());
  auto created = listener.Get("/datasnap/rest/DSAdmin/ConsumeClientChannel/PelmUpdate/m/cb//tok//");
  ASSERT_TRUE(created);
  // Takes the id between "dssession=" (10 characters) and the header's first comma, or up to the
  // end when there is no comma.
  const auto start = created->pragma.find("dssession=") + 10;
  const std::string session = created->pragma.substr(start, created->pragma.find(',') - start);
  const std::string pragma = "Pragma: dssession=" + session + "\r\n";
  // An empty channel and callback make this a poll of m's tunnel, sent on the listener's session
  // and left waiting.
  ASSERT_TRUE(listener.Send("GET /datasnap/rest/DSAdmin/ConsumeClientChannel//m///tok// HTTP/1.1\r\nHost: x\r\n" +
                            pragma + "\r\n"));
  ASSERT_TRUE(Eventually([&] { return server.Channels().WaitingCount() == 1; }));
  RawClient others(server.HttpPort());
  for (int i = 0; i < 3 * 4; ++i) {
    auto answer = others.Get("/datasnap/rest/DSAdmin/ConsumeClientChannel//nobody///tok//");
    ASSERT_TRUE(answer);
  }
  ASSERT_TRUE(server.Channels().Broadcast("PelmUpdate", "1"));
  auto delivered = listener.ReadHttp(false, 20s);
  ASSERT_TRUE(delivered);
  EXPECT_EQ(delivered->body, Delivered("1"));
  // A timeout of 0 answers at once; status 200 shows the session is still known.
  auto after = listener.Get("/datasnap/rest/DSAdmin/ConsumeClientChannelTimeout//m///tok/0//", pragma);
  ASSERT_TRUE(after);
  EXPECT_EQ(after->status, 200u) << after->body;
}

}  // namespace
}  // namespace channels_test

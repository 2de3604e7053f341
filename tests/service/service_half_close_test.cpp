// A client that sends its request and then ends its sending side (as `nc -q`,
// some proxies and HTTP/1.0 tools do) has said that nothing more will come,
// not that it has gone: it gets its whole reply, and only then does the
// server close.

#include <gtest/gtest.h>

#include <mutex>
#include <string>

#include "RemotingTestSupport.h"
#include "ServiceFixture.h"

namespace service_test {
namespace {

using remoting_test::RawClient;

// The body of a whole HTTP reply, checked against its status line and its
// Content-Length; "<broken>" when they do not agree.
std::string HttpBody(const std::string& reply, const std::string& version) {
  const auto end = reply.find("\r\n\r\n");
  if (reply.rfind(version + " 200 OK\r\n", 0) != 0 || end == std::string::npos) return "<broken>";
  const std::string head = reply.substr(0, end);
  const std::string body = reply.substr(end + 4);
  const auto length = head.find("\r\nContent-Length: ");
  if (length == std::string::npos || std::stoul(head.substr(length + 18)) != body.size()) return "<broken>";
  return body;
}

class HalfClosed : public ServiceTest {
protected:
  HalfClosed() {
    HttpTestClient client(Port());
    client.Call("RegisterPlayer/Ann/c1");
    client.Call("RegisterPlayer/Bob/c2");
  }

  // The reply to one request sent on a connection of its own and half-closed
  // straight after; nullopt when the server never ends the stream.
  std::optional<std::string> SendAndHalfClose(bool tcp, const std::string& request) {
    RawClient client(tcp ? module->TcpPort() : Port());
    if (!client.Send(request)) return std::nullopt;
    client.HalfClose();
    return client.ReadToEnd();
  }

  // The body of the reply to a game call ("PlayCard", "0,5"), or to a GET of
  // `path` when the method is empty.
  std::string Reply(const std::string& transport, const std::string& method, const std::string& params,
                    const std::string& path = {}) {
    std::optional<std::string> reply;
    if (transport == "TCP") {
      reply = SendAndHalfClose(true, "{\"execute\":{\"TServerMethods1." + method + "\":[" + params + "]}}\n");
      if (!reply) return "<no end of stream>";
      return reply->ends_with("\n") ? reply->substr(0, reply->size() - 1) : "<broken>";
    }
    std::string target = path;
    if (!method.empty()) {
      target = "/datasnap/rest/TServerMethods1/" + method + (params.empty() ? "" : "/");
      for (const char c : params) target += c == ',' ? '/' : c;
    }
    reply = SendAndHalfClose(false, "GET " + target + " " + transport + "\r\nHost: 127.0.0.1\r\n\r\n");
    return reply ? HttpBody(*reply, transport) : "<no end of stream>";
  }

  static TCardNumber FirstCardOf(int seat) {
    std::lock_guard<std::recursive_mutex> guard(GameLock);
    return GameEngine.Players()[seat].Cards()[0].Card;
  }
};

TEST_F(HalfClosed, EveryCallSentThenHalfClosedGetsItsWholeReply) {
  HttpTestClient plain(Port());
  const std::string page = plain.Get("/play/").body;
  ASSERT_NE(page.find("<html"), std::string::npos);

  for (const std::string transport : {"HTTP/1.1", "HTTP/1.0", "TCP"}) {
    SCOPED_TRACE(transport);
    EXPECT_EQ(Reply(transport, "Deal", ""), R"({"result":[true]})");
    const TCardNumber card = FirstCardOf(0);
    EXPECT_EQ(Reply(transport, "PlayCard", "0," + std::to_string(card)), R"({"result":[""]})");
    {
      std::lock_guard<std::recursive_mutex> guard(GameLock);
      ASSERT_EQ(GameEngine.CardsInPlay().Count(), 1);
      EXPECT_EQ(GameEngine.CardsInPlay()[0].Card, card);
    }
    EXPECT_EQ(Reply(transport, "Players", ""), plain.Call("Players").body);
    if (transport != "TCP") EXPECT_EQ(Reply(transport, "", "", "/play/"), page);
  }
}

}  // namespace
}  // namespace service_test

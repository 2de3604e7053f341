// The TCP transport on a real listener: JSON lines in, envelopes out, in
// order, one session per connection, and bad lines that leave the
// connection open.

#include <gtest/gtest.h>

#include "RemotingTestSupport.h"
#include "SessionManager.h"

namespace remoting_test {
namespace {

class RemotingTcp : public ServerFixture {};

std::string Execute(const std::string& method, const std::string& params) {
  return R"({"execute":{"TServerMethods1.)" + method + R"(":[)" + params + "]}}";
}

TEST_F(RemotingTcp, EnvelopesEqualThoseOfHttp) {
  Launch();
  RawClient tcp = TcpClient();
  RawClient http = HttpClient();
  const struct {
    std::string line, path;
  } cases[] = {
      {Execute("Echo", R"("h\u00e9 \"x\"")"), "Echo/h%C3%A9%20%22x%22"},
      {Execute("Add", R"(40,"2")"), "Add/40/2"},
      {Execute("Add", R"("abc",1)"), "Add/abc/1"},
      {Execute("Add", R"(2147483648,1)"), "Add/2147483648/1"},
      {Execute("Add", "1"), "Add/1"},
      {Execute("Nothing", ""), "Nothing"},
      {Execute("Fail", ""), "Fail"},
      {Execute("Foo", ""), "Foo"},
  };
  for (const auto& c : cases) {
    const auto line = tcp.Line(c.line);
    const auto answer = http.Get("/datasnap/rest/TServerMethods1/" + c.path);
    ASSERT_TRUE(line) << c.line;
    ASSERT_TRUE(answer) << c.path;
    EXPECT_EQ(*line, answer->body) << c.line;
  }
  EXPECT_EQ(tcp.Line(R"({"execute":{"Foo.Bar":[]}})"), R"({"error":"Unknown class Foo"})");
}

TEST_F(RemotingTcp, BadLinesAreAnsweredAndTheConnectionStaysOpen) {
  Launch();
  RawClient client = TcpClient();
  EXPECT_EQ(client.Line("hello"), R"({"error":"The request is not valid JSON"})");
  EXPECT_EQ(client.Line(R"({"run":1})"), R"({"error":"Expected {\"execute\":{\"<Class>.<Method>\":[<parameters>]}}"})");
  EXPECT_EQ(client.Line(R"({"execute":{"Echo":["x"]}})"), R"({"error":"The request names no method: \"Echo\""})");

  // A line over 64 KiB is answered once it is too long, and its rest is skipped.
  ASSERT_TRUE(client.Send(R"({"execute":{"TServerMethods1.Echo":[")" + std::string(70000, 'x')));
  EXPECT_EQ(client.ReadLine(), R"({"error":"The request line is longer than 65536 bytes"})");
  ASSERT_TRUE(client.Send(std::string(70000, 'y') + "\"]}}\n"));

  // Blank lines ask nothing; CR LF endings are fine.
  EXPECT_EQ(client.Line("\n\r\n" + Execute("Echo", R"("after")") + "\r"), R"({"result":["after"]})");
}

TEST_F(RemotingTcp, AnswersComeInRequestOrderAndAWaitingCallHoldsTheRest) {
  Launch();
  RawClient client = TcpClient();
  ASSERT_TRUE(client.Send(Execute("Gate", "") + "\n" + Execute("Echo", R"("second")") + "\n"));
  ASSERT_TRUE(gate.WaitParked(1));
  EXPECT_FALSE(client.ReadLine(300ms)) << "nothing may overtake the waiting call";
  gate.Answer(remoting::Reply::Value("\"first\""));
  EXPECT_EQ(client.ReadLine(), R"({"result":["first"]})");
  EXPECT_EQ(client.ReadLine(), R"({"result":["second"]})");
}

TEST_F(RemotingTcp, AConnectionIsOneSession) {
  Launch();
  RawClient one = TcpClient();
  RawClient two = TcpClient();
  const auto first = one.Line(Execute("Session", ""));
  ASSERT_TRUE(first);
  EXPECT_EQ(one.Line(Execute("Session", "")), first);
  const auto other = two.Line(Execute("Session", ""));
  ASSERT_TRUE(other);
  EXPECT_NE(*other, *first);
  EXPECT_EQ(server->Sessions().Count(), 2u);
}

// The connection is the session: once it has expired, the next line runs in
// a new one, and the old id, named over HTTP, is refused as expired.
TEST_F(RemotingTcp, AnExpiredSessionIsReplacedAndRefusedWhenNamed) {
  remoting::RemoteServerOptions options;
  options.sessionTimeout = 10min;
  options.now = clock.Function();
  Launch(options);
  RawClient client = TcpClient();
  const auto first = client.Line(Execute("Session", ""));
  ASSERT_TRUE(first);
  const std::string id = first->substr(first->find("[\"") + 2, first->find("\"]") - first->find("[\"") - 2);
  ASSERT_EQ(*first, R"({"result":[")" + id + R"("]})");

  clock.Advance(10min - 1ms);
  EXPECT_EQ(client.Line(Execute("Session", "")), first) << "a line renews the session";
  clock.Advance(10min);
  const auto second = client.Line(Execute("Session", ""));
  ASSERT_TRUE(second);
  EXPECT_NE(*second, *first);
  EXPECT_TRUE(traces.WaitFor("Session " + id + " expired"));
  EXPECT_EQ(server->Sessions().Count(), 1u);

  const auto named = HttpClient().Get(Rest("Nothing"), "Pragma: dssession=" + id + "\r\n");
  ASSERT_TRUE(named);
  EXPECT_EQ(named->status, 403u);
  EXPECT_EQ(named->body, R"({"SessionExpired":"The session has expired or is not known"})");
}

}  // namespace
}  // namespace remoting_test

#include <gtest/gtest.h>

#include "ChannelTunnel.h"
#include "Discovery.h"
#include "HttpConnection.h"
#include "PelmApi.h"
#include "PercentEncoding.h"

TEST(WireFormat, TextParametersArePercentEncodedSegments) {
  EXPECT_EQ(PercentEncodeSegment("Bot1"), "Bot1");
  // '/' becomes %2F, so a value always stays a single path segment; '%' and '+' are encoded as
  // well.
  EXPECT_EQ(PercentEncodeSegment("a b/c+d%"), "a%20b%2Fc%2Bd%25");
  // Each byte of a multi-byte UTF-8 character is encoded separately.
  EXPECT_EQ(PercentEncodeSegment("J\xC3\xBCrgen"), "J%C3%BCrgen");
  EXPECT_EQ(PercentEncodeSegment(""), "");
  // An empty argument still adds its slash, leaving an empty last segment; with no arguments there
  // is no trailing slash.
  EXPECT_EQ(RestPath("TServerMethods1", "RegisterPlayer", {"Ann Lee", ""}),
            "/datasnap/rest/TServerMethods1/RegisterPlayer/Ann%20Lee/");
  EXPECT_EQ(RestPath("TServerMethods1", "Players", {}), "/datasnap/rest/TServerMethods1/Players");
}

TEST(WireFormat, ReplyEnvelopes) {
  // Text is the first element of "result"; a string is returned without quotes.
  auto ok = ParseEnvelope(200, R"({"result":["12"]})");
  EXPECT_EQ(ok.Text(), "12");
  auto empty = ParseEnvelope(200, R"({"result":[]})");
  EXPECT_FALSE(empty.HasValue());
  // An object element is returned as compact JSON text.
  EXPECT_EQ(ParseEnvelope(200, R"({"result":[{"a":"1"}]})").Text(), R"({"a":"1"})");

  try {
    // The "error" field becomes the exception's message.
    ParseEnvelope(500, R"({"error":"Player id 7 is not seated"})");
    FAIL() << "an error reply must throw";
  } catch (const RemoteError& e) {
    EXPECT_STREQ(e.what(), "Player id 7 is not seated");
  }
  // Non-JSON text, a non-object body and a session-expired object all throw RemoteError.
  EXPECT_THROW(ParseEnvelope(404, "not found"), RemoteError);
  EXPECT_THROW(ParseEnvelope(200, "[1]"), RemoteError);
  EXPECT_THROW(ParseEnvelope(403, R"({"SessionExpired":"The session has expired or is not known"})"), RemoteError);
}

TEST(WireFormat, SessionIdFromThePragmaHeader) {
  // The id is the text between "dssession=" and the next comma, or the end of the header; when it
  // is absent the result is an empty string.
  EXPECT_EQ(SessionIdFromPragma("dssession=123.456.789,dssessionexpires=36000000"), "123.456.789");
  EXPECT_EQ(SessionIdFromPragma("dssession=1.2.3"), "1.2.3");
  EXPECT_EQ(SessionIdFromPragma("no-cache"), "");
}

TEST(WireFormat, ChannelReplies) {
  using K = TunnelMessage::Kind;
  // value holds the payload as JSON text, so a broadcast string keeps its quotes; close is
  // recognised both wrapped in "result" and bare; bodies that cannot be read become Error with a
  // prefixed explanation.
  struct Case { const char* body; K kind; const char* value; const char* channel; } cases[] = {
      {R"({"result":[{"invoke":["cb1",{"created":true},1]}]})", K::Created, R"({"created":true})", ""},
      {R"({"result":[{"broadcast":["updateneeded",1]}]})", K::Broadcast, R"("updateneeded")", ""},
      {R"({"result":[{"broadcast":["x",1],"channel":"Other"}]})", K::Broadcast, R"("x")", "Other"},
      {R"({"result":[{"close":true}]})", K::Closed, "", ""},
      {R"({"close":true})", K::Closed, "", ""},
      {R"({"timeout":true})", K::TimedOut, "", ""},
      {R"({"error":"tunnel_replaced"})", K::Error, "tunnel_replaced", ""},
      {R"({"error":"PelmUpdate:mgr1"})", K::Error, "PelmUpdate:mgr1", ""},
      {R"(<html>)", K::Error, "not a JSON object: <html>", ""},
      {R"({"result":[]})", K::Error, R"(not a channel message: {"result":[]})", ""},
  };
  for (const auto& c : cases) {
    auto m = ParseTunnelReply(c.body);
    EXPECT_EQ(m.kind, c.kind) << c.body;
    EXPECT_EQ(m.value, c.value) << c.body;
    EXPECT_EQ(m.channel, c.channel) << c.body;
  }
}

TEST(WireFormat, DiscoveryReplies) {
  // The Port string is converted to a number.
  EXPECT_EQ(ParseDiscoveryReply(R"({"Application":"Pelm","Host":"192.168.1.4","Port":"16000"})"),
            (ServerAddress{"192.168.1.4", 16000}));
  // In order: another application, a non-numeric port, a port above 65535, an empty host, no host,
  // and text that is not JSON.
  const char* ignored[] = {
      R"({"Application":"Other","Host":"h","Port":"16000"})",
      R"({"Application":"Pelm","Host":"h","Port":"sixteen"})",
      R"({"Application":"Pelm","Host":"h","Port":"70000"})",
      R"({"Application":"Pelm","Host":"","Port":"16000"})",
      R"({"Application":"Pelm","Port":"16000"})",
      "Hello",
  };
  for (const char* d : ignored) EXPECT_FALSE(ParseDiscoveryReply(d).has_value()) << d;
}

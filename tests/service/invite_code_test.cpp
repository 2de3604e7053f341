// /play/invite.svg: which address the code shows for what the page sends,
// how it is answered, and that the Host header and the connection's own
// address reach it over a real connection.

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>

#include "InviteCode.h"
#include "RemotingTestSupport.h"

namespace {

using remoting::HttpResponseData;
using remoting::InviteAddress;
using remoting::InviteReply;

const remoting::LocalAuthority kLocal = [] { return std::string("192.168.1.20:16000"); };
const std::string kFromHost = "http://pelm.local:16000/play/";
const std::string kFromLocal = "http://192.168.1.20:16000/play/";

std::map<std::string, std::string> Headers(const HttpResponseData& reply) {
  return {reply.headers.begin(), reply.headers.end()};
}

// The text of the SVG's <title>, with the five entities undone.
std::string Title(const std::string& svg) {
  std::smatch match;
  if (!std::regex_search(svg, match, std::regex("<title>([^<]*)</title>"))) return "(no title)";
  std::string text = match[1];
  for (const auto& [entity, c] : std::map<std::string, std::string>{
           {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}}) {
    for (std::size_t at; (at = text.find(entity)) != std::string::npos;) text.replace(at, entity.size(), c);
  }
  return text;
}

TEST(InviteCode, ThePageAddressIsTakenOnlyWhenItIsAPlayUrl) {
  const std::string longPath = "http://pelm.local/" + std::string(512 - 24, 'a') + "/play/";  // 512 bytes
  ASSERT_EQ(longPath.size(), 512u);
  const struct {
    std::string query;
    std::string host;
    std::string expected;
  } cases[] = {
      // The page's own address, as encodeURIComponent sends it.
      {"url=http%3A%2F%2F192.168.1.20%3A16000%2Fplay%2F", "pelm.local:16000", "http://192.168.1.20:16000/play/"},
      {"url=https%3A%2F%2Fgames.example.org%2Fpelm%2Fplay%2F", "", "https://games.example.org/pelm/play/"},
      {"url=HTTP%3A%2F%2F%5Bfe80%3A%3A1%5D%3A8080%2Fplay%2F", "", "HTTP://[fe80::1]:8080/play/"},
      {"v=2&url=http%3A%2F%2Fpelm.local%2Fplay%2F", "", "http://pelm.local/play/"},
      {"url=http://pelm.local/play/", "", "http://pelm.local/play/"},  // unescaped is the same text
      {"url=" + longPath, "", longPath},
      // Anything else falls back to the Host header.
      {"", "pelm.local:16000", kFromHost},
      {"url=", "pelm.local:16000", kFromHost},
      {"url=javascript%3Aalert(1)%2F%2Fplay%2F", "pelm.local:16000", kFromHost},
      {"url=data%3Atext%2Fhtml%2Cplay%2F", "pelm.local:16000", kFromHost},
      {"url=ftp%3A%2F%2Fpelm.local%2Fplay%2F", "pelm.local:16000", kFromHost},
      {"url=" + longPath.substr(0, 17) + "a" + longPath.substr(17), "pelm.local:16000", kFromHost},  // 513
      {"url=http%3A%2F%2Fpelm.local%2Fplay%2Fx", "pelm.local:16000", kFromHost},
      {"url=http%3A%2F%2Fpelm.local%2Fplay%2F%3Fwatch", "pelm.local:16000", kFromHost},
      {"url=http%3A%2F%2Fpelm.local%2Fplay%2F%23x%2Fplay%2F", "pelm.local:16000", kFromHost},
      {"url=http%3A%2F%2Fevil%40pelm.local%2Fplay%2F", "pelm.local:16000", kFromHost},
      {"url=http%3A%2F%2Fpelm.local%3A99999%2Fplay%2F", "pelm.local:16000", kFromHost},
      {"url=http%3A%2F%2F%2Fplay%2F", "pelm.local:16000", kFromHost},
      {"url=http%3A%2F%2Fpel%20m%2Fplay%2F", "pelm.local:16000", kFromHost},
      {"url=http%3A%2F%2Fpelm.local%2F%3Cb%3E%2Fplay%2F", "pelm.local:16000", kFromHost},
      {"url=http%3A%2F%2Fpelm.local%2F%ZZ%2Fplay%2F", "pelm.local:16000", kFromHost},
      {"url=http%3A%2F%2F%5Bfe80%3A%3A1%25eth0%5D%2Fplay%2F", "pelm.local:16000", kFromHost},
      {"address=http%3A%2F%2Fpelm.local%2Fplay%2F", "pelm.local:16000", kFromHost},
      // And a Host header that is no host[:port] to the connection's address.
      {"", "", kFromLocal},
      {"", "pelm.local:0", kFromLocal},
      {"", "pelm.local:", kFromLocal},
      {"", "pelm..local", kFromLocal},
      {"", "user@pelm.local", kFromLocal},
      {"", "pelm.local/evil", kFromLocal},
      {"", "<script>", kFromLocal},
      {"", std::string(256, 'a'), kFromLocal},
      {"", "[::1", kFromLocal},
      {"", "[::1]:16000", "http://[::1]:16000/play/"},
      {"", "10.0.0.7", "http://10.0.0.7/play/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("query '" + c.query + "' host '" + c.host + "'");
    EXPECT_EQ(InviteAddress(c.query, c.host, kLocal), c.expected);
  }
}

TEST(InviteCode, AnswersGetAndHeadOfItsOwnPathWithAnSvgThatRevalidates) {
  const auto get = InviteReply("GET", "/play/invite.svg?url=http%3A%2F%2Fpelm.local%2Fplay%2F", "", kLocal, "");
  ASSERT_TRUE(get);
  EXPECT_EQ(get->status, 200u);
  EXPECT_EQ(get->contentType, "image/svg+xml");
  EXPECT_TRUE(get->pragma.empty()) << "a picture makes no session";
  EXPECT_TRUE(get->body.starts_with("<svg xmlns=\"http://www.w3.org/2000/svg\""));
  EXPECT_EQ(Title(get->body), "http://pelm.local/play/");
  const auto headers = Headers(*get);
  EXPECT_EQ(headers.at("Cache-Control"), "no-cache");
  const std::string etag = headers.at("ETag");
  EXPECT_TRUE(std::regex_match(etag, std::regex("\"[^\"]+\""))) << etag;

  // HEAD is answered as GET; the session sends the length and drops the body.
  const auto head = InviteReply("HEAD", "/play/invite.svg?url=http%3A%2F%2Fpelm.local%2Fplay%2F", "", kLocal, "");
  ASSERT_TRUE(head);
  EXPECT_EQ(head->body, get->body);
  EXPECT_EQ(Headers(*head).at("ETag"), etag);

  // The tag follows what is drawn: another address, another tag.
  const auto other = InviteReply("GET", "/play/invite.svg", "", kLocal, "");
  ASSERT_TRUE(other);
  EXPECT_EQ(Title(other->body), kFromLocal);
  EXPECT_NE(Headers(*other).at("ETag"), etag);

  const auto again = InviteReply("GET", "/play/invite.svg?url=http%3A%2F%2Fpelm.local%2Fplay%2F", "", kLocal, etag);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 304u);
  EXPECT_TRUE(again->body.empty());
  EXPECT_EQ(again->contentLength, get->body.size());
  EXPECT_EQ(Headers(*again).at("ETag"), etag);

  // Other verbs and paths are left to the static files (405, 404) and the REST decoder.
  for (const auto& [verb, target] : std::map<std::string, std::string>{{"POST", "/play/invite.svg"},
                                                                      {"DELETE", "/play/invite.svg?url=x"},
                                                                      {"GET", "/play/invite.svgz"},
                                                                      {"GET", "/play/js/invite.svg"},
                                                                      {"GET", "/invite.svg"}}) {
    SCOPED_TRACE(verb + " " + target);
    EXPECT_FALSE(InviteReply(verb, target, "", kLocal, ""));
  }
}

TEST(InviteCode, TheTitleIsEscapedAndMarkupCannotGetIn) {
  // An apostrophe and an ampersand are allowed in a path; they must not end the title.
  const auto reply = InviteReply("GET", "/play/invite.svg?url=http%3A%2F%2Fa.b%2F'%26%2Fplay%2F", "", kLocal, "");
  ASSERT_TRUE(reply);
  EXPECT_NE(reply->body.find("<title>http://a.b/&apos;&amp;/play/</title>"), std::string::npos) << reply->body;
  EXPECT_EQ(reply->body.find("<script"), std::string::npos);
}

using remoting_test::RawClient;

class InviteOverHttp : public remoting_test::ServerFixture {};

TEST_F(InviteOverHttp, TheHostHeaderOrElseTheAddressConnectedToIsShown) {
  Launch();
  {
    RawClient client = HttpClient();
    const auto answer = client.Http("GET", "/play/invite.svg", {}, "");  // Host: 127.0.0.1
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200u);
    EXPECT_EQ(answer->contentType, "image/svg+xml");
    EXPECT_EQ(Title(answer->body), "http://127.0.0.1/play/");
  }
  {
    // HTTP/1.0 needs no Host: the code shows where this client reached us.
    RawClient client = HttpClient();
    ASSERT_TRUE(client.Send("GET /play/invite.svg HTTP/1.0\r\n\r\n"));
    const auto answer = client.ReadHttp();
    ASSERT_TRUE(answer);
    EXPECT_EQ(Title(answer->body), "http://127.0.0.1:" + std::to_string(server->HttpPort()) + "/play/");
  }
  {
    // HEAD announces the length of the picture GET sends, and sends none of it.
    RawClient client = HttpClient();
    const auto get = client.Http("GET", "/play/invite.svg?url=http%3A%2F%2Fpelm.local%2Fplay%2F");
    ASSERT_TRUE(get);
    ASSERT_TRUE(client.Send("HEAD /play/invite.svg?url=http%3A%2F%2Fpelm.local%2Fplay%2F HTTP/1.1\r\n"
                            "Host: 127.0.0.1\r\n\r\n"));
    const std::string head = client.ReadSome(4096);
    EXPECT_NE(head.find("\r\nContent-Length: " + std::to_string(get->body.size()) + "\r\n"), std::string::npos)
        << head;
    EXPECT_TRUE(head.ends_with("\r\n\r\n")) << "no body after the head";
  }
}

}  // namespace

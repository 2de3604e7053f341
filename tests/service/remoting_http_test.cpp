// The HTTP service on a real listener: replies and their envelope, bad
// input, HTTP limits, sessions, verbs, and what survives hostile clients.

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <mutex>
#include <regex>

#include "NoWaiting.h"
#include "StaticFiles.h"

#include "RemotingTestSupport.h"

namespace remoting_test {
namespace {

const char* const kJson = "application/json; charset=utf-8";
const char* const kExpired = R"({"SessionExpired":"The session has expired or is not known"})";

std::string SessionOf(const HttpAnswer& answer) {
  std::smatch match;
  if (!std::regex_match(answer.pragma, match, std::regex(R"(dssession=([0-9.]+),dssessionexpires=\d+)"))) return {};
  return match[1];
}

// An empty subclass, so these tests run as their own suite; Launch, the clients, gate, latch,
// clock, errors and traces all come from ServerFixture.
class RemotingHttp : public ServerFixture {};

TEST_F(RemotingHttp, RepliesCarryTheEnvelopeAndTheSession) {
  Launch();
  RawClient client = HttpClient();
  // The path segment is percent-encoded: %C3%A9 is the UTF-8 form of é, %20 is a space and %22 is
  // a double quote. All three must be decoded before Echo sees the text.
  auto answer = client.Get(Rest("Echo/h%C3%A9llo%20%22you%22"));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200u);
  EXPECT_EQ(answer->contentType, kJson);
  EXPECT_EQ(answer->body, "{\"result\":[\"h\xC3\xA9llo \\\"you\\\"\"]}");
  std::smatch pragma;
  ASSERT_TRUE(std::regex_match(answer->pragma, pragma, std::regex(R"(dssession=\d+\.\d+\.\d+,dssessionexpires=(\d+))")))
      << answer->pragma;
  EXPECT_LE(std::stoll(pragma[1]), 36000000);
  EXPECT_GT(std::stoll(pragma[1]), 35000000);
  // A successful reply leaves the connection open, which the next two requests on the same client
  // rely on.
  EXPECT_TRUE(answer->keepAlive);

  // A method that returns nothing still answers with an empty result array, not null or an empty
  // body.
  answer = client.Get(Rest("Nothing"));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->body, R"({"result":[]})");

  // The trailing slash still routes to Fail. A failure is a 500 with the same JSON content type,
  // carries the message under "error", and also reaches the error event that errors.WaitFor polls.
  answer = client.Get(Rest("Fail/"));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 500u);
  EXPECT_EQ(answer->contentType, kJson);
  EXPECT_EQ(answer->body, R"({"error":"Player id 7 is not seated"})");
  EXPECT_TRUE(errors.WaitFor("Player id 7 is not seated"));
}

TEST_F(RemotingHttp, BadInputIsAnsweredAndTheConnectionStaysUsable) {
  Launch();
  RawClient client = HttpClient();
  // Every case runs on one connection, so an error reply that closed the connection would fail
  // every later case at its ASSERT. 2147483648 is one past the largest 32-bit int and -2147483649
  // one below the smallest; an empty segment between slashes still counts as a parameter; a
  // trailing slash adds none ("Add/1/2/3/" reports 3). Broken escapes and invalid UTF-8 are 400,
  // while dispatch and conversion errors are 500. Paths outside the REST prefix get a plain-text
  // 404.
  const struct {
    std::string target;
    unsigned status;
    std::string body;
  } cases[] = {
      {Rest("Add/abc/1"), 500, R"({"error":"\"abc\" is not a valid integer for A"})"},
      {Rest("Add//1"), 500, R"({"error":"\"\" is not a valid integer for A"})"},
      {Rest("Add/2147483648/1"), 500, R"({"error":"\"2147483648\" is not a valid integer for A"})"},
      {Rest("Add/-2147483649/1"), 500, R"({"error":"\"-2147483649\" is not a valid integer for A"})"},
      {Rest("Add/1.5/1"), 500, R"({"error":"\"1.5\" is not a valid integer for A"})"},
      {Rest("Add/1"), 500, R"({"error":"Add expects 2 parameters, got 1"})"},
      {Rest("Add/1/2/3/"), 500, R"({"error":"Add expects 2 parameters, got 3"})"},
      {Rest("Foo"), 500, R"({"error":"Unknown method TServerMethods1.Foo"})"},
      {"/datasnap/rest/Foo/Bar", 500, R"({"error":"Unknown class Foo"})"},
      {Rest("Echo/%zz"), 400, R"({"error":"Broken percent escape in path segment \"%zz\""})"},
      {Rest("Echo/%4"), 400, R"({"error":"Broken percent escape in path segment \"%4\""})"},
      {Rest("Echo/%C3%28"), 400, R"({"error":"Path segment \"%C3%28\" is not valid UTF-8"})"},
      {"/datasnap/nothing", 404, "Not found"},
      {"/favicon.ico", 404, "Not found"},
  };
  for (const auto& c : cases) {
    const auto answer = client.Get(c.target);
    ASSERT_TRUE(answer) << c.target;
    EXPECT_EQ(answer->status, c.status) << c.target;
    EXPECT_EQ(answer->body, c.body) << c.target;
  }
  // HEAD on a REST method is refused with 501, unlike HEAD on a static file in the later test,
  // which is served.
  const auto head = client.Http("HEAD", Rest("Nothing"));
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 501u);
  // The limits themselves are accepted: -2147483648 + 2147483647 = -1, so both bounds of the int
  // range are inclusive.
  const auto fine = client.Get(Rest("Add/-2147483648/2147483647"));
  ASSERT_TRUE(fine);
  EXPECT_EQ(fine->body, R"({"result":[-1]})");
  // Dispatch errors are reported through the error event. The loop below then checks that no 400
  // escape error was: no reported message mentions "percent".
  EXPECT_TRUE(errors.WaitFor("Unknown class Foo"));
  for (const auto& message : errors.Messages()) EXPECT_EQ(message.find("percent"), std::string::npos) << message;
}

TEST_F(RemotingHttp, VerbsMapToMethodNames) {
  Launch();
  RawClient client = HttpClient();
  // A GET uses the method name as given, while POST, PUT and DELETE prefix it with update, accept
  // and cancel. Quoting the name (%22Thing%22) turns the prefix off, and a class other than the
  // default is named in the path, as DSAdmin is. A POST body supplies the last parameter: a JSON
  // string arrives unquoted, true arrives as the text "true", and 41 follows the path's 1 to give
  // 1 + 41 = 42. An object with "_parameters" supplies the whole list, where "2" still converts to
  // an integer. Any other object arrives as compact JSON text, without spaces.
  const struct {
    std::string verb, target, body, expected;
  } cases[] = {
      {"GET", Rest("Thing"), "", R"({"result":["Thing"]})"},
      {"POST", Rest("Thing"), "", R"({"result":["updateThing"]})"},
      {"PUT", Rest("Thing"), "", R"({"result":["acceptThing"]})"},
      {"DELETE", Rest("Thing"), "", R"({"result":["cancelThing"]})"},
      {"POST", Rest("%22Thing%22"), "", R"({"result":["Thing"]})"},
      {"PUT", Rest("%22Thing%22/"), "", R"({"result":["Thing"]})"},
      {"POST", "/datasnap/rest/DSAdmin/Thing/", "", R"({"result":["DSAdmin.Thing"]})"},
      {"POST", Rest("%22Echo%22"), "\"body text\"", R"({"result":["body text"]})"},
      {"POST", Rest("%22Echo%22"), "true", R"({"result":["true"]})"},
      {"POST", Rest("%22Add%22/1"), "41", R"({"result":[42]})"},
      {"POST", Rest("%22Add%22"), R"({"_parameters":[40,"2"]})", R"({"result":[42]})"},
      {"POST", Rest("%22Echo%22"), R"({"x": [1, 2]})", R"({"result":["{\"x\":[1,2]}"]})"},
  };
  for (const auto& c : cases) {
    const auto answer = client.Http(c.verb, c.target, c.body);
    ASSERT_TRUE(answer) << c.verb << " " << c.target;
    EXPECT_EQ(answer->body, c.expected) << c.verb << " " << c.target;
  }
}

TEST_F(RemotingHttp, ABodyHeldBackForContinueIsAskedFor) {
  Launch();
  RawClient client = HttpClient();
  // With Expect: 100-continue and no body yet sent, the server must send the interim 100 first.
  // Otherwise the client would wait for it and the request would never complete.
  ASSERT_TRUE(client.Send("POST " + Rest("%22Echo%22") +
                          " HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 4\r\n\r\n"));
  const auto interim = client.ReadHttp();
  ASSERT_TRUE(interim);
  EXPECT_EQ(interim->status, 100u);
  // Only now are the 4 declared body bytes sent. The final reply then follows the interim one on
  // the same connection.
  ASSERT_TRUE(client.Send("true"));
  const auto answer = client.ReadHttp();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->body, R"({"result":["true"]})");
}

TEST_F(RemotingHttp, SessionsRoundTripExpireAndClose) {
  remoting::RemoteServerOptions options;
  // A 10-minute time-out together with the fixture's clock means expiry is driven by
  // clock.Advance, not by real time passing.
  options.sessionTimeout = 10min;
  options.now = clock.Function();
  Launch(options);
  RawClient client = HttpClient();

  auto first = client.Get(Rest("Session"));
  ASSERT_TRUE(first);
  const std::string id = SessionOf(*first);
  ASSERT_FALSE(id.empty()) << first->pragma;
  // The Session method returns the id of the session it ran in, so equal bodies below prove the
  // same session was reached.
  EXPECT_EQ(first->body, R"({"result":[")" + id + R"("]})") << "the call ran in the session it reports";

  // Both ways of naming the session reach the same one.
  auto again = client.Get(Rest("Session"), "Pragma: dssession=" + id + "\r\n");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->body, first->body);
  again = client.Get(Rest("Session") + "?sid=" + id);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->body, first->body);

  // Without a session a new one is made.
  auto other = client.Get(Rest("Session"));
  ASSERT_TRUE(other);
  EXPECT_NE(SessionOf(*other), id);

  // A made-up id does not get a fresh session. It gets a 403 with the same body as an expired one.
  auto unknown = client.Get(Rest("Session"), "Pragma: dssession=1.2.3\r\n");
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->status, 403u);
  EXPECT_EQ(unknown->body, kExpired);

  // Expiry: no request for as long as the time-out; a request just before
  // renews the session.
  clock.Advance(10min - 1ms);
  again = client.Get(Rest("Session"), "Pragma: dssession=" + id + "\r\n");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->body, first->body);
  clock.Advance(10min);
  auto expired = client.Get(Rest("Session"), "Pragma: dssession=" + id + "\r\n");
  ASSERT_TRUE(expired);
  EXPECT_EQ(expired->status, 403u);
  EXPECT_EQ(expired->body, kExpired);
  EXPECT_TRUE(traces.WaitFor("Session " + id + " expired"));
}

TEST_F(RemotingHttp, CloseSessionEndsTheCallersSession) {
  Launch();
  RawClient client = HttpClient();
  auto first = client.Get(Rest("Nothing"));
  ASSERT_TRUE(first);
  const std::string id = SessionOf(*first);
  const std::string pragma = "Pragma: dssession=" + id + "\r\n";
  auto closed = client.Get("/datasnap/rest/CloseSession/", pragma);
  ASSERT_TRUE(closed);
  EXPECT_EQ(closed->status, 200u);
  EXPECT_EQ(closed->body, R"({"result":[true]})");
  // The closed id is now refused like an unknown one.
  auto after = client.Get(Rest("Nothing"), pragma);
  ASSERT_TRUE(after);
  EXPECT_EQ(after->status, 403u);
}

// Without a session there is nothing to end: none is made, so at the cap
// nobody's live session is pushed out for it.
TEST_F(RemotingHttp, CloseSessionWithoutASessionMakesNone) {
  remoting::RemoteServerOptions options;
  // With a cap of 2, the two sessions made below fill it. Had CloseSession made a session of its
  // own, one of them would have had to go.
  options.maxSessions = 2;
  Launch(options);
  RawClient client = HttpClient();
  std::vector<std::string> live;
  for (int i = 0; i < 2; ++i) {
    const auto answer = client.Get(Rest("Nothing"));
    ASSERT_TRUE(answer);
    live.push_back(SessionOf(*answer));
  }
  const auto closed = client.Get("/datasnap/rest/CloseSession/");
  ASSERT_TRUE(closed);
  EXPECT_EQ(closed->status, 200u);
  EXPECT_EQ(closed->body, R"({"result":[true]})");
  EXPECT_EQ(closed->pragma, "");
  // Both earlier sessions still answer 200, so neither was pushed out.
  for (const std::string& id : live) {
    const auto still = client.Get(Rest("Nothing"), "Pragma: dssession=" + id + "\r\n");
    ASSERT_TRUE(still);
    EXPECT_EQ(still->status, 200u) << id;
  }
}

TEST_F(RemotingHttp, OversizedRequestsAreRefusedAndClosed) {
  remoting::RemoteServerOptions options;
  Launch(options);
  {
    RawClient client = HttpClient();
    // A path of about 9000 characters exceeds the header limit: 431, then the server closes the
    // connection.
    const auto answer = client.Get(Rest("Echo/" + std::string(9000, 'a')));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 431u);
    EXPECT_TRUE(client.ClosedByServer());
  }
  {
    RawClient client = HttpClient();
    // One long header line trips the same limit as a long request line.
    const auto answer = client.Get(Rest("Nothing"), "X-Filler: " + std::string(9000, 'b') + "\r\n");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 431u);
    EXPECT_TRUE(client.ClosedByServer());
  }
  {
    // Refused on the Content-Length alone, whether or not the body is sent.
    RawClient client = HttpClient();
    // The body is 70000 characters plus two quotes, 70002 bytes in all.
    const auto answer = client.Http("POST", Rest("%22Echo%22"), "\"" + std::string(70000, 'c') + "\"");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 413u);
    EXPECT_TRUE(client.ClosedByServer());
  }
  {
    RawClient client = HttpClient();
    // A Content-Length of 100000000 is refused straight from the headers; the answer comes
    // although no body byte was ever sent.
    ASSERT_TRUE(client.Send("POST " + Rest("%22Echo%22") + " HTTP/1.1\r\nHost: x\r\nContent-Length: 100000000\r\n\r\n"));
    const auto answer = client.ReadHttp();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 413u);
  }
  // A body just under the limit is served.
  RawClient client = HttpClient();
  // 65000 characters plus two quotes is 65002 bytes, below the body limit. So that limit lies
  // between 65002 and 70002 bytes.
  const std::string text(65000, 'd');
  const auto answer = client.Http("POST", Rest("%22Echo%22"), "\"" + text + "\"");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->body, R"({"result":[")" + text + R"("]})");
}

TEST_F(RemotingHttp, WhatIsNotHttpGets400AndTheConnectionCloses) {
  Launch();
  // Each input gets its own connection: a line that is not a request line, an unknown HTTP
  // version, 11 raw bytes, and a header line without a colon. The raw bytes are built with an
  // explicit length so their embedded zero bytes are kept.
  for (const std::string& garbage : {std::string("HELLO\r\n\r\n"), std::string("GET / HTTP/9\r\n\r\n"),
                                    std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11),
                                    std::string("GET /datasnap/rest/C/M HTTP/1.1\r\nBad Header\r\n\r\n")}) {
    RawClient client = HttpClient();
    ASSERT_TRUE(client.Send(garbage));
    const auto answer = client.ReadHttp();
    ASSERT_TRUE(answer) << garbage;
    EXPECT_EQ(answer->status, 400u);
    EXPECT_FALSE(answer->keepAlive);
    EXPECT_TRUE(client.ClosedByServer());
  }
  // A new connection is still served afterwards, so none of the garbage disturbed the listener.
  RawClient client = HttpClient();
  EXPECT_TRUE(client.Get(Rest("Nothing")));
}

// A body framed any way but by Content-Length alone or by "chunked" alone
// could hide a second request: 400, the connection closes, nothing runs.
TEST_F(RemotingHttp, AmbiguousBodyFramingIsRefusedAndNothingRuns) {
  Launch();
  // A complete GET of Gate is placed inside each request's body. If the server framed the body
  // differently from the refused headers, this would be read as a second request and would park at
  // the gate.
  const std::string smuggled = "GET " + Rest("Gate") + " HTTP/1.1\r\nHost: x\r\n\r\n";
  // The refused cases are: codings other than chunked, chunked mixed with another coding in either
  // order, chunked given twice, an empty coding, and Transfer-Encoding with Content-Length in
  // either order.
  const struct {
    std::string headers;
    std::string body;
  } refused[] = {
      {"Transfer-Encoding: gzip\r\n", smuggled},
      {"Transfer-Encoding: identity\r\n", smuggled},
      {"Transfer-Encoding: chunked, gzip\r\n", "0\r\n\r\n" + smuggled},
      {"Transfer-Encoding: gzip, chunked\r\n", "0\r\n\r\n" + smuggled},
      {"Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n", "0\r\n\r\n" + smuggled},
      {"Transfer-Encoding: \r\n", smuggled},
      {"Transfer-Encoding: chunked\r\nContent-Length: 5\r\n", "0\r\n\r\n" + smuggled},
      {"Content-Length: 0\r\nTransfer-Encoding: gzip\r\n", smuggled},
  };
  for (const auto& c : refused) {
    RawClient client = HttpClient();
    // The refused requests call the quoted name %22Gate%22, so a POST that did run would reach
    // Gate itself rather than updateGate and would show up in the parked count.
    ASSERT_TRUE(client.Send("POST " + Rest("%22Gate%22") + " HTTP/1.1\r\nHost: x\r\n" + c.headers + "\r\n" + c.body));
    const auto answer = client.ReadHttp();
    ASSERT_TRUE(answer) << c.headers;
    EXPECT_EQ(answer->status, 400u) << c.headers;
    EXPECT_FALSE(answer->keepAlive) << c.headers;
    EXPECT_TRUE(client.ClosedByServer()) << c.headers;
  }

  // "chunked" alone, in any case, is served.
  for (const std::string coding : {"chunked", "Chunked", " CHUNKED "}) {
    RawClient client = HttpClient();
    ASSERT_TRUE(client.Send("POST " + Rest("%22Echo%22") + " HTTP/1.1\r\nHost: x\r\nTransfer-Encoding:" + coding +
                            "\r\n\r\n4\r\n\"hi\"\r\n0\r\n\r\n"));
    const auto answer = client.ReadHttp();
    ASSERT_TRUE(answer) << coding;
    EXPECT_EQ(answer->body, R"({"result":["hi"]})") << coding;
  }
  // The one Gate call that parks is this one: neither the refused calls nor
  // the requests smuggled in their bodies ran.
  RawClient client = HttpClient();
  ASSERT_TRUE(client.Send("GET " + Rest("Gate") + " HTTP/1.1\r\nHost: x\r\n\r\n"));
  // Exactly one call parks, and a second does not appear within 200 ms. So neither the refused
  // requests nor the GETs hidden in their bodies ever ran.
  EXPECT_TRUE(gate.WaitParked(1));
  EXPECT_FALSE(gate.WaitParked(2, std::chrono::milliseconds(200)));
}

// Chunk framing that breaks the rules is answered at once, not left waiting
// for the idle time-out: a chunk line or trailer ended by a bare LF never
// completes, however long the server waits.
TEST_F(RemotingHttp, MalformedChunkFramingIsRefusedAtOnce) {
  Launch();
  // Each case must get a 400 within 5 s, well before any idle time-out. "size too large" has 17
  // hexadecimal digits, 16^16 = 2^64, one more than 64 bits hold. "data longer than its size"
  // sends 5 bytes after a size of 4, so the byte after the data is not CR. The last case sends a
  // 9002-character chunk line with no line end at all.
  const struct {
    const char* what;
    std::string body;
  } cases[] = {
      {"bare LF everywhere", "4\n\"hi\"\n0\n\n"},
      {"bare LF after the size, then nothing", "4\n"},
      {"bare LF after an extension", "4;x=1\n\"hi\"\r\n0\r\n\r\n"},
      {"bare LF after the data, then nothing", "4\r\n\"hi\"\n"},
      {"bare LF after the last chunk", "4\r\n\"hi\"\r\n0\n\n"},
      {"bare LF in a trailer", "4\r\n\"hi\"\r\n0\r\nX-T: 1\n\r\n"},
      {"bare LF ending the trailers", "4\r\n\"hi\"\r\n0\r\n\n"},
      {"bare CR", "4\r\r\n\"hi\"\r\n0\r\n\r\n"},
      {"size not hexadecimal", "zz\r\n\"hi\"\r\n0\r\n\r\n"},
      {"negative size", "-4\r\n\"hi\"\r\n0\r\n\r\n"},
      {"size too large", "10000000000000000\r\n"},
      {"no size", "\r\n\"hi\"\r\n0\r\n\r\n"},
      {"blank before the size", " 4\r\n\"hi\"\r\n0\r\n\r\n"},
      {"data longer than its size", "4\r\n\"hi\"!\r\n0\r\n\r\n"},
      {"a chunk line longer than a header may be", "4;" + std::string(9000, 'x')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RawClient client = HttpClient();
    ASSERT_TRUE(client.Send("POST " + Rest("%22Echo%22") + " HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n" +
                            c.body));
    const auto answer = client.ReadHttp(false, 5s);
    // ADD_FAILURE does not stop the test, so the remaining cases still run after one that gets no
    // answer.
    if (!answer) {
      ADD_FAILURE() << "no answer within 5 s";
      continue;
    }
    EXPECT_EQ(answer->status, 400u);
    EXPECT_FALSE(answer->keepAlive);
    EXPECT_TRUE(client.ClosedByServer(5s));
  }
  // Sent in pieces, a sound body is still taken, the chunk data holding line
  // ends of its own.
  RawClient client = HttpClient();
  ASSERT_TRUE(client.Send("POST " + Rest("%22Echo%22") + " HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"));
  // The pieces split each CRLF across two sends, with a 5 ms pause so they tend to arrive
  // separately. The 6 data bytes are "[1," and "\n2]", holding a bare LF that is legal inside
  // chunk data. A trailer follows the last chunk.
  for (const std::string piece : {"6\r", "\n[1,", "\n2]\r", "\n", "0\r\nX-T: 1\r", "\n\r", "\n"}) {
    ASSERT_TRUE(client.Send(piece));
    std::this_thread::sleep_for(5ms);
  }
  const auto answer = client.ReadHttp(false, 5s);
  ASSERT_TRUE(answer);
  // The data, read as a JSON array, comes back as compact text: the LF inside it is gone.
  EXPECT_EQ(answer->body, R"({"result":["[1,2]"]})");
}

// HEAD and 304 name the length of the body a GET of the same file carries.
TEST_F(RemotingHttp, HeadAndNotModifiedCarryTheLengthOfTheGet) {
  Launch();
  const auto files = remoting::WebFiles();
  // The expected length comes from the same file table the server serves, so the test does not
  // depend on the file's content.
  const auto css = std::find_if(files.begin(), files.end(), [](const auto& f) { return f.path == "style.css"; });
  ASSERT_NE(css, files.end());
  const std::string length = std::to_string(css->body.size());

  RawClient client = HttpClient();
  const auto got = client.Get("/play/style.css");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->contentLength, length);
  const auto head = client.Http("HEAD", "/play/style.css");
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 200u);
  EXPECT_EQ(head->contentLength, length);
  // An If-None-Match carrying the file's own etag gets a 304 with an empty body but the same
  // Content-Length as the GET.
  const auto unchanged = client.Get("/play/style.css", "If-None-Match: " + std::string(css->etag) + "\r\n");
  ASSERT_TRUE(unchanged);
  EXPECT_EQ(unchanged->status, 304u);
  EXPECT_EQ(unchanged->body, "");
  EXPECT_EQ(unchanged->contentLength, length);
  // No body followed either reply: the connection goes on with the next one.
  const auto after = client.Get(Rest("Echo/next"));
  ASSERT_TRUE(after);
  EXPECT_EQ(after->body, R"({"result":["next"]})");
}

TEST_F(RemotingHttp, PipelinedRequestsAreAnsweredInOrder) {
  Launch();
  RawClient client = HttpClient();
  std::string requests;
  // All three requests go out in one send, before any reply has been read.
  for (const char* word : {"one", "two", "three"})
    requests += "GET " + Rest(std::string("Echo/") + word) + " HTTP/1.1\r\nHost: x\r\n\r\n";
  ASSERT_TRUE(client.Send(requests));
  for (const char* word : {"one", "two", "three"}) {
    const auto answer = client.ReadHttp();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->body, std::string(R"({"result":[")") + word + R"("]})");
  }
}

TEST_F(RemotingHttp, IdleClientsAreDroppedButWaitingCallsAreNot) {
  remoting::RemoteServerOptions options;
  // A 300 ms idle time-out. The stalled client stops part-way through its Host header, and the
  // silent one sends nothing; both must be closed.
  options.idleTimeout = 300ms;
  Launch(options);

  RawClient stalled = HttpClient();
  ASSERT_TRUE(stalled.Send("GET " + Rest("Nothing") + " HTTP/1.1\r\nHo"));
  RawClient silent = HttpClient();
  EXPECT_TRUE(stalled.ClosedByServer());
  EXPECT_TRUE(silent.ClosedByServer());

  // A parked call outlasts the idle time-out, and its reply still arrives.
  RawClient waiting = HttpClient();
  ASSERT_TRUE(waiting.Send("GET " + Rest("Gate") + " HTTP/1.1\r\nHost: x\r\n\r\n"));
  ASSERT_TRUE(gate.WaitParked(1));
  // 900 ms is three times the idle time-out, so the connection would surely be closed if a parked
  // call did not keep it alive.
  std::this_thread::sleep_for(900ms);
  gate.Answer(remoting::Reply::Value("\"late\""));
  const auto answer = waiting.ReadHttp();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->body, R"({"result":["late"]})");
}

TEST_F(RemotingHttp, ManyConnectionsAtOnceAndStillServing) {
  Launch();
  constexpr int kConnections = 2000;
  // All 2000 connects run on this io_context, and their handlers run only inside run_for on this
  // thread, so connected is never touched by two threads at once.
  asio::io_context io;
  std::vector<std::unique_ptr<asio::ip::tcp::socket>> sockets;
  int connected = 0;
  const asio::ip::tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), server->HttpPort());
  for (int i = 0; i < kConnections; ++i) {
    sockets.push_back(std::make_unique<asio::ip::tcp::socket>(io));
    sockets.back()->async_connect(endpoint, [&](boost::system::error_code e) { connected += e ? 0 : 1; });
  }
  io.run_for(60s);
  EXPECT_EQ(connected, kConnections);
  // The server learns of accepted connections asynchronously, so this polls for up to 400 × 50 ms
  // = 20 s before comparing the count.
  for (int wait = 0; wait < 400 && server->ConnectionCount() < kConnections; ++wait) std::this_thread::sleep_for(50ms);
  EXPECT_EQ(server->ConnectionCount(), static_cast<std::size_t>(kConnections)) << "all held open at once";

  // This is connection 2001, served while all 2000 idle ones are still held open.
  RawClient client = HttpClient();
  const auto answer = client.Get(Rest("Add/40/2"));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->body, R"({"result":[42]})");
}

TEST_F(RemotingHttp, ConnectionsBeyondTheCapAreClosedAtOnce) {
  remoting::RemoteServerOptions options;
  options.maxConnections = 3;
  Launch(options);
  std::vector<std::unique_ptr<RawClient>> open;
  // Each open connection completes a request, so the server has counted it before the next
  // connects.
  for (int i = 0; i < 3; ++i) {
    open.push_back(std::make_unique<RawClient>(server->HttpPort()));
    ASSERT_TRUE(open.back()->Get(Rest("Nothing")));  // surely counted by now
  }
  RawClient refused = HttpClient();
  // The fourth connection is accepted at the TCP level and only then closed by the server. That is
  // why Connected succeeds while ClosedByServer is also expected.
  ASSERT_TRUE(refused.Connected());
  EXPECT_TRUE(refused.ClosedByServer());
  EXPECT_TRUE(traces.WaitFor("Connection limit of 3 reached; further connections are closed at once"));

  // Room again once one closes (the server notices the close shortly).
  open.front()->Close();
  bool served = false;
  // Up to 100 tries, 50 ms apart, about 5 s in all. Each failed try is itself a connection closed
  // at the cap.
  for (int attempt = 0; attempt < 100 && !served; ++attempt) {
    RawClient client = HttpClient();
    served = client.Get(Rest("Nothing")).has_value();
    if (!served) std::this_thread::sleep_for(50ms);
  }
  EXPECT_TRUE(served);
  // The two connections left from the first three were never disturbed by the refusals.
  for (std::size_t i = 1; i < open.size(); ++i) EXPECT_TRUE(open[i]->Get(Rest("Nothing")));
}

TEST_F(RemotingHttp, StopClosesEverythingWithoutWaitingAndStartServesAgain) {
  Launch();
  // Start on a server that is already running returns false and changes nothing.
  EXPECT_FALSE(server->Start()) << "already running";
  RawClient blocked = HttpClient();
  ASSERT_TRUE(blocked.Send("GET " + Rest("Block") + " HTTP/1.1\r\nHost: x\r\n\r\n"));
  // Block holds a thread inside the method until the latch opens, and Gate parks a call until it
  // is answered. So Stop faces both an operation that is running and one that is waiting.
  ASSERT_TRUE(latch.WaitEntered(1));
  RawClient parked = HttpClient();
  ASSERT_TRUE(parked.Send("GET " + Rest("Gate") + " HTTP/1.1\r\nHost: x\r\n\r\n"));
  ASSERT_TRUE(gate.WaitParked(1));

  server->Stop();  // returns although an operation is still blocked
  EXPECT_FALSE(server->Running());
  // After Stop both port getters read 0.
  EXPECT_EQ(server->HttpPort(), 0);
  EXPECT_EQ(server->TcpPort(), 0);
  EXPECT_TRUE(blocked.ClosedByServer());
  EXPECT_TRUE(parked.ClosedByServer());
  // Releasing the latch and answering the gate after Stop must not crash or reach either closed
  // connection.
  latch.Open();
  gate.Answer(remoting::Reply::Value("true"));  // late replies go nowhere, quietly

  server->Stop();  // again: harmless
  // Start after Stop returns true and serves again, on whatever port HttpPort now reports.
  ASSERT_TRUE(server->Start());
  RawClient client = HttpClient();
  const auto answer = client.Get(Rest("Add/1/2"));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->body, R"({"result":[3]})");
}

TEST_F(RemotingHttp, AfterStopNothingListens) {
  Launch();
  // The ports are saved before Stop, since Stop resets both getters to 0.
  const std::uint16_t httpPort = server->HttpPort(), tcpPort = server->TcpPort();
  server->Stop();
  EXPECT_EQ(RawClient(httpPort).ConnectError(), asio::error::connection_refused);
  EXPECT_EQ(RawClient(tcpPort).ConnectError(), asio::error::connection_refused);
}

// A taken TCP port is named and HTTP serves on without it; a taken HTTP port
// is named and opens nothing until another port is chosen.
TEST_F(RemotingHttp, AnUnbindablePortIsNamedAndOnlyHttpCarriesTheService) {
  // In each case an acceptor bound to port 0 takes a free port and holds it until the end of that
  // iteration. A separate server with its own method table then asks for that port for TCP or for
  // HTTP, leaving the other at 0.
  const struct {
    bool httpTaken;
    std::string transport;
  } cases[] = {{false, "TCP transport"}, {true, "HTTP service"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.transport);
    asio::io_context io;
    asio::ip::tcp::acceptor taken(io, asio::ip::tcp::endpoint(asio::ip::tcp::v4(), 0));
    const std::uint16_t port = taken.local_endpoint().port();
    remoting::MethodTable table;
    AddTestMethods(table, gate, latch);
    remoting::RemoteServerOptions options;
    options.httpPort = c.httpTaken ? port : 0;
    options.tcpPort = c.httpTaken ? 0 : port;
    remoting::RemoteServer local(table, options);
    try {
      local.Start();
      ADD_FAILURE() << "Start should have thrown";
    } catch (const remoting::BindError& e) {
      // The message names the transport and the port, followed by the system's text for the failed
      // bind.
      EXPECT_EQ(std::string(e.what()), c.transport + " cannot listen on port " + std::to_string(port) + ": Address already in use");
    }
    // When only TCP failed, the server is still running and has an HTTP port. When HTTP failed,
    // nothing runs and no port is open. TCP never ends up listening in either case.
    EXPECT_EQ(local.Running(), !c.httpTaken);
    EXPECT_EQ(local.HttpPort() != 0, !c.httpTaken);
    EXPECT_EQ(local.TcpPort(), 0);
    if (c.httpTaken) {
      // Choosing port 0 lets Start pick a free port, so it now succeeds on a port other than the
      // taken one.
      local.SetHttpPort(0);
      ASSERT_TRUE(local.Start());
      EXPECT_NE(local.HttpPort(), port);
    }
    RawClient client(local.HttpPort());
    EXPECT_TRUE(client.Get(Rest("Nothing")));
  }
}

// The error event may wait for the UI thread, so it never runs on the
// thread that completed an asynchronous call (an I/O or UI thread).
TEST_F(RemotingHttp, ErrorEventsOfLateAnswersRunOnAWorker) {
  Launch();
  RawClient client = HttpClient();
  ASSERT_TRUE(client.Send("GET " + Rest("Gate") + " HTTP/1.1\r\nHost: x\r\n\r\n"));
  ASSERT_TRUE(gate.WaitParked(1));
  std::thread::id answering;
  // The gate is answered from a separate thread that is joined at once, so the answering thread's
  // id is known before the reply is checked.
  std::thread([&] {
    answering = std::this_thread::get_id();
    gate.Answer(remoting::Reply::Failure("tunnel_replaced"));
  }).join();
  const auto answer = client.ReadHttp();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 500u);
  EXPECT_EQ(answer->body, R"({"error":"tunnel_replaced"})");
  ASSERT_TRUE(errors.WaitFor("tunnel_replaced"));
  // The error event ran exactly once, and not on the thread that gave the answer.
  ASSERT_EQ(errors.Threads().size(), 1u);
  EXPECT_NE(errors.Threads()[0], answering);
}

// A quick reader that finds its lock taken goes to a worker instead of
// waiting on the I/O thread, which meanwhile serves everyone else.
TEST_F(RemotingHttp, AQuickReaderNeverHoldsUpTheIoThread) {
  std::mutex lock;
  // Quick takes the lock through LockOrWouldWait and reports "io" or "worker" from
  // NoWaiting::Required. It is registered to run on the calling thread unless it would wait.
  methods.AddSync(
      "TServerMethods1", "Quick", {},
      [&lock](const auto&, const auto&) {
        std::unique_lock<std::mutex> guard(lock, std::defer_lock);
        remoting::LockOrWouldWait(guard);
        return remoting::Reply::Value(remoting::NoWaiting::Required() ? "\"io\"" : "\"worker\"");
      },
      remoting::MethodThreads::CallingThreadUnlessItWouldWait);
  remoting::RemoteServerOptions options;
  options.ioThreads = 1;  // a waiting I/O thread would hold up every connection
  Launch(options);

  RawClient client = HttpClient();
  // With the lock free, Quick answers on the I/O thread.
  auto answer = client.Get(Rest("Quick"));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->body, R"({"result":["io"]})");
  EXPECT_FALSE(SessionOf(*answer).empty()) << "a quick reply carries its session like any other";

  // The lock is held before the second Quick is sent, so that call cannot finish until
  // held.unlock().
  std::unique_lock<std::mutex> held(lock);
  ASSERT_TRUE(client.Send("GET " + Rest("Quick") + " HTTP/1.1\r\nHost: x\r\n\r\n"));
  RawClient other = HttpClient();
  // With one I/O thread, this reply can only arrive if the I/O thread is not stuck waiting for the
  // lock.
  answer = other.Get(Rest("Echo/still%20served"));
  ASSERT_TRUE(answer) << "the I/O thread is waiting for the lock";
  EXPECT_EQ(answer->body, R"({"result":["still served"]})");
  held.unlock();
  // Once the lock is released, the held-back call finishes and reports that it ran on a worker.
  answer = client.ReadHttp();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->body, R"({"result":["worker"]})");

  // And over TCP, which has its own session per connection.
  RawClient tcp = TcpClient();
  // A TCP call uses the same JSON execute form, and with the lock free it also runs on the I/O
  // thread.
  EXPECT_EQ(tcp.Line(R"({"execute":{"TServerMethods1.Quick":[]}})"), R"({"result":["io"]})");
}

// With several I/O threads each connection runs on a strand of its own: the
// answers to pipelined calls, to calls run on workers and to calls answered
// from another thread still leave in order, on every connection at once.
TEST_F(RemotingHttp, SeveralIoThreadsKeepEveryConnectionInOrder) {
  remoting::RemoteServerOptions options;
  options.ioThreads = 4;
  Launch(options);

  constexpr int kClients = 8;
  constexpr int kCalls = 40;
  RawClient parked = HttpClient();
  // The parked Gate call is answered only after the clients start, so its reply comes from this
  // thread while the connections are busy.
  ASSERT_TRUE(parked.Send("GET " + Rest("Gate") + " HTTP/1.1\r\nHost: x\r\n\r\n"));
  ASSERT_TRUE(gate.WaitParked(1));

  std::vector<std::future<std::string>> clients;
  for (int c = 0; c < kClients; ++c) {
    // Each client pipelines 40 Echo calls with distinct texts "c<client>n<call>". It returns an
    // empty string on success, or a description of the first missing or out-of-order answer for
    // EXPECT_EQ to print.
    clients.push_back(std::async(std::launch::async, [this, c] {
      RawClient client = HttpClient();
      std::string requests;
      for (int i = 0; i < kCalls; ++i)
        requests += "GET " + Rest("Echo/c" + std::to_string(c) + "n" + std::to_string(i)) + " HTTP/1.1\r\nHost: x\r\n\r\n";
      if (!client.Send(requests)) return std::string("could not send");
      for (int i = 0; i < kCalls; ++i) {
        const auto answer = client.ReadHttp();
        const std::string expected = R"({"result":["c)" + std::to_string(c) + "n" + std::to_string(i) + R"("]})";
        if (!answer) return "no answer " + std::to_string(i);
        if (answer->body != expected) return answer->body + " in place of " + expected;
      }
      return std::string();
    }));
  }
  // Answered from this thread while the others are served.
  gate.Answer(remoting::Reply::Value("\"from elsewhere\""));
  // get() waits for every client, so all 8 × 40 = 320 answers have been checked in order before
  // the parked reply is read.
  for (auto& client : clients) EXPECT_EQ(client.get(), "");
  const auto answer = parked.ReadHttp();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->body, R"({"result":["from elsewhere"]})");
}

}  // namespace
}  // namespace remoting_test

// The pure parts of the remote-method framework: reply envelopes, argument
// conversion and dispatch, and decoding of HTTP requests and TCP lines.

#include <gtest/gtest.h>

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <future>
#include <mutex>
#include <sstream>
#include <thread>

#include "HttpReplyHead.h"
#include "HttpRequestDecoder.h"
#include "MethodTable.h"
#include "NoWaiting.h"
#include "RemotingTestSupport.h"
#include "TcpRequestDecoder.h"

namespace remoting_test {
namespace {

using remoting::DecodedCall;
using remoting::RawArg;
using remoting::Reply;

TEST(RemotingEnvelope, IsByteForByte) {
  const struct {
    Reply reply;
    std::string envelope;
  } cases[] = {
      {Reply::Value("true"), R"({"result":[true]})"},
      {Reply::Value("\"0\""), R"({"result":["0"]})"},
      {Reply::Value(R"({"a":["1","2"]})"), R"({"result":[{"a":["1","2"]}]})"},
      {Reply::None(), R"({"result":[]})"},
      {Reply::Failure("Player id 7 is not seated"), R"({"error":"Player id 7 is not seated"})"},
      {Reply::Failure("say \"hi\"\\\n\t\x01"), R"({"error":"say \"hi\"\\\n\t\u0001"})"},
      {Reply::Failure("Gr\xC3\xBC\xC3\x9F" "e"), "{\"error\":\"Gr\xC3\xBC\xC3\x9F" "e\"}"},  // UTF-8 as is
      {Reply::Failure("bad \xFF byte"), "{\"error\":\"bad \xEF\xBF\xBD byte\"}"},       // made valid
      {Reply::Failure(std::string("nul\0x", 5)), R"({"error":"nul\u0000x"})"},
      {Reply::Body("<html></html>"), "<html></html>"},
  };
  // The comparison is of whole strings, so one extra space or reordered key fails the case.
  for (const auto& c : cases) EXPECT_EQ(c.reply.Envelope(), c.envelope);
}

// The table holds the shared test methods. The gate is where the Gate method's completion waits
// until the test answers it.
class RemotingDispatch : public ::testing::Test {
protected:
  RemotingDispatch() { AddTestMethods(table, gate, latch); }

  // The reply of a call, with every message the error event received.
  Reply Call(const std::string& cls, const std::string& method, std::vector<RawArg> args,
             std::vector<std::string>* errorsOut = nullptr) {
    std::optional<Reply> reply;
    std::vector<std::string> errors;
    // The callbacks capture locals by reference. That is only sound because every method called
    // through this helper answers before Dispatch returns, which the next check asserts.
    table.Dispatch(DecodedCall{cls, method, std::move(args)}, {"1.2.3", remoting::TransportKind::Http},
                   [&](Reply r) { reply = std::move(r); }, [&](const std::string& m) { errors.push_back(m); });
    EXPECT_TRUE(reply.has_value());
    // Pairs the two outputs: an error reply must have raised the error event exactly once with the
    // same text, and any other reply must have raised it not at all.
    if (reply && reply->kind == Reply::Kind::Error) {
      EXPECT_EQ(errors, std::vector<std::string>{reply->text}) << "the error event sees every error reply";
    } else {
      EXPECT_TRUE(errors.empty());
    }
    if (errorsOut) *errorsOut = errors;
    return reply.value_or(Reply::Failure("<none>"));
  }

  remoting::MethodTable table;
  Gate gate;
  Latch latch;
};

// Add takes two 32-bit integers. Leading zeros and "-0" are accepted, and text that came from JSON
// is parsed the same way. A sign of '+', spaces, a fraction, an exponent, a lone '-' and anything
// outside the int range are refused. The refusal quotes the text with JSON escaping and names
// parameter A or B. Worked numbers: -2147483648 + 2147483647 = -1, which fits. An arity error says
// "parameter" for one and "parameters" otherwise.
TEST_F(RemotingDispatch, ConvertsArgumentsOrNamesTheProblem) {
  const struct {
    std::string method;
    std::vector<RawArg> args;
    std::string expected;  // envelope
  } cases[] = {
      {"Add", {{"2"}, {"17"}}, R"({"result":[19]})"},
      {"Add", {{"-2147483648"}, {"2147483647"}}, R"({"result":[-1]})"},
      {"Add", {{"007"}, {"-0"}}, R"({"result":[7]})"},
      {"Add", {{"5", true}, {"1", true}}, R"({"result":[6]})"},  // JSON numbers from a body or a TCP line
      {"Add", {{"abc"}, {"1"}}, R"({"error":"\"abc\" is not a valid integer for A"})"},
      {"Add", {{"1"}, {""}}, R"({"error":"\"\" is not a valid integer for B"})"},
      {"Add", {{"2147483648"}, {"0"}}, R"({"error":"\"2147483648\" is not a valid integer for A"})"},
      {"Add", {{"-2147483649"}, {"0"}}, R"({"error":"\"-2147483649\" is not a valid integer for A"})"},
      {"Add", {{"1.5"}, {"0"}}, R"({"error":"\"1.5\" is not a valid integer for A"})"},
      {"Add", {{"+1"}, {"0"}}, R"({"error":"\"+1\" is not a valid integer for A"})"},
      {"Add", {{" 1"}, {"0"}}, R"({"error":"\" 1\" is not a valid integer for A"})"},
      {"Add", {{"-"}, {"0"}}, R"({"error":"\"-\" is not a valid integer for A"})"},
      {"Add", {{"1e3", true}, {"0"}}, R"({"error":"\"1e3\" is not a valid integer for A"})"},
      {"Add", {{"a\"b"}, {"0"}}, R"({"error":"\"a\\\"b\" is not a valid integer for A"})"},
      {"Add", {{"1"}}, R"({"error":"Add expects 2 parameters, got 1"})"},
      {"Add", {{"1"}, {"2"}, {"3"}}, R"({"error":"Add expects 2 parameters, got 3"})"},
      {"Echo", {}, R"({"error":"Echo expects 1 parameter, got 0"})"},
      {"Echo", {{"a/b+c \xC3\xA9"}}, "{\"result\":[\"a/b+c \xC3\xA9\"]}"},
      {"Echo", {{"{\"x\":1}", true}}, R"({"result":["{\"x\":1}"]})"},
      {"Nothing", {}, R"({"result":[]})"},
      {"Fail", {}, R"({"error":"Player id 7 is not seated"})"},
      {"Foo", {}, R"({"error":"Unknown method TServerMethods1.Foo"})"},
  };
  // Every case uses the same class, so only the method name changes, and an unknown method names
  // both.
  for (const auto& c : cases) EXPECT_EQ(Call("TServerMethods1", c.method, c.args).Envelope(), c.expected) << c.method;
  // An unknown class is reported by class alone, before any method is looked up.
  EXPECT_EQ(Call("Foo", "Bar", {}).Envelope(), R"({"error":"Unknown class Foo"})");
}

// An asynchronous method hands its completion to the gate and answers later. The reply and the
// error event must each happen exactly once.
TEST_F(RemotingDispatch, AsynchronousAnswersCountOnceAndRaiseTheErrorEvent) {
  std::vector<Reply> replies;
  std::vector<std::string> errors;
  table.Dispatch(DecodedCall{"TServerMethods1", "Gate", {}}, {}, [&](Reply r) { replies.push_back(r); },
                 [&](const std::string& m) { errors.push_back(m); });
  // Waits until the method has parked its completion, so the empty reply list really means "not
  // answered yet".
  ASSERT_TRUE(gate.WaitParked(1));
  EXPECT_TRUE(replies.empty());

  // The answer comes later, here from another thread.
  std::thread([&] { gate.Answer(Reply::Failure("tunnel_replaced")); }).join();
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].Envelope(), R"({"error":"tunnel_replaced"})");
  EXPECT_EQ(errors, std::vector<std::string>{"tunnel_replaced"});

  // A method that throws after parking its completion still answers once.
  table.AddAsync("T", "Throws", {}, [&](const auto&, const auto&, remoting::Completion done) {
    gate.Park(done);
    throw std::runtime_error("broken");
  });
  replies.clear();
  // No error handler is given here; only the reply count matters.
  table.Dispatch(DecodedCall{"T", "Throws", {}}, {}, [&](Reply r) { replies.push_back(r); }, {});
  gate.Answer(Reply::Value("late"));
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].Envelope(), R"({"error":"broken"})");
}

// A quick reader runs on the calling thread when it can do so without
// waiting. Otherwise it leaves its completion to a worker's Dispatch,
// unused, and has done nothing.
TEST_F(RemotingDispatch, AQuickReaderRunsHereOnlyWhenItNeedNotWait) {
  using remoting::MethodThreads;
  // Both methods share this mutex, so holding it on another thread makes a call on the calling
  // thread meet a taken lock.
  std::mutex lock;
  int entered = 0;  // times the method got past its lock
  // LockOrWouldWait either takes the lock or, when waiting is not allowed, leaves without
  // entering. The counter therefore shows whether the body ran past the lock.
  const auto read = [&](const auto&, const auto&) {
    std::unique_lock<std::mutex> guard(lock, std::defer_lock);
    remoting::LockOrWouldWait(guard);
    ++entered;
    // NoWaiting::Required is true only while DispatchWithoutWaiting runs a call, so the reply
    // tells where the method ran.
    return Reply::Value(remoting::NoWaiting::Required() ? "\"here\"" : "\"worker\"");
  };
  // The same function is registered twice with different thread rules. Read may run on the calling
  // thread, while Slow must go to a worker.
  table.AddSync("T", "Read", {}, read, MethodThreads::CallingThreadUnlessItWouldWait);
  table.AddSync("T", "Slow", {}, read, MethodThreads::Worker);
  table.AddSync("T", "Broken", {}, [](const auto&, const auto&) -> Reply { throw std::runtime_error("no seat"); },
                MethodThreads::CallingThreadUnlessItWouldWait);

  std::vector<std::string> replies;
  std::vector<std::string> errors;
  // One completion is offered to every call below. When a call is left to Dispatch, it must still
  // be usable, as the worker dispatch further down needs it.
  remoting::Completion done = [&](Reply r) { replies.push_back(r.Envelope()); };
  const auto onError = [&](const std::string& m) { errors.push_back(m); };
  const auto here = [&](const std::string& cls, const std::string& method, std::vector<RawArg> args = {}) {
    return table.DispatchWithoutWaiting(DecodedCall{cls, method, std::move(args)}, {}, done, onError);
  };

  // A method that throws still counts as run here. Its exception becomes an error reply and raises
  // the error event.
  EXPECT_TRUE(here("T", "Read"));
  EXPECT_TRUE(here("T", "Broken"));
  EXPECT_EQ(replies, (std::vector<std::string>{R"({"result":["here"]})", R"({"error":"no seat"})"}));
  EXPECT_EQ(errors, std::vector<std::string>{"no seat"});
  EXPECT_FALSE(remoting::NoWaiting::Required()) << "the mark ends with the call";

  // Left to Dispatch: a worker-only method, and every call Dispatch refuses.
  replies.clear();
  errors.clear();
  // Each of these returns false, including the wrong arity and the unknown names. Those errors are
  // therefore reported by Dispatch on the worker, not here.
  EXPECT_FALSE(here("T", "Slow"));
  EXPECT_FALSE(here("T", "Read", {{"1"}}));
  EXPECT_FALSE(here("T", "Nope"));
  EXPECT_FALSE(here("Nope", "Read"));

  // The lock is taken elsewhere: the call would wait, so it is not run here.
  std::promise<void> taken;
  std::promise<void> release;
  // The holder keeps the mutex until it is released, or for at most five seconds.
  std::thread holder([&] {
    std::lock_guard<std::mutex> guard(lock);
    taken.set_value();
    release.get_future().wait_for(5s);  // a call that does wait fails the test instead of hanging it
  });
  // Waiting for the lock to be held makes sure the attempt below really finds it taken.
  taken.get_future().wait();
  entered = 0;
  EXPECT_FALSE(here("T", "Read"));
  // Nothing ran, nothing was answered, and no error was raised. The call is entirely left for
  // Dispatch.
  EXPECT_EQ(entered, 0);
  EXPECT_TRUE(replies.empty());
  EXPECT_TRUE(errors.empty());
  // The lock is released before Dispatch, because the worker path waits for it and would otherwise
  // block here.
  release.set_value();
  holder.join();

  // The completion is intact for the worker, which waits for the lock.
  table.Dispatch(DecodedCall{"T", "Read", {}}, {}, std::move(done), onError);
  EXPECT_EQ(replies, std::vector<std::string>{R"({"result":["worker"]})"});

  // On a worker, a method that refuses to wait is answered all the same.
  table.AddSync("T", "Stubborn", {}, [](const auto&, const auto&) -> Reply { throw remoting::WouldWait{}; },
                MethodThreads::CallingThreadUnlessItWouldWait);
  replies.clear();
  table.Dispatch(DecodedCall{"T", "Stubborn", {}}, {}, [&](Reply r) { replies.push_back(r.Envelope()); }, onError);
  EXPECT_EQ(replies, std::vector<std::string>{R"({"error":"T.Stubborn refused to wait on a worker"})"});
}

// A method that answers through a completion may also run here: it keeps
// the completion and answers later, or, when it would wait, gives it back
// unused for a worker, which is not a quick reader's exemption from keeping
// its session.
TEST_F(RemotingDispatch, AnAsyncMethodRunsHereUnlessItWouldWaitAndKeepsItsCompletion) {
  using remoting::MethodThreads;
  std::mutex lock;
  std::vector<remoting::Completion> parked;
  const auto park = [&](const auto&, const auto&, remoting::Completion answer) {
    std::unique_lock<std::mutex> guard(lock, std::defer_lock);
    remoting::LockOrWouldWait(guard);
    parked.push_back(std::move(answer));
  };
  // An async method may also be allowed to run on the calling thread.
  table.AddAsync("T", "Park", {}, park, MethodThreads::CallingThreadUnlessItWouldWait);
  // Allowed to run here, yet not a quick reader: only synchronous methods get that status.
  EXPECT_FALSE(table.IsQuickReader(DecodedCall{"T", "Park", {}}));

  std::vector<std::string> replies;
  std::vector<std::string> errors;
  remoting::Completion done = [&](Reply r) { replies.push_back(r.Envelope()); };
  const auto onError = [&](const std::string& m) { errors.push_back(m); };

  std::promise<void> taken;
  std::promise<void> release;
  std::thread holder([&] {
    std::lock_guard<std::mutex> guard(lock);
    taken.set_value();
    release.get_future().wait_for(5s);
  });
  taken.get_future().wait();
  // With the lock held, the method leaves before parking. The call is refused and the completion
  // stays in place.
  EXPECT_FALSE(table.DispatchWithoutWaiting(DecodedCall{"T", "Park", {}}, {}, done, onError));
  EXPECT_TRUE(parked.empty());
  // The completion still tests true, so DispatchWithoutWaiting did not consume it on refusal.
  ASSERT_TRUE(done) << "the completion is left for the worker";
  release.set_value();
  holder.join();

  // With the lock free, the method runs here and keeps the completion, so the call counts as run
  // even though no reply exists yet.
  EXPECT_TRUE(table.DispatchWithoutWaiting(DecodedCall{"T", "Park", {}}, {}, done, onError));
  ASSERT_EQ(parked.size(), 1u);
  EXPECT_TRUE(replies.empty()) << "parked, not answered";
  // Only the first answer through a completion is delivered. The second is dropped, and the error
  // event fires once for the first.
  parked[0](Reply::Failure("gone"));
  parked[0](Reply::Value("\"twice\""));
  EXPECT_EQ(replies, std::vector<std::string>{R"({"error":"gone"})"});
  EXPECT_EQ(errors, std::vector<std::string>{"gone"});
}

// ---- HTTP replies ----

// What Beast's serializer writes for the same reply (the bytes the
// hand-built head must match), and whether Beast closes after it.
std::pair<std::string, bool> BeastReply(unsigned version, const remoting::HttpResponseData& data, bool keepAlive) {
  namespace http = boost::beast::http;
  // The status number is cast straight to Beast's enum. The version is 10 or 11, Beast's encoding
  // of HTTP/1.0 and 1.1.
  http::response<http::string_body> response(static_cast<http::status>(data.status), version);
  response.set(http::field::content_type, data.contentType);
  if (!data.pragma.empty()) response.set(http::field::pragma, data.pragma);
  // insert rather than set, so extra headers keep their order and are never merged.
  for (const auto& [name, value] : data.headers) response.insert(name, value);
  response.body() = data.body;
  // Beast writes Connection only where it differs from the version's default: keep-alive on 1.0,
  // close on 1.1.
  response.keep_alive(keepAlive);
  // Sets Content-Length from the body.
  response.prepare_payload();
  std::ostringstream out;
  out << response;
  // need_eof tells whether Beast would close the connection after this reply.
  return {out.str(), response.need_eof()};
}

// Nine replies, each under two versions and two keep-alive settings, give 36 byte comparisons.
TEST(RemotingHttpReply, HeadIsWhatBeastWouldWrite) {
  const std::string session = "dssession=1.2.3,dssessionexpires=36000000";
  const remoting::HttpResponseData replies[] = {
      {200, "application/json; charset=utf-8", R"({"result":[true]})", session},
      {200, "application/json; charset=utf-8", "", {}},
      {403, "application/json; charset=utf-8", R"({"SessionExpired":"x"})", {}},
      {404, "text/plain; charset=utf-8", "Not found", {}},
      {500, "application/json; charset=utf-8", R"({"error":"no"})", session},
      {431, "text/plain; charset=utf-8", "Request header fields too large", {}},
      {501, "text/plain; charset=utf-8", "Not implemented", {}},
      {200, "text/css; charset=utf-8", "a{}", {}, {{"ETag", "\"9f\""}, {"Cache-Control", "no-cache"}}},
      {302, "text/plain; charset=utf-8", "Found", {}, {{"Location", "/play/"}}},
  };
  for (const auto& reply : replies) {
    for (const unsigned version : {10u, 11u}) {
      for (const bool keepAlive : {true, false}) {
        const auto [bytes, closes] = BeastReply(version, reply, keepAlive);
        // The head takes the body length apart from the body. A HEAD reply can then announce a
        // length it does not send.
        EXPECT_EQ(remoting::HttpReplyHead(version, reply, keepAlive, reply.body.size()) + reply.body, bytes)
            << reply.status << " HTTP " << version << (keepAlive ? " keep-alive" : " close");
        EXPECT_EQ(closes, !keepAlive) << "the session closes exactly when Beast would";
      }
    }
  }
}

// ---- HTTP requests ----

std::string Describe(const remoting::HttpDecoded& decoded) {
  // Errors print as status and body. A CloseSession prints as that word. A call prints as
  // Class.Method with its arguments in brackets, each marked "j:" when it came from JSON.
  if (const auto* error = std::get_if<remoting::HttpError>(&decoded))
    return std::to_string(error->status) + " " + error->body;
  const auto& call = std::get<remoting::HttpCall>(decoded);
  if (call.closeSession) return "CloseSession";
  std::string text = call.call.className + "." + call.call.methodName + "(";
  for (std::size_t i = 0; i < call.call.args.size(); ++i)
    text += (i ? "," : "") + std::string(call.call.args[i].fromJson ? "j:" : "") + "[" + call.call.args[i].text + "]";
  return text + ")";
}

// The prefix matches in any case, and one trailing slash is dropped, while "//" gives an empty
// argument. Segments are percent-decoded, but '+' stays literal, and the query never becomes
// arguments, even with a broken escape. POST, PUT and DELETE add update, accept and cancel to the
// method name, unless the class is DSAdmin or the name is quoted. A JSON body is one more
// compacted argument, or is spread when it holds "_parameters". GET ignores its body.
TEST(RemotingHttpDecoding, PathsVerbsAndBodies) {
  const struct {
    std::string verb, target, body, expected;
  } cases[] = {
      {"GET", "/datasnap/rest/TServerMethods1/PlayCard/2/17", "", "TServerMethods1.PlayCard([2],[17])"},
      {"GET", "/DataSnap/REST/TServerMethods1/PlayCard/2/17/", "", "TServerMethods1.PlayCard([2],[17])"},
      {"GET", "/datasnap/rest/C/M/", "", "C.M()"},
      {"GET", "/datasnap/rest/C/M//", "", "C.M([])"},
      {"GET", "/datasnap/rest/C/M/a//c/", "", "C.M([a],[],[c])"},
      {"GET", "/datasnap/rest/C/M/a%2Fb/x+y/%41%c3%a9", "", "C.M([a/b],[x+y],[A\xC3\xA9])"},
      {"GET", "/datasnap/rest/C/M/a?sid=1.2.3&x=%zz", "", "C.M([a])"},
      {"GET", "/datasnap/rest/C/%22M%22/", "", "C.M()"},
      {"POST", "/datasnap/rest/C/M/a", "", "C.updateM([a])"},
      {"PUT", "/datasnap/rest/C/M/a", "", "C.acceptM([a])"},
      {"DELETE", "/datasnap/rest/C/M/a", "", "C.cancelM([a])"},
      {"POST", "/datasnap/rest/C/%22M%22/a", "", "C.M([a])"},
      {"DELETE", "/datasnap/rest/C/%22M%22/", "", "C.M()"},
      {"POST", "/datasnap/rest/DSAdmin/M/a", "", "DSAdmin.M([a])"},
      {"POST", "/datasnap/rest/DSAdmin/M/a", "true", "DSAdmin.M([a],j:[true])"},
      {"POST", "/datasnap/rest/DSAdmin/M/", " null\r\n", "DSAdmin.M(j:[null])"},
      {"POST", "/datasnap/rest/DSAdmin/M/", "\"text\"", "DSAdmin.M(j:[text])"},
      {"POST", "/datasnap/rest/DSAdmin/M/", "{\"a\": [1, 2]}", "DSAdmin.M(j:[{\"a\":[1,2]}])"},
      {"POST", "/datasnap/rest/DSAdmin/M/x", "{\"_parameters\":[\"p\",7,true]}", "DSAdmin.M([x],j:[p],j:[7],j:[true])"},
      {"PUT", "/datasnap/rest/DSAdmin/M/", "5", "DSAdmin.M(j:[5])"},
      {"GET", "/datasnap/rest/DSAdmin/M/", "ignored", "DSAdmin.M()"},
      {"GET", "/datasnap/rest/CloseSession/", "", "CloseSession"},
      {"GET", "/datasnap/rest/CloseSession", "", "CloseSession"},
      // Refused before any call is made.
      {"GET", "/", "", "404 Not found"},
      {"GET", "/datasnap/rest", "", "404 Not found"},
      {"GET", "/datasnap/other/C/M", "", "404 Not found"},
      {"GET", "/index.html", "", "404 Not found"},
      {"HEAD", "/datasnap/rest/C/M", "", "501 Not implemented"},
      {"PATCH", "/datasnap/rest/C/M", "", "501 Not implemented"},
      {"GET", "/datasnap/rest/", "", R"(400 {"error":"Expected /datasnap/rest/<Class>/<Method>/<parameters>"})"},
      {"GET", "/datasnap/rest/C/", "", R"(400 {"error":"Expected /datasnap/rest/<Class>/<Method>/<parameters>"})"},
      {"GET", "/datasnap/rest/C/M/%zz", "", R"(400 {"error":"Broken percent escape in path segment \"%zz\""})"},
      {"GET", "/datasnap/rest/C/M/ab%4", "", R"(400 {"error":"Broken percent escape in path segment \"ab%4\""})"},
      {"GET", "/datasnap/rest/C/M/%", "", R"(400 {"error":"Broken percent escape in path segment \"%\""})"},
      {"GET", "/datasnap/rest/C/M/%C3%28", "", R"(400 {"error":"Path segment \"%C3%28\" is not valid UTF-8"})"},
      {"GET", "/datasnap/rest/C/M/%FF", "", R"(400 {"error":"Path segment \"%FF\" is not valid UTF-8"})"},
      {"GET", "/datasnap/rest/C/M/%C0%AF", "", R"(400 {"error":"Path segment \"%C0%AF\" is not valid UTF-8"})"},
      {"GET", "/datasnap/rest/C/M/%ED%A0%80", "", R"(400 {"error":"Path segment \"%ED%A0%80\" is not valid UTF-8"})"},
      {"POST", "/datasnap/rest/DSAdmin/M/", "tru", R"(400 {"error":"The request body is not valid JSON"})"},
      {"POST", "/datasnap/rest/DSAdmin/M/", "\"\xFF\"", R"(400 {"error":"The request body is not valid JSON"})"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Describe(remoting::DecodeHttpRequest(c.verb, c.target, c.body)), c.expected) << c.verb << " " << c.target;
}

TEST(RemotingHttpDecoding, SessionIds) {
  EXPECT_EQ(std::get<remoting::HttpCall>(remoting::DecodeHttpRequest("GET", "/datasnap/rest/C/M?a=b&sid=1.2.3", "")).sessionId,
            "1.2.3");
  EXPECT_EQ(std::get<remoting::HttpCall>(remoting::DecodeHttpRequest("GET", "/datasnap/rest/CloseSession/?sid=4.5.6", "")).sessionId,
            "4.5.6");
  EXPECT_EQ(remoting::SessionFromPragma("dssession=1.2.3"), "1.2.3");
  EXPECT_EQ(remoting::SessionFromPragma("no-cache, dssession=1.2.3,dssessionexpires=500"), "1.2.3");
  EXPECT_EQ(remoting::SessionFromPragma("dssessionexpires=500"), "");
  EXPECT_EQ(remoting::SessionFromPragma(""), "");
}

// Nesting is bounded: a body of 64 KiB of '[' must not exhaust a stack.
TEST(RemotingHttpDecoding, DeepNestingIsRefused) {
  // nested(n) is n '[' then n ']', an array n levels deep.
  const auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_EQ(Describe(remoting::DecodeHttpRequest("POST", "/datasnap/rest/DSAdmin/M/", nested(256))),
            "DSAdmin.M(j:[" + nested(256) + "])");
  // One outer array around 255 levels is 256 deep, the same as the accepted case. Only the
  // brackets inside the string are extra, and they are ignored.
  EXPECT_EQ(Describe(remoting::DecodeHttpRequest("POST", "/datasnap/rest/DSAdmin/M/", "[\"[[[\"," + nested(255) + "]")),
            "DSAdmin.M(j:[[\"[[[\"," + nested(255) + "]])")
      << "brackets inside strings do not count";
  // Far too deep nesting is refused as invalid JSON instead of being parsed recursively.
  EXPECT_EQ(Describe(remoting::DecodeHttpRequest("POST", "/datasnap/rest/DSAdmin/M/", nested(30000))),
            R"(400 {"error":"The request body is not valid JSON"})");
  // The TCP decoder applies the same bound and gives its own message.
  EXPECT_EQ(std::get<std::string>(remoting::DecodeTcpRequest(std::string(60000, '['))), "The request is not valid JSON");
}

// ---- TCP lines ----

TEST(RemotingTcpDecoding, LinesAndTheirErrors) {
  // A line must be exactly one object with the single key "execute", holding one "Class.Method"
  // name mapped to an array. Anything else of valid JSON gets this message, while unparsable text
  // or trailing text gets the JSON message. Every TCP argument is marked as coming from JSON. A
  // name missing either side of its dot is refused separately.
  const std::string shape = R"(Expected {"execute":{"<Class>.<Method>":[<parameters>]}})";
  const struct {
    std::string line, expected;
  } cases[] = {
      {R"({"execute":{"TServerMethods1.PlayCard":[2,"17"]}})", "TServerMethods1.PlayCard(j:[2],j:[17])"},
      {R"( {"execute" : {"C.M" : []}} )", "C.M()"},
      {R"({"execute":{"C.M":["a\"b",true,null,{"k":[1]}]}})", R"(C.M(j:[a"b],j:[true],j:[null],j:[{"k":[1]}]))"},
      {"not json", "The request is not valid JSON"},
      {R"({"execute":{"C.M":[]}} x)", "The request is not valid JSON"},
      {"\"\xFF\"", "The request is not valid JSON"},
      {"[1]", shape},
      {R"({"run":{"C.M":[]}})", shape},
      {R"({"execute":{"C.M":[]},"more":1})", shape},
      {R"({"execute":{"C.M":[],"D.N":[]}})", shape},
      {R"({"execute":{"C.M":"x"}})", shape},
      {R"({"execute":[]})", shape},
      {R"({"execute":{"Echo":[]}})", R"(The request names no method: "Echo")"},
      {R"({"execute":{".M":[]}})", R"(The request names no method: ".M")"},
      {R"({"execute":{"C.":[]}})", R"(The request names no method: "C.")"},
  };
  for (const auto& c : cases) {
    // The result is either an error message or a call, so both branches are formatted into one
    // comparable text.
    const auto decoded = remoting::DecodeTcpRequest(c.line);
    std::string text;
    if (const auto* message = std::get_if<std::string>(&decoded)) {
      text = *message;
    } else {
      // Formats the call the same way Describe does, so the expected texts read alike for both
      // transports.
      const auto& call = std::get<DecodedCall>(decoded);
      text = call.className + "." + call.methodName + "(";
      for (std::size_t i = 0; i < call.args.size(); ++i)
        text += (i ? "," : "") + std::string(call.args[i].fromJson ? "j:" : "") + "[" + call.args[i].text + "]";
      text += ")";
    }
    EXPECT_EQ(text, c.expected) << c.line;
  }
}

}  // namespace
}  // namespace remoting_test

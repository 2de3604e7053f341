// What the HTTP call handler adds around a call: sessions (session-less calls
// from one address cannot flood the table: past its share an address's calls
// are answered with a session that expires at once, and a seated player's
// session or one holding a parked call is never the one pushed out) and the
// headers that keep a browser from misreading a reply.

#include <future>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CallRouter.h"
#include "ClientLink.h"
#include "HttpCallHandler.h"
#include "MethodTable.h"
#include "RemotingTestSupport.h"
#include "SessionManager.h"
#include "WorkerPool.h"

namespace remoting_test {
namespace {

using remoting::SessionManager;

// The HTTP call handler alone, over the test methods, with callers that can
// come from any address.
class CallHandler : public ::testing::Test {
protected:
  CallHandler() { AddTestMethods(methods, gate, latch); }
  ~CallHandler() override { gate.Drop(); }

  remoting::HttpResponseData Get(const std::string& target, const std::string& address = "127.0.0.1") {
    auto link = std::make_shared<remoting::ClientLink>(address, address.rfind("127.", 0) == 0);
    std::promise<remoting::HttpResponseData> replied;
    handler.Handle({"GET", target, {}, {}, {}, link},
                   [&replied](remoting::HttpResponseData response) { replied.set_value(std::move(response)); });
    return replied.get_future().get();
  }
  // Calls Echo without a session from `address`; answers the reply's Pragma.
  std::string CallFrom(const std::string& address, const std::string& target = "/datasnap/rest/TServerMethods1/Echo/x") {
    auto reply = Get(target, address);
    EXPECT_EQ(reply.status, 200u) << reply.body;
    return reply.pragma;
  }
  static std::string Id(const std::string& pragma) {
    return pragma.substr(10, pragma.find(',') - 10);  // "dssession=<id>,dssessionexpires=<ms>"
  }
  static bool Kept(const std::string& pragma) { return !pragma.ends_with(",dssessionexpires=0"); }

  remoting::MethodTable methods;
  Gate gate;
  Latch latch;
  remoting::WorkerPool workers{4};
  remoting::CallRouter router{methods, workers};
  SessionManager sessions{std::chrono::hours(10), 1000};
  remoting::HttpCallHandler handler{router, sessions, 5};
};

TEST_F(CallHandler, PastItsShareAnAddressIsAnsweredButKeepsNoSession) {
  for (int i = 0; i < 5; ++i) {
    const std::string pragma = CallFrom("192.0.2.7");
    EXPECT_TRUE(Kept(pragma)) << i << " " << pragma;
    EXPECT_TRUE(sessions.Touch(Id(pragma)));
  }
  const std::string over = CallFrom("192.0.2.7");
  EXPECT_FALSE(Kept(over)) << over;
  EXPECT_FALSE(sessions.Touch(Id(over))) << "the id names no session";
  EXPECT_EQ(sessions.Count(), 5u);

  EXPECT_TRUE(Kept(CallFrom("198.51.100.9"))) << "another address has its own share";
  for (int i = 0; i < 20; ++i) EXPECT_TRUE(Kept(CallFrom("127.0.0.1"))) << "loopback is exempt";
  // Ending a session one never had makes none and names none.
  const std::size_t before = sessions.Count();
  EXPECT_EQ(CallFrom("192.0.2.7", "/datasnap/rest/CloseSession"), "");
  EXPECT_EQ(sessions.Count(), before);
}

TEST_F(CallHandler, RestRepliesAreNotToBeSniffedAndTheStatusPageFollowsThePagesRules) {
  methods.AddSync("TServerMethods1", "ServerStatus", {},
                  [](const auto&, const auto&) { return remoting::Reply::Value("\"<html></html>\""); });
  const std::string policy = "default-src 'self'; base-uri 'none'; form-action 'self'; frame-ancestors 'none'";
  const struct {
    const char* target;
    unsigned status;
    bool page;
  } cases[] = {
      {"/datasnap/rest/TServerMethods1/Echo/x", 200, false},
      {"/datasnap/rest/TServerMethods1/Fail", 500, false},
      {"/datasnap/rest/TServerMethods1/Echo/x?sid=1.2.3", 403, false},
      {"/datasnap/rest/Nothing", 400, false},
      {"/datasnap/rest/CloseSession", 200, false},
      {"/datasnap/rest/TServerMethods1/ServerStatus", 200, true},
      {"/play/", 200, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    const auto reply = Get(c.target);
    EXPECT_EQ(reply.status, c.status) << reply.body;
    const std::map<std::string, std::string> headers(reply.headers.begin(), reply.headers.end());
    EXPECT_EQ(headers.size(), reply.headers.size()) << "no header twice";
    EXPECT_EQ(headers.count("X-Content-Type-Options") ? headers.at("X-Content-Type-Options") : "", "nosniff");
    EXPECT_EQ(headers.count("Content-Security-Policy") ? headers.at("Content-Security-Policy") : "",
              c.page ? policy : "");
    EXPECT_EQ(headers.count("Referrer-Policy") ? headers.at("Referrer-Policy") : "", c.page ? "no-referrer" : "");
  }
}

TEST(SessionEviction, SeatedAndParkedSessionsAreNeverThePushedOut) {
  SessionManager sessions(std::chrono::hours(10), 4);
  const std::string seated = sessions.Create(), parked = sessions.Create(), idle = sessions.Create();
  sessions.Seat(0, seated);
  const auto hold = sessions.Hold(parked);
  for (int i = 0; i < 50; ++i) sessions.Create();
  EXPECT_TRUE(sessions.Touch(seated));
  EXPECT_TRUE(sessions.Touch(parked));
  EXPECT_FALSE(sessions.Touch(idle));

  // The seat's newer session takes over its protection.
  const std::string successor = sessions.Create();
  sessions.Seat(0, successor);
  for (int i = 0; i < 50; ++i) sessions.Create();
  EXPECT_FALSE(sessions.Touch(seated));
  EXPECT_TRUE(sessions.Touch(successor));
  EXPECT_TRUE(sessions.Touch(parked));
}

}  // namespace
}  // namespace remoting_test

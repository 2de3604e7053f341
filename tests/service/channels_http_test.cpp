// Callback channels over real HTTP, polled the way the two kinds of existing
// clients poll: the browser (GET first, then POST with body true) and the
// desktop REST client (quoted method name, POST with body null, then true).

#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "RemotingTestSupport.h"

namespace channels_test {
namespace {

using remoting_test::HttpAnswer;
using remoting_test::RawClient;

enum class ClientKind { Browser, Desktop };

// One client with its own connection and session, one request at a time.
class Consumer {
public:
  Consumer(std::uint16_t port, ClientKind kind, std::string manager, std::string callback)
      : FClient(port), FKind(kind), FManager(std::move(manager)), FCallback(std::move(callback)) {}

  std::optional<HttpAnswer> Register() {
    if (FKind == ClientKind::Browser) {
      return Remember(FClient.Get("/datasnap/rest/DSAdmin/ConsumeClientChannel/PelmUpdate/" + FManager + "/" +
                                      FCallback + "//" + FToken + "//",
                                  SessionHeader()));
    }
    return Remember(FClient.Http("POST", DesktopPath(FCallback), "null", SessionHeader()));
  }

  // Sends the next poll; its answer may come much later.
  bool SendPoll(const std::string& token = {}) {
    const std::string useToken = token.empty() ? FToken : token;
    const std::string path = FKind == ClientKind::Browser
                                 ? "/datasnap/rest/DSAdmin/ConsumeClientChannel//" + FManager + "///" + useToken + "/"
                                 : DesktopPath("", useToken);
    const std::string request = "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + SessionHeader() +
                                "Content-Type: application/json\r\nContent-Length: 4\r\n\r\ntrue";
    return FClient.Send(request);
  }

  std::optional<HttpAnswer> ReadAnswer() { return Remember(FClient.ReadHttp(false, std::chrono::seconds(20))); }

private:
  std::string DesktopPath(const std::string& callback, const std::string& token = {}) const {
    return "/datasnap/rest/DSAdmin/%22ConsumeClientChannel%22/PelmUpdate/" + FManager + "/" + callback + "//" +
           (token.empty() ? FToken : token) + "/";
  }
  std::string SessionHeader() const { return FSession.empty() ? "" : "Pragma: dssession=" + FSession + "\r\n"; }
  std::optional<HttpAnswer> Remember(std::optional<HttpAnswer> answer) {
    std::smatch match;
    if (answer && std::regex_search(answer->pragma, match, std::regex(R"(dssession=([0-9.]+))"))) FSession = match[1];
    return answer;
  }

  RawClient FClient;
  ClientKind FKind;
  std::string FManager;
  std::string FCallback;
  std::string FToken = "t0k%2Fen";  // a '/' inside the token, as the path carries it
  std::string FSession;
};

std::string Envelope(const std::string& value) { return "{\"result\":[" + value + "]}"; }

class ChannelsOverHttp : public ::testing::Test {
protected:
  ChannelsOverHttp() {
    remoting::RemoteServerOptions options;
    options.httpPort = 0;
    options.tcpPort = 0;
    options.workerThreads = 2;
    server = std::make_unique<remoting::RemoteServer>(methods, options);
    server->Channels().RegisterMethods(methods);
    server->Start();
  }

  remoting::MethodTable methods;
  std::unique_ptr<remoting::RemoteServer> server;
};

TEST_F(ChannelsOverHttp, BrowserAndDesktopClientsEachReceiveEveryBroadcastOnce) {
  Consumer browser(server->HttpPort(), ClientKind::Browser, "mgrB", "cbB");
  Consumer desktop(server->HttpPort(), ClientKind::Desktop, "mgrD", "cbD");

  auto answer = browser.Register();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200u);
  EXPECT_EQ(answer->body, R"({"result":[{"invoke":["cbB",{"created":true},1]}]})");
  answer = desktop.Register();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->body, R"({"result":[{"invoke":["cbD",{"created":true},1]}]})");

  const auto channels = server->Channels().Channels();
  ASSERT_EQ(channels.size(), 1u);
  EXPECT_EQ(channels[0].name, "PelmUpdate");
  EXPECT_EQ(channels[0].callbackIds, (std::vector<std::string>{"cbB", "cbD"}));
  EXPECT_EQ(channels[0].clientIds, (std::vector<std::string>{"mgrB", "mgrD"}));

  // Broadcast while both are between polls: the next poll delivers it.
  EXPECT_TRUE(server->Channels().Broadcast("PelmUpdate", "\"updateneeded\""));
  for (Consumer* client : {&browser, &desktop}) {
    ASSERT_TRUE(client->SendPoll());
    answer = client->ReadAnswer();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200u);
    EXPECT_EQ(answer->body, Envelope("{\"broadcast\":[\"updateneeded\",1]}"));
  }

  // Polls sent first (and usually parked by the time of the broadcast): the
  // answer is the new message, not a second copy of the old one.
  ASSERT_TRUE(browser.SendPoll());
  ASSERT_TRUE(desktop.SendPoll());
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(server->Channels().Broadcast("PelmUpdate", "\"registrationneeded\""));
  for (Consumer* client : {&browser, &desktop}) {
    answer = client->ReadAnswer();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->body, Envelope("{\"broadcast\":[\"registrationneeded\",1]}"));
  }
}

TEST_F(ChannelsOverHttp, WrongTokenIsAnErrorReplyAndTheTunnelKeepsWorking) {
  Consumer browser(server->HttpPort(), ClientKind::Browser, "mgrB", "cbB");
  ASSERT_TRUE(browser.Register());
  ASSERT_TRUE(browser.SendPoll("wrong"));
  auto answer = browser.ReadAnswer();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 500u);
  EXPECT_EQ(answer->body, R"({"error":":mgrB"})");

  server->Channels().Broadcast("PelmUpdate", "\"updateneeded\"");
  ASSERT_TRUE(browser.SendPoll());
  answer = browser.ReadAnswer();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->body, Envelope("{\"broadcast\":[\"updateneeded\",1]}"));
}

TEST_F(ChannelsOverHttp, StoppingTheServerClosesEveryTunnel) {
  Consumer browser(server->HttpPort(), ClientKind::Browser, "mgrB", "cbB");
  Consumer desktop(server->HttpPort(), ClientKind::Desktop, "mgrD", "cbD");
  ASSERT_TRUE(browser.Register());
  ASSERT_TRUE(desktop.Register());
  ASSERT_TRUE(browser.SendPoll());
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  server->Stop();
  EXPECT_EQ(server->Channels().TunnelCount(), 0u);
  EXPECT_TRUE(server->Channels().Channels().empty());
  // The waiting poll ends, with close or with its connection: it never hangs.
  const auto answer = browser.ReadAnswer();
  if (answer) {
    EXPECT_EQ(answer->body, Envelope("{\"close\":true}"));
  }
}

}  // namespace
}  // namespace channels_test

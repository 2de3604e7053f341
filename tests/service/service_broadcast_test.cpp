// Update broadcasts as real clients receive them: browser and desktop
// consumers on the callback channel over HTTP, the log line of every
// broadcast, and the update procedure's errors staying away from callers.

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "ChannelConsumer.h"
#include "ServiceFixture.h"

namespace service_test {
namespace {

const std::string SentUpdateNeeded = "PelmServer broadcast sent channel PelmUpdate message \"updateneeded\"";
const std::string Marker = BroadcastBody("\"marker\"");

class ServiceBroadcast : public ServiceTest {
protected:
  // A broadcast no operation makes: whatever a consumer receives before it
  // was left over from earlier.
  void SendMarker() {
    host.RunOnUiAndWait([this] { module->Broadcast("PelmUpdate", "marker"); });
  }
};

TEST_F(ServiceBroadcast, EachStateChangeReachesBothKindsOfClientOnce) {
  ChannelConsumer browser(Port(), "mgr1", "cb1", ConsumerKind::Browser);
  ChannelConsumer desktop(Port(), "mgr2", "cb2", ConsumerKind::Desktop);
  EXPECT_EQ(browser.Register().body, R"({"result":[{"invoke":["cb1",{"created":true},1]}]})");
  EXPECT_EQ(desktop.Register().body, R"({"result":[{"invoke":["cb2",{"created":true},1]}]})");

  HttpTestClient game(Port());
  for (const char* call : {"RegisterPlayer/Ann/a", "RegisterPlayer/Ben/b", "Deal", "NewGame", "PlayCard/1/0",
                           "KillCard/0/0/1", "EndTurn/1", "DeletePlayer/Zed", "StateChange", "PlayCard/9/0"}) {
    browser.StartPoll();  // parked before the call
    game.Call(call);
    EXPECT_EQ(browser.FinishPoll().body, UpdateNeeded) << call;
    EXPECT_EQ(desktop.NextMessage(), UpdateNeeded) << call;  // queued while not polling
  }
  for (const char* call : {"Players", "PlayerUpdate/Ann", "PlayerSetClientID/Ann/z", "ServerStatus"})
    game.Call(call);
  SendMarker();
  EXPECT_EQ(browser.NextMessage(), Marker);
  EXPECT_EQ(desktop.NextMessage(), Marker);
  EXPECT_EQ(CountLoggedInfo(log, SentUpdateNeeded), 10);
}

TEST_F(ServiceBroadcast, BroadcastsBetweenPollsAreDeliveredInOrderByLaterPolls) {
  ChannelConsumer consumer(Port(), "mgr", "cb");
  consumer.Register();
  HttpTestClient game(Port());
  game.Call("RegisterPlayer/Ann/a");
  ClickReset();
  game.Call("NewGame");

  EXPECT_EQ(consumer.NextMessage(), UpdateNeeded);
  EXPECT_EQ(consumer.NextMessage(), BroadcastBody("\"registrationneeded\""));
  EXPECT_EQ(consumer.NextMessage(), UpdateNeeded);
  SendMarker();
  EXPECT_EQ(consumer.NextMessage(), Marker);
  EXPECT_TRUE(LoggedInfo(log, "PelmServer broadcast sent channel PelmUpdate message \"registrationneeded\""));
}

TEST_F(ServiceBroadcast, ManyClientsEachReceiveOneUpdatePerChange) {
  constexpr int kClients = 60;
  std::vector<std::unique_ptr<ChannelConsumer>> consumers;
  for (int i = 0; i < kClients; ++i) {
    const auto kind = i % 2 == 0 ? ConsumerKind::Browser : ConsumerKind::Desktop;
    consumers.push_back(std::make_unique<ChannelConsumer>(Port(), "m" + std::to_string(i), "c", kind));
    consumers.back()->Register();
  }
  HttpTestClient game(Port());
  for (int round = 0; round < 3; ++round) {
    for (auto& consumer : consumers) consumer->StartPoll();
    game.Call("NewGame");
    for (auto& consumer : consumers) EXPECT_EQ(consumer->FinishPoll().body, UpdateNeeded);
  }
  SendMarker();
  for (auto& consumer : consumers) EXPECT_EQ(consumer->NextMessage(), Marker);
}

// Nothing tells a client that its poll has reached the tunnel, so a close
// may overtake it; the poll then finds no tunnel. That is retried with a
// fresh tunnel and a longer head start until a waiting poll is closed.
TEST_F(ServiceBroadcast, CloseClientChannelEndsAWaitingPoll) {
  HttpTestClient other(Port());
  bool closedWhileWaiting = false;
  for (int attempt = 0; attempt < 20 && !closedWhileWaiting; ++attempt) {
    const std::string manager = "mgr" + std::to_string(attempt);
    ChannelConsumer consumer(Port(), manager, "cb");
    consumer.Register();
    consumer.StartPoll();
    std::this_thread::sleep_for(std::chrono::milliseconds(5 * attempt));
    EXPECT_EQ(other.Get("/datasnap/rest/DSAdmin/CloseClientChannel/" + manager + "/secret").body,
              R"({"result":[true]})");
    const std::string answer = consumer.FinishPoll().body;
    closedWhileWaiting = answer == R"({"result":[{"close":true}]})";
    if (!closedWhileWaiting) {
      EXPECT_EQ(answer, "{\"error\":\":" + manager + "\"}");
    }
  }
  EXPECT_TRUE(closedWhileWaiting);
}

TEST_F(ServiceBroadcast, WrongTokenIsRefusedAndChangesNothing) {
  ChannelConsumer consumer(Port(), "mgr", "cb");
  consumer.Register();
  consumer.StartPoll("forged");
  const HttpReply refused = consumer.FinishPoll();
  EXPECT_EQ(refused.status, 500u);
  EXPECT_NE(refused.body.find("mgr"), std::string::npos) << refused.body;
  EXPECT_EQ(refused.body.rfind("{\"error\":", 0), 0u) << refused.body;

  HttpTestClient(Port()).Call("StateChange");
  EXPECT_EQ(consumer.NextMessage(), UpdateNeeded);
}

TEST_F(ServiceBroadcast, StopDiscardsEveryTunnel) {
  ChannelConsumer consumer(Port(), "mgr", "cb");
  consumer.Register();
  consumer.StartPoll();
  module->Stop();  // must not wait for the parked poll
  try {
    // A poll still on its way when Stop ended the sessions is refused as
    // expired; one already parked gets its close.
    const std::string body = consumer.FinishPoll().body;
    if (body.find("SessionExpired") == std::string::npos) EXPECT_EQ(body, R"({"result":[{"close":true}]})");
  } catch (const boost::system::system_error&) {
    // the connection went down with the listener: as good as a close
  }
  ASSERT_TRUE(module->Start());
  EXPECT_EQ(module->Status().find("Channel connections"), std::string::npos);

  ChannelConsumer again(Port(), "mgr", "", ConsumerKind::Browser);
  const HttpReply refused = again.Poll();  // the old tunnel is gone: register again
  EXPECT_EQ(refused.status, 500u);
  EXPECT_EQ(refused.body.rfind("{\"error\":", 0), 0u) << refused.body;
}

TEST_F(ServiceBroadcast, BroadcastWithNoListenerIsOnlyLogged) {
  host.RunOnUiAndWait([this] { module->Broadcast("PelmUpdate", "updateneeded"); });
  EXPECT_TRUE(LoggedInfo(log, SentUpdateNeeded));
}

TEST_F(ServiceBroadcast, LogLineEscapesTheMessageAsASCIIJson) {
  module->Broadcast("PelmUpdate", "caf\xC3\xA9\n\"x\"");
  EXPECT_TRUE(LoggedInfo(log, "PelmServer broadcast sent channel PelmUpdate message \"caf\\u00E9\\u000A\\\"x\\\"\""));
}

TEST_F(ServiceBroadcast, FailingStatusRebuildIsLoggedAndTheCallerStillSucceeds) {
  ChannelConsumer consumer(Port(), "mgr", "cb");
  consumer.Register();
  HttpTestClient game(Port());
  game.Call("RegisterPlayer/Ann/a");
  {
    std::lock_guard<std::recursive_mutex> guard(GameLock);
    GameEngine.SetUpdateCallback([](const std::string& mess) {
      if (mess.rfind("Player Update for", 0) == 0) throw std::runtime_error("listener gave up");
    });
  }
  host.ClearMessages();
  const HttpReply reply = game.Call("StateChange");
  EXPECT_EQ(reply.status, 200u);
  EXPECT_EQ(reply.body, R"({"result":[]})");
  EXPECT_TRUE(LoggedWithObject(log, "PelmEngine StateChange listener gave up", "listener gave up"));
  EXPECT_EQ(host.Messages(), std::vector<std::string>{"Broadcasting update needed"});
  EXPECT_EQ(consumer.NextMessage(), UpdateNeeded);  // the registration's
  EXPECT_EQ(consumer.NextMessage(), UpdateNeeded);  // went out before the rebuild failed
}

TEST_F(ServiceBroadcast, WithoutAHostUpdatesRunOnTheCallerAndMessagesAreOnlyLogged) {
  module->AttachHost(nullptr);
  ChannelConsumer consumer(Port(), "mgr", "cb");
  consumer.Register();
  HttpTestClient game(Port());
  EXPECT_EQ(game.Call("RegisterPlayer/Ann/a").body, R"({"result":["0"]})");
  EXPECT_EQ(consumer.NextMessage(), UpdateNeeded);
  EXPECT_TRUE(LoggedInfo(log, "PelmServer Registering player Ann id 0 a"));
  EXPECT_TRUE(LoggedInfo(log, "PelmServer Broadcasting update needed"));
  EXPECT_TRUE(host.Messages().empty());
  std::lock_guard<std::recursive_mutex> guard(GameLock);
  EXPECT_NE(GameEngine.StatusText().find("<li>0 ANN:a</li>"), std::string::npos);
}

}  // namespace
}  // namespace service_test

// Computer players over the real HTTP listener: seating, refusals, removal,
// and whole games they play through the operations on their own thread.

#include <gtest/gtest.h>

#include <string>

#include "ComputerPlayers.h"
#include "RemotingTestSupport.h"
#include "SeatView.h"
#include "ServerMethodsUnitFMX.h"
#include "ServiceFixture.h"

namespace service_test {
namespace {

using remoting_test::Eventually;

class ComputerPlayers : public ServiceTest {
protected:
  // Computers that move at once, so that games run at the machine's pace.
  ComputerPlayers() {
    module->Stop();
    module.reset();
    ServerOptions options{0, 0, std::chrono::milliseconds(36000000)};
    options.computerDelay = std::chrono::milliseconds(0);
    module = std::make_unique<TDataModuleServer>(options);
    module->AttachHost(&host);
  }

  std::string PlayersBody() { return HttpTestClient(Port()).Call("Players").body; }

  // Settled: the deck and the table empty, at most one hand left.
  bool GameSettled() {
    std::lock_guard<std::recursive_mutex> guard(GameLock);
    return GameEngine.Players().Count() > 0 && MakeSeatView(GameEngine, 0).GameOver;
  }

  bool LoggedInfoContaining(const std::string& part) {
    for (const std::string& text : log.viewer->Texts())
      if (text.find(part) != std::string::npos) return true;
    return false;
  }
};

TEST_F(ComputerPlayers, SeatsUnderDistinctPlainNamesWithTheRegistrationRoad) {
  HttpTestClient client(Port());
  client.Call("RegisterPlayer/ada/c1");  // a person holds the first name already
  std::vector<std::string> notifications;
  {
    std::lock_guard<std::recursive_mutex> guard(GameLock);
    GameEngine.SetUpdateCallback([&](const std::string& text) { notifications.push_back(text); });
  }
  host.ClearMessages();

  const HttpReply first = client.Call("AddComputerPlayer/strong");
  EXPECT_EQ(first.status, 200u);
  EXPECT_EQ(first.body, R"({"result":["Bruno"]})");
  EXPECT_EQ(client.Call("AddComputerPlayer/easy").body, R"({"result":["Clara"]})");
  EXPECT_EQ(client.Call("ComputerPlayers").body, R"({"result":[["Bruno","Clara"]]})");
  EXPECT_TRUE(Contains(notifications, "Player Bruno joined"));
  EXPECT_TRUE(Contains(host.Messages(), "Registering computer player Bruno id 1 strong"));
  EXPECT_EQ(CountOf(host.Messages(), "Broadcasting update needed"), 2);
  {
    std::lock_guard<std::recursive_mutex> guard(GameLock);
    GameEngine.SetUpdateCallback(nullptr);
    ASSERT_EQ(GameEngine.Players().Count(), 3);
    EXPECT_EQ(GameEngine.Players()[1].DisplayName, "Bruno");
  }
  // Removed as any seat is; between games that deals nothing, so the table
  // can still be set up.
  EXPECT_EQ(client.Call("DeletePlayer/bruno").body, R"({"result":[true]})");
  EXPECT_EQ(client.Call("ComputerPlayers").body, R"({"result":[["Clara"]]})");
  EXPECT_EQ(client.Call("AddComputerPlayer/easy").body, R"({"result":["Bruno"]})");
  {
    std::lock_guard<std::recursive_mutex> guard(GameLock);
    EXPECT_EQ(GameEngine.Players()[0].Cards().Count(), 0);
  }
  // In a game a departure deals a new one, a computer's too.
  client.Call("Deal");
  EXPECT_EQ(client.Call("DeletePlayer/Clara").body, R"({"result":[true]})");
  std::lock_guard<std::recursive_mutex> guard(GameLock);
  EXPECT_EQ(GameEngine.Players()[0].Cards().Count(), HandSize);
  EXPECT_EQ(GameEngine.CardsInPlay().Count(), 0);
}

TEST_F(ComputerPlayers, RefusalsAnswerTheErrorEnvelopeAndChangeNothing) {
  HttpTestClient client(Port());
  const std::string unknown = R"({"error":"Unknown computer level: choose easy or strong"})";
  for (const std::string level : {"medium", "Strong", "%20easy"}) {
    const HttpReply reply = client.Call("AddComputerPlayer/" + level);
    EXPECT_EQ(reply.status, 500u) << level;
    EXPECT_EQ(reply.body, unknown) << level;
  }
  EXPECT_EQ(client.Call("AddComputerPlayer").body, R"({"error":"AddComputerPlayer expects 1 parameter, got 0"})");

  // A running game.
  client.Call("RegisterPlayer/Alice/c1");
  client.Call("RegisterPlayer/Bob/c2");
  client.Call("Deal");
  std::string before = PlayersBody();
  EXPECT_EQ(client.Call("AddComputerPlayer/easy").body,
            R"({"error":"A game is running: computer players join between games"})");
  EXPECT_EQ(PlayersBody(), before);

  // A full table, between games.
  ClickReset();
  for (int i = 0; i < MaxPlayers; ++i) client.Call("RegisterPlayer/P" + std::to_string(i) + "/c");
  before = PlayersBody();
  EXPECT_EQ(client.Call("AddComputerPlayer/strong").body, R"({"error":"The table is full: at most 8 players"})");
  EXPECT_EQ(PlayersBody(), before);
  EXPECT_EQ(client.Call("ComputerPlayers").body, R"({"result":[[]]})");
}

// Three computers, one of them strong, play a whole game from the deal with
// nobody else at the table; then a game over the operations can start again.
TEST_F(ComputerPlayers, PlayAWholeGameThroughTheOperations) {
  HttpTestClient client(Port());
  client.Call("AddComputerPlayer/strong");
  client.Call("AddComputerPlayer/easy");
  client.Call("AddComputerPlayer/easy");
  host.ClearMessages();
  client.Call("Deal");
  ASSERT_TRUE(Eventually([&] { return GameSettled(); })) << PlayersBody();
  // Every move went through an operation, each with its broadcast.
  EXPECT_GT(CountOf(host.Messages(), "Broadcasting update needed"), 20);
  EXPECT_FALSE(LoggedInfoContaining("refused"));
}

}  // namespace
}  // namespace service_test

// The remote game operations over the real HTTP listener: reply envelopes of
// a scripted game, errors, sessions, which operations broadcast, and the
// messages that reach the main window.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "RemoteServer.h"
#include "ServerMethodsUnitFMX.h"
#include "ServiceFixture.h"

namespace service_test {
namespace {

const std::string Json = "application/json; charset=utf-8";
const std::string UpdateMessage = "Broadcasting update needed";

std::string PlayerDoc(const std::string& name, const std::string& display, int id, int mode,
                      const std::string& cards) {
  const int count = cards.empty() ? 0 : 1;
  return "{\"name\":\"" + name + "\",\"displayname\":\"" + display + "\",\"id\":\"" + std::to_string(id) +
         "\",\"mode\":\"" + std::to_string(mode) + "\",\"hand\":{\"count\":\"" + std::to_string(count) +
         "\",\"totalcount\":\"" + std::to_string(count) + "\",\"cards\":[" + cards + "]}}";
}

std::string CardDoc(int owner, int card, const std::string& description, int killing = -1, int killingOwner = 0,
                    const std::string& killingDescription = "nil") {
  return "{\"owner\":\"" + std::to_string(owner) + "\",\"card\":\"" + std::to_string(card) +
         "\",\"carddescription\":\"" + description + "\",\"killingcard\":\"" + std::to_string(killing) +
         "\",\"killingcardowner\":\"" + std::to_string(killingOwner) + "\",\"killingcarddescription\":\"" +
         killingDescription + "\"}";
}

using ServiceMethods = ServiceTest;

TEST_F(ServiceMethods, ScriptedGameAnswersExactEnvelopes) {
  HttpTestClient client(Port());
  struct Step {
    std::string call;
    std::string body;
    bool refused = false;  // the game stays exactly as it was
  };
  const auto run = [&](const std::vector<Step>& steps) {
    for (const Step& step : steps) {
      const std::string before = GameDocumentText();
      const HttpReply reply = client.Call(step.call);
      EXPECT_EQ(reply.status, 200u) << step.call;
      EXPECT_EQ(reply.contentType, Json) << step.call;
      EXPECT_EQ(reply.body, step.body) << step.call;
      if (step.refused) {
        EXPECT_EQ(GameDocumentText(), before) << step.call;
      }
    }
  };

  run({{"ServerStatus", R"({"result":[""]})"},
       {"RegisterPlayer/Alice/c1", R"({"result":["0"]})"},
       {"RegisterPlayer/Bob/c2", R"({"result":["1"]})"},
       {"RegisterPlayer/Carol/c3", R"({"result":["2"]})"},
       {"RegisterPlayer/ALICE/c4", R"({"result":["0"]})"},
       // Modes as the status rebuilds' player updates left them.
       {"Players", "{\"result\":[{\"player\":" + PlayerDoc("ALICE", "Alice", 0, 0, "") +
                       ",\"player\":" + PlayerDoc("BOB", "Bob", 1, 2, "") +
                       ",\"player\":" + PlayerDoc("CAROL", "Carol", 2, 2, "") + "}]}"},
       {"Deal", R"({"result":[true]})"}});

  // Known hands; spades are trumps.
  GiveHand(0, {13});
  GiveHand(1, {15});
  GiveHand(2, {30});
  {
    std::lock_guard<std::recursive_mutex> guard(GameLock);
    GameEngine.SetTrumpCard(51);
  }
  run({{"PlayCard/0/13", R"({"result":[""]})"},
       {"PlayCard/2/30", R"({"result":["six of hearts [30] card value has not been played"]})", true},
       {"KillCard/1/15/13", R"({"result":[""]})"},
       {"KillCard/1/15/13", R"({"result":[""]})", true},  // no longer holds 15: nothing, no reason
       {"PlayerUpdate/alice",
        "{\"result\":[{\"playerALICE\":" + PlayerDoc("ALICE", "Alice", 0, 2, "") +
            ",\"playerBOB\":" + PlayerDoc("BOB", "Bob", 1, 1, "") + ",\"playerCAROL\":" +
            PlayerDoc("CAROL", "Carol", 2, 2, CardDoc(2, 30, "six of hearts [30]")) +
            ",\"inplay\":{\"count\":\"1\",\"totalcount\":\"2\",\"cards\":[" +
            CardDoc(0, 13, "two of diamonds [13]", 15, 1, "four of diamonds [15]") +
            "]},\"cardsremaining\":\"34\",\"cardsdead\":\"0\",\"trumpcard\":\"51\","
            "\"trumpcarddescription\":\"ace of spades [51]\",\"currentplayer\":\"Bob\"}]}"},
       {"EndTurn/0", R"({"result":[true]})", true},  // not the current player: refused, still true
       {"EndTurn/1", R"({"result":[true]})"},
       {"PlayerSetClientID/bob/c9", R"({"result":[true]})"},
       {"PlayerSetClientID/Zed/c9", R"({"result":[false]})"},
       {"DeletePlayer/Carol", R"({"result":[true]})"},
       {"DeletePlayer/Nobody", R"({"result":[false]})", true},
       {"NewGame", R"({"result":[true]})"},
       {"StateChange", R"({"result":[]})"}});

  std::lock_guard<std::recursive_mutex> guard(GameLock);
  ASSERT_EQ(GameEngine.Players().Count(), 2);
  EXPECT_EQ(GameEngine.Players()[1].ClientID, "c9");
  EXPECT_EQ(GameEngine.Players()[0].ClientID, "c4");
}

TEST_F(ServiceMethods, DeletingASeatedPlayerDealsANewGame) {
  HttpTestClient client(Port());
  for (const char* name : {"Ann", "Ben", "Cid"}) client.Call(std::string("RegisterPlayer/") + name + "/x");
  client.Call("Deal");
  client.Call("PlayCard/0/" + std::to_string([] {
                std::lock_guard<std::recursive_mutex> guard(GameLock);
                return GameEngine.Players()[0].Cards()[0].Card;
              }()));
  ASSERT_EQ(client.Call("DeletePlayer/ben").body, R"({"result":[true]})");

  std::lock_guard<std::recursive_mutex> guard(GameLock);
  ASSERT_EQ(GameEngine.Players().Count(), 2);
  for (int seat = 0; seat < 2; ++seat) EXPECT_EQ(GameEngine.Players()[seat].Cards().Count(), 6);
  EXPECT_EQ(GameEngine.CardsInPlay().Count(), 0);
  EXPECT_EQ(GameEngine.CardDeck().CardsRemaining(), 40);
  EXPECT_EQ(GameEngine.CurrentPlayer(), 0);
}

TEST_F(ServiceMethods, RegistrationMessageReachesTheWindowBeforeTheBroadcastLine) {
  HttpTestClient client(Port());
  client.Call("RegisterPlayer/Alice/c1");
  EXPECT_EQ(host.Messages(), (std::vector<std::string>{UpdateMessage, "Registering player Alice id 0 c1"}));
  EXPECT_TRUE(LoggedInfo(log, "Registering player Alice id 0 c1"));
  EXPECT_TRUE(LoggedInfo(log, "PelmServer Registering player Alice id 0 c1"));
}

TEST_F(ServiceMethods, OnlyStateChangingOperationsBroadcast) {
  HttpTestClient client(Port());
  client.Call("RegisterPlayer/Alice/c1");
  client.Call("RegisterPlayer/Bob/c2");
  host.ClearMessages();
  const struct {
    std::string call;
    bool broadcasts;
  } cases[] = {{"Players", false},           {"PlayerUpdate/Alice", false}, {"PlayerSetClientID/Bob/c3", false},
               {"ServerStatus", false},      {"Deal", true},                {"NewGame", true},
               {"PlayCard/1/0", true},       {"KillCard/0/0/1", true},      {"EndTurn/1", true},
               {"DeletePlayer/Zed", true},   {"StateChange", true},         {"RegisterPlayer/Bob/c2", true}};
  for (const auto& c : cases) {
    host.ClearMessages();
    EXPECT_EQ(client.Call(c.call).status, 200u) << c.call;
    EXPECT_EQ(CountOf(host.Messages(), UpdateMessage), c.broadcasts ? 1 : 0) << c.call;
  }
}

TEST_F(ServiceMethods, EngineErrorGivesErrorReplyAndStillBroadcasts) {
  HttpTestClient client(Port());
  client.Call("RegisterPlayer/Alice/c1");
  host.ClearMessages();

  const HttpReply reply = client.Call("PlayCard/7/3");
  EXPECT_EQ(reply.status, 500u);
  EXPECT_EQ(reply.body, R"({"error":"Player id 7 is not seated"})");
  EXPECT_EQ(host.Messages(), (std::vector<std::string>{"PelServer Error Player id 7 is not seated", UpdateMessage}));
  EXPECT_TRUE(LoggedInfo(log, "PelmServer PelServer Error Player id 7 is not seated"));

  // The lock was released on the way out.
  std::unique_lock<std::recursive_mutex> lock(GameLock, std::try_to_lock);
  EXPECT_TRUE(lock.owns_lock());
}

TEST_F(ServiceMethods, ParametersAreCheckedAgainstTheirDeclaredNamesAndTypes) {
  HttpTestClient client(Port());
  const struct {
    std::string call;
    std::string body;
  } cases[] = {
      {"PlayCard/abc/1", R"({"error":"\"abc\" is not a valid integer for APlayerID"})"},
      {"KillCard/0/1/x", R"({"error":"\"x\" is not a valid integer for ATarget"})"},
      {"PlayCard/1", R"({"error":"PlayCard expects 2 parameters, got 1"})"},
      {"RegisterPlayer/Ann", R"({"error":"RegisterPlayer expects 2 parameters, got 1"})"},
      {"Players/extra", R"({"error":"Players expects 0 parameters, got 1"})"},
  };
  for (const auto& c : cases) {
    const HttpReply reply = client.Call(c.call);
    EXPECT_EQ(reply.status, 500u) << c.call;
    EXPECT_EQ(reply.body, c.body) << c.call;
  }
  EXPECT_FALSE(Contains(host.Messages(), "Broadcasting update needed"));  // no operation ran
}

TEST_F(ServiceMethods, FailedRegistrationShowsNoRegistrationMessage) {
  HttpTestClient client(Port());
  for (int i = 0; i < MaxPlayers; ++i) client.Call("RegisterPlayer/P" + std::to_string(i) + "/c");
  host.ClearMessages();

  const HttpReply reply = client.Call("RegisterPlayer/Late/c");
  EXPECT_EQ(reply.status, 500u);
  const std::vector<std::string> messages = host.Messages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[1], UpdateMessage);
  EXPECT_EQ(messages[0].rfind("PelServer Error ", 0), 0u) << messages[0];
}

// A name must be plain text of at most 64 characters: anything else is
// refused with an error envelope, seats nobody and broadcasts as any failed
// call does.
TEST_F(ServiceMethods, RegistrationRefusesNamesThatAreNotPlainText) {
  HttpTestClient client(Port());
  const std::string control = R"({"error":"A player name must not contain control characters"})";
  const struct {
    std::string segment;
    std::string body;
  } cases[] = {
      {"Ann%00X", control},
      {"Ann%0D%0AX", control},
      {"%1B%5B31mAnn", control},
      {"Ann%09", control},
      {"Ann%7F", control},
      {"Ann%C2%85", control},  // U+0085, next line
      {"Ann%C2%9F", control},
      {std::string(65, 'a'), R"({"error":"A player name must not be longer than 64 characters"})"},
  };
  // A seated player and a dealt game that no refusal may touch.
  ASSERT_EQ(client.Call("RegisterPlayer/Bea/c0").body, R"({"result":["0"]})");
  ASSERT_EQ(client.Call("Deal").body, R"({"result":[true]})");
  const std::string game = GameDocumentText();
  for (const auto& c : cases) {
    host.ClearMessages();
    const HttpReply reply = client.Call("RegisterPlayer/" + c.segment + "/c1");
    EXPECT_EQ(reply.status, 500u) << c.segment;
    EXPECT_EQ(reply.body, c.body) << c.segment;
    EXPECT_EQ(CountOf(host.Messages(), UpdateMessage), 1) << c.segment;
    EXPECT_EQ(GameDocumentText(), game) << c.segment;
  }
  // Path segments are checked for UTF-8 on the way in; other transports reach
  // the operation itself.
  TServerMethods1 methods(*module);
  EXPECT_THROW(methods.RegisterPlayer("Ann\xC3", "c1"), std::invalid_argument);
  EXPECT_THROW(methods.RegisterPlayer("\xED\xA0\x80", "c1"), std::invalid_argument);  // a surrogate
  EXPECT_EQ(GameDocumentText(), game);

  // At the limits: 64 characters of two bytes each, and characters just past
  // the control ranges.
  std::string longest;
  for (int i = 0; i < 64; ++i) longest += "%C3%A9";
  EXPECT_EQ(client.Call("RegisterPlayer/" + longest + "/c1").body, R"({"result":["1"]})");
  EXPECT_EQ(client.Call("RegisterPlayer/Ann%C2%A0~/c2").body, R"({"result":["2"]})");
}

// Bob lays his last card against Ann's last card with the deck empty: Ann may
// still beat it, and once the beaten pair is discarded the game is drawn, which
// clients learn from "loser" like any other end.
TEST_F(ServiceMethods, BothLastCardsGoneInOneTurnIsADraw) {
  HttpTestClient client(Port());
  client.Call("RegisterPlayer/Ann/c1");
  client.Call("RegisterPlayer/Bob/c2");
  client.Call("Deal");
  GiveHand(0, {38});  // ace of hearts
  GiveHand(1, {36});  // queen of hearts
  {
    std::lock_guard<std::recursive_mutex> guard(GameLock);
    GameEngine.CardDeck().SetCardIndex(52);
    GameEngine.SetTrumpCard(26);
    GameEngine.SetCurrentPlayer(1);
    GameEngine.Players().SetCurrent(1);
  }
  EXPECT_EQ(client.Call("PlayCard/1/36").body, R"({"result":[""]})");
  EXPECT_EQ(client.Call("PlayerUpdate/Ann").body.find("loser"), std::string::npos);
  EXPECT_EQ(client.Call("KillCard/0/38/36").body, R"({"result":[""]})");
  EXPECT_EQ(client.Call("EndTurn/0").body, R"({"result":[true]})");

  const HttpReply update = client.Call("PlayerUpdate/Ann");
  EXPECT_EQ(update.body.rfind(R"({"result":[{"loser":"Nobody is Pelm!","playerANN":)", 0), 0u) << update.body;
  EXPECT_EQ(client.Call("PlayCard/0/38").body, R"({"result":["Nobody is Pelm!"]})");
  EXPECT_EQ(client.Call("KillCard/1/38/36").body, R"({"result":["Nobody is Pelm!"]})");
  std::lock_guard<std::recursive_mutex> guard(GameLock);
  EXPECT_TRUE(GameEngine.GameDrawn());
  EXPECT_EQ(GameEngine.PelmPlayer(), "");
}

// Bob attacks with his last card and Ann picks it up, the only one left holding
// cards. A card she sends on another connection at the same moment is refused
// whichever call the engine takes first: before the pick-up there is nobody to
// pass to, after it the game is over, whether or not a view has been rebuilt.
TEST_F(ServiceMethods, NoCardGetsInBetweenTheDecidingEndTurnAndTheEnd) {
  HttpTestClient ender(Port());
  HttpTestClient racer(Port());
  ender.Call("RegisterPlayer/Ann/c1");
  ender.Call("RegisterPlayer/Bob/c2");
  const std::string rest = "/datasnap/rest/TServerMethods1/";
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ender.Call("Deal");
    GiveHand(0, {23, 38});  // queen of diamonds, ace of hearts
    GiveHand(1, {36});      // queen of hearts
    {
      std::lock_guard<std::recursive_mutex> guard(GameLock);
      GameEngine.CardDeck().SetCardIndex(52);
      GameEngine.SetCurrentPlayer(1);
      GameEngine.Players().SetCurrent(1);
    }
    ASSERT_EQ(ender.Call("PlayCard/1/36").body, R"({"result":[""]})");

    ender.Send("GET", rest + "EndTurn/0");
    racer.Send("GET", rest + "PlayCard/0/23");
    const std::string played = racer.Receive().body;
    ASSERT_EQ(ender.Receive().body, R"({"result":[true]})");
    ASSERT_NE(played, R"({"result":[""]})") << "Ann's card was taken";
    ASSERT_TRUE(played == R"({"result":["There is nobody to pass to"]})" ||
                played == R"({"result":["Ann is Pelm!"]})")
        << played;
    std::lock_guard<std::recursive_mutex> guard(GameLock);
    ASSERT_TRUE(GameEngine.GameOver());
    ASSERT_EQ(GameEngine.PelmPlayer(), "Ann");
    ASSERT_EQ(GameEngine.Players()[0].Cards().Count(), 3);
  }
}

TEST_F(ServiceMethods, ServerStatusAnswersTheStoredPageNotAFreshBuild) {
  HttpTestClient client(Port());
  client.Call("RegisterPlayer/Alice/c1");
  const std::string stored = [] {
    std::lock_guard<std::recursive_mutex> guard(GameLock);
    return GameEngine.StatusText();
  }();
  ASSERT_NE(stored.find("<li>0 ALICE:c1</li>"), std::string::npos);

  client.Call("PlayerSetClientID/Alice/c2");  // no broadcast, so no rebuild
  const HttpReply reply = client.Call("ServerStatus");
  EXPECT_NE(reply.body.find("<li>0 ALICE:c1</li>"), std::string::npos);
  EXPECT_NE(module->Status().find("<li>0 ALICE:c2</li>"), std::string::npos);
}

TEST_F(ServiceMethods, SessionsRoundTripThroughPragma) {
  HttpTestClient client(Port());
  const HttpReply first = client.Call("Players");
  const std::string session = HttpTestClient::SessionOf(first);
  ASSERT_FALSE(session.empty());
  EXPECT_NE(first.pragma.find("dssessionexpires="), std::string::npos);

  client.UseSession(session);
  EXPECT_EQ(HttpTestClient::SessionOf(client.Call("Players")), session);

  HttpTestClient stranger(Port());
  stranger.UseSession("1.2.3");
  const HttpReply refused = stranger.Call("Players");
  EXPECT_EQ(refused.status, 403u);
  EXPECT_EQ(refused.body, R"({"SessionExpired":"The session has expired or is not known"})");

  // CloseSession's success reply carries Pragma like every other: the session
  // it ended, with no time left.
  const HttpReply closed = client.Get("/datasnap/rest/CloseSession/");
  EXPECT_EQ(closed.body, R"({"result":[true]})");
  EXPECT_EQ(closed.pragma, "dssession=" + session + ",dssessionexpires=0");
  EXPECT_EQ(client.Call("Players").status, 403u);
  // A caller without a session has none to end, and none is made for it.
  HttpTestClient newcomer(Port());
  const HttpReply unnamed = newcomer.Get("/datasnap/rest/CloseSession/");
  EXPECT_EQ(unnamed.body, R"({"result":[true]})");
  EXPECT_EQ(unnamed.pragma, "");
}

TEST_F(ServiceMethods, PathsOutsideTheRestContextReachNoOperation) {
  HttpTestClient client(Port());
  EXPECT_EQ(client.Get("/index.html").status, 404u);
  EXPECT_EQ(client.Get("/datasnap/other/TServerMethods1/Deal").status, 404u);
  EXPECT_TRUE(host.Messages().empty());
}

TEST_F(ServiceMethods, StartAndStopFollowTheServerState) {
  EXPECT_TRUE(module->IsRunning());
  EXPECT_FALSE(module->Start());
  EXPECT_TRUE(module->Stop());
  EXPECT_FALSE(module->IsRunning());
  EXPECT_TRUE(module->Stop());
  EXPECT_EQ(module->HttpPort(), 0);

  EXPECT_TRUE(module->Start());
  EXPECT_TRUE(module->IsRunning());
  HttpTestClient client(Port());
  EXPECT_EQ(client.Call("RegisterPlayer/Alice/c1").body, R"({"result":["0"]})");
}

TEST_F(ServiceMethods, CallAfterStopFindsNoListener) {
  const std::uint16_t port = Port();
  module->Stop();
  EXPECT_THROW(HttpTestClient client(port), boost::system::system_error);
}

// Without HTTP there is no service: nothing else may start serving. Without
// TCP the service runs on HTTP alone, and the operator learns about TCP
// through the error event at the next start.
TEST_F(ServiceMethods, APortInUseIsNamedAndOnlyHttpCarriesTheService) {
  const struct {
    bool httpTaken;
    std::string transport;
  } cases[] = {{true, "HTTP service"}, {false, "TCP transport"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.transport);
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor taken(io, {boost::asio::ip::make_address("0.0.0.0"), 0});
    const std::uint16_t port = taken.local_endpoint().port();
    const std::string why = c.transport + " cannot listen on port " + std::to_string(port) + ": Address already in use";
    TDataModuleServer second(ServerOptions{c.httpTaken ? port : std::uint16_t{0}, c.httpTaken ? std::uint16_t{0} : port,
                                           std::chrono::milliseconds(36000000)});

    EXPECT_EQ(second.StartupError(), why);
    EXPECT_EQ(second.IsRunning(), !c.httpTaken);
    EXPECT_EQ(second.HttpPort() != 0, !c.httpTaken);
    EXPECT_EQ(second.TcpPort(), 0);
    if (c.httpTaken) {
      EXPECT_TRUE(LoggedWithObject(log, "Error:" + why, why));
      EXPECT_THROW(second.Start(), remoting::BindError);
      EXPECT_FALSE(second.IsRunning());
      second.SetHttpPort(0);  // another port, as the operator may pick
      EXPECT_TRUE(second.Start());
      EXPECT_NE(second.TcpPort(), 0);
    } else {
      EXPECT_FALSE(second.Start());  // running, on HTTP alone
      second.Stop();
      EXPECT_TRUE(second.Start());  // a restart is a start
      EXPECT_TRUE(LoggedInfo(log, "PelmServer PelServer Error " + why));
    }
    ASSERT_NE(second.HttpPort(), 0);
    HttpTestClient client(second.HttpPort());
    EXPECT_EQ(client.Call("Players").status, 200u);
    second.Stop();
  }
}

}  // namespace
}  // namespace service_test

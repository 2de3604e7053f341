// Fair play over the real HTTP listener, against the original mode: who may
// register, act, remove, deal and reset; what each caller sees of each hand,
// by card numbers; a rejoin with the token from a new session; the take-over
// of an abandoned seat on a test clock.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "FairPlay.h"
#include "JsonText.h"
#include "RemotingTestSupport.h"
#include "ServiceFixture.h"

namespace service_test {
namespace {

using namespace std::chrono_literals;

const std::string UpdateMessage = "Broadcasting update needed";

// Real time moved on by what the test says: sessions expire and seats are
// abandoned on this clock.
class TestClock {
public:
  std::function<std::chrono::steady_clock::time_point()> Function() {
    return [offset = FOffset] { return std::chrono::steady_clock::now() + std::chrono::milliseconds(offset->load()); };
  }
  void Advance(std::chrono::milliseconds by) { *FOffset += by.count(); }

private:
  std::shared_ptr<std::atomic<long long>> FOffset = std::make_shared<std::atomic<long long>>(0);
};

// One person's client: its own connection and, after its first call, its
// own session.
class Person {
public:
  explicit Person(std::uint16_t port) : FClient(port) {}
  HttpReply Call(const std::string& methodAndParams) {
    HttpReply reply = FClient.Call(methodAndParams);
    if (!FClient.Session()) {
      const std::string session = HttpTestClient::SessionOf(reply);
      if (!session.empty()) FClient.UseSession(session);
    }
    return reply;
  }
  std::string Session() const { return FClient.Session().value_or(""); }

private:
  HttpTestClient FClient;
};

// Every hand in a document, by player id: the card numbers it shows and the
// count it tells.
struct Hand {
  std::vector<int> cards;
  int count = 0;
};

void CollectHands(const rapidjson::Value& value, std::map<std::string, Hand>& hands) {
  if (!value.IsObject()) return;
  if (value.HasMember("hand") && value.HasMember("id")) {
    Hand& hand = hands[value["id"].GetString()];
    hand.count = std::stoi(value["hand"]["count"].GetString());
    for (const auto& card : value["hand"]["cards"].GetArray()) hand.cards.push_back(std::stoi(card["card"].GetString()));
    return;
  }
  for (const auto& member : value.GetObject()) CollectHands(member.value, hands);
}

std::map<std::string, Hand> HandsIn(const std::string& json) {
  rapidjson::Document document;
  document.Parse(json.c_str());
  EXPECT_FALSE(document.HasParseError()) << json;
  std::map<std::string, Hand> hands;
  CollectHands(document, hands);
  return hands;
}

std::map<std::string, Hand> HandsInReply(const HttpReply& reply) {
  rapidjson::Document document;
  document.Parse(reply.body.c_str());
  EXPECT_TRUE(document.HasMember("result")) << reply.body;
  std::map<std::string, Hand> hands;
  if (document.HasMember("result")) CollectHands(document["result"][0], hands);
  return hands;
}

std::vector<int> HandOfSeat(int seat) {
  std::lock_guard<std::recursive_mutex> guard(GameLock);
  std::vector<int> cards;
  for (const TCardInPlay& card : GameEngine.Players()[seat].Cards().Items()) cards.push_back(card.Card);
  return cards;
}

std::string GameDocumentText() {
  std::lock_guard<std::recursive_mutex> guard(GameLock);
  rapidjson::Document document;
  return JSONToCompactText(GameEngine.ToJSON(document.GetAllocator()));
}

// Ann (seat 0, attacking) and Bob (seat 1) seated and dealt, each from a
// client of their own; a watcher who holds no seat.
class FairPlayTable : public ::testing::Test {
protected:
  void Start(bool fairPlay) {
    ResetGlobalEngine();
    ServerOptions options{0, 0, std::chrono::milliseconds(36000000)};
    options.fairPlay = fairPlay;
    options.now = clock.Function();
    module = std::make_unique<TDataModuleServer>(options);
    module->AttachHost(&host);
    ann = std::make_unique<Person>(module->HttpPort());
    bob = std::make_unique<Person>(module->HttpPort());
    watcher = std::make_unique<Person>(module->HttpPort());
    ASSERT_EQ(ann->Call("RegisterPlayer/Ann/ann-token").body, R"({"result":["0"]})");
    ASSERT_EQ(bob->Call("RegisterPlayer/Bob/bob-token").body, R"({"result":["1"]})");
    ASSERT_EQ(watcher->Call("Players").status, 200u);
  }

  void Deal() {
    host.RunOnUiAndWait([this] {
      std::lock_guard<std::recursive_mutex> guard(GameLock);
      GameEngine.Deal();
      module->Broadcast("PelmUpdate", "updateneeded");
      module->UpdateStatus();
    });
  }

  void TearDown() override {
    if (module) module->Stop();
    module.reset();
    host.Stop();
    ResetGlobalEngine();
  }

  Person& Who(const std::string& name) { return name == "ann" ? *ann : name == "bob" ? *bob : *watcher; }

  TLogCapture log;
  TestClock clock;
  TEventLoopServiceHost host;
  std::unique_ptr<TDataModuleServer> module;
  std::unique_ptr<Person> ann, bob, watcher;
};

// ---- who may do what ----

struct Permission {
  std::string who;
  std::string call;     // "{annCard}" stands for a card of Ann's hand
  bool dealt;           // in the middle of a game, or before the first deal
  std::string refusal;  // fair play's error, "" when fair play accepts the call too
};

class FairPlayPermissions : public FairPlayTable, public ::testing::WithParamInterface<std::tuple<Permission, bool>> {};

TEST_P(FairPlayPermissions, RefusedOnlyInFairPlayAndThenNothingChanges) {
  const auto& [row, fairPlay] = GetParam();
  Start(fairPlay);
  if (row.dealt) Deal();
  std::string call = row.call;
  if (const auto at = call.find("{annCard}"); at != std::string::npos)
    call.replace(at, 9, std::to_string(HandOfSeat(0).at(0)));
  const std::string before = GameDocumentText();
  host.ClearMessages();

  const HttpReply reply = Who(row.who).Call(call);

  if (fairPlay && !row.refusal.empty()) {
    EXPECT_EQ(reply.status, 500u) << call;
    EXPECT_EQ(reply.body, "{\"error\":\"" + row.refusal + "\"}") << call;
    EXPECT_EQ(GameDocumentText(), before) << call;
    EXPECT_EQ(CountOf(host.Messages(), UpdateMessage), 0) << call;
  } else if (call == "Reset") {
    EXPECT_EQ(reply.body, R"({"error":"Unknown method TServerMethods1.Reset"})");  // no such operation
  } else {
    EXPECT_EQ(reply.status, 200u) << call << " " << reply.body;
  }
}

const Permission Permissions[] = {
    {"bob", "PlayCard/0/{annCard}", true, "You are not seated as Ann"},
    {"watcher", "KillCard/0/{annCard}/1", true, "You are not seated as Ann"},
    {"bob", "EndTurn/0", true, "You are not seated as Ann"},
    {"bob", "PlayerSetClientID/ann/x", false, "You are not seated as Ann"},
    {"watcher", "DeletePlayer/Ann", false, "You are not seated as Ann"},
    {"bob", "RegisterPlayer/ANN/bob-token", false, "The name Ann is taken"},
    {"watcher", "RegisterPlayer/Ann/guess", true, "The name Ann is taken"},
    {"ann", "RegisterPlayer/Zed/ann-token", false, "You are already seated as Ann"},
    {"bob", "Deal", true, "A game is running"},
    {"ann", "NewGame", true, "A game is running"},
    {"watcher", "Deal", false, "Only a seated player can deal"},
    {"ann", "Reset", false, "Only the host can reset the table"},
    // What the owner and a seated player may do.
    {"ann", "PlayCard/0/{annCard}", true, ""},
    {"ann", "EndTurn/0", true, ""},
    {"ann", "PlayerSetClientID/Ann/x", false, ""},
    {"bob", "Deal", false, ""},
    {"ann", "DeletePlayer/ann", true, ""},
    {"ann", "RegisterPlayer/ann/ann-token", true, ""},
    {"watcher", "RegisterPlayer/Cat/cat-token", true, ""},
};

INSTANTIATE_TEST_SUITE_P(BothModes, FairPlayPermissions,
                         ::testing::Combine(::testing::ValuesIn(Permissions), ::testing::Bool()),
                         [](const auto& info) {
                           return std::string(std::get<1>(info.param) ? "FairPlay" : "Original") + "_" +
                                  std::to_string(info.index);
                         });

using FairPlay = FairPlayTable;

TEST_F(FairPlay, DealIsTheTablesAgainOnceTheGameHasEnded) {
  Start(true);
  Deal();
  {
    std::lock_guard<std::recursive_mutex> guard(GameLock);
    // Bob is left holding cards with the deck and the table empty: he lost.
    while (GameEngine.CardDeck().CardsRemaining() > 0) GameEngine.CardDeck().Next();
    GameEngine.Players()[0].Cards().Clear();
  }
  EXPECT_EQ(bob->Call("Deal").body, R"({"result":[true]})");
  EXPECT_EQ(HandOfSeat(0).size(), 6u);
}

TEST_F(FairPlay, LeavingFreesTheNameAndTheSessionForAnotherSeat) {
  Start(true);
  ASSERT_EQ(ann->Call("DeletePlayer/Ann").body, R"({"result":[true]})");
  EXPECT_EQ(watcher->Call("RegisterPlayer/Ann/other-token").body, R"({"result":["2"]})");
  EXPECT_EQ(ann->Call("RegisterPlayer/Zed/ann-token").body, R"({"result":["3"]})");
}

TEST_F(FairPlay, TheWindowsResetFreesEverySeat) {
  Start(true);
  host.RunOnUiAndWait([this] {
    std::lock_guard<std::recursive_mutex> guard(GameLock);
    GameEngine.ResetGame();
    module->UpdateStatus();
  });
  EXPECT_EQ(watcher->Call("RegisterPlayer/Ann/other-token").body, R"({"result":["0"]})");
  EXPECT_EQ(ann->Call("PlayCard/0/1").body, R"({"error":"You are not seated as Ann"})");
}

// ---- what each caller sees ----

TEST_F(FairPlay, EachCallerSeesItsOwnHandOnlyWhateverNameItAsksFor) {
  Start(true);
  Deal();
  const std::vector<int> annCards = HandOfSeat(0), bobCards = HandOfSeat(1);
  struct Sight {
    Person* who;
    std::string call;
    std::vector<int> seen0, seen1;  // the cards shown in Ann's and Bob's hands
  };
  const Sight sights[] = {
      {ann.get(), "PlayerUpdate/Ann", annCards, {}},
      {ann.get(), "PlayerUpdate/Bob", annCards, {}},
      {bob.get(), "PlayerUpdate/Ann", {}, bobCards},
      {watcher.get(), "PlayerUpdate/Ann", {}, {}},
      {ann.get(), "Players", annCards, {}},
      {bob.get(), "Players", {}, bobCards},
      {watcher.get(), "Players", {}, {}},
  };
  for (int round = 0; round < 2; ++round) {  // the second round is served from the kept texts
    for (const Sight& sight : sights) {
      const auto hands = HandsInReply(sight.who->Call(sight.call));
      ASSERT_EQ(hands.size(), 2u) << sight.call;
      EXPECT_EQ(hands.at("0").cards, sight.seen0) << sight.call << " by " << sight.who->Session();
      EXPECT_EQ(hands.at("1").cards, sight.seen1) << sight.call << " by " << sight.who->Session();
      EXPECT_EQ(hands.at("0").count, 6) << sight.call;
      EXPECT_EQ(hands.at("1").count, 6) << sight.call;
    }
  }
}

TEST_F(FairPlay, PublicCardsStayPublic) {
  Start(true);
  Deal();
  const int card = HandOfSeat(0).at(0);
  ASSERT_EQ(ann->Call("PlayCard/0/" + std::to_string(card)).body, R"({"result":[""]})");
  const std::string update = watcher->Call("PlayerUpdate/x").body;
  EXPECT_NE(update.find("\"inplay\":{\"count\":\"1\",\"totalcount\":\"1\",\"cards\":[{\"owner\":\"0\",\"card\":\"" +
                        std::to_string(card) + "\""),
            std::string::npos)
      << update;
  EXPECT_NE(update.find("\"cardsremaining\":\"40\""), std::string::npos);
  EXPECT_NE(update.find("\"trumpcard\":\""), std::string::npos);
}

TEST_F(FairPlay, TheStatusPageShowsNoHandNorToken) {
  Start(true);
  Deal();
  host.RunOnUiAndWait([this] { module->UpdateStatus(); });
  rapidjson::Document reply;
  reply.Parse(watcher->Call("ServerStatus").body.c_str());
  const std::string page = reply["result"][0].GetString();
  EXPECT_NE(page.find("Fair play"), std::string::npos);
  EXPECT_EQ(page.find("ann-token"), std::string::npos);
  EXPECT_NE(page.find("<li>0 ANN</li>"), std::string::npos) << page;
  // Nor the order of the cards still to be drawn: only their number.
  EXPECT_NE(page.find("&quot;deck&quot;: {\r\n        &quot;cardsremaining&quot;: &quot;40&quot;\r\n    }"),
            std::string::npos)
      << page;
  // Every hand in the page's JSON blocks is empty; the blocks are escaped HTML.
  std::string json;
  for (std::size_t at = 0; (at = page.find("<pre>", at)) != std::string::npos;) {
    const std::size_t end = page.find("</pre>", at);
    std::string block = page.substr(at + 5, end - at - 5);
    for (std::size_t q; (q = block.find("&quot;")) != std::string::npos;) block.replace(q, 6, "\"");
    for (const auto& [id, hand] : HandsIn(block)) {
      EXPECT_TRUE(hand.cards.empty()) << "player " << id;
      EXPECT_EQ(hand.count, 6);
    }
    at = end;
  }
}

TEST_F(FairPlay, TheOriginalModeShowsEveryHandToEveryone) {
  Start(false);
  Deal();
  const auto hands = HandsInReply(watcher->Call("PlayerUpdate/x"));
  EXPECT_EQ(hands.at("0").cards, HandOfSeat(0));
  EXPECT_EQ(hands.at("1").cards, HandOfSeat(1));
}

// ---- sessions and tokens ----

TEST_F(FairPlay, TheTokenBringsTheSeatToANewSession) {
  Start(true);
  Deal();
  Person reloaded(module->HttpPort());
  EXPECT_EQ(reloaded.Call("RegisterPlayer/ann/ann-token").body, R"({"result":["0"]})");
  EXPECT_EQ(HandsInReply(reloaded.Call("PlayerUpdate/Ann")).at("0").cards, HandOfSeat(0));
  EXPECT_EQ(ann->Call("EndTurn/0").body, R"({"error":"You are not seated as Ann"})");
  EXPECT_TRUE(HandsInReply(ann->Call("PlayerUpdate/Ann")).at("0").cards.empty());
  EXPECT_EQ(reloaded.Call("PlayCard/0/" + std::to_string(HandOfSeat(0).at(0))).body, R"({"result":[""]})");
  EXPECT_TRUE(Contains(host.Messages(), "Registering player ann id 0 rejoined"));
  EXPECT_FALSE(LoggedInfo(log, "Registering player Ann id 0 ann-token"));
  for (const std::string& line : log.viewer->Texts()) EXPECT_EQ(line.find("ann-token"), std::string::npos) << line;
}

TEST_F(FairPlay, AnAbandonedSeatIsTakenOverTenMinutesAfterItsSessionEnded) {
  Start(true);
  Person newcomer(module->HttpPort());
  clock.Advance(9h);  // Ann's session is idle but live
  EXPECT_EQ(newcomer.Call("RegisterPlayer/Ann/new-token").body, R"({"error":"The name Ann is taken"})");
  clock.Advance(1h + 1s);  // now it has expired; the wait starts
  EXPECT_EQ(newcomer.Call("RegisterPlayer/Ann/new-token").body, R"({"error":"The name Ann is taken"})");
  clock.Advance(9min);
  EXPECT_EQ(newcomer.Call("RegisterPlayer/Ann/new-token").body, R"({"error":"The name Ann is taken"})");
  clock.Advance(1min);
  EXPECT_EQ(newcomer.Call("RegisterPlayer/Ann/new-token").body, R"({"result":["0"]})");
  EXPECT_TRUE(Contains(host.Messages(), "Registering player Ann id 0 took over the seat"));
  // The old token no longer opens it; the seat is the newcomer's.
  Person returning(module->HttpPort());
  EXPECT_EQ(returning.Call("RegisterPlayer/Ann/ann-token").body, R"({"error":"The name Ann is taken"})");
  EXPECT_EQ(newcomer.Call("PlayerSetClientID/Ann/x").body, R"({"result":[true]})");
}

TEST_F(FairPlay, AClosedSessionLeavesTheSeatWaitingForItsToken) {
  Start(true);
  ASSERT_EQ(ann->Call("PlayerSetClientID/Ann/x").status, 200u);
  HttpTestClient closer(module->HttpPort());
  closer.UseSession(ann->Session());
  ASSERT_EQ(closer.Get("/datasnap/rest/CloseSession/").status, 200u);
  host.RunOnUiAndWait([this] { module->UpdateStatus(); });  // the next change notices it
  clock.Advance(9min);
  Person other(module->HttpPort());
  EXPECT_EQ(other.Call("RegisterPlayer/Ann/x").body, R"({"error":"The name Ann is taken"})");
  Person back(module->HttpPort());
  EXPECT_EQ(back.Call("RegisterPlayer/Ann/ann-token").body, R"({"result":["0"]})");
}

TEST_F(FairPlay, AComputersSeatIsRemovedByAnySeatedPlayerAndTakenByNobody) {
  Start(true);
  {
    std::lock_guard<std::recursive_mutex> guard(GameLock);
    const std::int32_t id = GameEngine.AddPlayer("Robo");
    module->FairPlay()->SeatedComputer(id, "computer:robo");
  }
  EXPECT_EQ(watcher->Call("RegisterPlayer/Robo/x").body, R"({"error":"The name Robo is taken"})");
  EXPECT_EQ(watcher->Call("DeletePlayer/Robo").body,
            R"({"error":"Only a seated player can remove a computer player"})");
  EXPECT_EQ(bob->Call("DeletePlayer/Robo").body, R"({"result":[true]})");
}

// A computer seated through the operation plays its own seat under fair play
// (its moves are its own, not refused), and any seated player removes it.
TEST_F(FairPlay, AnAddedComputerPlaysItsSeatAndAnySeatedPlayerRemovesIt) {
  Start(true);
  ASSERT_EQ(watcher->Call("AddComputerPlayer/easy").body, R"({"result":["Ada"]})");
  Deal();
  // Ann attacks, Bob takes it up: the computer, next after Bob, attacks.
  ASSERT_EQ(ann->Call("PlayCard/0/" + std::to_string(HandOfSeat(0).front())).body, R"({"result":[""]})");
  ASSERT_EQ(bob->Call("EndTurn/1").body, R"({"result":[true]})");
  EXPECT_TRUE(remoting_test::Eventually([] {
    std::lock_guard<std::recursive_mutex> guard(GameLock);
    return GameEngine.CardsInPlay().Count() == 1 && GameEngine.CurrentPlayer() == 0;
  }));
  for (const std::string& text : log.viewer->Texts()) EXPECT_EQ(text.find("refused"), std::string::npos) << text;
  EXPECT_EQ(watcher->Call("DeletePlayer/Ada").body, R"({"error":"Only a seated player can remove a computer player"})");
  EXPECT_EQ(bob->Call("DeletePlayer/Ada").body, R"({"result":[true]})");
}

}  // namespace
}  // namespace service_test

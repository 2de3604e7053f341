// The HTML status page built from the channel registry and the engine:
// exact layout, names and ids escaped as text, JSON blocks escaped by code
// unit, and a failing players section leaving the rest of the page.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ChannelConsumer.h"
#include "ServiceFixture.h"

namespace service_test {
namespace {

// The status page's JSON blocks break lines with CRLF, so expected texts are built with it.
const std::string CRLF = "\r\n";

// Q wraps text in quotes as they look after HTML escaping inside the <pre> blocks.
std::string Q(const std::string& text) { return "&quot;" + text + "&quot;"; }

// Builds the escaped JSON for an empty card list. The keys sit at indent plus four spaces and the
// closing brace at indent, e.g. indent "    " puts keys at 8 spaces and the brace at 4.
std::string EmptyListDocument(const std::string& indent) {
  return "{" + CRLF + indent + "    " + Q("count") + ": " + Q("0") + "," + CRLF + indent + "    " + Q("totalcount") +
         ": " + Q("0") + "," + CRLF + indent + "    " + Q("cards") + ": []" + CRLF + indent + "}";
}

using StatusPage = ServiceTest;

TEST_F(StatusPage, EmptyServerGivesTheExactPage) {
  {
    std::lock_guard<std::recursive_mutex> guard(GameLock);
    // With the card index at 52, the deck section reports "0" cards remaining.
    GameEngine.CardDeck().SetCardIndex(52);  // an exhausted deck lists no cards
  }
  const std::string game = "{" + CRLF +                                              //
                           "    " + Q("players") + ": {}," + CRLF +                  //
                           "    " + Q("deck") + ": {" + CRLF +                       //
                           "        " + Q("cardsremaining") + ": " + Q("0") + CRLF +  //
                           "    }," + CRLF +                                         //
                           "    " + Q("inplay") + ": " + EmptyListDocument("    ") + "," + CRLF +
                           "    " + Q("trumpcard") + ": " + Q("0") + "," + CRLF +
                           "    " + Q("trumpcarddescription") + ": " + Q("two of clubs [0]") + "," + CRLF +
                           "    " + Q("currentplayer") + ": " + Q("0") + "," + CRLF +
                           "    " + Q("currentmode") + ": " + Q("0") + "," + CRLF +
                           "    " + Q("boneyard") + ": " + EmptyListDocument("    ") + CRLF + "}";
  // Empty channel and player lists still print their headings. The two blanks in "<h1  >" come
  // from HTMLTag with no id and no class.
  EXPECT_EQ(module->Status(),
            "<html><head><title>Pelm Game Server</title></head><body><h1>Pelm Game Server</h1>"
            "<h1  >Current Channels</h1><ul></ul><h1  >Current Players</h1><ul></ul><h1  >Server Status</h1><pre>" +
                game + "</pre></body></html>");
}

TEST_F(StatusPage, PlayersAndChannelsAreListed) {
  // Registers callback cb1 for client k1 on the PelmUpdate channel. The page lists callback ids
  // before client ids.
  ChannelConsumer consumer(Port(), "k1", "cb1");
  consumer.Register();
  HttpTestClient(Port()).Call("RegisterPlayer/Alice/c1");
  const std::string page = module->Status();
  EXPECT_NE(page.find("<h1  >Current Channels</h1><ul><li><h1  >Channel connections for PelmUpdate</h1>"
                      "<ul><li>cb1</li></ul><ul><li>k1</li></ul></li></ul>"),
            std::string::npos);
  // The list shows "id NAME:client", with the name upper-cased.
  EXPECT_NE(page.find("<h1  >Current Players</h1><ul><li>0 ALICE:c1</li></ul>"), std::string::npos);
  EXPECT_NE(page.find("<h1  >Player Update data for ALICE</h1><pre>{" + CRLF + "    " + Q("playerALICE") + ": {"),
            std::string::npos);
  // The page ends inside a player's update block, so those blocks follow the server status.
  EXPECT_EQ(page.substr(page.size() - 20), "</pre></body></html>");
}

TEST_F(StatusPage, NamesAreEscapedAsTextAndJSONBlocksByCodeUnit) {
  // The percent-encoded ids decode to k<1> and cb&1, and the channel to Pelm"Update.
  ChannelConsumer consumer(Port(), "k%3C1%3E", "cb%261");
  consumer.Register("Pelm%22Update");
  HttpTestClient client(Port());
  // Upper-casing reaches the non-ASCII letter: é becomes É, which shows as &#201; in the JSON
  // block.
  client.Call("RegisterPlayer/Ren%C3%A9e/%F0%9F%98%80");
  client.Call("RegisterPlayer/%3Cscript%3E/%22x%22%26");
  client.Call("RegisterPlayer/Zo%F0%9F%98%80/z");
  const std::string page = module->Status();

  EXPECT_NE(page.find("<li><h1  >Channel connections for Pelm&quot;Update</h1><ul><li>cb&amp;1</li></ul>"
                      "<ul><li>k&lt;1&gt;</li></ul></li>"),
            std::string::npos);
  // Text escaping leaves UTF-8 bytes as they are, while JSON blocks turn them into numeric
  // references.
  EXPECT_NE(page.find("<li>0 REN\xC3\x89" "E:\xF0\x9F\x98\x80</li>"), std::string::npos);
  EXPECT_NE(page.find("<li>1 &lt;SCRIPT&gt;:&quot;x&quot;&amp;</li>"), std::string::npos);
  EXPECT_NE(page.find("<h1  >Player Update data for &lt;SCRIPT&gt;</h1>"), std::string::npos);
  EXPECT_EQ(page.find("<SCRIPT>"), std::string::npos);
  EXPECT_EQ(page.find("<script>"), std::string::npos);

  EXPECT_NE(page.find(Q("displayname") + ": " + Q("Ren&#233;e")), std::string::npos);
  EXPECT_NE(page.find(Q("name") + ": " + Q("REN&#201;E")), std::string::npos);
  EXPECT_NE(page.find(Q("displayname") + ": " + Q("&lt;script&gt;")), std::string::npos);
  EXPECT_NE(page.find("<li>2 ZO\xF0\x9F\x98\x80:z</li>"), std::string::npos);
  // An emoji beyond the BMP stays raw in the list but becomes two surrogate references in the JSON
  // block.
  EXPECT_NE(page.find(Q("displayname") + ": " + Q("Zo&#55357;&#56832;")), std::string::npos);
}

TEST_F(StatusPage, EveryPlayerIsAskedForAnUpdateAndEachBlockShowsItsOwnAnswer) {
  HttpTestClient client(Port());
  for (const char* name : {"Ann", "Ben", "Cid"}) client.Call(std::string("RegisterPlayer/") + name + "/x");
  std::vector<std::string> notes;
  {
    std::lock_guard<std::recursive_mutex> guard(GameLock);
    // The callback records each update request. It switches the mode on ANN's request, so later
    // blocks must show the new mode.
    GameEngine.SetUpdateCallback([&notes](const std::string& mess) {
      notes.push_back(mess);
      // The game moves on between the first and the second update.
      if (mess == "Player Update for ANN") GameEngine.SetCurrentMode(TPlayMode::pmDefending);
    });
  }
  const std::string page = module->Status();
  // Players are asked for their update in seat order.
  EXPECT_EQ(notes, (std::vector<std::string>{"Player Update for ANN", "Player Update for BEN", "Player Update for CID"}));

  // The <pre> block under a player's heading.
  const auto block = [&page](const std::string& name) {
    const auto heading = page.find("<h1  >Player Update data for " + name + "</h1><pre>");
    const auto from = page.find("<pre>", heading);
    return page.substr(from, page.find("</pre>", from) - from);
  };
  // Each player's block holds the whole game's document, ANN's entry included, so this prefix is
  // looked for in every block.
  const std::string annMode = Q("playerANN") + ": {" + CRLF + "        " + Q("name") + ": " + Q("ANN") + "," + CRLF +
                              "        " + Q("displayname") + ": " + Q("Ann") + "," + CRLF + "        " + Q("id") +
                              ": " + Q("0") + "," + CRLF + "        " + Q("mode") + ": ";
  EXPECT_NE(block("ANN").find(annMode + Q("0")), std::string::npos);
  // BEN's block was built after the mode change, so ANN's entry there shows mode "1".
  EXPECT_NE(block("BEN").find(annMode + Q("1")), std::string::npos);
  // Nothing changed between BEN's and CID's updates, so their blocks are identical.
  EXPECT_EQ(block("BEN"), block("CID"));
}

// A module whose players list cannot be read.
class FaultyPlayersModule : public TDataModuleServer {
public:
  FaultyPlayersModule() : TDataModuleServer(ServerOptions{0, 0, std::chrono::milliseconds(36000000)}) {}
  // Stopping here ends the server while the derived override still exists.
  ~FaultyPlayersModule() override { Stop(); }

protected:
  // Throwing for any player makes the whole Current Players section fail.
  std::string PlayerItemHTML(const TPlayer&) override { throw EPelmError("players list unreadable"); }
};

TEST_F(StatusPage, FailingPlayersSectionIsLeftOutAndLogged) {
  // The player is seated in the shared GameEngine, so the separate faulty module still shows
  // ALICE's update block.
  HttpTestClient(Port()).Call("RegisterPlayer/Alice/c1");
  FaultyPlayersModule faulty;
  const std::string page = faulty.Status();
  EXPECT_EQ(page.find("Current Players"), std::string::npos);
  EXPECT_NE(page.find("<h1  >Current Channels</h1><ul></ul><h1  >Server Status</h1><pre>"), std::string::npos);
  EXPECT_NE(page.find("<h1  >Player Update data for ALICE</h1>"), std::string::npos);
  // The failure is logged with the section's prefix, with the exception text as the object text.
  EXPECT_TRUE(LoggedWithObject(log, "Web Player Data players list unreadable", "players list unreadable"));
}

}  // namespace
}  // namespace service_test

namespace service_test {
namespace {

// Blocks are reused between builds only while their documents stay the same:
// after each change, a module that built pages before gives the page a fresh
// module gives.
TEST_F(StatusPage, ARebuiltPageShowsEveryChange) {
  HttpTestClient client(Port());
  client.Call("RegisterPlayer/Ann/a");
  client.Call("RegisterPlayer/Ben/b");
  const std::string before = module->Status();
  // A fresh module has built no pages before, so it reuses nothing; the warm page must match it
  // after every change.
  const auto freshPage = [] {
    TDataModuleServer fresh(ServerOptions{0, 0, std::chrono::milliseconds(36000000)});
    return fresh.Status();
  };
  const std::vector<std::string> changes = {"Deal", "PlayCard/0/0", "RegisterPlayer/Cid/c", "DeletePlayer/Ben"};
  for (const std::string& change : changes) {
    SCOPED_TRACE(change);
    std::string card;
    // Playing needs a card that player 0 holds after Deal, read under GameLock.
    if (change == "PlayCard/0/0") {
      std::lock_guard<std::recursive_mutex> guard(GameLock);
      card = std::to_string(GameEngine.Players()[0].Cards()[0].Card);
    }
    // The PlayCard step is sent with the card just read; the other steps are sent as listed.
    client.Call(card.empty() ? change : "PlayCard/0/" + card);
    const std::string warm = module->Status();
    EXPECT_EQ(warm, freshPage());
  }
  // Confirms that the changes really altered the page, so the equality checks are not trivially
  // met.
  EXPECT_NE(module->Status(), before);
}

}  // namespace
}  // namespace service_test

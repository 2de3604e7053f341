// The game document and the player update document: keys, order and values.

#include <functional>
#include <utility>

#include "EngineFixture.h"

namespace {

// Wraps text in double quotes, because the documents write every value, numbers included, as a
// JSON string.
std::string Q(const std::string& text) { return "\"" + text + "\""; }
// Numbers appear as quoted text, so N(-1) yields "-1" with its quotes, as the killingcard of an
// unbeaten card is written.
std::string N(int number) { return Q(std::to_string(number)); }

// Builds one card entry with its keys in the order the engine writes them; the defaults describe
// an unbeaten card, whose killingcard is -1 and whose killingcardowner reads 0.
std::string CardDoc(int owner, TCardNumber card, TCardNumber killing = -1, int killer = 0) {
  return "{\"owner\":" + N(owner) + ",\"card\":" + N(card) + ",\"carddescription\":" + Q(CardDescription(card)) +
         ",\"killingcard\":" + N(killing) + ",\"killingcardowner\":" + N(killer) +
         ",\"killingcarddescription\":" + Q(CardDescription(killing)) + "}";
}

// Count and total are passed apart because totalcount also counts killing cards: the one beaten
// pair in the boneyard gives count 1 but totalcount 2.
std::string ListDoc(int count, int total, const std::vector<std::string>& cards) {
  std::string joined;
  // A comma goes only between entries, so an empty vector yields "cards":[] as in the empty-engine
  // test.
  for (const std::string& card : cards) joined += (joined.empty() ? "" : ",") + card;
  return "{\"count\":" + N(count) + ",\"totalcount\":" + N(total) + ",\"cards\":[" + joined + "]}";
}

// The hand argument is a ready-built ListDoc text and is pasted in unquoted.
std::string PlayerDoc(const std::string& name, const std::string& display, int id, int mode,
                      const std::string& hand) {
  return "{\"name\":" + Q(name) + ",\"displayname\":" + Q(display) + ",\"id\":" + N(id) + ",\"mode\":" + N(mode) +
         ",\"hand\":" + hand + "}";
}

// Alice (id 0) defends the queen of hearts that Bob (id 1) played; spades are
// trumps; two cards are left in the deck and one beaten pair lies in the boneyard.
class DocumentTest : public EngineTest {
protected:
  DocumentTest() {
    // The seat order here also sets the ids: Alice 0, Bob 1.
    Seat({"Alice", "Bob"});
    engine.SetTrumpCard(51);
    // The deck then holds cards 50 and 51, the two that GameText lists under "deck".
    LeaveInDeck(2);
    Give(0, {0});
    Give(1, {13});
    Lay(36, 1);
    // The owner of -1 marks a discarded pair, and card 9 of Bob beat card 5, so the boneyard shows
    // count 1 and totalcount 2.
    TCardInPlay discarded(5, -1);
    discarded.KillingCard = 9;
    discarded.KillingCardOwner = 1;
    engine.BoneYard().Add(discarded);
    Turn(0, TPlayMode::pmDefending);
    // Clears the notes and log that the setup produced, so each test's Trail and Logged show only
    // its own calls.
    Forget();
  }

  // Each view is made with a local document's allocator and turned into text before that document
  // goes out of scope.
  std::string Game() {
    rapidjson::Document doc;
    return JSONToCompactText(engine.ToJSON(doc.GetAllocator()));
  }

  std::string Status() {
    rapidjson::Document doc;
    return JSONToCompactText(engine.ServerStatus(doc.GetAllocator()));
  }

  std::string PlayerView(const std::string& requester) {
    rapidjson::Document doc;
    return JSONToCompactText(engine.PlayerUpdate(requester, doc.GetAllocator()));
  }

  const std::string aliceHand = ListDoc(1, 1, {CardDoc(0, 0)});
  const std::string bobHand = ListDoc(1, 1, {CardDoc(1, 13)});
  const std::string table = ListDoc(1, 1, {CardDoc(1, 36)});
  const std::string boneyard = ListDoc(1, 2, {CardDoc(-1, 5, 9, 1)});

  // Compared as text because the game document repeats the keys "player" and "card", which a
  // parsed object could not hold apart. The player modes are parameters, since a player update
  // writes them while currentmode already reads 1.
  std::string GameText(int aliceMode, int bobMode) {
    return "{\"players\":{\"player\":" + PlayerDoc("ALICE", "Alice", 0, aliceMode, aliceHand) +
           ",\"player\":" + PlayerDoc("BOB", "Bob", 1, bobMode, bobHand) +
           "},\"deck\":{\"cardsremaining\":\"2\",\"card\":\"50\",\"card\":\"51\"},\"inplay\":" + table +
           ",\"trumpcard\":\"51\",\"trumpcarddescription\":\"ace of spades [51]\",\"currentplayer\":\"0\","
           "\"currentmode\":\"1\",\"boneyard\":" +
           boneyard + "}";
  }
};

TEST_F(DocumentTest, ATableCardIsDescribedWithItsOwnerAndItsKiller) {
  rapidjson::Document doc;
  EXPECT_EQ(JSONToCompactText(engine.CardsInPlay().ToJSON(doc.GetAllocator())),
            "{\"count\":\"1\",\"totalcount\":\"1\",\"cards\":[{\"owner\":\"1\",\"card\":\"36\","
            "\"carddescription\":\"queen of hearts [36]\",\"killingcard\":\"-1\",\"killingcardowner\":\"0\","
            "\"killingcarddescription\":\"nil\"}]}");
  engine.CardsInPlay().Kill(36, 37, 0);
  EXPECT_EQ(JSONToCompactText(engine.CardsInPlay().ToJSON(doc.GetAllocator())),
            "{\"count\":\"1\",\"totalcount\":\"2\",\"cards\":[{\"owner\":\"1\",\"card\":\"36\","
            "\"carddescription\":\"queen of hearts [36]\",\"killingcard\":\"37\",\"killingcardowner\":\"0\","
            "\"killingcarddescription\":\"king of hearts [37]\"}]}");
}

TEST_F(DocumentTest, TheGameDocumentShowsEverythingAndChangesNothing) {
  EXPECT_EQ(Game(), GameText(0, 0));  // no player update yet: every mode still 0
  // The server status is expected to be the game document itself, byte for byte.
  EXPECT_EQ(Status(), Game());
  EXPECT_TRUE(notes.empty());
  EXPECT_TRUE(Logged().empty());
}

TEST_F(DocumentTest, ThePlayerUpdateShowsEveryHandAndWhoseTurnItIs) {
  // The update keys each player as "player" plus the upper-case name. The defender Alice gets mode
  // 1 and Bob mode 2, and currentplayer gives a display name rather than an id.
  const std::string expected = "{\"playerALICE\":" + PlayerDoc("ALICE", "Alice", 0, 1, aliceHand) +
                               ",\"playerBOB\":" + PlayerDoc("BOB", "Bob", 1, 2, bobHand) + ",\"inplay\":" + table +
                               ",\"cardsremaining\":\"2\",\"cardsdead\":\"2\",\"trumpcard\":\"51\","
                               "\"trumpcarddescription\":\"ace of spades [51]\",\"currentplayer\":\"Alice\"}";
  // The lower-case requester appears only in the note and log; it chooses nothing in the document.
  EXPECT_EQ(PlayerView("bob"), expected);
  EXPECT_EQ(Trail(), (Texts{"notify: Player Update for bob", "Player Update for bob"}));
  EXPECT_EQ(Game(), GameText(1, 2));  // the modes the update set stay
}

TEST_F(DocumentTest, OnceTheGameIsOverTheLoserComesFirst) {
  // With the deck, Alice's hand and the table emptied, only Bob holds cards, so the check that the
  // update runs finds him Pelm.
  LeaveInDeck(0);
  Give(0, {});
  engine.CardsInPlay().Clear();  // the end is decided between turns

  const std::string text = PlayerView("Alice");

  // rfind with position 0 tests for a prefix: "loser" has to be the first key.
  EXPECT_EQ(text.rfind("{\"loser\":\"Bob is Pelm!\",\"playerALICE\":", 0), 0u) << text;
  EXPECT_NE(text.find("\"cardsremaining\":\"0\""), std::string::npos);
  EXPECT_EQ(Trail(), (Texts{"notify: PelmEngine checking game over -1 active players 1 name Bob",
                            "PelmEngine checking game over -1 active players 1 name Bob",
                            "PlayerUpdate Pelmplayer Bob", "notify: Player Update for Alice",
                            "Player Update for Alice"}));
  EXPECT_TRUE(engine.GameOver());
}

// Clients learn of the end from "loser" alone: a draw is told there too.
TEST_F(DocumentTest, ADrawnGameSaysNobodyIsPelm) {
  LeaveInDeck(0);
  Give(0, {});
  Give(1, {});
  engine.CardsInPlay().Clear();

  const std::string text = PlayerView("Alice");

  EXPECT_EQ(text.rfind("{\"loser\":\"Nobody is Pelm!\",\"playerALICE\":", 0), 0u) << text;
  EXPECT_TRUE(engine.GameOver());
  EXPECT_EQ(Logged(), (Texts{"PelmEngine checking game over -1 active players 0 name ",
                             "PlayerUpdate Pelmplayer ", "Player Update for Alice"}));
}

// Ids and seats part when someone leaves: the mode and "currentplayer" follow
// the seat, and the key follows the name.
TEST_F(DocumentTest, AfterADepartureTheCurrentSeatsPlayerHasTheEnginesMode) {
  engine.AddPlayer("Cy");
  // Alice's departure moves Bob to seat 0 and Cy to seat 1, while Cy keeps id 2.
  ASSERT_TRUE(engine.DeletePlayer("Alice"));  // Bob at seat 0, Cy (id 2) at seat 1
  Turn(1, TPlayMode::pmDefending);

  rapidjson::Document doc;
  // The requester name is arbitrary; only the returned value is read.
  const TJSONValue update = engine.PlayerUpdate("x", doc.GetAllocator());
  EXPECT_EQ(std::string(update["playerBOB"]["mode"].GetString()), "2");
  EXPECT_EQ(std::string(update["playerCY"]["mode"].GetString()), "1");
  EXPECT_EQ(std::string(update["playerCY"]["id"].GetString()), "2");
  EXPECT_EQ(std::string(update["currentplayer"].GetString()), "Cy");
}

// The service keeps the text of the player update per fingerprint: a caller
// that knows the fingerprint gets no document, and everything else the
// update does happens all the same.
TEST_F(DocumentTest, AKnownPlayerUpdateHasEveryEffectButNoDocument) {
  const std::string plain = PlayerView("bob");
  const Texts trail = Trail();
  Forget();

  std::vector<std::string> asked;
  // The callback is given the fingerprint and answers whether the caller already has it; answering
  // true should yield a null value.
  const auto update = [&](bool known) {
    rapidjson::Document doc;
    const TJSONValue value = engine.PlayerUpdate("bob", doc.GetAllocator(), [&](const std::string& AFingerprint) {
      asked.push_back(AFingerprint);
      return known;
    });
    return value.IsNull() ? std::string("null") : JSONToCompactText(value);
  };
  EXPECT_EQ(update(false), plain);
  EXPECT_EQ(Trail(), trail);
  Forget();
  EXPECT_EQ(update(true), "null");
  EXPECT_EQ(Trail(), trail);
  ASSERT_EQ(asked.size(), 2u);
  // Nothing changed between the two calls, so the engine offered the same fingerprint both times.
  EXPECT_EQ(asked[0], asked[1]);
}

// Each step changes something the player update shows, the fingerprint with
// it; nothing changed, nothing moves.
TEST_F(DocumentTest, ThePlayerUpdateFingerprintFollowsEveryFieldOfTheDocument) {
  // The callback always answers false, so the document is built and can be compared alongside its
  // fingerprint.
  const auto keyed = [&] {
    std::string fingerprint;
    rapidjson::Document doc;
    const TJSONValue value = engine.PlayerUpdate("x", doc.GetAllocator(), [&](const std::string& AFingerprint) {
      fingerprint = AFingerprint;
      return false;
    });
    return std::make_pair(fingerprint, JSONToCompactText(value));
  };
  // The steps build on one another, each changing the state the previous step left.
  const std::vector<std::pair<const char*, std::function<void()>>> steps = {
      {"a table card beaten", [&] { engine.CardsInPlay()[0].KillingCard = 37; }},
      {"its killer", [&] { engine.CardsInPlay()[0].KillingCardOwner = 1; }},
      {"a card laid", [&] { Lay(20, 1); }},
      {"a card drawn", [&] { engine.CardDeck().Next(); }},
      {"a pair discarded", [&] { engine.BoneYard().Add(TCardInPlay(6, -1)); }},
      {"the trump", [&] { engine.SetTrumpCard(50); }},
      {"a hand", [&] { Give(1, {13, 14}); }},
      {"a display name", [&] { At(1).DisplayName = "Robert"; }},
      {"whose turn", [&] { Turn(1, TPlayMode::pmDefending); }},
      {"the mode alone", [&] { Turn(1, TPlayMode::pmSending); }},
      {"a current seat past the table", [&] { engine.SetCurrentPlayer(2); }},
      {"a loser", [&] {
         LeaveInDeck(0);
         Give(0, {});
       }},
  };
  auto last = keyed();
  // Asking twice with nothing changed has to give the same pair, which shows the fingerprint is
  // stable.
  ASSERT_EQ(keyed(), last);
  for (const auto& [what, step] : steps) {
    SCOPED_TRACE(what);
    step();
    auto now = keyed();
    // A step that leaves the text unchanged stops the loop here, so the fingerprint is compared
    // only after real changes.
    ASSERT_NE(now.second, last.second);
    EXPECT_NE(now.first, last.first);
    last = std::move(now);
  }
}

// Uses a bare engine without the fixture, so no player is ever seated.
TEST(DocumentEmptyTest, WithNobodySeatedThereAreNoPlayersAndNoCurrentPlayer) {
  TLogCapture log;
  TPelmEngine engine;
  Texts notes;
  engine.SetUpdateCallback([&](const std::string& AMess) { notes.push_back(AMess); });
  rapidjson::Document doc;

  // With no players the update has no player keys and no currentplayer; a new deck has 52 cards
  // left and trump card 0.
  EXPECT_EQ(JSONToCompactText(engine.PlayerUpdate("nobody", doc.GetAllocator())),
            "{\"inplay\":{\"count\":\"0\",\"totalcount\":\"0\",\"cards\":[]},\"cardsremaining\":\"52\","
            "\"cardsdead\":\"0\",\"trumpcard\":\"0\",\"trumpcarddescription\":\"two of clubs [0]\"}");
  EXPECT_EQ(notes, (Texts{"Player Update for nobody"}));

  const std::string game = JSONToCompactText(engine.ToJSON(doc.GetAllocator()));
  // The deck lists every card from 0 through 51, and the second check finds 51 as the last one,
  // right before "inplay".
  EXPECT_EQ(game.rfind("{\"players\":{},\"deck\":{\"cardsremaining\":\"52\",\"card\":\"0\",", 0), 0u) << game;
  EXPECT_NE(game.find("\"card\":\"51\"},\"inplay\""), std::string::npos) << game;
}

}  // namespace

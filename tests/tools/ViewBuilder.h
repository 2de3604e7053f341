/*
 * Builds player-update JSON documents for the client tests, and from them PlayerView values,
 * through a fluent builder. Seat and Table append to ordered lists, the other setters store single
 * values, and BalanceDeck computes the deck count from whatever has been added so far. Because of
 * that, BalanceDeck belongs after every Seat, Table and Dead call, and a later Remaining call
 * overrides it. Json writes the whole document with rapidjson's Writer, and View parses that text
 * back through ParsePlayerView.
 */
#pragma once
// Builds player update documents for the client tests in the server's exact
// shape (every scalar a JSON string), so the parser is exercised too.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "PlayerView.h"

struct SeatSpec {
  std::string name;  // display name; the key is its upper-case form
  std::vector<int> hand;
  // Written as a plain number; the player view test reads 1 as SeatMode::Defending.
  int mode = 2;
};

struct TableSpec {
  int card;
  // -1 marks an unbeaten card: it counts as one card and its killingcard field is written as "-1".
  int killingCard = -1;
};

class ViewBuilder {
public:
  ViewBuilder& Seat(std::string name, std::vector<int> hand, int mode = 2) {
    seats_.push_back({std::move(name), std::move(hand), mode});
    return *this;
  }
  ViewBuilder& Table(int card, int killingCard = -1) {
    table_.push_back({card, killingCard});
    return *this;
  }
  ViewBuilder& Remaining(int n) { remaining_ = n; return *this; }
  ViewBuilder& Dead(int n) { dead_ = n; return *this; }
  ViewBuilder& Trump(int card) { trump_ = card; return *this; }
  ViewBuilder& Current(std::string name) { current_ = std::move(name); return *this; }
  ViewBuilder& Loser(std::string text) { loser_ = std::move(text); return *this; }
  // Fills the deck so that the 52 cards add up.
  ViewBuilder& BalanceDeck() {
    int held = 0;
    for (const auto& s : seats_) held += static_cast<int>(s.hand.size());
    // Each beaten pair counts as two cards. For example, hands of 3 and 2 cards, Table(14, 16),
    // Table(30) and Dead(6) give held 5 + 2 + 1 = 8, so remaining_ is 52 - 8 - 6 = 38.
    for (const auto& t : table_) held += t.killingCard >= 0 ? 2 : 1;
    remaining_ = 52 - held - dead_;
    return *this;
  }

  std::string Json() const {
    rapidjson::StringBuffer b;
    rapidjson::Writer<rapidjson::StringBuffer> w(b);
    auto str = [&](const std::string& s) { w.String(s.c_str()); };
    auto num = [&](int n) { str(std::to_string(n)); };
    w.StartObject();
    if (loser_) { w.Key("loser"); str(*loser_); }
    for (std::size_t i = 0; i < seats_.size(); ++i) {
      const auto& s = seats_[i];
      std::string key;
      // Upper-cases ASCII letters only, by subtracting 32, so "Bot1" becomes the key "playerBOT1";
      // every other byte is copied unchanged.
      for (char c : s.name) key += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
      w.Key(("player" + key).c_str());
      w.StartObject();
      w.Key("name"); str(key);
      w.Key("displayname"); str(s.name);
      // The id is the seat's position in insertion order.
      w.Key("id"); num(static_cast<int>(i));
      w.Key("mode"); num(s.mode);
      w.Key("hand");
      w.StartObject();
      w.Key("count"); num(static_cast<int>(s.hand.size()));
      // A hand has no hidden part here, so totalcount repeats count.
      w.Key("totalcount"); num(static_cast<int>(s.hand.size()));
      w.Key("cards");
      w.StartArray();
      for (int c : s.hand) Card(w, c, static_cast<int>(i), -1);
      w.EndArray();
      w.EndObject();
      w.EndObject();
    }
    w.Key("inplay");
    w.StartObject();
    int total = 0;
    // count is the number of table entries, while totalcount also counts killing cards: Table(20,
    // 22).Table(33) gives count 2 and totalcount 3.
    for (const auto& t : table_) total += t.killingCard >= 0 ? 2 : 1;
    w.Key("count"); num(static_cast<int>(table_.size()));
    w.Key("totalcount"); num(total);
    w.Key("cards");
    w.StartArray();
    // Every table card is written with owner 0, whoever played it.
    for (const auto& t : table_) Card(w, t.card, 0, t.killingCard);
    w.EndArray();
    w.EndObject();
    w.Key("cardsremaining"); num(remaining_);
    w.Key("cardsdead"); num(dead_);
    w.Key("trumpcard"); num(trump_);
    // Fixed text, not derived from trump_.
    w.Key("trumpcarddescription"); str("some card");
    if (current_) { w.Key("currentplayer"); str(*current_); }
    w.EndObject();
    // The text is copied into the returned string before the buffer is destroyed.
    return b.GetString();
  }

  // Takes the same route as text arriving from the server, so every test built this way also runs
  // the parser.
  PlayerView View() const {
    rapidjson::Document d;
    std::string json = Json();
    d.Parse(json.c_str());
    return ParsePlayerView(d);
  }

private:
  // Every field is a JSON string, the descriptions are fixed text, and killingcardowner is always
  // "0".
  template <class W>
  static void Card(W& w, int card, int owner, int killing) {
    w.StartObject();
    w.Key("owner"); w.String(std::to_string(owner).c_str());
    w.Key("card"); w.String(std::to_string(card).c_str());
    w.Key("carddescription"); w.String("x");
    w.Key("killingcard"); w.String(std::to_string(killing).c_str());
    w.Key("killingcardowner"); w.String("0");
    w.Key("killingcarddescription"); w.String("x");
    w.EndObject();
  }

  std::vector<SeatSpec> seats_;
  std::vector<TableSpec> table_;
  // With nothing set, the trump card is 0 and both deck counts are 0.
  int remaining_ = 0, dead_ = 0, trump_ = 0;
  // While unset, the "currentplayer" and "loser" keys are left out of the document.
  std::optional<std::string> current_, loser_;
};

/*
 * Turns a player update JSON object into a PlayerView and fails with ViewError on the first
 * missing or malformed member. ParsePlayerView walks the top-level members in document order. It
 * fills the table, counts, trump and turn fields, and builds one SeatView per "player..." key
 * through ParseSeat. The helpers read numbers from JSON strings, not JSON numbers. FindSeat,
 * CurrentSeat and NumNotKilled then query the parsed view.
 */
#include "PlayerView.h"

#include <charconv>
#include <string_view>

namespace {

const rapidjson::Value& Member(const rapidjson::Value& obj, const char* key) {
  auto it = obj.FindMember(key);
  if (it == obj.MemberEnd()) throw ViewError(std::string("missing \"") + key + "\"");
  return it->value;
}

std::string Text(const rapidjson::Value& v, const char* what) {
  if (!v.IsString()) throw ViewError(std::string("\"") + what + "\" is not a JSON string");
  return std::string(v.GetString(), v.GetStringLength());
}

// Numbers arrive as JSON strings of decimal digits: "42" and "-3" parse, while "+3", " 4", "12x"
// or a value beyond int range throw.
int Number(const rapidjson::Value& v, const char* what) {
  std::string text = Text(v, what);
  int value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc{} || end != text.data() + text.size())
    throw ViewError(std::string("\"") + what + "\" is not a decimal number: \"" + text + "\"");
  return value;
}

int NumberMember(const rapidjson::Value& obj, const char* key) { return Number(Member(obj, key), key); }

const rapidjson::Value& CardsArray(const rapidjson::Value& list) {
  const auto& cards = Member(list, "cards");
  if (!cards.IsArray()) throw ViewError("\"cards\" is not an array");
  return cards;
}

SeatView ParseSeat(const std::string& keyName, const rapidjson::Value& doc) {
  if (!doc.IsObject()) throw ViewError("player document for " + keyName + " is not an object");
  SeatView seat;
  seat.keyName = keyName;
  seat.displayName = Text(Member(doc, "displayname"), "displayname");
  seat.id = NumberMember(doc, "id");
  int mode = NumberMember(doc, "mode");
  // Only 0, 1 and 2 have SeatMode values, so anything else is rejected before the cast.
  if (mode < 0 || mode > 2) throw ViewError("mode " + std::to_string(mode) + " of " + keyName + " is unknown");
  seat.mode = static_cast<SeatMode>(mode);
  const auto& hand = Member(doc, "hand");
  seat.count = NumberMember(hand, "count");
  seat.totalCount = NumberMember(hand, "totalcount");
  // Each card is an object whose "card" member holds the number, and the array's order is kept.
  for (const auto& card : CardsArray(hand).GetArray()) seat.hand.push_back(NumberMember(card, "card"));
  return seat;
}

}  // namespace

const SeatView* PlayerView::FindSeat(const std::string& keyName) const {
  for (const auto& s : seats)
    if (s.keyName == keyName) return &s;
  return nullptr;
}

const SeatView* PlayerView::CurrentSeat() const {
  if (!currentPlayer) return nullptr;
  for (const auto& s : seats)
    if (s.displayName == *currentPlayer) return &s;
  return nullptr;
}

int PlayerView::NumNotKilled() const {
  int n = 0;
  for (const auto& t : table) n += t.Killed() ? 0 : 1;
  return n;
}

PlayerView ParsePlayerView(const rapidjson::Value& document) {
  if (!document.IsObject()) throw ViewError("the player update is not a JSON object");
  PlayerView view;
  bool sawInplay = false, sawRemaining = false, sawDead = false, sawTrump = false;
  // Members are handled as they appear, so seats keep the document's order; a repeated "inplay"
  // appends its cards again, and a later scalar member overwrites an earlier one.
  for (const auto& m : document.GetObject()) {
    std::string_view key(m.name.GetString(), m.name.GetStringLength());
    if (key == "loser") {
      view.loser = Text(m.value, "loser");
    } else if (key == "inplay") {
      sawInplay = true;
      view.tableCount = NumberMember(m.value, "count");
      view.tableTotal = NumberMember(m.value, "totalcount");
      for (const auto& c : CardsArray(m.value).GetArray()) {
        TableCard t;
        t.card = NumberMember(c, "card");
        t.owner = NumberMember(c, "owner");
        t.killingCard = NumberMember(c, "killingcard");
        t.killingCardOwner = NumberMember(c, "killingcardowner");
        view.table.push_back(t);
      }
    } else if (key == "cardsremaining") {
      sawRemaining = true;
      view.cardsRemaining = Number(m.value, "cardsremaining");
    } else if (key == "cardsdead") {
      sawDead = true;
      view.cardsDead = Number(m.value, "cardsdead");
    } else if (key == "trumpcard") {
      sawTrump = true;
      view.trumpCard = Number(m.value, "trumpcard");
    } else if (key == "currentplayer") {
      view.currentPlayer = Text(m.value, "currentplayer");
    } else if (key.size() > 6 && key.substr(0, 6) == "player") {
      view.seats.push_back(ParseSeat(std::string(key.substr(6)), m.value));
    }
  }
  // "loser" and "currentplayer" may be absent, but these four must appear.
  if (!sawInplay) throw ViewError("missing \"inplay\"");
  if (!sawRemaining) throw ViewError("missing \"cardsremaining\"");
  if (!sawDead) throw ViewError("missing \"cardsdead\"");
  if (!sawTrump) throw ViewError("missing \"trumpcard\"");
  return view;
}

/*
 * Rewrites a RapidJSON document in place for one caller. Nested objects are walked, but arrays are
 * not. A player document is known by its shape alone. Other players' hands lose their cards, and a
 * game's deck loses every card member.
 */
#include "HandPrivacy.h"

#include <iterator>
#include <string>
#include <string_view>

namespace {

// A player document is the object that holds a "hand" and an "id".
bool IsPlayerDocument(const rapidjson::Value& value) {
  if (!value.IsObject()) return false;
  const auto hand = value.FindMember("hand");
  const auto id = value.FindMember("id");
  return hand != value.MemberEnd() && hand->value.IsObject() && id != value.MemberEnd() && id->value.IsString();
}

void HideHand(rapidjson::Value& player) {
  rapidjson::Value& hand = player["hand"];
  const auto cards = hand.FindMember("cards");
  // SetArray leaves an empty array in place, so the hand's other members, such as its counts, are
  // untouched.
  if (cards != hand.MemberEnd()) cards->value.SetArray();
}

}  // namespace

void HideOtherHands(rapidjson::Value& ADocument, std::optional<std::int32_t> AVisibleID) {
  if (!ADocument.IsObject()) return;
  // The id is compared as text because a player document's id is a string: 3 matches "3".
  const std::string visible = AVisibleID ? std::to_string(*AVisibleID) : std::string();
  for (auto& member : ADocument.GetObject()) {
    rapidjson::Value& value = member.value;
    if (IsPlayerDocument(value)) {
      if (!AVisibleID || visible != value["id"].GetString()) HideHand(value);
    } else if (value.IsObject()) {
      HideOtherHands(value, AVisibleID);
    }
  }
}

void HideDeckOrder(rapidjson::Value& AGameDocument) {
  if (!AGameDocument.IsObject()) return;
  const auto deck = AGameDocument.FindMember("deck");
  if (deck == AGameDocument.MemberEnd() || !deck->value.IsObject()) return;
  rapidjson::Value& value = deck->value;
  // EraseMember answers the next member, so every member named "card" goes, repeats included.
  for (auto member = value.MemberBegin(); member != value.MemberEnd();)
    member = std::string_view(member->name.GetString(), member->name.GetStringLength()) == "card"
                 ? value.EraseMember(member)
                 : std::next(member);
}

#include <algorithm>
#include <string>

#include "EngineFingerprint.h"
#include "JsonFields.h"
#include "ListIndex.h"
#include "uPelmEngine.h"

// The hand follows the player's id so that cards added with owner change
// (refills, pick-ups) carry it.
void TPlayer::SetID(std::int32_t Value) {
  FID = Value;
  FCards.SetOwner(Value);
}

bool TPlayer::HasCard(TCardNumber ACard) const { return FCards.Find(ACard) >= 0; }

bool TPlayer::PlayedCard(TCardNumber ACard) {
  const std::int32_t index = FCards.Find(ACard);
  if (index < 0) return false;
  FCards.Delete(index);
  PublicCards &= ~CardBit(ACard);
  return true;
}

TJSONValue TPlayer::ToJSON(TJSONAllocator& a) const {
  TJSONValue result(rapidjson::kObjectType);
  result.AddMember("name", JSONString(Name, a), a);
  result.AddMember("displayname", JSONString(DisplayName, a), a);
  result.AddMember("id", JSONNumberText(FID, a), a);
  result.AddMember("mode", JSONNumberText(static_cast<int>(Mode), a), a);
  result.AddMember("hand", FCards.ToJSON(a), a);
  return result;
}

TPlayer& TPlayers::operator[](int seat) {
  CheckListIndex(seat, Count());
  return *FItems[static_cast<std::size_t>(seat)];
}

const TPlayer& TPlayers::operator[](int seat) const {
  CheckListIndex(seat, Count());
  return *FItems[static_cast<std::size_t>(seat)];
}

void TPlayers::Delete(int seat) {
  CheckListIndex(seat, Count());
  FItems.erase(FItems.begin() + seat);
}

void TPlayers::AddPlayer(std::unique_ptr<TPlayer> APlayer, std::int32_t AId) {
  APlayer->SetID(AId);
  FItems.push_back(std::move(APlayer));
}

// Ids are not renumbered when someone leaves, so this answers the id, which
// may differ from the seat.
std::int32_t TPlayers::Exists(const std::string& AName) const {
  const std::string key = UpperCaseName(AName);
  for (const auto& player : FItems)
    if (UpperCaseName(player->Name) == key) return player->ID();
  return -1;
}

std::int32_t TPlayers::SeatOfID(std::int32_t AId) const {
  for (std::size_t seat = 0; seat < FItems.size(); ++seat)
    if (FItems[seat]->ID() == AId) return static_cast<std::int32_t>(seat);
  return -1;
}

std::int32_t TPlayers::First() {
  FCurrent = 0;
  return FCurrent;
}

// Seats after the cursor first, then from seat 0 up to it; the cursor's own
// seat is never examined, so with nobody else holding cards the cursor stays.
std::int32_t TPlayers::Next() {
  if (FItems.empty()) throw EListOutOfRange("Next seat asked of an empty player list");
  const int start = FCurrent;
  const auto holdsCards = [this](int seat) {
    return FItems[static_cast<std::size_t>(seat)]->Cards().Count() > 0;
  };
  for (int seat = std::max(start + 1, 0); seat < Count(); ++seat)
    if (holdsCards(seat)) return FCurrent = seat;
  for (int seat = 0; seat < std::min(start, Count()); ++seat)
    if (holdsCards(seat)) return FCurrent = seat;
  return FCurrent;
}

TJSONValue TPlayers::ToJSON(TJSONAllocator& a) const {
  TJSONValue result(rapidjson::kObjectType);
  for (const auto& player : FItems) result.AddMember("player", player->ToJSON(a), a);
  return result;
}

// Keep in step with the ToJSON methods of TPlayer, TCardsInPlay and
// TCardInPlay: every field they write must go in here.
void TPlayers::AppendFingerprint(TFingerprintWriter& key) const {
  key.Number(Count());
  for (const auto& player : FItems) {
    key.Text(player->Name);
    key.Text(player->DisplayName);
    key.Number(player->ID());
    key.Number(static_cast<std::int32_t>(player->Mode));
    key.Cards(player->Cards());
  }
}

std::string TPlayers::Fingerprint() const {
  TFingerprintWriter key;
  AppendFingerprint(key);
  return key.Take();
}

/*
 * Keeps an ordered list of table entries, each a laid card with the card that beat it and both
 * owners, as used for hands, the table and the boneyard. Entries are found by card number with a
 * linear search, Kill records a beating card on an entry, and every count is derived from each
 * entry's IsDead. Indexed access goes through CheckListIndex, so a bad index raises
 * EListOutOfRange.
 */
#include <algorithm>
#include <string>

#include "JsonFields.h"
#include "ListIndex.h"
#include "uPelmEngine.h"

TCardInPlay::TCardInPlay(TCardNumber ACard) : Card(ACard) {}

TCardInPlay::TCardInPlay(TCardNumber ACard, std::int32_t AOwner) : Card(ACard), Owner(AOwner) {}

std::string TCardInPlay::Description() const { return CardDescription(Card); }

TJSONValue TCardInPlay::ToJSON(TJSONAllocator& a) const {
  TJSONValue result(rapidjson::kObjectType);
  result.AddMember("owner", JSONNumberText(Owner, a), a);
  result.AddMember("card", JSONNumberText(Card, a), a);
  result.AddMember("carddescription", JSONString(CardDescription(Card), a), a);
  result.AddMember("killingcard", JSONNumberText(KillingCard, a), a);
  result.AddMember("killingcardowner", JSONNumberText(KillingCardOwner, a), a);
  result.AddMember("killingcarddescription", JSONString(CardDescription(KillingCard), a), a);
  return result;
}

const TCardInPlay& TCardsInPlay::operator[](int index) const {
  CheckListIndex(index, Count());
  return FItems[static_cast<std::size_t>(index)];
}

TCardInPlay& TCardsInPlay::operator[](int index) {
  CheckListIndex(index, Count());
  return FItems[static_cast<std::size_t>(index)];
}

void TCardsInPlay::Delete(int index) {
  CheckListIndex(index, Count());
  // Later entries move down one place, so indices taken before the call shift.
  FItems.erase(FItems.begin() + index);
}

void TCardsInPlay::AddCard(TCardInPlay ACard, bool AChangeOwner) {
  // With AChangeOwner the entry takes this list's owner; otherwise it keeps the one it came with.
  if (AChangeOwner) ACard.Owner = FOwner;
  FItems.push_back(ACard);
}

std::int32_t TCardsInPlay::Find(TCardNumber ACard) const {
  // The first entry whose laid card matches wins; killing cards are not searched, so a beating
  // card is never found as a target.
  for (std::size_t i = 0; i < FItems.size(); ++i)
    if (FItems[i].Card == ACard) return static_cast<std::int32_t>(i);
  return -1;
}

// Deliberately blind to an earlier kill: the rules check IsDead first.
bool TCardsInPlay::Kill(TCardNumber ATargetCard, TCardNumber ACard, std::int32_t ACardOwner) {
  const std::int32_t index = Find(ATargetCard);
  if (index < 0) return false;
  TCardInPlay& target = FItems[static_cast<std::size_t>(index)];
  target.KillingCard = ACard;
  target.KillingCardOwner = ACardOwner;
  return true;
}

bool TCardsInPlay::IsDead(TCardNumber ATargetCard) const {
  const std::int32_t index = Find(ATargetCard);
  // A card not on the list counts as not dead.
  return index >= 0 && FItems[static_cast<std::size_t>(index)].IsDead();
}

// An unbeaten entry's killing card is -1, whose value (-1) matches no card.
bool TCardsInPlay::HasNumber(TCardNumber ACard) const {
  const std::int32_t value = CardValue(ACard);
  return std::any_of(FItems.begin(), FItems.end(), [value](const TCardInPlay& e) {
    // Either card of a beaten pair counts: a table holding one card beaten by another offers both
    // their values.
    return CardValue(e.Card) == value || CardValue(e.KillingCard) == value;
  });
}

bool TCardsInPlay::AllKilled() const {
  // An empty list counts as all killed.
  return std::all_of(FItems.begin(), FItems.end(),
                     [](const TCardInPlay& e) { return e.IsDead(); });
}

std::int32_t TCardsInPlay::NumKilled() const {
  return static_cast<std::int32_t>(std::count_if(
      FItems.begin(), FItems.end(), [](const TCardInPlay& e) { return e.IsDead(); }));
}

std::int32_t TCardsInPlay::NumNotKilled() const { return Count() - NumKilled(); }

std::int32_t TCardsInPlay::NumAlive() const {
  return static_cast<std::int32_t>(std::count_if(
      FItems.begin(), FItems.end(), [](const TCardInPlay& e) { return !e.IsDead(); }));
}

// A beaten pair is one entry but two physical cards.
std::int32_t TCardsInPlay::TotalCards() const { return Count() + NumKilled(); }

// Only laid cards appear, not killing cards; an empty list gives "[]".
std::string TCardsInPlay::AsString() const {
  std::string text = "[";
  for (std::size_t i = 0; i < FItems.size(); ++i) {
    if (i > 0) text += ',';
    text += std::to_string(FItems[i].Card);
  }
  text += ']';
  return text;
}

TJSONValue TCardsInPlay::ToJSON(TJSONAllocator& a) const {
  TJSONValue cards(rapidjson::kArrayType);
  for (const TCardInPlay& entry : FItems) cards.PushBack(entry.ToJSON(a), a);
  TJSONValue result(rapidjson::kObjectType);
  result.AddMember("count", JSONNumberText(Count(), a), a);
  // For three entries, two of them beaten, count is 3 and totalcount 5.
  result.AddMember("totalcount", JSONNumberText(TotalCards(), a), a);
  result.AddMember("cards", cards, a);
  return result;
}

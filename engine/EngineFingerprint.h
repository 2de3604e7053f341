#pragma once
// Packs the fields a document writes into one string: equal fingerprints mean
// equal documents. Every text carries its length and every list its count,
// so no field's bytes can pass for its neighbour's.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "uPelmEngine.h"

class TFingerprintWriter {
public:
  // A full table's fingerprint is about a kilobyte, written on every read of
  // a document: into room made ahead, with fixed-size copies, not grown and
  // appended to a field at a time.
  TFingerprintWriter() { FKey.resize(1024); }

  void Number(std::int32_t value) {
    Reserve(sizeof value);
    Put(value);
  }
  void Text(const std::string& value) {
    Reserve(sizeof(std::int32_t) + value.size());
    Put(static_cast<std::int32_t>(value.size()));
    std::memcpy(FKey.data() + FUsed, value.data(), value.size());
    FUsed += value.size();
  }
  void Cards(const TCardsInPlay& list) {
    Reserve(sizeof(std::int32_t) * (1 + 4 * static_cast<std::size_t>(list.Count())));
    Put(list.Count());
    for (const TCardInPlay& card : list.Items()) {
      Put(card.Owner);
      Put(card.Card);
      Put(card.KillingCard);
      Put(card.KillingCardOwner);
    }
  }
  std::string Take() {
    FKey.resize(FUsed);
    FUsed = 0;
    return std::move(FKey);
  }

private:
  void Reserve(std::size_t bytes) {
    if (FUsed + bytes > FKey.size()) FKey.resize(std::max(FKey.size() * 2, FUsed + bytes));
  }
  // Room reserved by the caller.
  void Put(std::int32_t value) {
    std::memcpy(FKey.data() + FUsed, &value, sizeof value);
    FUsed += sizeof value;
  }

  std::string FKey;
  std::size_t FUsed = 0;
};

#pragma once
// Packs the fields a document writes into one string: equal fingerprints mean
// equal documents. Every text carries its length and every list its count,
// so no field's bytes can pass for its neighbour's.

#include <cstdint>
#include <string>

#include "uPelmEngine.h"

class TFingerprintWriter {
public:
  // A full table's fingerprint is about a kilobyte: grown from nothing, it
  // would be copied half a dozen times on every read.
  TFingerprintWriter() { FKey.reserve(1024); }
  void Number(std::int32_t value) { FKey.append(reinterpret_cast<const char*>(&value), sizeof value); }
  void Text(const std::string& value) {
    Number(static_cast<std::int32_t>(value.size()));
    FKey += value;
  }
  void Cards(const TCardsInPlay& list) {
    Number(list.Count());
    for (const TCardInPlay& card : list.Items()) {
      Number(card.Owner);
      Number(card.Card);
      Number(card.KillingCard);
      Number(card.KillingCardOwner);
    }
  }
  std::string Take() { return std::move(FKey); }

private:
  std::string FKey;
};

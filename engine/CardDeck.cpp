#include <chrono>
#include <cstdint>
#include <random>
#include <string>

#include "JsonFields.h"
#include "uPelmEngine.h"

namespace {

constexpr int kDeckSize = 52;
constexpr int kShuffleSwaps = 1001;

// A fresh generator for every shuffle, seeded from the finest clock we have,
// so that no two deals depend on a shared generator state.
std::mt19937 ClockSeededGenerator() {
  const auto ticks = static_cast<std::uint64_t>(
      std::chrono::high_resolution_clock::now().time_since_epoch().count());
  std::seed_seq seed{static_cast<std::uint32_t>(ticks), static_cast<std::uint32_t>(ticks >> 32)};
  return std::mt19937(seed);
}

void ShuffleCards(std::array<TCardNumber, kDeckSize>& ACards, std::mt19937& generator) {
  std::uniform_int_distribution<int> position(0, kDeckSize - 1);
  for (int n = 0; n < kShuffleSwaps; ++n) {
    const int i = position(generator);
    const int j = position(generator);
    std::swap(ACards[static_cast<std::size_t>(i)], ACards[static_cast<std::size_t>(j)]);
  }
}

}  // namespace

TCardDeck::TCardDeck() {
  for (int i = 0; i < kDeckSize; ++i) FCards[static_cast<std::size_t>(i)] = i;
}

void TCardDeck::Shuffle() {
  std::mt19937 generator = ClockSeededGenerator();
  ShuffleCards(FCards, generator);
  FCardIndex = 0;
}

// From the deck in its starting order, so that a seed alone decides the deal.
void TCardDeck::Shuffle(std::uint32_t ASeed) {
  std::mt19937 generator(ASeed);
  for (int i = 0; i < kDeckSize; ++i) FCards[static_cast<std::size_t>(i)] = i;
  ShuffleCards(FCards, generator);
  FCardIndex = 0;
}

TCardNumber TCardDeck::Next() {
  if (FCardIndex >= kDeckSize) return -1;
  return FCards[static_cast<std::size_t>(FCardIndex++)];
}

std::int32_t TCardDeck::CardsRemaining() const { return kDeckSize - FCardIndex; }

// The trump stays in the stock: it is simply the card drawn last.
TCardNumber TCardDeck::TrumpCard() const { return FCards[kDeckSize - 1]; }

void TCardDeck::SetCardIndex(std::int32_t value) {
  if (value < 0 || value > kDeckSize)
    throw EListOutOfRange("Card index " + std::to_string(value) + " out of range 0.." +
                          std::to_string(kDeckSize));
  FCardIndex = value;
}

TJSONValue TCardDeck::ToJSON(TJSONAllocator& a) const {
  TJSONValue result(rapidjson::kObjectType);
  result.AddMember("cardsremaining", JSONNumberText(CardsRemaining(), a), a);
  for (int i = FCardIndex; i < kDeckSize; ++i)
    result.AddMember("card", JSONNumberText(FCards[static_cast<std::size_t>(i)], a), a);
  return result;
}

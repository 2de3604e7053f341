#pragma once
// The game model: deck, card lists (hands, table, boneyard), players and the
// one engine that holds the game, plus the JSON documents describing them.
// Pure logic: no I/O besides the logging calls, no locks of its own.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <rapidjson/document.h>

#include "CardSet.h"
#include "EngineErrors.h"
#include "uCardHelper.h"

using TJSONAllocator = rapidjson::Document::AllocatorType;
class TFingerprintWriter;
using TJSONValue = rapidjson::Value;

enum class TPlayMode : std::uint8_t { pmSending = 0, pmDefending = 1, pmOther = 2 };

// The engine's notification listener.
using TPelmCallback = std::function<void(const std::string& AMess)>;

inline constexpr int MaxPlayers = 8;
inline constexpr int HandSize = 6;

class TCardDeck {
public:
  TCardDeck();
  void Shuffle();
  void Shuffle(std::uint32_t ASeed);  // the same swaps from a seeded generator
  TCardNumber Next();
  std::int32_t CardsRemaining() const;
  TCardNumber TrumpCard() const;
  std::int32_t CardIndex() const { return FCardIndex; }
  void SetCardIndex(std::int32_t value);  // 0..52, else EListOutOfRange
  const std::array<TCardNumber, 52>& Cards() const { return FCards; }
  TJSONValue ToJSON(TJSONAllocator& a) const;

private:
  std::array<TCardNumber, 52> FCards;
  std::int32_t FCardIndex = 0;
};

class TCardInPlay {
public:
  explicit TCardInPlay(TCardNumber ACard);
  TCardInPlay(TCardNumber ACard, std::int32_t AOwner);

  TCardNumber Card = -1;
  std::int32_t Owner = -1;
  TCardNumber KillingCard = -1;
  std::int32_t KillingCardOwner = 0;

  bool IsDead() const { return KillingCard >= 0; }
  std::string Description() const;
  TJSONValue ToJSON(TJSONAllocator& a) const;
};

class TCardsInPlay {
public:
  TCardsInPlay() = default;

  // Generic list operations; an index outside 0..Count-1 raises EListOutOfRange.
  int Count() const { return static_cast<int>(FItems.size()); }
  const TCardInPlay& operator[](int index) const;
  TCardInPlay& operator[](int index);
  void Add(const TCardInPlay& entry) { FItems.push_back(entry); }
  void Delete(int index);
  void Clear() { FItems.clear(); }
  const std::vector<TCardInPlay>& Items() const { return FItems; }

  std::int32_t Owner() const { return FOwner; }
  void SetOwner(std::int32_t value) { FOwner = value; }

  void AddCard(TCardInPlay ACard, bool AChangeOwner);
  std::int32_t Find(TCardNumber ACard) const;
  bool Kill(TCardNumber ATargetCard, TCardNumber ACard, std::int32_t ACardOwner);
  bool IsDead(TCardNumber ATargetCard) const;
  bool HasNumber(TCardNumber ACard) const;
  bool AllKilled() const;
  std::int32_t NumKilled() const;
  std::int32_t NumNotKilled() const;
  std::int32_t NumAlive() const;
  std::int32_t TotalCards() const;
  std::string AsString() const;
  TJSONValue ToJSON(TJSONAllocator& a) const;

private:
  std::vector<TCardInPlay> FItems;
  std::int32_t FOwner = -1;
};

class TPlayer {
public:
  TPlayer() = default;

  std::string Name;         // upper-case key name
  std::string DisplayName;  // as registered
  std::string ClientID;
  TPlayMode Mode = TPlayMode::pmSending;
  // The cards of this hand that every seat has seen go into it (picked up
  // from the table, or the trump drawn as the deck's last card) and that are
  // still in it: public knowledge, which a seat's view may show.
  TCardSet PublicCards = 0;

  std::int32_t ID() const { return FID; }
  void SetID(std::int32_t Value);
  TCardsInPlay& Cards() { return FCards; }
  const TCardsInPlay& Cards() const { return FCards; }

  bool HasCard(TCardNumber ACard) const;
  bool PlayedCard(TCardNumber ACard);
  TJSONValue ToJSON(TJSONAllocator& a) const;

private:
  std::int32_t FID = -1;
  TCardsInPlay FCards;
};

class TPlayers {
public:
  TPlayers() = default;

  int Count() const { return static_cast<int>(FItems.size()); }
  TPlayer& operator[](int seat);              // EListOutOfRange outside the seats
  const TPlayer& operator[](int seat) const;  // EListOutOfRange outside the seats
  void Add(std::unique_ptr<TPlayer> player) { FItems.push_back(std::move(player)); }
  void Delete(int seat);
  void Clear() { FItems.clear(); }

  std::int32_t Current() const { return FCurrent; }
  void SetCurrent(std::int32_t value) { FCurrent = value; }

  void AddPlayer(std::unique_ptr<TPlayer> APlayer, std::int32_t AId);
  std::int32_t Exists(const std::string& AName) const;  // id, or -1
  std::int32_t SeatOfID(std::int32_t AId) const;        // seat, or -1
  std::int32_t First();
  std::int32_t Next();
  TJSONValue ToJSON(TJSONAllocator& a) const;
  // Everything ToJSON writes, packed: equal fingerprints mean equal
  // documents, so a caller may keep the text of one and reuse it.
  std::string Fingerprint() const;
  void AppendFingerprint(TFingerprintWriter& key) const;

private:
  std::vector<std::unique_ptr<TPlayer>> FItems;
  std::int32_t FCurrent = 0;
};

// Locale-aware full Unicode upper-casing (UTF-8 in and out), under the
// process locale.
std::string UpperCaseName(const std::string& name);

class TPelmEngine {
public:
  TPelmEngine();
  ~TPelmEngine();
  TPelmEngine(const TPelmEngine&) = delete;
  TPelmEngine& operator=(const TPelmEngine&) = delete;

  void ResetGame();
  std::int32_t AddPlayer(const std::string& AName);
  bool SetClientID(const std::string& AName, const std::string& AClientID);
  bool DeletePlayer(const std::string& AName);
  void Deal();
  // The same deal from a deck shuffled by a generator seeded with ASeed, so
  // that a game can be played again card for card.
  void DealSeeded(std::uint32_t ASeed);
  bool KillCard(std::int32_t APlayer, TCardNumber ACard, TCardNumber ATargetCard, std::string& Reason);
  bool PlayCard(std::int32_t APlayer, TCardNumber ACard, std::string& Reason);
  bool CanPlay(TCardNumber ACard, std::string& Reason);
  // The rules PlayCard applies to each of its three moves, for a caller that
  // asks before it moves: may the player with id APlayer lay ACard now as the
  // attack, as a throw-in, as a pass. Each writes the reason (and the CanPlay
  // log lines) PlayCard would, and changes nothing. A player whose role is
  // not that move's gets false with Reason left as it was; after the end of
  // the game every answer is false with EndingText.
  bool CanAttack(std::int32_t APlayer, TCardNumber ACard, std::string& Reason);
  bool CanThrowIn(std::int32_t APlayer, TCardNumber ACard, std::string& Reason);
  bool CanPass(std::int32_t APlayer, TCardNumber ACard, std::string& Reason);
  bool CanKill(TCardNumber ATargetCard, TCardNumber ACard, std::string& Reason);
  bool IsTrump(TCardNumber ACard);
  bool IsGameOver();
  TJSONValue ToJSON(TJSONAllocator& a) const;
  TJSONValue PlayerUpdate(const std::string& AName, TJSONAllocator& a);
  // PlayerUpdate with every effect of it, for a caller that keeps the texts
  // of documents it has had: AKnown is asked with the fingerprint of this
  // call's document (equal fingerprints mean equal documents), and when it
  // answers true no document is built and the null value is answered.
  using TKnownDocument = std::function<bool(const std::string& AFingerprint)>;
  TJSONValue PlayerUpdate(const std::string& AName, TJSONAllocator& a, const TKnownDocument& AKnown);
  TJSONValue ServerStatus(TJSONAllocator& a) const;
  bool EndTurn(std::int32_t APlayerID);
  void Update(const std::string& AMess);
  // A game has been dealt and is not decided yet: two seats still hold
  // cards, or one does while cards lie on the table. Reads only; unlike
  // IsGameOver it notifies and logs nothing.
  bool GameInProgress() const;
  // Changes every time ResetGame empties the seating: ids start again from 0
  // then, so whoever keeps facts about ids can tell they no longer hold.
  std::uint32_t SeatingGeneration() const { return FSeatingGeneration; }

  TCardDeck& CardDeck() { return *FCardDeck; }
  const TCardDeck& CardDeck() const { return *FCardDeck; }
  TPlayers& Players() { return *FPlayers; }
  const TPlayers& Players() const { return *FPlayers; }
  TCardsInPlay& CardsInPlay() { return *FCardsInPlay; }
  const TCardsInPlay& CardsInPlay() const { return *FCardsInPlay; }
  TCardsInPlay& BoneYard() { return *FBoneYard; }
  const TCardsInPlay& BoneYard() const { return *FBoneYard; }

  TCardNumber TrumpCard() const { return FTrumpCard; }
  void SetTrumpCard(TCardNumber v) { FTrumpCard = v; }
  std::int32_t CurrentPlayer() const { return FCurrentPlayer; }
  void SetCurrentPlayer(std::int32_t v) { FCurrentPlayer = v; }
  TPlayMode CurrentMode() const { return FPlayMode; }
  void SetCurrentMode(TPlayMode v) { FPlayMode = v; }
  std::string CurrentPlayerName() const;
  const std::string& WinningPlayer() const { return FWinningPlayer; }
  void SetWinningPlayer(const std::string& v) { FWinningPlayer = v; }
  bool GameOver() const { return FGameOver; }
  void SetGameOver(bool v) {
    FGameOver = v;
    FEndUntold = false;
  }
  // Over with nobody left holding cards: nobody loses. A loser keeps his
  // cards, since no move is accepted once the game is over.
  bool GameDrawn() const;
  // What refuses every move once the game is over, and what "loser" says:
  // "%s is Pelm!" with the loser, or "Nobody is Pelm!" after a draw.
  std::string EndingText() const;
  bool GameReset() const { return FGameReset; }
  void SetGameReset(bool v) { FGameReset = v; }
  const std::string& PelmPlayer() const { return FPelmPlayer; }
  void SetPelmPlayer(const std::string& v) { FPelmPlayer = v; }
  const std::string& StatusText() const { return FStatusText; }
  void SetStatusText(std::string v) { FStatusText = std::move(v); }
  const TPelmCallback& UpdateCallback() const { return FPelmCallback; }
  void SetUpdateCallback(TPelmCallback cb) { FPelmCallback = std::move(cb); }

private:
  bool RefuseAfterGameOver(std::string& Reason);
  void DealShuffled();
  bool AnswerAfterGameOver(std::string& Reason) const;
  void RecordEndIfSettled();
  TJSONValue PlayerUpdateDocument(const std::string* ALoser, TJSONAllocator& a) const;
  std::string PlayerUpdateFingerprint(const std::string* ALoser) const;

  std::unique_ptr<TPlayers> FPlayers;
  std::unique_ptr<TCardDeck> FCardDeck;
  std::unique_ptr<TCardsInPlay> FCardsInPlay;
  std::unique_ptr<TCardsInPlay> FBoneYard;
  TCardNumber FTrumpCard = 0;
  std::int32_t FCurrentPlayer = 0;
  TPlayMode FPlayMode = TPlayMode::pmSending;
  TPelmCallback FPelmCallback;
  std::string FWinningPlayer;
  bool FGameOver = false;
  bool FEndUntold = false;  // recorded, but IsGameOver has not yet reported it
  bool FGameReset = false;
  std::string FPelmPlayer;
  std::string FStatusText;
  std::int32_t FNextID = 0;  // ids stay with their player until ResetGame
  std::uint32_t FSeatingGeneration = 0;
};

// The one engine of the program and the re-entrant lock that guards it.
// The engine never takes the lock; every caller does.
extern TPelmEngine GameEngine;
extern std::recursive_mutex GameLock;

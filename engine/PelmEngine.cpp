// Construction, seating, dealing and the notification listener of the engine.

#include "EngineText.h"
#include "uPelmEngine.h"

using PelmText::Format;
using PelmText::Log;

TPelmEngine GameEngine;
std::recursive_mutex GameLock;

TPelmEngine::TPelmEngine()
    : FPlayers(std::make_unique<TPlayers>()),
      FCardDeck(std::make_unique<TCardDeck>()),
      FCardsInPlay(std::make_unique<TCardsInPlay>()),
      FBoneYard(std::make_unique<TCardsInPlay>()) {}

// Released in the order players, deck, table, boneyard.
TPelmEngine::~TPelmEngine() {
  FPlayers.reset();
  FCardDeck.reset();
  FCardsInPlay.reset();
  FBoneYard.reset();
}

// Empties the seating; the trump, current seat, mode and game-over state stay
// as they were until the next deal. Ids start again from 0.
void TPelmEngine::ResetGame() {
  FPlayers->Clear();
  FCardDeck->Shuffle();
  FCardsInPlay->Clear();
  FBoneYard->Clear();
  FNextID = 0;
  ++FSeatingGeneration;
  FGameReset = true;
}

std::int32_t TPelmEngine::AddPlayer(const std::string& AName) {
  const std::string key = UpperCaseName(AName);
  std::int32_t id = FPlayers->Exists(key);
  if (id < 0) {
    // Six cards for each of eight seats is 48: a ninth hand could not be dealt.
    if (FPlayers->Count() >= MaxPlayers)
      throw EPelmError(Format("The table is full: at most %d players", MaxPlayers));
    auto player = std::make_unique<TPlayer>();
    player->Name = key;
    player->DisplayName = AName;
    id = FNextID++;
    FPlayers->AddPlayer(std::move(player), id);
  }
  Update(Format("Player %s joined", AName));
  return id;
}

bool TPelmEngine::SetClientID(const std::string& AName, const std::string& AClientID) {
  const std::int32_t id = FPlayers->Exists(AName);
  if (id < 0) return false;
  (*FPlayers)[FPlayers->SeatOfID(id)].ClientID = AClientID;
  return true;
}

namespace {

// After the player at seat ARemoved has left, the seat that still designates
// the same player; when that player was the one who left, the seat that now
// holds the next player, or seat 0 past the last.
std::int32_t SeatAfterRemoval(std::int32_t ASeat, std::int32_t ARemoved, int ACount) {
  if (ARemoved < ASeat) return ASeat - 1;
  if (ARemoved == ASeat && ASeat >= ACount) return 0;
  return ASeat;
}

}  // namespace

bool TPelmEngine::DeletePlayer(const std::string& AName) {
  // A copy: the caller may pass the departing player's own name, which goes
  // with him.
  const std::string name = AName;
  const std::int32_t id = FPlayers->Exists(name);
  if (id < 0) {
    Update(Format("Player %s unknown", name));
    return false;
  }
  Log(Format("Pelm Engine deleting %s %d", name, id));
  const std::int32_t seat = FPlayers->SeatOfID(id);
  FPlayers->Delete(seat);
  const int count = FPlayers->Count();
  FCurrentPlayer = SeatAfterRemoval(FCurrentPlayer, seat, count);
  FPlayers->SetCurrent(SeatAfterRemoval(FPlayers->Current(), seat, count));
  Update(Format("Player %s deleted", name));
  return true;
}

void TPelmEngine::Deal() {
  FCardDeck->Shuffle();
  DealShuffled();
}

void TPelmEngine::DealSeeded(std::uint32_t ASeed) {
  FCardDeck->Shuffle(ASeed);
  DealShuffled();
}

void TPelmEngine::DealShuffled() {
  const int seats = FPlayers->Count();
  for (int seat = 0; seat < seats; ++seat) {
    (*FPlayers)[seat].Cards().Clear();
    (*FPlayers)[seat].PublicCards = 0;
  }
  // One card at a time round the table, seat 0 first, until every hand holds six.
  for (int round = 0; round < HandSize; ++round) {
    for (int seat = 0; seat < seats; ++seat) {
      TPlayer& player = (*FPlayers)[seat];
      const TCardNumber card = FCardDeck->Next();
      if (card >= 0) player.Cards().Add(TCardInPlay(card, player.ID()));
    }
  }
  FCardsInPlay->Clear();
  FBoneYard->Clear();
  FTrumpCard = FCardDeck->TrumpCard();
  FCurrentPlayer = FPlayers->First();
  FPlayMode = TPlayMode::pmSending;
  FGameOver = false;
  FWinningPlayer.clear();
  FPelmPlayer.clear();
  Update("New game dealt");
}

void TPelmEngine::Update(const std::string& AMess) {
  if (!FPelmCallback) return;
  Log("Updating callback function");
  FPelmCallback(AMess);
}

std::string TPelmEngine::CurrentPlayerName() const { return (*FPlayers)[FCurrentPlayer].Name; }

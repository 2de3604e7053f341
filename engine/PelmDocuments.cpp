// The engine's two documents of the whole game: the game document (the same
// for ToJSON and ServerStatus) and the player update document.

#include "EngineFingerprint.h"
#include "EngineText.h"
#include "JsonFields.h"
#include "uPelmEngine.h"

using PelmText::Format;
using PelmText::Log;

namespace {

TJSONValue GameDocument(const TPelmEngine& AEngine, TJSONAllocator& a) {
  TJSONValue result(rapidjson::kObjectType);
  result.AddMember("players", AEngine.Players().ToJSON(a), a);
  result.AddMember("deck", AEngine.CardDeck().ToJSON(a), a);
  result.AddMember("inplay", AEngine.CardsInPlay().ToJSON(a), a);
  result.AddMember("trumpcard", JSONNumberText(AEngine.TrumpCard(), a), a);
  result.AddMember("trumpcarddescription", JSONString(CardDescription(AEngine.TrumpCard()), a), a);
  result.AddMember("currentplayer", JSONNumberText(AEngine.CurrentPlayer(), a), a);
  result.AddMember("currentmode", JSONNumberText(static_cast<int>(AEngine.CurrentMode()), a), a);
  result.AddMember("boneyard", AEngine.BoneYard().ToJSON(a), a);
  return result;
}

}  // namespace

TJSONValue TPelmEngine::ToJSON(TJSONAllocator& a) const { return GameDocument(*this, a); }

TJSONValue TPelmEngine::ServerStatus(TJSONAllocator& a) const { return GameDocument(*this, a); }

TJSONValue TPelmEngine::PlayerUpdate(const std::string& AName, TJSONAllocator& a) {
  return PlayerUpdate(AName, a, nullptr);
}

TJSONValue TPelmEngine::PlayerUpdate(const std::string& AName, TJSONAllocator& a, const TKnownDocument& AKnown) {
  // Clients learn that the game is over from "loser" alone, so a draw says so
  // there too.
  std::string loser;
  const bool over = IsGameOver();
  if (over) {
    Log("PlayerUpdate Pelmplayer " + FPelmPlayer);
    loser = EndingText();
  }
  // Modes compare seats: the current seat shows the engine's mode, everyone
  // else pmOther.
  const int seats = FPlayers->Count();
  for (int seat = 0; seat < seats; ++seat)
    (*FPlayers)[seat].Mode = seat == FCurrentPlayer ? FPlayMode : TPlayMode::pmOther;
  const std::string* loserText = over ? &loser : nullptr;
  TJSONValue result;
  if (!AKnown || !AKnown(PlayerUpdateFingerprint(loserText))) result = PlayerUpdateDocument(loserText, a);
  const std::string text = Format("Player Update for %s", AName);
  Update(text);
  Log(text);
  return result;
}

TJSONValue TPelmEngine::PlayerUpdateDocument(const std::string* ALoser, TJSONAllocator& a) const {
  TJSONValue result(rapidjson::kObjectType);
  if (ALoser) result.AddMember("loser", JSONString(*ALoser, a), a);
  const int seats = FPlayers->Count();
  for (int seat = 0; seat < seats; ++seat) {
    const TPlayer& player = (*FPlayers)[seat];
    result.AddMember(JSONString("player" + player.Name, a), player.ToJSON(a), a);
  }
  result.AddMember("inplay", FCardsInPlay->ToJSON(a), a);
  result.AddMember("cardsremaining", JSONNumberText(FCardDeck->CardsRemaining(), a), a);
  result.AddMember("cardsdead", JSONNumberText(FBoneYard->TotalCards(), a), a);
  result.AddMember("trumpcard", JSONNumberText(FTrumpCard, a), a);
  result.AddMember("trumpcarddescription", JSONString(CardDescription(FTrumpCard), a), a);
  if (FCurrentPlayer >= 0 && FCurrentPlayer < seats)
    result.AddMember("currentplayer", JSONString((*FPlayers)[FCurrentPlayer].DisplayName, a), a);
  return result;
}

// Keep in step with PlayerUpdateDocument: every field it writes must go in
// here. The trump's description follows from the trump itself.
std::string TPelmEngine::PlayerUpdateFingerprint(const std::string* ALoser) const {
  TFingerprintWriter key;
  key.Number(ALoser ? 1 : 0);
  if (ALoser) key.Text(*ALoser);
  FPlayers->AppendFingerprint(key);
  key.Cards(*FCardsInPlay);
  key.Number(FCardDeck->CardsRemaining());
  key.Number(FBoneYard->TotalCards());
  key.Number(FTrumpCard);
  const bool current = FCurrentPlayer >= 0 && FCurrentPlayer < FPlayers->Count();
  key.Number(current ? 1 : 0);
  if (current) key.Text((*FPlayers)[FCurrentPlayer].DisplayName);
  return key.Take();
}

#include "ServerMethodsUnitFMX.h"

#include <memory>
#include <mutex>
#include <optional>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "ComputerNames.h"
#include "ComputerPlayers.h"
#include "EngineErrors.h"
#include "FairPlay.h"
#include "HandPrivacy.h"
#include "JsonText.h"
#include "SeatView.h"
#include "LoggingUnit.h"
#include "NoWaiting.h"
#include "PlayerNames.h"
#include "RemoteCall.h"
#include "ServerDataModule.h"
#include "uPelmEngine.h"

namespace {

std::string JSONStringText(const std::string& text) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  writer.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
  return std::string(buffer.GetString(), buffer.GetSize());
}

std::string JSONBoolText(bool value) { return value ? "true" : "false"; }

// Runs the engine work under GameLock; the lock is released on every exit.
template <class Work>
auto Locked(Work&& work) {
  std::lock_guard<std::recursive_mutex> guard(GameLock);
  return work();
}

// For a quick reader, which may run on an I/O thread: there the lock is only
// tried, and a busy lock sends the call to a worker (see NoWaiting.h).
template <class Work>
auto LockedUnlessItWouldWait(Work&& work) {
  std::unique_lock<std::recursive_mutex> guard(GameLock, std::defer_lock);
  remoting::LockOrWouldWait(guard);
  return work();
}

// Dealt and not yet over: somebody holds cards or cards lie on the table,
// and the game has not been decided.
bool GameIsRunning(const TPelmEngine& AEngine) {
  const TPlayers& players = AEngine.Players();
  bool anyCards = AEngine.CardsInPlay().Count() > 0;
  for (int seat = 0; seat < players.Count() && !anyCards; ++seat) anyCards = players[seat].Cards().Count() > 0;
  return anyCards && players.Count() > 0 && !MakeSeatView(AEngine, 0).GameOver;
}

}  // namespace

// The update broadcast follows every state-changing call, also one whose engine
// work failed: clients then fetch the state as it really is.
// A call that fair play refuses changed nothing and is not broadcast.
template <class Work>
std::string TServerMethods1::ChangingState(Work&& work) {
  std::string result;
  try {
    result = Locked(work);
  } catch (const EFairPlayRefusal&) {
    throw;
  } catch (...) {
    StateChange();
    throw;
  }
  StateChange();
  return result;
}

// Clients fetch the players after every broadcast, all of them at once: the
// text written for a state serves until the players change.
std::string TServerMethods1::Players() { return remoting::Reply::ResultValue(*PlayersReply()); }

std::shared_ptr<const std::string> TServerMethods1::PlayersReply() {
  if (FModule.FairPlay()) return FairPlayersReply();
  TDocumentTextCache& cache = FModule.PlayersText();
  std::optional<rapidjson::Document> document;  // only when the text must be written
  std::string fingerprint;
  std::shared_ptr<const std::string> text;
  const TJSONValue value = LockedUnlessItWouldWait([&] {
    fingerprint = GameEngine.Players().Fingerprint();
    text = cache.Find(fingerprint);
    return text ? TJSONValue() : GameEngine.Players().ToJSON(document.emplace().GetAllocator());
  });
  if (text) return text;
  auto written = std::make_shared<const std::string>(remoting::Reply::ResultEnvelope(JSONToCompactText(value)));
  cache.Store(std::move(fingerprint), written);
  return written;
}

// The registration message goes to the main window only after GameLock has
// been released: the UI thread takes the lock itself.
// In fair play AClientID is the seat's token: it is kept only as a digest,
// and neither logged nor shown.
std::string TServerMethods1::RegisterPlayer(const std::string& AName, const std::string& AClientID) {
  std::string message;
  std::string result;
  TFairPlay* fair = FModule.FairPlay();
  try {
    CheckPlayerName(AName);
    result = Locked([&] {
      if (!fair) {
        const std::int32_t id = GameEngine.AddPlayer(AName);
        GameEngine.SetClientID(AName, AClientID);
        message = "Registering player " + AName + " id " + std::to_string(id) + " " + AClientID;
        TLogging::Send(message, TLogSeverity::info);
        return JSONStringText(std::to_string(id));
      }
      const TFairPlay::TClaim claim = fair->ClaimName(AName, AClientID, FCaller);
      const std::int32_t id = GameEngine.AddPlayer(AName);
      fair->Seated(id, AClientID, FCaller);
      message = "Registering player " + AName + " id " + std::to_string(id);
      if (claim == TFairPlay::TClaim::Rejoin) message += " rejoined";
      if (claim == TFairPlay::TClaim::TakeOver) message += " took over the seat";
      TLogging::Send(message, TLogSeverity::info);
      return JSONStringText(std::to_string(id));
    });
  } catch (const EFairPlayRefusal&) {
    throw;
  } catch (...) {
    StateChange();
    throw;
  }
  FModule.SyncAddMessage(message);
  StateChange();
  return result;
}

// A new game is dealt after a departure, to restart the game it broke. A
// computer removed between games broke none: nothing is dealt then, so the
// table can still be set up.
std::string TServerMethods1::DeletePlayer(const std::string& AName) {
  return ChangingState([&] {
    TFairPlay* fair = FModule.FairPlay();
    const std::int32_t id = GameEngine.Players().Exists(AName);
    if (fair) fair->CheckRemoves(AName, FCaller);
    const bool quietly = FModule.Computers().IsComputerSeat(GameEngine, AName) && !GameIsRunning(GameEngine);
    const bool deleted = GameEngine.DeletePlayer(AName);
    if (deleted && !quietly) GameEngine.Deal();
    if (deleted && fair) fair->Removed(id);
    return JSONBoolText(deleted);
  });
}

std::string TServerMethods1::KillCard(std::int32_t APlayerID, std::int32_t ACard, std::int32_t ATarget) {
  return ChangingState([&] {
    if (TFairPlay* fair = FModule.FairPlay()) fair->CheckActsFor(APlayerID, FCaller);
    std::string reason;
    GameEngine.KillCard(APlayerID, ACard, ATarget, reason);
    return JSONStringText(reason);
  });
}

std::string TServerMethods1::PlayCard(std::int32_t APlayerID, std::int32_t ACard) {
  return ChangingState([&] {
    if (TFairPlay* fair = FModule.FairPlay()) fair->CheckActsFor(APlayerID, FCaller);
    std::string reason;
    GameEngine.PlayCard(APlayerID, ACard, reason);
    return JSONStringText(reason);
  });
}

// The engine's verdict is not the client's business: it fetches the state.
std::string TServerMethods1::EndTurn(std::int32_t APlayerID) {
  return ChangingState([&] {
    if (TFairPlay* fair = FModule.FairPlay()) fair->CheckActsFor(APlayerID, FCaller);
    GameEngine.EndTurn(APlayerID);
    return JSONBoolText(true);
  });
}

std::string TServerMethods1::NewGame() {
  return ChangingState([&] {
    if (TFairPlay* fair = FModule.FairPlay()) fair->CheckDeals(FCaller);
    GameEngine.Deal();
    return JSONBoolText(true);
  });
}

// Every client fetches its update after every broadcast, and the document is
// the same for all of them: it is written once per state. The engine's
// effects (modes, game-over check, notification, log) happen on every call,
// in GameLock's order, wherever the call runs.
std::string TServerMethods1::PlayerUpdate(const std::string& AName) {
  return remoting::Reply::ResultValue(*PlayerUpdateReply(AName));
}

std::shared_ptr<const std::string> TServerMethods1::PlayerUpdateReply(const std::string& AName) {
  if (FModule.FairPlay()) return FairPlayerUpdateReply(AName);
  TDocumentTextCache& cache = FModule.PlayerUpdateText();
  rapidjson::Document document;
  std::string fingerprint;
  std::shared_ptr<const std::string> text;
  const TJSONValue value = LockedUnlessItWouldWait([&] {
    return GameEngine.PlayerUpdate(AName, document.GetAllocator(), [&](const std::string& AFingerprint) {
      text = cache.Find(AFingerprint);
      if (!text) fingerprint = AFingerprint;
      return text != nullptr;
    });
  });
  if (text) return text;
  auto written = std::make_shared<const std::string>(remoting::Reply::ResultEnvelope(JSONToCompactText(value)));
  cache.Store(std::move(fingerprint), written);
  return written;
}

std::string TServerMethods1::PlayerSetClientID(const std::string& AName, const std::string& AClientID) {
  return Locked([&] {
    if (TFairPlay* fair = FModule.FairPlay()) fair->CheckActsForName(AName, FCaller);
    return JSONBoolText(GameEngine.SetClientID(AName, AClientID));
  });
}

std::string TServerMethods1::Deal() { return NewGame(); }

// The page as last stored, not a fresh build.
std::string TServerMethods1::ServerStatus() {
  return JSONStringText(Locked([] { return GameEngine.StatusText(); }));
}

// Registers like RegisterPlayer, under a name of its own choosing, with the
// same message, notification and broadcast.
std::string TServerMethods1::AddComputerPlayer(const std::string& ALevel) {
  std::string message;
  std::string result;
  try {
    const std::optional<TComputerLevel> level = ParseComputerLevel(ALevel);
    if (!level) throw std::invalid_argument("Unknown computer level: choose easy or strong");
    result = Locked([&] {
      if (GameIsRunning(GameEngine)) throw EPelmError("A game is running: computer players join between games");
      if (GameEngine.Players().Count() >= MaxPlayers)
        throw EPelmError("The table is full: at most " + std::to_string(MaxPlayers) + " players");
      const std::string name = ChooseComputerName(GameEngine.Players());
      const std::int32_t id = GameEngine.AddPlayer(name);
      FModule.Computers().Seat(UpperCaseName(name), id, *level);
      // Fair play: the seat is owned by nobody's session, and anyone seated may remove it.
      if (TFairPlay* fair = FModule.FairPlay()) fair->SeatedComputer(id, ComputerIdentity(UpperCaseName(name)));
      message = "Registering computer player " + name + " id " + std::to_string(id) + " " + ComputerLevelName(*level);
      TLogging::Send(message, TLogSeverity::info);
      return JSONStringText(name);
    });
  } catch (...) {
    StateChange();
    throw;
  }
  FModule.SyncAddMessage(message);
  StateChange();
  return result;
}

std::string TServerMethods1::ComputerPlayers() {
  const std::vector<std::string> names = Locked([&] { return FModule.Computers().SeatedNames(GameEngine); });
  std::string text = "[";
  for (const std::string& name : names) text += (text.size() > 1 ? "," : "") + JSONStringText(name);
  return text + "]";
}

void TServerMethods1::StateChange() { FModule.StateChange(); }

std::string TServerMethods1::Reset() { TFairPlay::RefuseReset(); }

// Each caller has its own document: its own hand in full, the others' as
// counts. It is written once per state and seat, as the shared one is once
// per state, and hidden on the fresh document before it is written.
std::shared_ptr<const std::string> TServerMethods1::FairPlayersReply() {
  TFairPlay& fair = *FModule.FairPlay();
  std::shared_ptr<TDocumentTextCache> cache;
  std::optional<std::int32_t> viewer;
  std::optional<rapidjson::Document> document;
  std::string fingerprint;
  std::shared_ptr<const std::string> text;
  TJSONValue value = LockedUnlessItWouldWait([&] {
    viewer = fair.SeatOf(FCaller);
    cache = FModule.PlayersTexts().For(viewer.value_or(-1));
    fingerprint = GameEngine.Players().Fingerprint();
    text = cache->Find(fingerprint);
    return text ? TJSONValue() : GameEngine.Players().ToJSON(document.emplace().GetAllocator());
  });
  if (text) return text;
  HideOtherHands(value, viewer);
  auto written = std::make_shared<const std::string>(remoting::Reply::ResultEnvelope(JSONToCompactText(value)));
  cache->Store(std::move(fingerprint), written);
  return written;
}

// The seat is the caller's, found by its session: AName only names the
// request in the log, as it always has.
std::shared_ptr<const std::string> TServerMethods1::FairPlayerUpdateReply(const std::string& AName) {
  TFairPlay& fair = *FModule.FairPlay();
  std::shared_ptr<TDocumentTextCache> cache;
  std::optional<std::int32_t> viewer;
  rapidjson::Document document;
  std::string fingerprint;
  std::shared_ptr<const std::string> text;
  TJSONValue value = LockedUnlessItWouldWait([&] {
    viewer = fair.SeatOf(FCaller);
    cache = FModule.PlayerUpdateTexts().For(viewer.value_or(-1));
    return GameEngine.PlayerUpdate(AName, document.GetAllocator(), [&](const std::string& AFingerprint) {
      text = cache->Find(AFingerprint);
      if (!text) fingerprint = AFingerprint;
      return text != nullptr;
    });
  });
  if (text) return text;
  HideOtherHands(value, viewer);
  auto written = std::make_shared<const std::string>(remoting::Reply::ResultEnvelope(JSONToCompactText(value)));
  cache->Store(std::move(fingerprint), written);
  return written;
}

#include "ComputerPlayers.h"

#include <algorithm>
#include <cstring>

#include "LoggingUnit.h"
#include "SeatView.h"
#include "ServerMethodsUnitFMX.h"
#include "TableRules.h"
#include "uPelmEngine.h"

namespace {

bool SameState(const TSeatView& a, const TSeatView& b) {
  if (a.Seat != b.Seat || a.Hand != b.Hand || a.TableCount != b.TableCount || a.CurrentSeat != b.CurrentSeat ||
      a.CurrentMode != b.CurrentMode || a.DeckCount != b.DeckCount || a.HandCount != b.HandCount)
    return false;
  for (int i = 0; i < a.TableCount; ++i) {
    const auto& x = a.Table[static_cast<std::size_t>(i)];
    const auto& y = b.Table[static_cast<std::size_t>(i)];
    if (x.Card != y.Card || x.KillingCard != y.KillingCard) return false;
  }
  return true;
}

}  // namespace

TComputerPlayers::TComputerPlayers(TDataModuleServer& AModule, TComputerOptions AOptions)
    : FModule(AModule), FOptions(AOptions), FRandom(std::random_device{}()) {
  FThread = std::thread([this] { Run(); });
}

TComputerPlayers::~TComputerPlayers() {
  {
    std::lock_guard<std::mutex> guard(FWakeMutex);
    FStopping = true;
  }
  FWake.notify_all();
  FThread.join();
}

void TComputerPlayers::Seat(const std::string& AKeyName, std::int32_t AId, TComputerLevel ALevel) {
  {
    std::lock_guard<std::mutex> guard(FSeatsMutex);
    FSeats.push_back({AKeyName, AId, ALevel});
  }
  Notify();
}

void TComputerPlayers::Prune(const TPelmEngine& AEngine) {
  std::lock_guard<std::mutex> guard(FSeatsMutex);
  // A seat is the same computer only while its name still holds its id: a
  // person who later takes a freed name is not played for.
  std::erase_if(FSeats, [&](const TComputerSeat& seat) { return AEngine.Players().Exists(seat.KeyName) != seat.Id; });
}

bool TComputerPlayers::IsComputerSeat(const TPelmEngine& AEngine, const std::string& AName) {
  Prune(AEngine);
  const std::string key = UpperCaseName(AName);
  std::lock_guard<std::mutex> guard(FSeatsMutex);
  return std::any_of(FSeats.begin(), FSeats.end(), [&](const TComputerSeat& seat) { return seat.KeyName == key; });
}

std::vector<std::string> TComputerPlayers::SeatedNames(const TPelmEngine& AEngine) {
  Prune(AEngine);
  std::vector<std::string> names;
  const TPlayers& players = AEngine.Players();
  std::lock_guard<std::mutex> guard(FSeatsMutex);
  for (int seat = 0; seat < players.Count(); ++seat)
    for (const TComputerSeat& computer : FSeats)
      if (computer.KeyName == players[seat].Name) names.push_back(players[seat].DisplayName);
  return names;
}

void TComputerPlayers::Notify() {
  {
    std::lock_guard<std::mutex> guard(FWakeMutex);
    FChanged = true;
  }
  FWake.notify_all();
}

bool TComputerPlayers::WaitFor(std::chrono::milliseconds ADelay) {
  std::unique_lock<std::mutex> lock(FWakeMutex);
  FWake.wait_for(lock, ADelay, [this] { return FStopping; });
  return !FStopping;
}

std::vector<TComputerPlayers::TCandidate> TComputerPlayers::Candidates(const TPelmEngine& AEngine) {
  Prune(AEngine);
  std::vector<TCandidate> candidates;
  const TPlayers& players = AEngine.Players();
  if (players.Count() == 0) return candidates;
  std::lock_guard<std::mutex> guard(FSeatsMutex);
  const int current = AEngine.CurrentPlayer();
  // Seats after the current one first, the current seat last.
  for (int step = 1; step <= players.Count(); ++step) {
    const int seat = (current + step) % players.Count();
    const auto computer = std::find_if(FSeats.begin(), FSeats.end(),
                                       [&](const TComputerSeat& c) { return c.KeyName == players[seat].Name; });
    if (computer == FSeats.end()) continue;
    TSeatView view = MakeSeatView(AEngine, seat);
    if (TableRules::LegalMoves(view).empty()) continue;
    candidates.push_back({*computer, view, seat != current});
  }
  return candidates;
}

std::vector<TComputerPlayers::TCandidate> TComputerPlayers::TakeSnapshot() {
  {
    // Without computer seats the game's lock is left alone.
    std::lock_guard<std::mutex> guard(FSeatsMutex);
    if (FSeats.empty()) return {};
  }
  std::lock_guard<std::recursive_mutex> guard(GameLock);
  return Candidates(GameEngine);
}

void TComputerPlayers::Run() {
  while (true) {
    {
      std::unique_lock<std::mutex> lock(FWakeMutex);
      // Every change is broadcast, and every broadcast wakes us.
      FWake.wait(lock, [this] { return FStopping || FChanged; });
      if (FStopping) return;
      FChanged = false;
    }
    try {
      const std::vector<TCandidate> before = TakeSnapshot();
      if (before.empty()) continue;
      // Throw-ins after half the delay, the current player's move after all
      // of it; each time on a fresh look, as the game may have moved on.
      const auto half = FOptions.delay / 2;
      if (before.front().ThrowIn) {
        if (!WaitFor(half)) return;
        if (Act(TakeSnapshot(), true)) continue;
      }
      if (before.back().ThrowIn) continue;
      if (!WaitFor(before.front().ThrowIn ? FOptions.delay - half : FOptions.delay)) return;
      Act(TakeSnapshot(), false);
    } catch (const std::exception& e) {
      TLogging::Send(std::string("PelmServer computer player error ") + e.what(), e, TLogSeverity::info);
    }
  }
}

bool TComputerPlayers::Act(const std::vector<TCandidate>& ACandidates, bool AThrowIns) {
  for (const TCandidate& candidate : ACandidates) {
    if (candidate.ThrowIn != AThrowIns) continue;
    // A move refused on a view is not tried again on the same view.
    if (FRefused && SameState(*FRefused, candidate.View)) continue;
    const auto move = ChooseMove(candidate.Seat.Level, candidate.View, FOptions.budget, FRandom);
    if (!move) continue;
    const std::string refusal = Send(candidate, *move);
    // Someone else moved first (the game's own race): the broadcast of that
    // change brings us back with a fresh view.
    FRefused.reset();
    if (!refusal.empty()) {
      FRefused = candidate.View;
      TLogging::Send("PelmServer computer " + candidate.Seat.KeyName + " " + MoveText(*move) + " refused: " + refusal,
                     TLogSeverity::info);
    }
    return true;
  }
  return false;
}

// Through the operations, as a client's move: the same lock, broadcast and
// notification.
std::string TComputerPlayers::Send(const TCandidate& ACandidate, const TBotMove& AMove) {
  TServerMethods1 methods(FModule, ComputerIdentity(ACandidate.Seat.KeyName));
  const std::int32_t id = ACandidate.View.PlayerID;
  switch (AMove.Kind) {
    case TMoveKind::mkAttack:
    case TMoveKind::mkThrowIn:
    case TMoveKind::mkPass: {
      const std::string reply = methods.PlayCard(id, AMove.Card);
      return reply == "\"\"" ? std::string() : reply;
    }
    case TMoveKind::mkKill: {
      const std::string reply = methods.KillCard(id, AMove.Card, AMove.Target);
      return reply == "\"\"" ? std::string() : reply;
    }
    case TMoveKind::mkEndTurn:
      methods.EndTurn(id);
      return {};
  }
  return {};
}

#pragma once
// The computer players of the one game: which seats they hold, at which
// level, and the thread they play from.
//
// They play as clients do, through TServerMethods1, one move at a time. The
// thread takes GameLock only to copy each computer seat's view, never while
// thinking or waiting, and never runs on an I/O, worker or UI thread: a
// thinking computer delays nobody's call. After every change it waits the
// configured delay (half of it for a throw-in, so that throw-ins land before
// a computer defender moves on), looks again, and makes at most one move.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "ComputerBrain.h"

class TDataModuleServer;
class TPelmEngine;

// The identity a computer player acts under: never a network session's
// shape, so no client can pass for it.
inline std::string ComputerIdentity(const std::string& AKeyName) { return "computer " + AKeyName; }

struct TComputerOptions {
  std::chrono::milliseconds delay{700};  // before each move, so people can follow
  TBrainBudget budget;                   // for each strong decision
};

class TComputerPlayers {
public:
  TComputerPlayers(TDataModuleServer& AModule, TComputerOptions AOptions);
  ~TComputerPlayers();  // stops the thread after its current move
  TComputerPlayers(const TComputerPlayers&) = delete;
  TComputerPlayers& operator=(const TComputerPlayers&) = delete;

  // Both under GameLock, held by the caller: the seat was just added with
  // this key name and id.
  void Seat(const std::string& AKeyName, std::int32_t AId, TComputerLevel ALevel);
  // AName (any case) is a seated computer player; GameLock held.
  bool IsComputerSeat(const TPelmEngine& AEngine, const std::string& AName);
  // The display names of the seated computer players, in seat order.
  std::vector<std::string> SeatedNames(const TPelmEngine& AEngine);

  // The game has changed: look again. Never blocks for long.
  void Notify();

private:
  struct TComputerSeat {
    std::string KeyName;
    std::int32_t Id;
    TComputerLevel Level;
  };
  struct TCandidate {
    TComputerSeat Seat;
    TSeatView View;
    bool ThrowIn;
  };

  void Run();
  // Forgets seats that are gone (deleted, or the table reset); GameLock held.
  void Prune(const TPelmEngine& AEngine);
  // Computers that may move now, throw-ins first; GameLock held.
  std::vector<TCandidate> Candidates(const TPelmEngine& AEngine);
  std::vector<TCandidate> TakeSnapshot();
  bool WaitFor(std::chrono::milliseconds ADelay);  // false once stopping
  // Thinks and moves for the first candidate with a move, among the
  // throw-ins or else the current player; true when one moved.
  bool Act(const std::vector<TCandidate>& ACandidates, bool AThrowIns);
  std::string Send(const TCandidate& ACandidate, const TBotMove& AMove);

  TDataModuleServer& FModule;
  const TComputerOptions FOptions;
  std::mt19937_64 FRandom;
  std::optional<TSeatView> FRefused;  // the view of the last refused move; the thread's own

  std::mutex FSeatsMutex;  // taken under GameLock, never the other way round
  std::vector<TComputerSeat> FSeats;

  std::mutex FWakeMutex;
  std::condition_variable FWake;
  bool FChanged = false;
  bool FStopping = false;
  std::thread FThread;
};

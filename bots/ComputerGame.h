#pragma once
// A whole game of computer players on an engine of its own, in-process and
// without a network: for tests and the strength benchmark. Each move goes
// through the engine's operations exactly as a client's would.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "ComputerBrain.h"

struct TComputerGameResult {
  int PelmSeat = -1;     // -1: drawn, or not ended (see Ended)
  bool Ended = false;
  int Moves = 0;
  std::string Refusal;   // the engine's reason for a refused computer move, if any
  std::vector<std::chrono::microseconds> StrongDecisionTimes;
};

// One game, seat i played at level ALevels[i] (2 to 8 seats), dealt from
// ASeed. Throw-ins are asked for before each move of the defender, seat by
// seat after him, as the game's own race would most often go.
TComputerGameResult PlayComputerGame(const std::vector<TComputerLevel>& ALevels, std::uint32_t ASeed,
                                     const TBrainBudget& ABudget, int AMaxMoves = 5000);

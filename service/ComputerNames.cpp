/*
 * Picks a computer player's name by walking the fixed list in order and returning the first whose
 * upper-cased form no seated player already holds.
 */
#include "ComputerNames.h"

#include <array>

#include "EngineErrors.h"
#include "uPelmEngine.h"

namespace {

constexpr std::array<const char*, 16> kNames = {"Ada",  "Bruno", "Clara", "Dmitri", "Elena", "Felix",
                                                "Greta", "Hugo", "Iris",  "Jonas",  "Kira",  "Leo",
                                                "Mila",  "Nico", "Olga",  "Pavel"};
// The list is longer than the most seats a table can have, so the throw below needs more seated
// names than MaxPlayers.
static_assert(kNames.size() > MaxPlayers, "a full table must still leave a name free");

}  // namespace

std::string ChooseComputerName(const TPlayers& APlayers) {
  for (const char* name : kNames)
    if (APlayers.Exists(UpperCaseName(name)) < 0) return name;
  throw EPelmError("No free name for a computer player");
}

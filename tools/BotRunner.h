#pragma once
// pelm-client bots: seats N bot players (plus any listen-only tunnels), has
// the first bot deal, lets them play the wanted number of games, then checks
// that every tunnel received every broadcast and reports.

#include <iosfwd>

#include "ClientOptions.h"

// 0 when every game ended with a loser or a draw and nothing was amiss.
int RunBots(const ClientOptions& options, std::ostream& out);

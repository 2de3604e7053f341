#pragma once
// What must hold in every player update, whoever is playing: all 52 cards
// accounted for (hands + table + boneyard + deck), no card in two places,
// counts that agree with the lists, and one current player whose mode fits.

#include <string>
#include <vector>

#include "PlayerView.h"

// One line per problem; empty when the view is sound.
std::vector<std::string> AuditView(const PlayerView& view);

#pragma once
// What a player may be called. A name is shown in the window, written to the
// logs and put into every client's documents, so it must be plain text of a
// sensible length.

#include <cstddef>
#include <string>

inline constexpr std::size_t MaxPlayerNameCharacters = 64;

// Throws std::invalid_argument, with the reason, for a name that is not valid
// UTF-8, holds a control character (U+0000-U+001F, U+007F-U+009F) or is longer
// than MaxPlayerNameCharacters characters.
void CheckPlayerName(const std::string& AName);

#pragma once
// What the log outputs write in place of control characters, so that one log
// call is always one line and no text (a player's name, a datagram) can forge
// a line or send a terminal its escape sequences.

#include <string>
#include <string_view>

// U+0000-U+001F and U+007F become "\x1B" (two hex digits, upper case);
// U+0080-U+009F, two bytes in UTF-8, become "\x9B" likewise. Everything else
// is kept byte for byte.
std::string VisibleControls(std::string_view text);

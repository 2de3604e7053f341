#pragma once
// UTF-8 checks for text that arrives from the network: path segments must be
// valid UTF-8, and every message we put on the wire is made valid first.

#include <string>
#include <string_view>

namespace remoting {

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(std::string_view text);

// The text with every ill-formed sequence replaced by U+FFFD.
std::string ValidUtf8(std::string_view text);

}  // namespace remoting

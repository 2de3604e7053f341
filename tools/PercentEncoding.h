#pragma once
// Text parameters travel as path segments, so everything but the unreserved
// characters is percent-encoded (a '/' inside a name must not split it).

#include <string>
#include <string_view>

std::string PercentEncodeSegment(std::string_view text);

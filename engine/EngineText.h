#pragma once
// printf-style texts for the engine's log lines, reasons and notifications, so
// that each message reads in the code exactly as it is written out, with the
// compiler checking every argument against its format.

#include <string>

namespace PelmText {

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Every engine log line goes out at severity info.
void Log(const std::string& text);

}  // namespace PelmText

#include "EngineText.h"

#include <cstdarg>
#include <cstdio>

#include "LoggingUnit.h"

namespace PelmText {

std::string Format(const char* format, ...) {
  // Most engine texts are short: one pass into a stack buffer, a second pass
  // only for the long ones (hands written out in full).
  char buffer[256];
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  std::string result;
  if (length < 0) {
    va_end(again);
    return result;
  }
  if (static_cast<std::size_t>(length) < sizeof buffer) {
    result.assign(buffer, static_cast<std::size_t>(length));
  } else {
    result.resize(static_cast<std::size_t>(length));
    std::vsnprintf(result.data(), result.size() + 1, format, again);
  }
  va_end(again);
  return result;
}

void Log(const std::string& text) { TLogging::Send(text, TLogSeverity::info); }

}  // namespace PelmText

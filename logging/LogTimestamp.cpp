/*
 * Formats a second as local date and time text, caching the text of the last second formatted.
 */
#include "LogTimestamp.h"

std::string TLogTimestamp::Format(std::time_t second) {
  std::tm local{};
  if (localtime_r(&second, &local) == nullptr) return {};
  char buffer[128];
  const std::size_t length = std::strftime(buffer, sizeof buffer, "%x %X", &local);
  return std::string(buffer, length);
}

const std::string& TLogTimestamp::Text(std::time_t second) {
  // An empty cached text, as left by a failed format, is rebuilt even for the same second.
  if (second != FSecond || FText.empty()) {
    FText = Format(second);
    FSecond = second;
  }
  return FText;
}

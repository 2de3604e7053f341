#pragma once
// The date/time part of history lines. Formatting a local time costs far more
// than the rest of a log call, and an engine writes several lines per move, so
// the text is built once per second and reused until the second changes.

#include <ctime>
#include <string>

class TLogTimestamp {
public:
  // Short date, a blank, long time, in the process locale ("%x %X").
  // Not thread-safe: the caller serialises access.
  const std::string& Text(std::time_t second);

  // The same format without the cache, for comparisons.
  static std::string Format(std::time_t second);

private:
  std::time_t FSecond = static_cast<std::time_t>(-1);
  std::string FText;
};

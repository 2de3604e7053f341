/*
 * Fills a checked format: each %s or %d takes the next argument in turn, text written whole and
 * numbers as decimal digits.
 */
#include "EngineText.h"

#include <charconv>

#include "LoggingUnit.h"

namespace PelmText {

namespace Detail {

// The format was checked while compiling: every directive has its argument.
std::string Substitute(std::string_view format, const TArgument* arguments) {
  std::string result;
  result.reserve(format.size() + 48);
  for (std::size_t i = 0; i < format.size(); ++i) {
    const char c = format[i];
    // A lone '%' at the end is copied as it stands.
    if (c != '%' || i + 1 == format.size()) {
      result += c;
      continue;
    }
    const char directive = format[++i];
    if (directive == 's') {
      result += arguments->text;
      ++arguments;
    } else if (directive == 'd') {
      char digits[24];
      const auto written = std::to_chars(digits, digits + sizeof digits, arguments->number);
      result.append(digits, written.ptr);
      ++arguments;
    } else {
      // This covers "%%", which writes one percent sign and uses no argument.
      result += directive;
    }
  }
  return result;
}

}  // namespace Detail

void Log(const std::string& text) { TLogging::Send(text, TLogSeverity::info); }

}  // namespace PelmText

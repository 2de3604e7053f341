#pragma once
// printf-style texts for the engine's log lines, reasons and notifications, so
// that each message reads in the code exactly as it is written out, with the
// compiler checking every argument against its format. Text arguments are
// written whole: a player's name may hold any character, NUL included, and a
// C string would end there.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>

namespace PelmText {

namespace Detail {

struct TArgument {
  std::string_view text;
  long long number = 0;
};

template <class T>
constexpr char KindOf() {
  using U = std::remove_cvref_t<T>;
  if constexpr (std::is_integral_v<U> && !std::is_same_v<U, bool> && !std::is_same_v<U, char>)
    return 'd';
  else if constexpr (std::is_convertible_v<const U&, std::string_view>)
    return 's';
  else
    return '?';
}

template <class T>
TArgument ToArgument(const T& value) {
  if constexpr (KindOf<T>() == 'd')
    return TArgument{{}, static_cast<long long>(value)};
  else
    return TArgument{std::string_view(value), 0};
}

// Not constexpr: reaching it while a format is checked stops the compilation.
inline void FormatMismatch(const char*) {}

std::string Substitute(std::string_view format, const TArgument* arguments);

}  // namespace Detail

// A format checked while compiling against the kinds of its arguments: %s for
// text, %d for integers, %% for a percent sign.
template <class... Args>
class TFormat {
public:
  template <std::size_t N>
  consteval TFormat(const char (&text)[N]) : FText(text, N - 1) {
    constexpr char kinds[] = {Detail::KindOf<Args>()..., '\0'};
    std::size_t argument = 0;
    for (std::size_t i = 0; i + 1 < N; ++i) {
      if (text[i] != '%') continue;
      const char directive = text[++i];
      if (directive == '%') continue;
      if (directive != 's' && directive != 'd') Detail::FormatMismatch("only %s and %d are known");
      if (argument >= sizeof...(Args)) Detail::FormatMismatch("more directives than arguments");
      if (directive != kinds[argument]) Detail::FormatMismatch("directive does not suit its argument");
      ++argument;
    }
    if (argument != sizeof...(Args)) Detail::FormatMismatch("more arguments than directives");
  }

  std::string_view Text() const { return FText; }

private:
  std::string_view FText;
};

template <class... Args>
std::string Format(std::type_identity_t<TFormat<Args...>> format, const Args&... args) {
  const std::array<Detail::TArgument, sizeof...(Args)> arguments{Detail::ToArgument(args)...};
  return Detail::Substitute(format.Text(), arguments.data());
}

// Every engine log line goes out at severity info.
void Log(const std::string& text);

}  // namespace PelmText

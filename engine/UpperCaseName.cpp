#include "UpperCaseName.h"

#include <algorithm>
#include <clocale>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "uPelmEngine.h"

namespace {

// "tr_TR.UTF-8@euro" -> "tr_TR"; "C", "C.UTF-8" and "POSIX" -> "" (root).
std::string IcuLocaleID(const std::string& posixName) {
  std::string id = posixName.substr(0, posixName.find_first_of(".@"));
  if (id == "C" || id == "POSIX") return {};
  return id;
}

std::string Language(const std::string& icuID) {
  std::string language = icuID.substr(0, icuID.find_first_of("_-"));
  std::transform(language.begin(), language.end(), language.begin(),
                 [](unsigned char c) { return static_cast<char>(c | 0x20); });
  return language;
}

// Turkish and Azeri upper-case 'i' to a dotted capital, and Lithuanian has
// its own rules around 'i'; everywhere else ASCII maps to ASCII.
bool AsciiMappingIsPlain(const std::string& icuID) {
  const std::string language = Language(icuID);
  return language != "tr" && language != "az" && language != "lt";
}

bool IsAscii(const std::string& text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

const icu::Locale& CachedLocale(const std::string& icuID) {
  // Building an ICU locale parses its id; names are nearly always asked under
  // the same locale, so each thread keeps the last one.
  thread_local std::string cachedID = "\x01";
  thread_local icu::Locale cached;
  if (icuID != cachedID) {
    cached = icuID.empty() ? icu::Locale::getRoot() : icu::Locale(icuID.c_str());
    cachedID = icuID;
  }
  return cached;
}

}  // namespace

std::string ProcessLocaleName() {
  const char* name = std::setlocale(LC_CTYPE, nullptr);
  return name ? std::string(name) : std::string("C");
}

std::string UpperCaseName(const std::string& name, const std::string& ALocaleName) {
  const std::string icuID = IcuLocaleID(ALocaleName);
  if (IsAscii(name) && AsciiMappingIsPlain(icuID)) {
    std::string result = name;
    std::transform(result.begin(), result.end(), result.begin(), [](char c) {
      return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    });
    return result;
  }
  // Invalid UTF-8 comes back as U+FFFD rather than failing.
  icu::UnicodeString text = icu::UnicodeString::fromUTF8(name);
  text.toUpper(CachedLocale(icuID));
  std::string result;
  text.toUTF8String(result);
  return result;
}

std::string UpperCaseName(const std::string& name) {
  return UpperCaseName(name, ProcessLocaleName());
}

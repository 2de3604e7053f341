#include "JsonText.h"

#include <cstdio>

#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <unicode/unistr.h>

std::string JSONToCompactText(const rapidjson::Value& value) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  value.Accept(writer);
  return std::string(buffer.GetString(), buffer.GetSize());
}

// The status page wants CR LF line breaks; the writer only knows "\n".
std::string JSONToIndentedText(const rapidjson::Value& value) {
  rapidjson::StringBuffer buffer;
  rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
  writer.SetIndent(' ', 4);
  value.Accept(writer);
  std::string text;
  text.reserve(buffer.GetSize() + buffer.GetSize() / 8);
  for (const char* p = buffer.GetString(); *p != '\0'; ++p) {
    if (*p == '\n') text += '\r';
    text += *p;
  }
  return text;
}

// Escapes by UTF-16 code unit, so characters beyond the BMP become surrogate
// pairs; invalid UTF-8 turns into U+FFFD.
std::string JSONQuotedASCII(const std::string& text) {
  const icu::UnicodeString units = icu::UnicodeString::fromUTF8(text);
  std::string result = "\"";
  result.reserve(static_cast<std::size_t>(units.length()) + 2);
  for (int32_t i = 0; i < units.length(); ++i) {
    const char16_t unit = units.charAt(i);
    if (unit == u'"') {
      result += "\\\"";
    } else if (unit == u'\\') {
      result += "\\\\";
    } else if (unit < 32 || unit > 127) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(unit));
      result += escape;
    } else {
      result += static_cast<char>(unit);
    }
  }
  result += '"';
  return result;
}

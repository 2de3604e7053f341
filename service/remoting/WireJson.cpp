#include "WireJson.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "Utf8Text.h"

namespace remoting {

std::string JsonQuoted(std::string_view text) {
  const std::string valid = ValidUtf8(text);
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  writer.String(valid.data(), static_cast<rapidjson::SizeType>(valid.size()));
  return std::string(buffer.GetString(), buffer.GetSize());
}

std::string CompactJson(const rapidjson::Value& value) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  value.Accept(writer);
  return std::string(buffer.GetString(), buffer.GetSize());
}

namespace {

// Whether arrays and objects nest deeper than `limit` anywhere in the text.
bool NestsDeeperThan(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  bool inString = false, escaped = false;
  for (const char c : text) {
    if (inString) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return false;
}

}  // namespace

std::optional<rapidjson::Document> ParseJson(std::string_view text) {
  // Writing a value back out recurses, so a body of 64 KiB of '[' must be
  // refused here rather than exhaust a thread's stack later.
  if (NestsDeeperThan(text, kMaxJsonDepth)) return std::nullopt;
  rapidjson::Document document;
  constexpr unsigned kFlags = rapidjson::kParseIterativeFlag | rapidjson::kParseValidateEncodingFlag;
  document.Parse<kFlags>(text.data(), text.size());
  if (document.HasParseError()) return std::nullopt;
  return document;
}

RawArg ArgFromJson(const rapidjson::Value& value) {
  if (value.IsString()) return RawArg{std::string(value.GetString(), value.GetStringLength()), true};
  return RawArg{CompactJson(value), true};
}

}  // namespace remoting

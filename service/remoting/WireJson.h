#pragma once
// The few JSON chores of the transports: quoting a text, writing a value
// compactly, reading a request body or line, and turning a JSON value into a
// raw call argument.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <rapidjson/document.h>

#include "RemoteCall.h"

namespace remoting {

// The text as a JSON string literal, quotes included; ill-formed UTF-8 is
// replaced, so the result is always valid JSON.
std::string JsonQuoted(std::string_view text);

// The value as compact JSON text (no blanks, no line breaks).
std::string CompactJson(const rapidjson::Value& value);

constexpr std::size_t kMaxJsonDepth = 256;

// Parses a whole JSON text (valid UTF-8 required, arrays and objects nested
// at most kMaxJsonDepth deep); nullopt when it is not such JSON.
std::optional<rapidjson::Document> ParseJson(std::string_view text);

// A JSON value as a call argument: a string's content, anything else its
// compact JSON text.
RawArg ArgFromJson(const rapidjson::Value& value);

}  // namespace remoting

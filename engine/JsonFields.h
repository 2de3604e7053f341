#pragma once
// Scalars of the game documents: every one is a JSON string, numbers in "%d".

#include <cstdint>
#include <string>

#include <rapidjson/document.h>

inline rapidjson::Value JSONString(const std::string& text,
                                   rapidjson::Document::AllocatorType& a) {
  return rapidjson::Value(text.c_str(), static_cast<rapidjson::SizeType>(text.size()), a);
}

inline rapidjson::Value JSONNumberText(std::int64_t number, rapidjson::Document::AllocatorType& a) {
  return JSONString(std::to_string(number), a);
}

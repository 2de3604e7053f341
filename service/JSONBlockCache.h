#pragma once
// The escaped HTML text of one JSON block, kept with the document it shows
// and written again only when a document differs from it.

#include <string>

#include <rapidjson/document.h>

class TJSONBlockCache {
public:
  // The indented, code-unit-escaped text of `document`.
  const std::string& For(const rapidjson::Value& document);

private:
  rapidjson::Document FShown;
  std::string FBlock;
  bool FFilled = false;
};

// Equal in every pair and in their order (repeated keys included), so that
// equal documents are written out as the same text.
bool SameJSONDocument(const rapidjson::Value& a, const rapidjson::Value& b);

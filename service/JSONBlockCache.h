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

// The escaped HTML text of the last JSON block, kept with the fingerprint of
// the document it shows (equal fingerprints mean equal documents), for
// documents whose maker can say so without building them.
class TKeyedJSONBlock {
public:
  // The block of the document with this fingerprint, or null.
  const std::string* Find(const std::string& fingerprint) const;
  // Writes the block of `document`, whose fingerprint is `fingerprint`.
  const std::string& Write(std::string fingerprint, const rapidjson::Value& document);

private:
  std::string FFingerprint;
  std::string FBlock;
  bool FFilled = false;
};

// Equal in every pair and in their order (repeated keys included), so that
// equal documents are written out as the same text.
bool SameJSONDocument(const rapidjson::Value& a, const rapidjson::Value& b);

#include "uHTMLHelper.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

std::string HTMLTag(const std::string& tag, const std::string& content, const std::string& id,
                    const std::string& cls) {
  const std::string idAttr = id.empty() ? std::string() : "id=\"" + id + "\"";
  const std::string classAttr = cls.empty() ? std::string() : "class=\"" + cls + "\"";
  return "<" + tag + " " + idAttr + " " + classAttr + ">" + content + "</" + tag + ">";
}

std::string HTMLH1(const std::string& content, const std::string& id, const std::string& cls) {
  return HTMLTag("h1", content, id, cls);
}

namespace {

// The entity for one of the four markup characters, or nullptr.
const char* MarkupEntity(char32_t c) {
  switch (c) {
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '&': return "&amp;";
    case '"': return "&quot;";
    default: return nullptr;
  }
}

constexpr char32_t Replacement = 0xFFFD;

// Decodes one UTF-8 sequence starting at `i`, advancing `i`. Overlong forms,
// surrogates, values above U+10FFFF and truncated sequences give U+FFFD for
// their first byte only, so decoding picks up again at the next byte.
char32_t DecodeUTF8(const std::string& s, std::size_t& i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char lead = byte(i);
  int length;
  char32_t cp;
  char32_t minimum;
  if (lead < 0x80) { ++i; return lead; }
  if ((lead & 0xE0) == 0xC0) { length = 2; cp = lead & 0x1F; minimum = 0x80; }
  else if ((lead & 0xF0) == 0xE0) { length = 3; cp = lead & 0x0F; minimum = 0x800; }
  else if ((lead & 0xF8) == 0xF0) { length = 4; cp = lead & 0x07; minimum = 0x10000; }
  else { ++i; return Replacement; }
  if (i + length > s.size()) { ++i; return Replacement; }
  for (int k = 1; k < length; ++k) {
    const unsigned char next = byte(i + k);
    if ((next & 0xC0) != 0x80) { ++i; return Replacement; }
    cp = (cp << 6) | (next & 0x3F);
  }
  if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) { ++i; return Replacement; }
  i += length;
  return cp;
}

}  // namespace

std::string HTMLEscapeText(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (const char* entity = MarkupEntity(static_cast<unsigned char>(c))) out += entity;
    else out += c;
  }
  return out;
}

namespace {

// Bytes that end a run of plain ASCII: the four markup characters and every
// byte of a multi-byte sequence.
constexpr auto StopBytes = [] {
  std::array<bool, 256> table{};
  for (int c = 0x80; c < 0x100; ++c) table[c] = true;
  table['<'] = table['>'] = table['&'] = table['"'] = true;
  return table;
}();

// Writes into a string grown ahead of need, so that the hot path is a scan
// and a memcpy: the status page escapes a few hundred kilobytes per build.
class EscapedOutput {
public:
  explicit EscapedOutput(std::size_t estimate) : FText(estimate, '\0') {}

  void Append(const char* text, std::size_t count) {
    Reserve(count);
    std::memcpy(FText.data() + FUsed, text, count);
    FUsed += count;
  }
  void Reference(std::uint32_t unit) {
    char buffer[16];
    const int count = std::snprintf(buffer, sizeof buffer, "&#%u;", static_cast<unsigned>(unit));
    Append(buffer, static_cast<std::size_t>(count));
  }
  std::string Take() {
    FText.resize(FUsed);
    return std::move(FText);
  }

private:
  void Reserve(std::size_t count) {
    if (FUsed + count > FText.size()) FText.resize(std::max(FText.size() * 2, FUsed + count));
  }

  std::string FText;
  std::size_t FUsed = 0;
};

}  // namespace

std::string HTMLEscapeJSONBlock(const std::string& utf8) {
  // Indented JSON is about one double quote in eight bytes: 5 more bytes each.
  EscapedOutput out(utf8.size() + utf8.size() * 3 / 4 + 16);
  const std::size_t n = utf8.size();
  std::size_t i = 0;
  while (i < n) {
    std::size_t run = i;
    while (run < n && !StopBytes[static_cast<unsigned char>(utf8[run])]) ++run;
    out.Append(utf8.data() + i, run - i);
    i = run;
    if (i == n) break;
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      const char* entity = MarkupEntity(c);
      out.Append(entity, std::char_traits<char>::length(entity));
      ++i;
      continue;
    }
    const char32_t cp = DecodeUTF8(utf8, i);
    if (cp >= 0x10000) {
      const char32_t v = cp - 0x10000;
      out.Reference(0xD800 + (v >> 10));
      out.Reference(0xDC00 + (v & 0x3FF));
    } else {
      out.Reference(cp);
    }
  }
  return out.Take();
}

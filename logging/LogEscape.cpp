/*
 * Escapes C0 controls, DEL and the two-byte UTF-8 C1 controls as \xHH, and copies every other byte
 * unchanged.
 */
#include "LogEscape.h"

namespace {

void AppendEscape(std::string& out, unsigned char code) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out.append("\\x");
  // High nibble first, then low: byte 0x1B yields '1' and 'B', so the output is \x1B.
  out.push_back(kHex[code >> 4]);
  out.push_back(kHex[code & 0x0F]);
}

bool IsC1Lead(std::string_view text, std::size_t i) {
  return static_cast<unsigned char>(text[i]) == 0xC2 && i + 1 < text.size() &&
         static_cast<unsigned char>(text[i + 1]) >= 0x80 && static_cast<unsigned char>(text[i + 1]) <= 0x9F;
}

}  // namespace

std::string VisibleControls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7F) {
      AppendEscape(out, byte);
    } else if (IsC1Lead(text, i)) {
      // The pair C2 9B is written as \x9B, because for U+0080-U+009F the second byte equals the
      // code point.
      AppendEscape(out, static_cast<unsigned char>(text[++i]));
    } else {
      out.push_back(static_cast<char>(byte));
    }
  }
  return out;
}

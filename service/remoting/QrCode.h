#pragma once
// QR codes of the play address, so that nobody has to dictate it: the
// symbol's modules from libqrencode, and the two text drawings made from
// them (SVG for the page, half blocks for a terminal). The window paints the
// same matrix with Qt.

#include <string>
#include <string_view>
#include <vector>

namespace remoting {

struct QrMatrix {
  int width = 0;            // modules per side, without the quiet zone
  std::vector<bool> dark;   // width * width, row by row

  bool Dark(int x, int y) const { return dark[static_cast<std::size_t>(y) * width + x]; }
};

// The light border a reader needs around the symbol, in modules, on every side.
inline constexpr int kQrQuietZone = 4;

// The smallest symbol holding `text` as bytes, at error correction level M
// (readable with about 15% of it damaged or glared on a screen).
// Throws std::length_error when the text does not fit in any symbol, and
// std::invalid_argument for an empty text.
QrMatrix EncodeQr(std::string_view text);

// A stand-alone SVG image: one unit per module, the quiet zone included, a
// light background and the dark modules as one path. `title` is the image's
// accessible name; it is escaped, and made well-formed UTF-8.
std::string QrSvg(const QrMatrix& matrix, std::string_view title);

// For a terminal: each line of text shows two rows of modules with the
// half-block characters. The colours are set explicitly (light blocks on a
// black background, reset at every line end), so the code reads the same on
// dark and light terminals. One line per two rows, quiet zone included, each
// ending in '\n'.
std::string QrHalfBlockText(const QrMatrix& matrix);

}  // namespace remoting

#include "QrCode.h"

#include <cerrno>
#include <memory>
#include <stdexcept>

#include <qrencode.h>

#include "Utf8Text.h"

namespace remoting {

namespace {

struct QrCodeFree {
  void operator()(QRcode* code) const { QRcode_free(code); }
};

const std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// XML 1.0 allows neither the C0 controls (tab and line ends aside, but a
// title wants none of them) nor U+FFFE and U+FFFF, not even as references.
std::string XmlText(std::string_view text) {
  const std::string valid = ValidUtf8(text);
  std::string out;
  out.reserve(valid.size() + 16);
  for (std::size_t i = 0; i < valid.size(); ++i) {
    const char c = valid[i];
    const auto byte = static_cast<unsigned char>(c);
    if (byte == 0xEF && valid.compare(i, 2, "\xEF\xBF") == 0 && i + 2 < valid.size() &&
        (valid[i + 2] == '\xBE' || valid[i + 2] == '\xBF')) {
      out += kReplacement;
      i += 2;
      continue;
    }
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default:
        if (byte < 0x20 || byte == 0x7F)
          out += kReplacement;
        else
          out += c;
    }
  }
  return out;
}

}  // namespace

QrMatrix EncodeQr(std::string_view text) {
  errno = 0;
  // As bytes: an address has too few digits or capitals in a row for the
  // other modes to make the symbol smaller.
  const std::unique_ptr<QRcode, QrCodeFree> code(QRcode_encodeData(
      static_cast<int>(text.size()), reinterpret_cast<const unsigned char*>(text.data()), 0, QR_ECLEVEL_M));
  if (!code) {
    if (errno == ERANGE)
      throw std::length_error("A text of " + std::to_string(text.size()) + " bytes is too long for a QR code");
    if (text.empty()) throw std::invalid_argument("A QR code needs a text");
    throw std::runtime_error("The QR code could not be made (errno " + std::to_string(errno) + ")");
  }
  QrMatrix matrix;
  matrix.width = code->width;
  const std::size_t count = static_cast<std::size_t>(code->width) * code->width;
  matrix.dark.resize(count);
  // Bit 0 of each byte is the module's colour; the others are the
  // library's bookkeeping.
  for (std::size_t i = 0; i < count; ++i) matrix.dark[i] = (code->data[i] & 1) != 0;
  return matrix;
}

std::string QrSvg(const QrMatrix& matrix, std::string_view title) {
  const std::string side = std::to_string(matrix.width + 2 * kQrQuietZone);
  // Four pixels a module unless the page sizes it.
  const std::string pixels = std::to_string((matrix.width + 2 * kQrQuietZone) * 4);
  std::string svg;
  svg.reserve(static_cast<std::size_t>(matrix.width) * matrix.width * 4 + 512);
  svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " + side + " " + side + "\" width=\"" + pixels +
         "\" height=\"" + pixels + "\" shape-rendering=\"crispEdges\" role=\"img\">";
  svg += "<title>" + XmlText(title) + "</title>";
  svg += "<rect width=\"" + side + "\" height=\"" + side + "\" fill=\"#fff\"/>";
  svg += "<path fill=\"#000\" d=\"";
  // Each run of dark modules in a row is one rectangle.
  for (int y = 0; y < matrix.width; ++y) {
    for (int x = 0; x < matrix.width;) {
      if (!matrix.Dark(x, y)) {
        ++x;
        continue;
      }
      const int start = x;
      while (x < matrix.width && matrix.Dark(x, y)) ++x;
      const std::string run = std::to_string(x - start);
      svg += 'M';
      svg += std::to_string(start + kQrQuietZone);
      svg += ' ';
      svg += std::to_string(y + kQrQuietZone);
      svg += 'h';
      svg += run;
      svg += "v1h-";
      svg += run;
      svg += 'z';
    }
  }
  svg += "\"/></svg>\n";
  return svg;
}

std::string QrHalfBlockText(const QrMatrix& matrix) {
  const int side = matrix.width + 2 * kQrQuietZone;
  // Outside the symbol (the quiet zone, and the half row below an odd
  // height) is light.
  const auto light = [&](int x, int y) {
    const int mx = x - kQrQuietZone;
    const int my = y - kQrQuietZone;
    if (mx < 0 || my < 0 || mx >= matrix.width || my >= matrix.width) return true;
    return !matrix.Dark(mx, my);
  };
  std::string text;
  for (int y = 0; y < side; y += 2) {
    text += "\x1B[40;97m";
    for (int x = 0; x < side; ++x) {
      const bool top = light(x, y);
      const bool bottom = light(x, y + 1);
      if (top && bottom)
        text += "\u2588";  // full block
      else if (top)
        text += "\u2580";  // upper half block
      else if (bottom)
        text += "\u2584";  // lower half block
      else
        text += ' ';
    }
    text += "\x1B[0m\n";
  }
  return text;
}

}  // namespace remoting

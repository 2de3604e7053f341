/*
 * Draws the main window's background once: a radial green gradient, a staggered grid of faint,
 * tilted card suits built from curves, a dark rail with a thin gold line inside it, and finally a
 * fixed per-pixel grain. The suit builders return unit-sized paths centred on the origin, which
 * DrawBackgroundPicture scales to about 30 pixels and places one per grid cell.
 * TBackgroundRectangle calls DrawBackgroundPicture once in its constructor, keeps the image and
 * stretches it over its own rectangle on every paint.
 */
#include "BackgroundPicture.h"

#include <array>
#include <cstdint>

#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

namespace {

// Suits drawn from curves so that the picture needs no font: unit size 1,
// centred on the origin.
QPainterPath Heart() {
  QPainterPath p;
  // The path starts at the bottom point (Qt's y grows downwards) and runs through both lobes,
  // whose tops lie at y = -0.5, back to the point.
  p.moveTo(0, 0.45);
  p.cubicTo(-0.6, 0.0, -0.55, -0.5, -0.25, -0.5);
  p.cubicTo(-0.1, -0.5, 0, -0.38, 0, -0.28);
  p.cubicTo(0, -0.38, 0.1, -0.5, 0.25, -0.5);
  p.cubicTo(0.55, -0.5, 0.6, 0.0, 0, 0.45);
  return p;
}

QPainterPath Diamond() {
  QPainterPath p;
  p.moveTo(0, -0.5);
  p.quadTo(0.12, -0.15, 0.38, 0);
  p.quadTo(0.12, 0.15, 0, 0.5);
  p.quadTo(-0.12, 0.15, -0.38, 0);
  p.quadTo(-0.12, -0.15, 0, -0.5);
  return p;
}

QPainterPath Stem() {
  QPainterPath p;
  p.moveTo(-0.05, 0.1);
  p.quadTo(0, 0.38, -0.18, 0.5);
  p.lineTo(0.18, 0.5);
  p.quadTo(0, 0.38, 0.05, 0.1);
  p.closeSubpath();
  return p;
}

QPainterPath Spade() {
  QPainterPath p = Heart();
  // Later transform calls apply first, so y becomes 0.12 - y: the point at 0.45 moves to -0.33, on
  // top, and the lobes end near 0.62, over the stem.
  p = QTransform().scale(1, -1).translate(0, -0.12).map(p);
  return p.united(Stem());
}

QPainterPath Club() {
  QPainterPath p;
  p.addEllipse(QPointF(0, -0.24), 0.19, 0.19);
  p.addEllipse(QPointF(-0.21, 0.06), 0.19, 0.19);
  p.addEllipse(QPointF(0.21, 0.06), 0.19, 0.19);
  p.setFillRule(Qt::WindingFill);
  // The three circles overlap, so they are united with the stem and simplified into one outline
  // without inner edges.
  return p.united(Stem()).simplified();
}

// Baize is never flat: a little deterministic grain keeps it from banding.
void AddGrain(QImage& image) {
  // The fixed seed makes every call produce the same grain.
  std::uint32_t seed = 0x9e3779b9u;
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      // Three xorshift steps give the next pseudo-random value.
      seed ^= seed << 13;
      seed ^= seed >> 17;
      seed ^= seed << 5;
      // The offset lies in -4..4; for example, a seed of 13 gives 13 % 9 - 4 = 0, so that pixel is
      // unchanged.
      const int d = static_cast<int>(seed % 9) - 4;
      const QRgb c = line[x];
      line[x] = qRgb(qBound(0, qRed(c) + d, 255), qBound(0, qGreen(c) + d, 255), qBound(0, qBlue(c) + d, 255));
    }
  }
}

}  // namespace

QImage DrawBackgroundPicture() {
  QImage image(BackgroundWidth, BackgroundHeight, QImage::Format_RGB32);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);

  // The centre sits up and to the left of the middle, at about (333, 195), with a radius of about
  // 595, so the far corners get the darkest stop.
  QRadialGradient felt(QPointF(BackgroundWidth * 0.42, BackgroundHeight * 0.42), BackgroundWidth * 0.75);
  felt.setColorAt(0.0, QColor(38, 122, 62));
  felt.setColorAt(0.55, QColor(24, 92, 45));
  felt.setColorAt(1.0, QColor(9, 46, 22));
  painter.fillRect(image.rect(), felt);

  const std::array<QPainterPath, 4> suits{Club(), Diamond(), Heart(), Spade()};
  painter.setPen(Qt::NoPen);
  constexpr int step = 66;
  // Rows and columns run one step past the edge (9 rows and 14 columns) so that the shifted and
  // tilted suits still cover the borders.
  for (int row = 0; row * step < BackgroundHeight + step; ++row) {
    for (int col = 0; col * step < BackgroundWidth + step; ++col) {
      // Indices 1 and 2 (Diamond, Heart) are red. For example, row 1, column 2 gives (1 + 6) % 4 =
      // 3, a black Spade.
      const int suit = (row + col * 3) % 4;
      const bool red = suit == 1 || suit == 2;
      painter.setBrush(red ? QColor(255, 110, 110, 34) : QColor(0, 0, 0, 42));
      // Odd rows are shifted by half a step (33 pixels) to stagger the grid.
      const qreal x = col * step + (row % 2 ? step / 2.0 : 0.0);
      QTransform at;
      // The angle (row*7 + col*11) % 30 - 15 lies in -15..14 degrees; row 1, column 2 gives 29 -
      // 15 = 14.
      at.translate(x, row * step).rotate((row * 7 + col * 11) % 30 - 15).scale(30, 30);
      painter.drawPath(at.map(suits[static_cast<std::size_t>(suit)]));
    }
  }

  // A soft rail around the edge, as on a card table.
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(QColor(0, 0, 0, 70), 14));
  // The 14-pixel pen is centred 7 pixels in, so the dark band covers the outer 14 pixels of each
  // edge.
  painter.drawRect(image.rect().adjusted(7, 7, -7, -7));
  painter.setPen(QPen(QColor(220, 200, 120, 40), 2));
  painter.drawRoundedRect(QRectF(image.rect()).adjusted(16, 16, -16, -16), 12, 12);
  painter.end();

  // The grain writes straight into the pixels, so it runs only after the painter has ended.
  AddGrain(image);
  return image;
}

TBackgroundRectangle::TBackgroundRectangle(QWidget* parent) : QWidget(parent), FPicture(DrawBackgroundPicture()) {
  // The image covers the whole widget, so Qt need not clear it before painting.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void TBackgroundRectangle::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  // The fixed-size image is scaled to the current size; smooth filtering keeps the suits from
  // looking jagged.
  painter.drawImage(rect(), FPicture);
}

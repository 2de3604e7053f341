/*
 * Encodes text into a QR matrix and paints it inside a quiet zone, each module a square of
 * FModulePixels, with the widget fixed to exactly that size.
 */
#include "QrCodeWidget.h"

#include <QPainter>

TQrCodeWidget::TQrCodeWidget(int modulePixels, QWidget* parent) : QWidget(parent), FModulePixels(modulePixels) {
  // Zero size until SetText gives it a matrix to fit.
  setFixedSize(0, 0);
}

void TQrCodeWidget::SetText(const QString& text) {
  FMatrix = remoting::EncodeQr(text.toStdString());
  // For example, width 21 and quiet zone q at 4 pixels a module give a side of (21 + 2q) * 4.
  const int side = (FMatrix.width + 2 * remoting::kQrQuietZone) * FModulePixels;
  setFixedSize(side, side);
  setAccessibleName(text);
  setToolTip(text);
  update();
}

void TQrCodeWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::white);
  const int offset = remoting::kQrQuietZone * FModulePixels;
  for (int y = 0; y < FMatrix.width; ++y) {
    for (int x = 0; x < FMatrix.width; ++x) {
      if (FMatrix.Dark(x, y))
        painter.fillRect(offset + x * FModulePixels, offset + y * FModulePixels, FModulePixels, FModulePixels,
                         Qt::black);
    }
  }
}

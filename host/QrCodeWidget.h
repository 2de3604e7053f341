#pragma once
// A QR code painted from its matrix: light quiet zone, dark modules, each
// module a whole number of pixels so that no edge is blurred. The widget
// takes the size of the code at its module size.

#include <QString>
#include <QWidget>

#include "QrCode.h"

class TQrCodeWidget : public QWidget {
  Q_OBJECT
public:
  explicit TQrCodeWidget(int modulePixels, QWidget* parent = nullptr);

  // Encodes `text` and resizes to fit it; the text is also the accessible name.
  void SetText(const QString& text);
  const remoting::QrMatrix& Matrix() const { return FMatrix; }
  int ModulePixels() const { return FModulePixels; }

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  const int FModulePixels;
  remoting::QrMatrix FMatrix;
};

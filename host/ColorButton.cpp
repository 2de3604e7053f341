/*
 * Replaces the push button's own drawing with a single rounded swatch that is repainted only when
 * its colour changes.
 */
#include "ColorButton.h"

#include <QPainter>

TColorButton::TColorButton(QWidget* parent) : QPushButton(parent) {
  setCursor(Qt::PointingHandCursor);
  // Clicks still work; the button just never takes keyboard focus from the other controls.
  setFocusPolicy(Qt::NoFocus);
}

void TColorButton::SetColor(const QColor& color) {
  if (color == FColor) return;
  FColor = color;
  update();
}

void TColorButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The 2.5-pixel inset keeps the 1.5-pixel outline and its antialiasing inside the widget.
  const QRectF swatch = QRectF(rect()).adjusted(2.5, 2.5, -2.5, -2.5);
  // The white outline while the button is held is the only feedback for a press.
  painter.setPen(QPen(isDown() ? QColor(255, 255, 255) : QColor(0, 0, 0, 160), 1.5));
  painter.setBrush(FColor);
  painter.drawRoundedRect(swatch, 4, 4);
}

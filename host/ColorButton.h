#pragma once
// An indicator that is also a button: a rounded swatch of one colour.

#include <QColor>
#include <QPushButton>

class TColorButton : public QPushButton {
  Q_OBJECT
public:
  explicit TColorButton(QWidget* parent = nullptr);
  QColor Color() const { return FColor; }
  void SetColor(const QColor& color);

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  QColor FColor = Qt::black;
};

#pragma once
// The main window's background: green baize with faint card suits, drawn at
// start-up at 793 x 465 and stretched over the window.

#include <QImage>
#include <QWidget>

inline constexpr int BackgroundWidth = 793;
inline constexpr int BackgroundHeight = 465;

QImage DrawBackgroundPicture();

// A borderless rectangle that fills its parent with the picture, stretched.
class TBackgroundRectangle : public QWidget {
  Q_OBJECT
public:
  explicit TBackgroundRectangle(QWidget* parent);

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  QImage FPicture;
};

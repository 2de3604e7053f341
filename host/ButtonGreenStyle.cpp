/*
 * A style sheet selects buttons by their styleLookup dynamic property, and ApplyButtonStyle sets
 * that property, so a button takes on the green look once it is marked and its window carries the
 * sheet. The sheet gives separate backgrounds for the hover, pressed and disabled states.
 */
#include "ButtonGreenStyle.h"

#include <QPushButton>

QString ButtonGreenStyleSheet() {
  return QStringLiteral(R"(
QPushButton[styleLookup="ButtonGreenStyle1"] {
  color: white;
  font-weight: bold;
  border: 1px solid #0b3d12;
  border-radius: 5px;
  background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #5fc46a, stop:0.5 #2e9a3b, stop:1 #1d7a2a);
  padding: 1px 6px;
}
QPushButton[styleLookup="ButtonGreenStyle1"]:hover {
  background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #78d883, stop:0.5 #3cb04a, stop:1 #238a31);
}
QPushButton[styleLookup="ButtonGreenStyle1"]:pressed {
  background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #1d7a2a, stop:1 #2e9a3b);
}
QPushButton[styleLookup="ButtonGreenStyle1"]:disabled {
  color: #b0c4b2;
  background: #4d6b51;
}
)");
}

void ApplyButtonStyle(QPushButton& button, const char* styleName) {
  // This property must match the selector value in ButtonGreenStyleSheet for the rules to apply.
  button.setProperty("styleLookup", QString::fromLatin1(styleName));
}

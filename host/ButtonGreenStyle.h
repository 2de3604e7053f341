#pragma once
// The style of the operator's green buttons ("ButtonGreenStyle1").

#include <QString>

class QPushButton;

inline constexpr const char* ButtonGreenStyleName = "ButtonGreenStyle1";

// The style sheet that gives every button carrying the style name its look.
QString ButtonGreenStyleSheet();

// Marks a button with the style name; the window's style sheet does the rest.
void ApplyButtonStyle(QPushButton& button, const char* styleName);

#pragma once

// The program's style: the platform's own, with the keyboard focus drawn on lists, trees,
// tables and text views too, whose frames most styles leave unchanged when they take it, and
// inside push buttons, where a default button's outline hides it.

#include <QProxyStyle>

namespace orlavonix {

class TFocusStyle : public QProxyStyle {
public:
  TFocusStyle() = default;
  void drawControl(ControlElement Element, const QStyleOption* Option, QPainter* Painter,
                   const QWidget* Widget) const override;
};

// Installs TFocusStyle over the application's current style.
void InstallFocusStyle();

} // namespace orlavonix

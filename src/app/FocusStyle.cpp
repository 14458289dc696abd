/*
 * Lets the underlying style draw each control, then paints a keyboard focus mark over it: a dashed
 * highlight rectangle inside a focused push button, and a solid highlight frame over the frame of
 * a focused scroll area. InstallFocusStyle makes it the application's style.
 */
#include "app/FocusStyle.h"

#include <algorithm>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QPainter>
#include <QPen>
#include <QStyleOption>

namespace orlavonix {

void TFocusStyle::drawControl(ControlElement Element, const QStyleOption* Option, QPainter* Painter,
                              const QWidget* Widget) const {
  QProxyStyle::drawControl(Element, Option, Painter, Widget);
  // Both flags are required, so focus gained by a mouse click draws no button mark.
  const bool KeyboardFocus =
      (Option->state & State_HasFocus) && (Option->state & State_KeyboardFocusChange);
  if (Element == CE_PushButton && KeyboardFocus) {
    // A default button already wears the outline that marks the focus in some styles.
    Painter->save();
    Painter->setPen(
        QPen(Option->palette.color(QPalette::Active, QPalette::Highlight), 1, Qt::DashLine));
    Painter->setBrush(Qt::NoBrush);
    Painter->drawRect(Option->rect.adjusted(3, 3, -4, -4));
    Painter->restore();
    return;
  }
  const auto* Area = qobject_cast<const QAbstractScrollArea*>(Widget);
  if (Element != CE_ShapedFrame || Area == nullptr || !Area->hasFocus())
    return;
  // Over the frame only: the view's contents stay as they are.
  const int Width = std::max(2, Area->frameWidth());
  Painter->save();
  QPen Pen(Option->palette.color(QPalette::Active, QPalette::Highlight), Width);
  Pen.setJoinStyle(Qt::MiterJoin);
  Painter->setPen(Pen);
  Painter->setBrush(Qt::NoBrush);
  // The rectangle is inset by half the pen width so the whole stroke lands on the frame; with a
  // width of 3, each edge moves 1.5 pixels in.
  const QRectF R =
      QRectF(Option->rect).adjusted(Width / 2.0, Width / 2.0, -Width / 2.0, -Width / 2.0);
  Painter->drawRect(R);
  Painter->restore();
}

void InstallFocusStyle() {
  QApplication::setStyle(new TFocusStyle);
}

} // namespace orlavonix

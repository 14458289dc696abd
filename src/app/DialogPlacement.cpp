#include "app/DialogPlacement.h"

#include <algorithm>

#include <QPointer>
#include <QRect>
#include <QScreen>
#include <QWidget>

namespace orlavonix {

namespace {
QPointer<QWidget>& MainFormSlot() {
  static QPointer<QWidget> Slot;
  return Slot;
}
} // namespace

void SetMainFormWidget(QWidget* MainForm) {
  MainFormSlot() = MainForm;
}

QWidget* MainFormWidget() {
  return MainFormSlot().data();
}

QRect CenteredOver(const QRect& MainForm, const QRect& Dialog) {
  const int Left = MainForm.left() + (MainForm.width() - Dialog.width()) / 2;
  const int Top = MainForm.top() + (MainForm.height() - Dialog.height()) / 2;
  return {Left, Top, Dialog.width(), Dialog.height()};
}

QRect KeptOnScreen(const QRect& Placed, const QRect& Screen) {
  QRect R = Placed;
  R.moveLeft(
      std::clamp(R.left(), Screen.left(), std::max(Screen.left(), Screen.right() - R.width() + 1)));
  R.moveTop(
      std::clamp(R.top(), Screen.top(), std::max(Screen.top(), Screen.bottom() - R.height() + 1)));
  return R;
}

void CenterOverMainForm(QWidget* Dialog) {
  QWidget* Main = MainFormWidget();
  if (Dialog == nullptr || Main == nullptr)
    return;
  QRect Placed = CenteredOver(Main->frameGeometry(), Dialog->frameGeometry());
  // A dialog wider or taller than the main window would otherwise start off the screen,
  // with its left or top controls out of reach.
  if (const QScreen* Screen = Main->screen())
    Placed = KeptOnScreen(Placed, Screen->availableGeometry());
  Dialog->move(Placed.topLeft());
}

} // namespace orlavonix

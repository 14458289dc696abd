#include "app/DialogPlacement.h"

#include <QPointer>
#include <QRect>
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

void CenterOverMainForm(QWidget* Dialog) {
  QWidget* Main = MainFormWidget();
  if (Dialog == nullptr || Main == nullptr)
    return;
  const QRect Placed = CenteredOver(Main->frameGeometry(), Dialog->frameGeometry());
  Dialog->move(Placed.topLeft());
}

} // namespace orlavonix

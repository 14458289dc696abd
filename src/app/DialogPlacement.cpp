#include "app/DialogPlacement.h"

#include <algorithm>

#include <QApplication>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLayout>
#include <QPointer>
#include <QRect>
#include <QScreen>
#include <QSize>
#include <QWidget>

namespace orlavonix {

namespace {
QPointer<QWidget>& MainFormSlot() {
  static QPointer<QWidget> Slot;
  return Slot;
}

// Room beside the title text for the window's icon and its close, minimise and maximise
// buttons in the common window managers' themes.
constexpr int TitleBarAllowance = 120;

QRect ScreenOf(const QWidget* W) {
  const QScreen* S = W ? W->screen() : nullptr;
  if (!S)
    S = QGuiApplication::primaryScreen();
  return S ? S->availableGeometry() : QRect();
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

int TitleWidth(const QWidget* Dialog) {
  const QString Title = Dialog->windowTitle();
  if (Title.isEmpty())
    return 0;
  QFont F = QApplication::font("QMdiSubWindowTitleBar");
  F.setBold(true);
  return QFontMetrics(F).horizontalAdvance(Title) + TitleBarAllowance;
}

QSize FittedSize(QWidget* Dialog, const QRect& Screen) {
  Dialog->ensurePolished();
  QSize S = Dialog->sizeHint().expandedTo(Dialog->minimumSizeHint());
  if (QLayout* L = Dialog->layout()) {
    L->invalidate();
    L->activate();
    // A wrapped label makes the layout answer by height for width, and a page control then
    // counts only its pages that wrap: every page must fit, whichever shows.
    S = L->totalSizeHint().expandedTo(L->sizeHint()).expandedTo(L->totalMinimumSize());
  }
  if (!S.isValid())
    S = Dialog->size();
  S.setWidth(std::max(S.width(), TitleWidth(Dialog)));
  if (Screen.isValid())
    S = S.boundedTo(Screen.size());
  return S;
}

void FitToContent(QWidget* Dialog) {
  if (Dialog == nullptr)
    return;
  // The last showing's fixed size would otherwise bound the layout's answer.
  Dialog->setMinimumSize(0, 0);
  Dialog->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  Dialog->setFixedSize(FittedSize(Dialog, ScreenOf(MainFormWidget())));
}

void CenterOverMainForm(QWidget* Dialog) {
  if (Dialog == nullptr)
    return;
  FitToContent(Dialog);
  QWidget* Main = MainFormWidget();
  if (Main == nullptr)
    return;
  QRect Frame = Dialog->frameGeometry();
  // Before its first showing a dialog has no frame yet; the window manager will give it
  // the main window's.
  if (Frame.size() == Dialog->size()) {
    const QRect MainFrame = Main->frameGeometry();
    const QRect MainInner = Main->geometry();
    Frame.setSize(Dialog->size() + (MainFrame.size() - MainInner.size()));
  }
  QRect Placed = CenteredOver(Main->frameGeometry(), Frame);
  // A dialog wider or taller than the main window would otherwise start off the screen,
  // with its left or top controls out of reach.
  if (const QScreen* Screen = Main->screen())
    Placed = KeptOnScreen(Placed, Screen->availableGeometry());
  Dialog->move(Placed.topLeft());
}

} // namespace orlavonix

/*
 * Turns Shift+F10 into a keyboard context-menu request. An event filter installed on the
 * application catches the press, and OpenMenuOf sends the widget a QContextMenuEvent placed at an
 * item view's current item, or else at the widget's centre.
 */
#include "app/ContextMenuKey.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>

namespace orlavonix {

void TContextMenuKey::Install(QApplication& App) {
  App.installEventFilter(new TContextMenuKey(&App));
}

bool TContextMenuKey::OpenMenuOf(QWidget* W) {
  if (!W || W->contextMenuPolicy() == Qt::NoContextMenu ||
      W->contextMenuPolicy() == Qt::PreventContextMenu)
    return false;
  QPoint Pos = W->rect().center();
  if (auto* View = qobject_cast<QAbstractItemView*>(W)) {
    const QModelIndex Current = View->currentIndex();
    if (Current.isValid())
      Pos = View->viewport()->mapTo(W, View->visualRect(Current).center());
  }
  QContextMenuEvent E(QContextMenuEvent::Keyboard, Pos, W->mapToGlobal(Pos));
  QApplication::sendEvent(W, &E);
  return true;
}

bool TContextMenuKey::eventFilter(QObject* Watched, QEvent* E) {
  if (E->type() != QEvent::KeyPress)
    return false;
  auto* K = static_cast<QKeyEvent*>(E);
  // Only Shift alone counts, so plain F10 or Ctrl+Shift+F10 passes through untouched.
  if (K->key() != Qt::Key_F10 || K->modifiers() != Qt::ShiftModifier)
    return false;
  // The press reaches the window first, then the control with the focus; taken there, it
  // goes no further.
  auto* Target = qobject_cast<QWidget*>(Watched);
  // A widget that refuses menus gives false, so the press travels on unconsumed.
  return Target && OpenMenuOf(Target);
}

} // namespace orlavonix

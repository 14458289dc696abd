#pragma once

#include <QObject>

class QApplication;
class QWidget;

namespace orlavonix {

// Shift+F10 opens the focused control's context menu, as the menu key does, in every window
// and dialog of the program: it becomes the same keyboard context-menu request. Item views
// open it for their current item.
class TContextMenuKey : public QObject {
  Q_OBJECT
public:
  using QObject::QObject;
  static void Install(QApplication& App);
  // Sends W the keyboard context-menu request; false when W takes none.
  static bool OpenMenuOf(QWidget* W);

protected:
  bool eventFilter(QObject* Watched, QEvent* E) override;
};

} // namespace orlavonix

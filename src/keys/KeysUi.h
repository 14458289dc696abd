#pragma once

#include <functional>

class QWidget;

namespace orlavonix {

// Places a dialog before it is shown; the window program passes its centring over the
// main window (the key dialogs sit below the window program and cannot reach it).
using TDialogPlacer = std::function<void(QWidget* Dialog)>;

} // namespace orlavonix

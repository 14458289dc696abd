#pragma once

class QWidget;
class QRect;

namespace orlavonix {

// The main window registers itself here once it exists; every dialog is centred over it
// before it is shown.
void SetMainFormWidget(QWidget* MainForm);
QWidget* MainFormWidget();

// The dialog's left is the main window's left plus half the width difference, the top
// likewise; halves round toward zero.
QRect CenteredOver(const QRect& MainForm, const QRect& Dialog);
// The placed rectangle moved the least needed to lie inside Screen (its top-left corner
// first, when it is larger than the screen).
QRect KeptOnScreen(const QRect& Placed, const QRect& Screen);
void CenterOverMainForm(QWidget* Dialog);

} // namespace orlavonix

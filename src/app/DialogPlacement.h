#pragma once

class QWidget;
class QRect;
class QSize;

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

// The width a window manager needs to show Title whole: the text in a bold title font
// beside the window's icon and buttons.
int TitleWidth(const QWidget* Dialog);
// The size Dialog's content asks for with its texts as they are now: its layout's
// preferred size, never below the layout's minimum, wide enough for its title, within
// Screen.
QSize FittedSize(QWidget* Dialog, const QRect& Screen);
// Fixes Dialog at its fitted size, so it cannot be resized. Runs at every showing: texts
// set since the last one (a title, another language) are measured again.
void FitToContent(QWidget* Dialog);
// Fits the dialog, then centres it over the main window, kept on the main window's screen.
void CenterOverMainForm(QWidget* Dialog);

} // namespace orlavonix

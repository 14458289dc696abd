#pragma once

// The main window's toolbar `tbMain`: Connect and Disconnect, the microphone, speaker and away
// toggles (each a button for its menu action, in the same state as the menu shows it) and
// the talk indicator. Settings > Show Toolbar hides it.

#include <array>
#include <functional>

#include <QToolBar>

#include "app/ActionRules.h"
#include "app/TrayIcon.h"

class QAction;
class QLabel;
class QToolButton;

namespace orlavonix {

class TFormDialogs;

class TWindowToolbar : public QToolBar {
  Q_OBJECT
public:
  // Pressing a button triggers the menu action MenuAction gives for its id.
  TWindowToolbar(QWidget* Parent, std::function<QAction*(TActionId)> MenuAction);

  // Copies the menu entries' states (their menus' included) onto the buttons.
  void Apply(const TActionStates& S, const TFormDialogs& Dialogs);
  // Not connected, silent, talking or microphone muted.
  void SetTalkState(TTrayState State);

  // The checkable "Show Toolbar" entry for the Settings menu; Changed runs when the user
  // switches it (the window stores it).
  QAction* ShowAction() const { return FShowAction; }
  void SetShown(bool Shown);
  std::function<void(bool Shown)> Changed;

  QToolButton* Button(size_t Index) const { return FButtons[Index]; }
  QLabel* TalkIndicator() const { return FTalk; }

private:
  std::function<QAction*(TActionId)> FMenuAction;
  std::array<QAction*, ToolbarButtons.size()> FActions{};
  std::array<QToolButton*, ToolbarButtons.size()> FButtons{};
  QLabel* FTalk = nullptr;
  QAction* FShowAction = nullptr;
};

} // namespace orlavonix

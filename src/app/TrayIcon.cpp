/*
 * Maps the client's connection, talk and microphone state to a tray state, its icon resource and
 * its tool tip, and keeps a system tray icon with a menu that shows them. TTrayIcon builds the
 * menu at construction but creates the QSystemTrayIcon only on the first Show that finds a tray,
 * so SetState may run earlier: it stores the state, and Apply pushes it onto the icon once one
 * exists. Menu clicks only call the TActions callbacks, and the owner reports the outcome back
 * through SetState.
 */
#include "app/TrayIcon.h"

#include <QAction>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QWidget>

#include "keys/WireQt.h"

namespace orlavonix {

TTrayState TrayStateOf(bool Connected, bool Talking, bool MicrophoneMuted) {
  // Checked first, so a disconnected client shows as disconnected whatever the microphone or talk
  // flags say.
  if (!Connected)
    return TTrayState::Disconnected;
  if (MicrophoneMuted)
    return TTrayState::MicrophoneMuted;
  return Talking ? TTrayState::Talking : TTrayState::Connected;
}

const char* TrayIconResource(TTrayState State) {
  switch (State) {
  case TTrayState::Disconnected:
    return ":/icons/disconnect.svg";
  case TTrayState::Connected:
    return ":/icons/player-silent.svg";
  case TTrayState::Talking:
    return ":/icons/player-talking.svg";
  case TTrayState::MicrophoneMuted:
    return ":/icons/input-muted.svg";
  }
  return ":/icons/disconnect.svg";
}

std::string TrayToolTip(TTrayState State, const std::string& ServerName) {
  std::string Tip = "Orlavonix 2 - ";
  switch (State) {
  case TTrayState::Disconnected:
    // Returns at once, so a disconnected tip never carries a server name, even when one is passed.
    return Tip += "Disconnected";
  case TTrayState::Connected:
    Tip += "Connected";
    break;
  case TTrayState::Talking:
    Tip += "Talking";
    break;
  case TTrayState::MicrophoneMuted:
    Tip += "Microphone muted";
    break;
  }
  // An empty name leaves off the brackets: Talking on "Lobby" gives "Orlavonix 2 - Talking
  // (Lobby)", and with no name just "Orlavonix 2 - Talking".
  if (!ServerName.empty()) {
    Tip += " (";
    Tip += ServerName;
    Tip += ")";
  }
  return Tip;
}

namespace {
QAction* MenuItem(QMenu* Menu, const char* Caption, const char* Name, const char* Accessible) {
  auto* A = Menu->addAction(QString::fromUtf8(Caption));
  A->setObjectName(QString::fromLatin1(Name));
  A->setStatusTip(QString::fromUtf8(Accessible));
  A->setToolTip(QString::fromUtf8(Accessible));
  return A;
}
} // namespace

TTrayIcon::TTrayIcon(QWidget& Window, TActions Actions)
    : QObject(&Window), FWindow(Window), FActions(std::move(Actions)) {
  FMenu = new QMenu(&Window);
  FMenu->setObjectName("puTray");
  FMenu->setAccessibleName("Tray menu");
  FmniMicrophone = MenuItem(FMenu, "Mute &Microphone", "mniTrayInputMuted", "Mute Microphone");
  FmniMicrophone->setCheckable(true);
  FmniSpeakers =
      MenuItem(FMenu, "Mute &Speakers/Headphone", "mniTrayOutputMuted", "Mute Speakers/Headphone");
  FmniSpeakers->setCheckable(true);
  FMenu->addSeparator();
  FmniQuit = MenuItem(FMenu, "&Close Orlavonix", "mniTrayQuit", "Close Orlavonix");
  // The check marks follow the program, never the click: the state comes back by SetState.
  connect(FmniMicrophone, &QAction::triggered, this, [this] {
    if (FActions.ToggleMicrophone)
      FActions.ToggleMicrophone();
  });
  connect(FmniSpeakers, &QAction::triggered, this, [this] {
    if (FActions.ToggleSpeakers)
      FActions.ToggleSpeakers();
  });
  connect(FmniQuit, &QAction::triggered, this, [this] {
    if (FActions.Quit)
      FActions.Quit();
  });
}

TTrayIcon::~TTrayIcon() {
  if (FIcon)
    FIcon->hide();
}

bool TTrayIcon::Show() {
  // Without a tray no icon is created, so Visible stays false and SetState only touches the menu.
  if (!QSystemTrayIcon::isSystemTrayAvailable())
    return false;
  if (!FIcon) {
    FIcon = new QSystemTrayIcon(this);
    FIcon->setObjectName("tiTray");
    FIcon->setContextMenu(FMenu);
    connect(FIcon, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason Reason) {
              // A single or double click brings the window back; other activations leave it alone.
              if (Reason == QSystemTrayIcon::Trigger || Reason == QSystemTrayIcon::DoubleClick)
                RaiseWindow();
            });
    // Pushes whatever SetState stored before the icon existed.
    Apply();
  }
  FIcon->show();
  return true;
}

void TTrayIcon::Hide() {
  if (FIcon)
    FIcon->hide();
}

bool TTrayIcon::Visible() const {
  return FIcon && FIcon->isVisible();
}

void TTrayIcon::SetState(TTrayState State, const std::string& ServerName, bool MicrophoneMuted,
                         bool SpeakersMuted) {
  // Set on every call, before the early return, because mute states change without the tray state
  // or server name changing.
  FmniMicrophone->setChecked(MicrophoneMuted);
  FmniSpeakers->setChecked(SpeakersMuted);
  // Only the icon and the tool tip depend on this pair, so an unchanged pair skips reloading the
  // icon.
  if (State == FState && ServerName == FServerName)
    return;
  FState = State;
  FServerName = ServerName;
  Apply();
}

void TTrayIcon::Apply() {
  if (!FIcon)
    return;
  FIcon->setIcon(QIcon(QString::fromLatin1(TrayIconResource(FState))));
  FIcon->setToolTip(FromWire(TrayToolTip(FState, FServerName)));
}

void TTrayIcon::RaiseWindow() {
  // showNormal restores a minimised window; show alone would leave it minimised.
  if (FWindow.isMinimized())
    FWindow.showNormal();
  else
    FWindow.show();
  FWindow.raise();
  FWindow.activateWindow();
}

} // namespace orlavonix

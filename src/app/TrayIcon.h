#pragma once

// The icon in the desktop's tray: what the client is doing at a glance, and the microphone,
// the speakers and quitting one click away.

#include <functional>
#include <string>

#include <QObject>

class QAction;
class QMenu;
class QSystemTrayIcon;
class QWidget;

namespace orlavonix {

enum class TTrayState { Disconnected, Connected, Talking, MicrophoneMuted };

// A muted microphone outranks talking, which cannot happen then anyway; disconnected
// outranks both.
TTrayState TrayStateOf(bool Connected, bool Talking, bool MicrophoneMuted);
// The icon resource for a state.
const char* TrayIconResource(TTrayState State);
// "Orlavonix 2 - ..." with the server's name while connected.
std::string TrayToolTip(TTrayState State, const std::string& ServerName);

class TTrayIcon : public QObject {
  Q_OBJECT
public:
  struct TActions {
    std::function<void()> ToggleMicrophone;
    std::function<void()> ToggleSpeakers;
    std::function<void()> Quit;
  };
  TTrayIcon(QWidget& Window, TActions Actions);
  ~TTrayIcon() override;

  // Shows the icon when the desktop offers a tray; false when it offers none.
  bool Show();
  void Hide();
  bool Visible() const;
  void SetState(TTrayState State, const std::string& ServerName, bool MicrophoneMuted,
                bool SpeakersMuted);
  TTrayState State() const { return FState; }

  QSystemTrayIcon* Icon() const { return FIcon; }
  QMenu* Menu() const { return FMenu; }
  // Brings the window back: shown, not minimised, raised and active.
  void RaiseWindow();

private:
  void Apply();

  QWidget& FWindow;
  TActions FActions;
  QSystemTrayIcon* FIcon = nullptr;
  QMenu* FMenu = nullptr;
  QAction* FmniMicrophone = nullptr;
  QAction* FmniSpeakers = nullptr;
  QAction* FmniQuit = nullptr;
  TTrayState FState = TTrayState::Disconnected;
  std::string FServerName;
};

} // namespace orlavonix

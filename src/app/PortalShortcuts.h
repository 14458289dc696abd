#pragma once

// Push-to-talk and the mute toggles through the desktop's global-shortcuts portal, for sessions
// whose X server never sees other programs' keys (Wayland) or that have no X display at all.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QDBusMessage>
#include <QObject>
#include <QString>
#include <QVariant>

#include "app/DBusReplies.h"

namespace orlavonix {

class TDesktopPortal;

// Whether this session should take its global keys from the portal: a Wayland session, or no
// X display.
bool PortalShortcutSession();

inline constexpr const char* TalkShortcut = "talk";
inline constexpr const char* MuteMicShortcut = "toggle-mute-microphone";
inline constexpr const char* MuteSpeakerShortcut = "toggle-mute-speaker";

class TPortalShortcuts : public QObject {
  Q_OBJECT
public:
  struct TActions {
    std::function<void(bool Held)> SetTalkHeld;
    std::function<void()> ToggleMicrophone;
    std::function<void()> ToggleSpeaker;
  };
  enum class TState { Idle, Binding, Bound, Unavailable, Refused, Closed };

  TPortalShortcuts(TDesktopPortal& Portal, TActions Actions, QObject* Parent = nullptr);
  ~TPortalShortcuts() override;

  // Creates a session and binds the three shortcuts (every start: some desktops forget).
  void Start();
  TState State() const { return FState; }
  const std::vector<TBoundShortcut>& Shortcuts() const { return FShortcuts; }
  // The portal offers its own dialog to change the keys (interface version 2 and later).
  bool CanConfigure() const { return FState == TState::Bound && FVersion >= 2; }
  void Configure();
  // Why binding failed, for the log.
  const QString& Problem() const { return FProblem; }

signals:
  void Bound();
  // The portal is missing or the user refused; the caller falls back.
  void Failed();
  void ShortcutsChanged();

private slots:
  void OnActivated(const QDBusMessage& Message);
  void OnDeactivated(const QDBusMessage& Message);
  void OnSessionClosed(const QDBusMessage& Message);
  void OnShortcutsChanged(const QDBusMessage& Message);

private:
  void Fail(TState State, const QString& Why);
  void Bind();
  void StopTalking();
  void Unsubscribe();
  bool OurSession(const QDBusMessage& Message, QString& Id) const;

  TDesktopPortal& FPortal;
  TActions FActions;
  TState FState = TState::Idle;
  uint FVersion = 0;
  QString FSession;
  QString FProblem;
  bool FTalking = false;
  std::vector<TBoundShortcut> FShortcuts;
};

} // namespace orlavonix

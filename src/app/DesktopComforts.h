#pragma once

// What the window offers beyond its own frame: push-to-talk from a desktop shortcut where
// global keys cannot be read, the tray icon, desktop notifications, and their options.

#include <memory>
#include <string>
#include <vector>

#include "app/DesktopNotify.h"

class QMenu;
class QAction;

namespace orlavonix {

class TConfigFile;
class TDesktopLook;
class TDesktopPortal;
class TMainForm;
class TPortalShortcuts;
class TTrayIcon;

// Whether global keys cannot be read: no sampler, one that ended without sampling (no X
// display, or the X server refused it), or a Wayland session, whose other windows' keys never
// reach the X server.
bool GlobalKeysUnavailable(bool HasSampler, bool Sampling, bool Ended, bool WaylandSession);
// The message log's line that points to the command-line switches instead.
std::string GlobalKeysNotice();

// Watches the key sampler of Form start; when global keys cannot be read, adds the notice to
// the message log, once.
void WatchGlobalKeys(TMainForm& Form);

// The options, stored in a section of their own: 4 bytes, each 0 or 1, in this order.
struct TComfortOptions {
  bool KeepInTray = false;
  bool NotifyPrivateMessage = true;
  bool NotifyKickedOrMoved = true;
  bool NotifyConnectionLost = true;
  bool ShowTrayIcon = true;
  bool PlayerVolumes = true; // the remembered per-player volumes apply
  bool operator==(const TComfortOptions&) const = default;
};
inline constexpr const char* ComfortSectionName = "Desktop V2.0 beta 1";
// The stored options; defaults when the section is missing, shorter than its first four
// bytes or holds a byte that is neither 0 nor 1. The two later switches are optional bytes.
TComfortOptions LoadComfortOptions(TConfigFile& Config);
void SaveComfortOptions(TConfigFile& Config, const TComfortOptions& Options);
bool NotifyKindEnabled(const TComfortOptions& Options, TNotifyKind Kind);

// Owned by the main window: the tray icon, the notifications and the "Desktop" options menu.
class TDesktopComforts {
public:
  TDesktopComforts(TMainForm& Form, TConfigFile& Config);
  ~TDesktopComforts();

  // The checkable options as a submenu of Parent.
  void AddOptionsMenu(QMenu& Parent);
  // Follows the connection, talking and mute state (cheap; call after every change).
  void Refresh();
  // Shows N unless the window is active or the kind is switched off; true when sent.
  bool Notify(TNotifyKind Kind, const TNotification& N);
  // Closing the window only hides it: the option is on and the tray shows the icon.
  bool HideOnClose() const;

  const TComfortOptions& Options() const { return FOptions; }
  void SetOptions(const TComfortOptions& Options);
  TTrayIcon* Tray() const { return FTray.get(); }
  TDesktopNotify& Notifier() { return FNotify; }
  QAction* OptionAction(int Index) const { return FOptionActions[Index]; }
  // The desktop portal connection, made on first use; shared by every portal feature.
  TDesktopPortal& Portal();
  // Binds push-to-talk and the mute toggles through the portal. When that fails the message
  // log points to the forwarded commands and the X sampler runs as before.
  void StartPortalShortcuts();
  TPortalShortcuts* PortalShortcuts() const { return FShortcuts.get(); }
  // The window's look and speech; following the desktop's colour scheme starts with it.
  TDesktopLook& Look() { return *FLook; }
  // The bound global shortcuts, one "description: keys" line each (UTF-8); empty when unbound.
  std::vector<std::string> ShortcutLines() const;

private:
  void ApplyOptionActions();
  void ApplyOptions();

  TMainForm& FForm;
  TConfigFile& FConfig;
  TComfortOptions FOptions;
  std::unique_ptr<TTrayIcon> FTray;
  TDesktopNotify FNotify;
  std::unique_ptr<TDesktopPortal> FPortal;
  std::unique_ptr<TPortalShortcuts> FShortcuts;
  std::unique_ptr<TDesktopLook> FLook;
  static constexpr int OptionCount = 6;
  QAction* FOptionActions[OptionCount] = {};
};

} // namespace orlavonix

/*
 * Gathers the main window's desktop integration: tray icon, notifications, following the desktop
 * look, portal global shortcuts and the Desktop options menu. TDesktopComforts loads the options
 * from their config section and applies them to the tray and window. It creates the session-bus
 * portal on first use in Portal(). Each option change goes through SetOptions, which saves the
 * section, updates the checked menu items and reapplies the options, in that order.
 * WatchGlobalKeys separately polls the X key sampler and warns when global keys cannot work.
 */
#include "app/DesktopComforts.h"

#include <algorithm>

#include <memory>

#include <QAction>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QGuiApplication>
#include <QMenu>
#include <QStringList>
#include <QTimer>

#include "app/ClientRoutines.h"
#include "app/DesktopLook.h"
#include "app/DesktopPortal.h"
#include "app/MainWindow.h"
#include "app/PortalShortcuts.h"
#include "app/TrayIcon.h"
#include "client/ClientProtocol.h"
#include "config/ConfigFile.h"
#include "keys/LinuxKeyPress.h"

namespace orlavonix {

// Keys are unavailable with no sampler, when the sampler ended without sampling, or in any Wayland
// session. A running sampler on X11, called with (true, true, false, false), gives false.
bool GlobalKeysUnavailable(bool HasSampler, bool Sampling, bool Ended, bool WaylandSession) {
  return !HasSampler || (Ended && !Sampling) || WaylandSession;
}

std::string GlobalKeysNotice() {
  return "Global keys cannot be read on this desktop, so key bindings and push-to-talk keys stay "
         "silent. Bind a desktop shortcut to \"orlavonix --talk toggle\" instead (also --talk on, "
         "--talk off and --mute-mic toggle); the manual shows how.";
}

namespace {
// The sampler opens its display on its own thread: give it a few seconds to start or give up.
constexpr int WatchIntervalMs = 100;
// At 100 ms times 50 ticks, the watch waits at most about 5 seconds.
constexpr int WatchTicks = 50;

TkbSamplerThread* SamplerOf(TMainForm& Form) {
  if (!Form.KeyPress())
    return nullptr;
  // Only the X interceptor has a sampler; any other interceptor gives none.
  auto* X = dynamic_cast<TXLibKeyInterceptor*>(Form.KeyPress()->Interceptor());
  return X ? X->Sampler() : nullptr;
}
} // namespace

void WatchGlobalKeys(TMainForm& Form) {
  const bool Wayland = TSamplerOptions::FromEnvironment().WaylandSession;
  auto* Timer = new QTimer(&Form);
  Timer->setInterval(WatchIntervalMs);
  // Shared so the lambda, which cannot change its copied captures, can still count down.
  auto Ticks = std::make_shared<int>(WatchTicks);
  QObject::connect(Timer, &QTimer::timeout, &Form, [&Form, Timer, Ticks, Wayland] {
    // The watch ends quietly when the key press goes away or the window is closing.
    if (!Form.KeyPress() || Form.Closing()) {
      Timer->stop();
      Timer->deleteLater();
      return;
    }
    TkbSamplerThread* S = SamplerOf(Form);
    const bool Sampling = S && S->Sampling();
    const bool Ended = S && S->Finished();
    // Keeps waiting only while a sampler exists but has neither started nor ended. On the 50th
    // such tick the count reaches 0, and the verdict is taken with the state as it stands.
    if (S && !Sampling && !Ended && --*Ticks > 0)
      return;
    Timer->stop();
    Timer->deleteLater();
    if (GlobalKeysUnavailable(S != nullptr, Sampling, Ended, Wayland))
      Form.AddMessage(clBlue, false, GlobalKeysNotice());
  });
  Timer->start();
}

// ---------------------------------------------------------------- options

TComfortOptions LoadComfortOptions(TConfigFile& Config) {
  TComfortOptions O;
  TMemoryStream* S = Config.GetSection(ComfortSectionName, false);
  // A missing section, or one under four bytes, keeps every default.
  if (!S || S->Size() < 4)
    return O;
  const auto& B = S->Bytes();
  const size_t Known = std::min<size_t>(B.size(), 6);
  // Any byte above 1 among the first six rejects the whole section, which also keeps every
  // default.
  for (size_t I = 0; I < Known; ++I)
    if (B[I] > 1)
      return O;
  O.KeepInTray = B[0] != 0;
  O.NotifyPrivateMessage = B[1] != 0;
  O.NotifyKickedOrMoved = B[2] != 0;
  O.NotifyConnectionLost = B[3] != 0;
  // A four- or five-byte section leaves the later options at their defaults.
  if (Known > 4)
    O.ShowTrayIcon = B[4] != 0;
  if (Known > 5)
    O.PlayerVolumes = B[5] != 0;
  return O;
}

void SaveComfortOptions(TConfigFile& Config, const TComfortOptions& Options) {
  TMemoryStream* S = Config.GetSection(ComfortSectionName, true);
  // Written from the start, in the order LoadComfortOptions reads them.
  S->Seek(0);
  S->WriteBool(Options.KeepInTray);
  S->WriteBool(Options.NotifyPrivateMessage);
  S->WriteBool(Options.NotifyKickedOrMoved);
  S->WriteBool(Options.NotifyConnectionLost);
  S->WriteBool(Options.ShowTrayIcon);
  S->WriteBool(Options.PlayerVolumes);
}

bool NotifyKindEnabled(const TComfortOptions& Options, TNotifyKind Kind) {
  switch (Kind) {
  case TNotifyKind::PrivateMessage:
    return Options.NotifyPrivateMessage;
  case TNotifyKind::KickedOrMoved:
    return Options.NotifyKickedOrMoved;
  case TNotifyKind::ConnectionLost:
    return Options.NotifyConnectionLost;
  }
  // Any value outside the three kinds is treated as disabled.
  return false;
}

// ---------------------------------------------------------------- the window's comforts

TDesktopComforts::TDesktopComforts(TMainForm& Form, TConfigFile& Config)
    : FForm(Form), FConfig(Config), FOptions(LoadComfortOptions(Config)) {
  // The tray exists before ApplyOptions and Refresh, which both use it.
  FTray = std::make_unique<TTrayIcon>(
      Form, TTrayIcon::TActions{[&Form] { Form.ToggleInputMuted(); },
                                [&Form] { Form.ToggleOutputMuted(); }, [&Form] { Form.Quit(); }});
  ApplyOptions();
  Refresh();
  FLook = std::make_unique<TDesktopLook>(
      Config, TDesktopLook::THooks{[&Form](bool Dark) { Form.ApplyLook(Dark); },
                                   [&Form] { return Form.isActiveWindow(); },
                                   [&Form](bool On) { Form.Client().snd_SetVoxSuppressed(On); }});
  // Following the desktop is what first creates the portal, through Portal().
  FLook->FollowDesktop(Portal());
}

TDesktopComforts::~TDesktopComforts() {
  // The look and the shortcuts, both given the portal, end before it.
  FLook.reset();
  FShortcuts.reset();
  FPortal.reset();
}

TDesktopPortal& TDesktopComforts::Portal() {
  if (!FPortal)
    FPortal = std::make_unique<TDesktopPortal>(QDBusConnection::sessionBus());
  return *FPortal;
}

std::vector<std::string> TDesktopComforts::ShortcutLines() const {
  std::vector<std::string> Out;
  // Empty until the portal reports the shortcuts bound.
  if (!FShortcuts || FShortcuts->State() != TPortalShortcuts::TState::Bound)
    return Out;
  for (const auto& S : FShortcuts->Shortcuts())
    Out.push_back(
        (S.Trigger.isEmpty()
             ? QCoreApplication::translate("TDesktopComforts", "%1 (no key yet)").arg(S.Description)
             : QCoreApplication::translate("TDesktopComforts", "%1: %2")
                   .arg(S.Description, S.Trigger))
            .toStdString());
  return Out;
}

void TDesktopComforts::StartPortalShortcuts() {
  TMainForm& Form = FForm;
  FShortcuts = std::make_unique<TPortalShortcuts>(
      Portal(), TPortalShortcuts::TActions{[&Form](bool Held) { Form.SetTalkHeld(Held); },
                                           [&Form] { Form.ToggleInputMuted(); },
                                           [&Form] { Form.ToggleOutputMuted(); }});
  QObject::connect(FShortcuts.get(), &TPortalShortcuts::Bound, &Form, [this, &Form] {
    QStringList Lines;
    for (const auto& L : ShortcutLines())
      Lines << QString::fromStdString(L);
    Form.AddMessage(clBlue, false,
                    QCoreApplication::translate(
                        "TDesktopComforts",
                        "Push-to-talk and the mute toggles use the desktop's shortcuts (%1).")
                        .arg(Lines.join(QStringLiteral("; ")))
                        .toStdString());
  });
  QObject::connect(FShortcuts.get(), &TPortalShortcuts::Failed, &Form, [&Form] {
    Form.AddMessage(clBlue, false, GlobalKeysNotice());
    // When the portal fails, the key press is given another interceptor, if the window still has a
    // key press.
    if (Form.KeyPress())
      Form.KeyPress()->AssignInterceptor(1);
  });
  FShortcuts->Start();
}

void TDesktopComforts::AddOptionsMenu(QMenu& Parent) {
  QMenu* M = Parent.addMenu(QStringLiteral("&Desktop"));
  M->setObjectName("mniDesktop");
  struct {
    const char* Caption;
    const char* Name;
    bool TComfortOptions::*Field;
  } Items[] = {
      {"&Keep Running in the Tray", "mniKeepInTray", &TComfortOptions::KeepInTray},
      {"Notify of &Private Messages", "mniNotifyPrivateMessage",
       &TComfortOptions::NotifyPrivateMessage},
      {"Notify When Kicked or &Moved", "mniNotifyKickedOrMoved",
       &TComfortOptions::NotifyKickedOrMoved},
      {"Notify When the &Connection Is Lost", "mniNotifyConnectionLost",
       &TComfortOptions::NotifyConnectionLost},
      {"Show &Tray Icon", "mniShowTrayIcon", &TComfortOptions::ShowTrayIcon},
      {"Use Per-Player &Volumes", "mniPlayerVolumes", &TComfortOptions::PlayerVolumes},
  };
  // Items, FOptionActions and the Values in ApplyOptionActions share one order and OptionCount
  // entries, so a new option must be added to all three.
  for (int I = 0; I < OptionCount; ++I) {
    QAction* A = M->addAction(QString::fromUtf8(Items[I].Caption));
    A->setObjectName(QString::fromLatin1(Items[I].Name));
    A->setCheckable(true);
    auto Field = Items[I].Field;
    // Each action changes one field of a copy. SetOptions stores the section, and Save then writes
    // the config.
    QObject::connect(A, &QAction::triggered, M, [this, Field](bool Checked) {
      TComfortOptions O = FOptions;
      O.*Field = Checked;
      SetOptions(O);
      FConfig.Save();
    });
    FOptionActions[I] = A;
  }
  ApplyOptionActions();
}

void TDesktopComforts::ApplyOptionActions() {
  const bool Values[OptionCount] = {FOptions.KeepInTray,          FOptions.NotifyPrivateMessage,
                                    FOptions.NotifyKickedOrMoved, FOptions.NotifyConnectionLost,
                                    FOptions.ShowTrayIcon,        FOptions.PlayerVolumes};
  for (int I = 0; I < OptionCount; ++I)
    if (FOptionActions[I])
      FOptionActions[I]->setChecked(Values[I]);
}

void TDesktopComforts::SetOptions(const TComfortOptions& Options) {
  FOptions = Options;
  SaveComfortOptions(FConfig, FOptions);
  ApplyOptionActions();
  // Saving comes before applying, so the stored section already holds the options being applied.
  ApplyOptions();
}

void TDesktopComforts::ApplyOptions() {
  if (FOptions.ShowTrayIcon)
    FTray->Show();
  else
    FTray->Hide();
  FForm.SetPlayerVolumesEnabled(FOptions.PlayerVolumes);
}

void TDesktopComforts::Refresh() {
  TClient& C = FForm.Client();
  const bool Connected = C.State() == csConnected;
  const bool MicMuted = C.InputMuted();
  // Talking counts only while connected, and the tray shows no server name when disconnected.
  const TTrayState State = TrayStateOf(Connected, Connected && C.IsTalking(C.PlayerId()), MicMuted);
  FTray->SetState(State, Connected ? C.ServerName() : std::string(), MicMuted, C.OutputMuted());
}

bool TDesktopComforts::Notify(TNotifyKind Kind, const TNotification& N) {
  // Nothing is sent for a disabled kind or while the window is active; the result is then false.
  if (!NotifyKindEnabled(FOptions, Kind) || FForm.isActiveWindow())
    return false;
  return FNotify.Send(N);
}

bool TDesktopComforts::HideOnClose() const {
  // A session that ends closes every window; a refusal here would hold up the logout.
  bool EndingSession = false;
#ifndef QT_NO_SESSIONMANAGER
  EndingSession = qGuiApp && qGuiApp->isSavingSession();
#endif
  return FOptions.KeepInTray && FTray->Visible() && !EndingSession;
}

} // namespace orlavonix

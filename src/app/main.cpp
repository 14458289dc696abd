// orlavonix: the windowed voice-chat client.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <QAction>
#include <QApplication>

#include "app/AdminDialogs.h"
#include "app/AppStartup.h"
#include "app/ConnectDialogs.h"
#include "app/ContextMenuKey.h"
#include "app/FirstStartForm.h"
#include "app/GuardedApplication.h"
#include "app/MainWindow.h"
#include "app/PortalShortcuts.h"
#include "app/SettingsDialogs.h"
#include "config/ConfigSections.h"
#include "config/ServerLink.h"
#include "integration/SocketCom.h"
#include "keys/LinuxKeyPress.h"
#include "notify/SoundNotifications.h"
#include "protocol/logdebug.h"

using namespace orlavonix;

namespace {

// Where this user's lock and command socket are (per user: UserInstancePaths). Tests run copies
// side by side: ORLAVONIX_TEST_RUNTIME_DIR moves the lock, the socket (and the user data) into a
// folder of their own. Nothing else sets it.
TInstancePaths InstancePaths() {
  const char* Dir = std::getenv("ORLAVONIX_TEST_RUNTIME_DIR");
  if (!Dir || !*Dir)
    return UserInstancePaths();
  return FolderInstancePaths(Dir);
}

// The user data directory; tests move it with ORLAVONIX_TEST_DATA_DIR alone (the lock and the
// socket stay where they are) or together with the paths by ORLAVONIX_TEST_RUNTIME_DIR.
std::string DataDir() {
  for (const char* Name : {"ORLAVONIX_TEST_DATA_DIR", "ORLAVONIX_TEST_RUNTIME_DIR"}) {
    const char* Dir = std::getenv(Name);
    if (Dir && *Dir)
      return std::string(Dir) + "/";
  }
  return UserDataDir();
}

bool EnvironmentSet(const char* Name) {
  const char* V = std::getenv(Name);
  return V && *V;
}

// The first-start setup's view of this start. Tests, scripts and benchmarks move the user
// data; they meet the setup only when they ask for it with ORLAVONIX_FIRST_START=1.
TFirstStartInputs FirstStartInputs(bool SettingsFileExisted, const std::vector<std::string>& Args,
                                   bool NoSetup) {
  TFirstStartInputs In;
  In.SettingsFileExisted = SettingsFileExisted;
  In.ServerLink = HasServerLink(Args);
  In.Suppressed = NoSetup;
  In.TestFolders =
      EnvironmentSet("ORLAVONIX_TEST_RUNTIME_DIR") || EnvironmentSet("ORLAVONIX_TEST_DATA_DIR");
  const char* Asked = std::getenv("ORLAVONIX_FIRST_START");
  In.Requested = Asked && std::string(Asked) == "1";
  return In;
}

// The default event sounds sit in "sounds/" beside the program, in the build tree and
// in the install tree alike.
std::string ProgramDir() {
  std::string Dir = TSoundNotifications::RunningProgramDir();
  if (!Dir.empty() && Dir.back() != '/')
    Dir += '/';
  return Dir;
}

} // namespace

int main(int argc, char** argv) {
  std::vector<std::string> Args(argv + 1, argv + argc);
  // Ours alone: never handed to a running copy, never a server link.
  const bool NoSetup = TakeNoSetupOption(Args);
  std::signal(SIGPIPE, SIG_IGN);
  // Before the lock and the start-up hand-over: "--talk on" must never turn into a
  // connection to a server named "on", and a shortcut with no copy running takes no lock.
  if (auto Forwarded = ForwardedCommands(Args); Forwarded.Present)
    return RunForwardedCommands(Forwarded, InstancePaths().Lookup);
  bool Debug = HasOption(Args, 'd', "debug");
  if (Debug) {
    auto Log =
        std::make_unique<TClientLogFile>(DataDir() + "ZQClient.log", DebugLogKinds(3),
                                         LogSet({llImportant, llAll, llUsefull, llProcedureInfo}));
    Log->Open();
    Log->WriteHeader();
    SetGlobalLog(std::move(Log));
  }
  TInstanceLock Lock(InstancePaths());
  for (const auto& Note : Lock.Notes())
    std::fprintf(stderr, "orlavonix: %s\n", Note.c_str());
  if (Lock.State() == TLockState::ForeignFile) {
    // Whether a copy runs cannot be told: its owner or the administrator must remove it.
    std::fprintf(stderr,
                 "orlavonix: remove \"%s\" (as its owner or the administrator) and "
                 "start again\n",
                 Lock.LockPath().c_str());
    return 1;
  }
  if (!CheckSingleInstance(Lock, Args))
    return 0;

  TGuardedApplication App(argc, argv);
  TContextMenuKey::Install(App);
  int Status = 0;
  {
    TMainFormOptions Options;
    Options.Args = Args;
    Options.ProgramDir = ProgramDir();
    Options.DebugOption = Debug;
    Options.SocketPath = Lock.SocketPath();
    Options.DataDir = DataDir();
    // "oss:DEVICE", "net:PORT:L" or "desktop[:SOURCE,SINK]": a sound device for this run, as
    // the demo uses.
    if (const char* Sound = std::getenv("ORLAVONIX_SOUND"); Sound && *Sound) {
      std::string S = Sound;
      if (S.rfind("oss:", 0) == 0 || S.rfind("net:", 0) == 0) {
        Options.SoundKind = S[0] == 'o' ? 0 : 1;
        Options.SoundName = S.substr(4);
      } else if (S == "desktop" || S.rfind("desktop:", 0) == 0) {
        Options.SoundKind = 2;
        Options.SoundName = S == "desktop" ? "default" : S.substr(8);
      }
    }
    if (const char* Url = std::getenv("ORLAVONIX_VERSION_URL"))
      Options.DefaultVersionUrl = Url;
    std::error_code Ignored;
    const bool SettingsFileExisted =
        std::filesystem::exists(Options.DataDir + "Orlavonix.Conf", Ignored);
    // The settings group is outermost: it alone prepares its dialogs and serves the volume.
    auto Settings = std::make_unique<TSettingsFormDialogs>(
        std::make_unique<TConnectDialogs>(std::make_unique<TAdminDialogs>()));
    TSettingsFormDialogs* SettingsDialogs = Settings.get();
    TMainForm MainForm(Options, std::move(Settings), std::make_unique<TStandardPrompts>());
    if (MainForm.Failed()) {
      Status = 1;
    } else {
      TFirstStartContext Setup;
      Setup.Client = &MainForm.Client();
      Setup.Sound = MainForm.Sound();
      Setup.Config = MainForm.Config();
      Setup.KeyPress = MainForm.KeyPress();
      Setup.Program = &MainForm;
      if (TSettingsDialogs* D = SettingsDialogs->Dialogs()) {
        Setup.ChooseKey = &D->ChooseKey();
        Setup.SoundSettings = &D->SoundSettings();
      }
      Setup.PortalSession = PortalShortcutSession();
      TFirstStart FirstStart(Setup, [&MainForm] {
        if (QAction* Connect = MainForm.Action(acConnect); Connect && Connect->isEnabled())
          Connect->trigger();
      });
      FirstStart.AddToMenu(*MainForm.Menu(muSettings));
      MainForm.show();
      FirstStart.Start(FirstStartInputs(SettingsFileExisted, Args, NoSetup));
      Status = App.exec();
    }
  }
  SetGlobalLog(nullptr);
  return Status;
}

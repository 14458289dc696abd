// The tray icon on a real X server: the test starts its own Xvfb and a small tray host that
// owns the system-tray selection, then runs Qt on the xcb platform against them (the
// offscreen platform offers no tray).
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QWidget>

#include "ChildProcess.h"
#include "WindowSupport.h"
#include "app/DesktopComforts.h"
#include "app/FormDialogs.h"
#include "app/MainWindow.h"
#include "app/TrayIcon.h"
#include "client/ClientProtocol.h"
#include "config/ConfigFile.h"

namespace orlavonix {
namespace {

using namespace std::chrono_literals;

int GHostOut = -1;
std::string GHostText;

// Runs the event loop until the tray host printed a line starting with Prefix (each line is
// taken once) or the time is up.
bool WaitForHostLine(const std::string& Prefix, std::chrono::milliseconds Timeout) {
  const auto Deadline = std::chrono::steady_clock::now() + Timeout;
  while (std::chrono::steady_clock::now() < Deadline) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    pollfd P{GHostOut, POLLIN, 0};
    if (::poll(&P, 1, 20) == 1) {
      char Buf[256];
      ssize_t N = ::read(GHostOut, Buf, sizeof Buf);
      if (N > 0)
        GHostText.append(Buf, static_cast<size_t>(N));
    }
    size_t At = 0;
    while ((At = GHostText.find('\n')) != std::string::npos) {
      std::string Line = GHostText.substr(0, At);
      GHostText.erase(0, At + 1);
      if (Line.rfind(Prefix, 0) == 0)
        return true;
    }
  }
  return false;
}

QAction* MenuAction(QMenu* M, const char* Name) {
  for (QAction* A : M->actions())
    if (A->objectName() == QLatin1String(Name))
      return A;
  return nullptr;
}

TEST(TrayIcon, DocksInTheDesktopTrayFollowsTheStateAndItsMenuActs) {
  ASSERT_TRUE(QSystemTrayIcon::isSystemTrayAvailable());
  QWidget Window;
  Window.setObjectName("MainForm");
  int Mic = 0, Speakers = 0, Quit = 0;
  TTrayIcon Tray(Window, {[&] { ++Mic; }, [&] { ++Speakers; }, [&] { ++Quit; }});
  ASSERT_TRUE(Tray.Show());
  EXPECT_TRUE(Tray.Visible());
  EXPECT_TRUE(WaitForHostLine("DOCK", 10s)) << "the tray host got no dock request";

  EXPECT_EQ(Tray.Icon()->toolTip().toStdString(), "Orlavonix 2 - Disconnected");
  Tray.SetState(TTrayState::Talking, "Srv", false, true);
  EXPECT_EQ(Tray.Icon()->toolTip().toStdString(), "Orlavonix 2 - Talking (Srv)");
  EXPECT_FALSE(MenuAction(Tray.Menu(), "mniTrayInputMuted")->isChecked());
  EXPECT_TRUE(MenuAction(Tray.Menu(), "mniTrayOutputMuted")->isChecked());

  MenuAction(Tray.Menu(), "mniTrayInputMuted")->trigger();
  MenuAction(Tray.Menu(), "mniTrayOutputMuted")->trigger();
  MenuAction(Tray.Menu(), "mniTrayOutputMuted")->trigger();
  MenuAction(Tray.Menu(), "mniTrayQuit")->trigger();
  EXPECT_EQ(Mic, 1);
  EXPECT_EQ(Speakers, 2);
  EXPECT_EQ(Quit, 1);

  // A click on the icon brings a hidden window back.
  Window.hide();
  emit Tray.Icon()->activated(QSystemTrayIcon::Trigger);
  EXPECT_TRUE(Window.isVisible());
  Window.showMinimized();
  emit Tray.Icon()->activated(QSystemTrayIcon::Trigger);
  EXPECT_TRUE(test::RunUntil([&] { return !Window.isMinimized(); }, 5s));
  // Other reasons (the context menu) leave it alone.
  Window.hide();
  emit Tray.Icon()->activated(QSystemTrayIcon::Context);
  EXPECT_FALSE(Window.isVisible());
}

TEST(TrayIcon, TheWindowsTrayMutesKeepsTheProgramWhenAskedAndQuits) {
  auto Dir = std::filesystem::temp_directory_path() / ("tray-form-" + std::to_string(::getpid()));
  std::filesystem::create_directories(Dir);
  TMainFormOptions O;
  O.DataDir = Dir.string() + "/";
  O.ProgramDir = O.DataDir;
  O.KeySampler = false;
  O.UpdateCheck = false;
  O.LogFile = false;
  O.SoundFactory = [](int32_t, const TSoundBackendParams&) -> std::unique_ptr<TSoundIOThread> {
    return nullptr;
  };
  {
    TMainForm Form(O, std::make_unique<TFormDialogs>(),
                   std::make_unique<test::TQuietPrompts>(false));
    Form.show();
    TDesktopComforts& C = *Form.Comforts();
    ASSERT_TRUE(C.Tray()->Visible());
    EXPECT_TRUE(WaitForHostLine("DOCK", 10s));
    EXPECT_EQ(C.Tray()->State(), TTrayState::Disconnected);

    const bool MicBefore = Form.Client().InputMuted();
    MenuAction(C.Tray()->Menu(), "mniTrayInputMuted")->trigger();
    EXPECT_NE(Form.Client().InputMuted(), MicBefore);
    EXPECT_EQ(MenuAction(C.Tray()->Menu(), "mniTrayInputMuted")->isChecked(),
              Form.Client().InputMuted());
    const bool SpeakersBefore = Form.Client().OutputMuted();
    MenuAction(C.Tray()->Menu(), "mniTrayOutputMuted")->trigger();
    EXPECT_NE(Form.Client().OutputMuted(), SpeakersBefore);

    // The option from the Settings menu; stored in its own section.
    QAction* Keep = C.OptionAction(0);
    ASSERT_NE(Keep, nullptr);
    EXPECT_EQ(Keep->objectName().toStdString(), "mniKeepInTray");
    EXPECT_FALSE(Keep->isChecked());
    Keep->trigger();
    EXPECT_TRUE(C.Options().KeepInTray);
    EXPECT_TRUE(LoadComfortOptions(*Form.Config()).KeepInTray);

    // Closing the window now only hides it; a click on the icon brings it back.
    EXPECT_FALSE(Form.close());
    EXPECT_FALSE(Form.isVisible());
    EXPECT_FALSE(Form.Closing());
    emit C.Tray()->Icon()->activated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(Form.isVisible());

    // The icon can be switched off; with nothing to bring the window back, closing would quit.
    QAction* ShowIcon = C.OptionAction(4);
    ASSERT_NE(ShowIcon, nullptr);
    EXPECT_EQ(ShowIcon->objectName().toStdString(), "mniShowTrayIcon");
    ShowIcon->trigger();
    EXPECT_FALSE(C.Tray()->Visible());
    EXPECT_FALSE(C.HideOnClose());
    EXPECT_FALSE(LoadComfortOptions(*Form.Config()).ShowTrayIcon);
    ShowIcon->trigger();
    EXPECT_TRUE(C.Tray()->Visible());

    // The tray's quit ends the program even so.
    MenuAction(C.Tray()->Menu(), "mniTrayQuit")->trigger();
    EXPECT_TRUE(test::RunUntil([&] { return Form.Closing(); }, 5s));
  }
  // The option survives the restart.
  TConfigFile Stored(O.DataDir + "Orlavonix.Conf");
  EXPECT_TRUE(LoadComfortOptions(Stored).KeepInTray);
  std::filesystem::remove_all(Dir);
}

} // namespace
} // namespace orlavonix

int main(int argc, char** argv) {
  using namespace orlavonix;
  using namespace orlavonix::test;
  testing::InitGoogleTest(&argc, argv);
  // Test discovery lists the tests without running them: no X server is needed for that.
  for (int I = 1; I < argc; ++I)
    if (std::string(argv[I]).rfind("--gtest_list_tests", 0) == 0)
      return RUN_ALL_TESTS();

  // Xvfb picks a free display and writes its number to the pipe.
  int DisplayOut = -1;
  pid_t Xvfb = Spawn({"Xvfb", "-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"},
                     nullptr, &DisplayOut);
  const std::string Display = ReadLine(DisplayOut, std::chrono::seconds(20));
  if (Xvfb <= 0 || Display.empty()) {
    std::fprintf(stderr, "tray tests: Xvfb did not start (scripts/install-deps installs it)\n");
    Stop(Xvfb);
    return 1;
  }
  ::setenv("DISPLAY", (":" + Display).c_str(), 1);
  int HostIn = -1;
  pid_t Host = Spawn({ORLAVONIX_TRAY_HOST}, &HostIn, &GHostOut);
  if (ReadLine(GHostOut, std::chrono::seconds(10)) != "READY") {
    std::fprintf(stderr, "tray tests: the tray host did not start\n");
    Stop(Host);
    Stop(Xvfb);
    return 1;
  }
  // The X11 tray, not a status-notifier watcher that may sit on a session bus.
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  qputenv("QT_QPA_PLATFORM", "xcb");
  int Status;
  {
    QApplication App(argc, argv);
    Status = RUN_ALL_TESTS();
  }
  ::close(HostIn);
  ::waitpid(Host, nullptr, 0);
  Stop(Xvfb);
  return Status;
}

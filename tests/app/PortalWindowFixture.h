#pragma once

// A main window beside the stand-in desktop portal (stand_in_portal.py), on the private session
// bus the test program starts for itself: the fixture of the tests of the portal's features.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>
#include <QVariantList>

#include "ChildProcess.h"
#include "app/FormDialogs.h"
#include "app/MainWindow.h"
#include "app/SettingsDialogs.h"

namespace orlavonix::test {

class TPortalWindowTest : public testing::Test {
protected:
  void TearDown() override {
    Form.reset();
    StopPortal();
    if (!Dir.empty())
      std::filesystem::remove_all(Dir);
  }
  void StartPortal(std::vector<std::string> Extra = {}) {
    std::vector<std::string> Args = {"/usr/bin/python3", ORLAVONIX_STAND_IN_PORTAL};
    Args.insert(Args.end(), Extra.begin(), Extra.end());
    int Out = -1;
    Portal = Spawn(Args, nullptr, &Out);
    ASSERT_GT(Portal, 0);
    ASSERT_EQ(ReadLine(Out, std::chrono::seconds(20)), "READY") << "the stand-in did not start";
  }
  void StopPortal() {
    if (Portal > 0)
      Stop(Portal);
    Portal = -1;
  }
  // A window without sound, its data in a folder of the test's own (Name, then the process id).
  void MakeForm(const std::string& Name, bool KeySampler,
                std::unique_ptr<TStandardPrompts> Prompts) {
    Dir = std::filesystem::temp_directory_path() / (Name + "-" + std::to_string(::getpid()));
    std::filesystem::create_directories(Dir);
    TMainFormOptions O;
    O.DataDir = Dir.string() + "/";
    O.ProgramDir = O.DataDir;
    O.KeySampler = KeySampler;
    O.UpdateCheck = false;
    O.LogFile = false;
    O.SoundFactory = [](int32_t, const TSoundBackendParams&) -> std::unique_ptr<TSoundIOThread> {
      return nullptr;
    };
    auto D = std::make_unique<TSettingsFormDialogs>(std::make_unique<TFormDialogs>());
    Dialogs = D.get();
    Form = std::make_unique<TMainForm>(O, std::move(D), std::move(Prompts));
  }
  // A call to the stand-in's own control interface (press a shortcut, change a setting, ...).
  QDBusMessage Control(const QString& Method, const QVariantList& Args = {}) {
    QDBusMessage M = QDBusMessage::createMethodCall("org.freedesktop.portal.Desktop",
                                                    "/org/freedesktop/portal/desktop",
                                                    "org.orlavonix.test.PortalControl", Method);
    M.setArguments(Args);
    return QDBusConnection::sessionBus().call(M);
  }

  pid_t Portal = -1;
  TSettingsFormDialogs* Dialogs = nullptr;
  std::unique_ptr<TMainForm> Form;
  std::filesystem::path Dir;
};

} // namespace orlavonix::test

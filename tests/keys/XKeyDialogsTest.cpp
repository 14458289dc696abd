// The key chooser and push-to-talk through the dialogs against a private X server:
// keys and buttons are injected with XTEST and travel the real sampler to the
// dialogs on the Qt loop.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QRadioButton>
#include <QTest>

#include <cstdlib>
#include <memory>

#include "KeyClientFixture.h"
#include "KeyFakes.h"
#include "XvfbServer.h"
#include "app/ModalDriver.h"
#include "app/SoundSettingsForm.h"
#include "config/ConfigFile.h"
#include "keys/ChooseKeyForm.h"
#include "keys/LinuxKeyPress.h"
#include "voice/CleanVoice.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

using namespace orlavonix;
using namespace orlavonix::test;
using namespace std::chrono_literals;

namespace {

// Each test gets its own Xvfb server and an injector connection for XTEST. It also gets a
// logged-in client rig, a Linux key press object with a live sampler, and a key chooser built on
// that key press object.
class XKeyDialogs : public ::testing::Test {
protected:
  TXvfbServer Server;
  Display* Injector = nullptr;
  uint8_t KeyA = 0;
  uint8_t KeyB = 0;
  std::unique_ptr<TKeyClientRig> Rig;
  std::unique_ptr<TLinuxKeyPress> Press;
  std::unique_ptr<TfrmChooseKey> Choose;

  void SetUp() override {
    const std::string Name = Server.Start();
    // No X server is a failure here, never a skip.
    ASSERT_FALSE(Name.empty()) << "no private X server: " << Server.Error;
    // DISPLAY points the key press object's own connection at the private server, and
    // WAYLAND_DISPLAY is removed from the environment.
    setenv("DISPLAY", Name.c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    Injector = XOpenDisplay(Name.c_str());
    ASSERT_NE(Injector, nullptr);
    int Ev, Er, Maj, Min;
    ASSERT_TRUE(XTestQueryExtension(Injector, &Ev, &Er, &Maj, &Min));
    KeyA = static_cast<uint8_t>(XKeysymToKeycode(Injector, XK_a));
    KeyB = static_cast<uint8_t>(XKeysymToKeycode(Injector, XK_b));
    // Code 0 means the layout has no key for the symbol, so nothing could be injected for it.
    ASSERT_NE(KeyA, 0);
    ASSERT_NE(KeyB, 0);

    Rig = std::make_unique<TKeyClientRig>();
    ASSERT_TRUE(Rig->Login());
    // The program is null: these tests reach the client only through the adapter and the dialogs.
    Press = std::make_unique<TLinuxKeyPress>(&Rig->Adapter, nullptr);
    // The sampler thread wakes the Qt loop, which handles one key value per wake.
    Press->SetKeyNotify([this] {
      // The notifier runs on the sampler thread. The queued call moves each ProcessKeyNotification
      // onto the Qt thread, one call per notification.
      QMetaObject::invokeMethod(
          qApp, [this] { Press->ProcessKeyNotification(); }, Qt::QueuedConnection);
    });
    Press->AssignInterceptor(1);
    auto* S = static_cast<TXLibKeyInterceptor*>(Press->Interceptor())->Sampler();
    ASSERT_NE(S, nullptr);
    // Waits until the sampler is either sampling or finished, then requires sampling, so a sampler
    // that gave up fails at once instead of after the timeout.
    ASSERT_TRUE(QTest::qWaitFor([S] { return S->Sampling() || S->Finished(); }, 10000));
    ASSERT_TRUE(S->Sampling());
    // Choose holds a reference to Press, so it is created after it and freed before it in
    // TearDown.
    Choose = std::make_unique<TfrmChooseKey>(*Press);
  }
  void TearDown() override {
    Choose.reset();
    Press.reset();
    QCoreApplication::processEvents();
    Rig.reset();
    if (Injector)
      XCloseDisplay(Injector);
    Server.Stop();
  }
  void Key(uint8_t Code, bool Down) {
    // XSync returns only once the server has handled the fake event, so the sampler's next pass
    // can see it.
    XTestFakeKeyEvent(Injector, Code, Down ? True : False, CurrentTime);
    XSync(Injector, False);
  }
  void Button(unsigned B, bool Down) {
    XTestFakeButtonEvent(Injector, B, Down ? True : False, CurrentTime);
    XSync(Injector, False);
  }
  bool Reached(uint8_t Type, uint8_t Code, bool Down) {
    // qWaitFor keeps the Qt loop running, which lets the queued notifications reach the key state
    // table.
    return QTest::qWaitFor([&] { return Press->KeyState(Type, Code) == Down; }, 10000);
  }
};

TEST_F(XKeyDialogs, TheChooserReturnsTheFirstKeyOrButtonPressedAnywhere) {
  int Earlier = 0;
  // Counts key events outside the chooser; while the chooser is open, it takes the key events
  // instead.
  Press->SetOnKey([&](uint8_t, uint8_t, bool) { ++Earlier; });

  // A key already down when the chooser opens counts only once pressed again.
  Key(KeyB, true);
  ASSERT_TRUE(Reached(itKeyboard, KeyB, true));
  const int Before = Earlier;
  WhenShown(Choose.get(), [&] {
    EXPECT_EQ(Find<QLabel>(Choose.get(), "lbPressAKey")->text(), "Press a key ");
    // Releasing the key held since before the chooser opened is a change but not a press, so the
    // chooser stays open.
    Key(KeyB, false);
    ASSERT_TRUE(Reached(itKeyboard, KeyB, false));
    EXPECT_TRUE(Choose->isVisible()) << "a release chooses nothing";
    Key(KeyA, true); // released once chosen: the sampler sees states, not events
  });
  Choose->Execute();
  Key(KeyA, false);
  EXPECT_EQ(Choose->ChosenType(), itKeyboard);
  EXPECT_EQ(Choose->ChosenCode(), KeyA);
  EXPECT_EQ(Press->KeyName(itKeyboard, KeyA), "a");
  ASSERT_TRUE(Reached(itKeyboard, KeyA, false));
  // The B release and the A press went to the chooser, so only the A release after it closed was
  // counted here.
  EXPECT_EQ(Earlier, Before + 1)
      << "only the release after the chooser closed reached the earlier hook";

  // X button 1 arrives as mouse code 0, and pressing it closes the chooser with that button.
  WhenShown(Choose.get(), [&] { Button(1, true); });
  Choose->Execute();
  Button(1, false);
  EXPECT_EQ(Choose->ChosenType(), itMouse);
  EXPECT_EQ(Choose->ChosenCode(), 0);
  EXPECT_EQ(Press->KeyName(itMouse, 0), "Mouse btn 0");
  ASSERT_TRUE(Reached(itMouse, 0, false));

  Key(KeyA, true);
  ASSERT_TRUE(Reached(itKeyboard, KeyA, true));
  EXPECT_GT(Earlier, Before) << "the earlier hook is back";
  Key(KeyA, false);
  ASSERT_TRUE(Reached(itKeyboard, KeyA, false));
}

TEST_F(XKeyDialogs, PushToTalkChosenInTheSoundDialogSendsVoiceWhileHeld) {
  const auto Dir =
      std::filesystem::temp_directory_path() / ("orla-xkeys-" + std::to_string(getpid()));
  std::filesystem::create_directories(Dir);
  TConfigFile Config((Dir / "Orlavonix.Conf").string());
  TCleanVoice Clean;
  TfrmSoundSettings Sound(*Rig->H.Client, *Press, Config, *Choose, Clean);
  WhenShown(&Sound, [&] {
    // Choosing push-to-talk, then Set, opens the chooser. Pressing B inside it picks the key, and
    // the dialog's label then shows its name.
    Find<QRadioButton>(&Sound, "rbPushToTalk")->click();
    WhenShown(Choose.get(), [&] { Key(KeyB, true); });
    Click(&Sound, "btnSet");
    Key(KeyB, false);
    EXPECT_EQ(Find<QLabel>(&Sound, "lbPushKey")->text(), "b");
    Click(&Sound, "btnClose");
  });
  Sound.Execute();
  ASSERT_TRUE(Reached(itKeyboard, KeyB, false));
  EXPECT_TRUE(Press->PushToTalkKey().Is(itKeyboard, KeyB));
  EXPECT_TRUE(Rig->H.Client->PushToTalk());
  // Push-to-talk is on, but B is up, so the fed audio produces no voice.
  EXPECT_EQ(Rig->Feed(2), 0) << "not talking before the key is held";

  Key(KeyB, true);
  ASSERT_TRUE(Reached(itKeyboard, KeyB, true));
  // While B is held, all four fed blocks are taken and three voice packets go out.
  EXPECT_EQ(Rig->Feed(4), 4);
  ASSERT_TRUE(Rig->WaitVoice(3));
  Key(KeyB, false);
  ASSERT_TRUE(Reached(itKeyboard, KeyB, false));
  EXPECT_EQ(Rig->Feed(4), 0);

  // A fresh object with neither client nor program serves only to read the stored settings back
  // from the file.
  TTestKeyPress Stored(nullptr, nullptr);
  TConfigFile Reread((Dir / "Orlavonix.Conf").string());
  Stored.LoadFromConfig(Reread);
  EXPECT_TRUE(Stored.PushToTalkKey().Is(itKeyboard, KeyB)) << "stored when the dialog closed";
  std::filesystem::remove_all(Dir);
}

} // namespace

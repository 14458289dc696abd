// Push-to-talk and the mute toggles through the desktop's global-shortcuts portal, against a
// stand-in portal (stand_in_portal.py) on a private session bus the test starts itself, and
// the parser of the portal's shortcut lists against bad replies.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTextEdit>

#include "ChildProcess.h"
#include "ModalDriver.h"
#include "PortalWindowFixture.h"
#include "WindowSupport.h"
#include "app/DesktopComforts.h"
#include "app/DesktopPortal.h"
#include "app/FormDialogs.h"
#include "app/MainWindow.h"
#include "app/PortalShortcuts.h"
#include "app/SettingsDialogs.h"
#include "client/ClientProtocol.h"
#include "keys/KeyBindingsForm.h"

namespace orlavonix {
namespace {

using namespace orlavonix::test;

class PortalShortcuts : public TPortalWindowTest {
protected:
  void MakeForm() {
    // Passes "portal" as the folder name, so the data lives in the temp folder under portal-<pid>,
    // and turns the key sampler on.
    TPortalWindowTest::MakeForm("portal", true, std::make_unique<test::TQuietPrompts>());
  }
  TPortalShortcuts* Shortcuts() {
    // Returns null while the window has no comforts object, so Settled can poll before the
    // shortcuts exist.
    return Form->Comforts() ? Form->Comforts()->PortalShortcuts() : nullptr;
  }
  bool Settled() {
    // True once the shortcuts object exists and its state has left both Binding and Idle, whatever
    // the outcome (Bound, Closed, Refused or Unavailable); gives up after the 10000 handed to
    // RunUntil.
    return RunUntil(
        [&] {
          auto* S = Shortcuts();
          return S && S->State() != TPortalShortcuts::TState::Binding &&
                 S->State() != TPortalShortcuts::TState::Idle;
        },
        10000);
  }
  QString Log() {
    auto* L = Form->findChild<QTextEdit*>("reMessages");
    // An empty text when the log widget is missing makes the contains checks fail instead of
    // dereferencing null.
    return L ? L->toPlainText() : QString();
  }
  // Presses or releases a shortcut in the stand-in and waits until it has been sent.
  void Press(const QString& Id, bool Down) {
    // A fatal assertion here ends only this helper, not the calling test, which carries on to its
    // own checks.
    ASSERT_EQ(Control("Press", {Id, Down}).type(), QDBusMessage::ReplyMessage);
  }
  QStringList PortalCalls() {
    QDBusReply<QStringList> R = Control("Calls");
    // A failed call yields a one-element list holding the error message, so a mismatch in the test
    // prints why.
    return R.isValid() ? R.value() : QStringList{R.error().message()};
  }

  // The key bindings dialog as it would open now.
  TfrmKeybindings& KeyBindings() {
    auto& K = Dialogs->Dialogs()->KeyBindings();
    K.ShowDesktopShortcuts();
    return K;
  }
};

TEST_F(PortalShortcuts, TheWindowBindsTalksWhileHeldAndTogglesMutes) {
  StartPortal();
  MakeForm();
  ASSERT_TRUE(Settled());
  auto* S = Shortcuts();
  ASSERT_EQ(S->State(), TPortalShortcuts::TState::Bound) << S->Problem().toStdString();
  // The whole call sequence is compared, so an extra call or a changed order also fails the test.
  EXPECT_EQ(PortalCalls(),
            (QStringList{"Register io.github.orlavonix.Orlavonix", "CreateSession",
                         "BindShortcuts talk,toggle-mute-microphone,toggle-mute-speaker"}))
      << "the id is registered before any other call";
  ASSERT_EQ(S->Shortcuts().size(), 3u);
  EXPECT_EQ(S->Shortcuts()[0], (TBoundShortcut{"talk", "Talk", "Ctrl+Shift+T"}));
  EXPECT_TRUE(Log().contains("Talk: Ctrl+Shift+T"));
  // The global-keys notice is logged only when binding fails, as the refusal cases below check.
  EXPECT_FALSE(Log().contains(QString::fromStdString(GlobalKeysNotice())));
  EXPECT_EQ(QGuiApplication::desktopFileName(), QString::fromLatin1(AppId))
      << "Wayland names the window by the id the portal knows";
  // Shown read-only below the bindings; this portal has no dialog of its own to offer.
  auto& K = KeyBindings();
  EXPECT_FALSE(K.findChild<QGroupBox*>("gbDesktopShortcuts")->isHidden());
  // mid(1) drops the label's first line and compares only the per-shortcut lines.
  EXPECT_EQ(K.findChild<QLabel*>("lblDesktopShortcuts")->text().split('\n').mid(1),
            (QStringList{"Talk: Ctrl+Shift+T", "Toggle microphone mute (no key yet)",
                         "Toggle speaker mute (no key yet)"}));
  EXPECT_TRUE(K.findChild<QPushButton*>("btnConfigureShortcuts")->isHidden());
  EXPECT_EQ(K.findChild<QTableWidget*>("sgActions")->columnCount(), 2);

  EXPECT_FALSE(Form->TalkHeld());
  Press("talk", true);
  ASSERT_TRUE(RunUntil([&] { return Form->TalkHeld(); }, 10000));
  Press("talk", false);
  ASSERT_TRUE(RunUntil([&] { return !Form->TalkHeld(); }, 10000));

  // Each mute state is read first, so the check is that it flipped, not that it reached a fixed
  // value.
  const bool Mic = Form->InputMuted();
  Press("toggle-mute-microphone", true);
  ASSERT_TRUE(RunUntil([&] { return Form->InputMuted() != Mic; }, 10000));
  // The microphone key is released before the speaker is toggled; the last check then proves this
  // release did not flip the microphone back.
  Press("toggle-mute-microphone", false);
  const bool Speaker = Form->Client().OutputMuted();
  Press("toggle-mute-speaker", true);
  ASSERT_TRUE(RunUntil([&] { return Form->Client().OutputMuted() != Speaker; }, 10000));
  EXPECT_EQ(Form->InputMuted(), !Mic) << "a release toggles nothing";
}

TEST_F(PortalShortcuts, TalkingStopsWhenTheSessionClosesOrThePortalGoesAway) {
  StartPortal();
  MakeForm();
  ASSERT_TRUE(Settled());
  ASSERT_EQ(Shortcuts()->State(), TPortalShortcuts::TState::Bound);
  Press("talk", true);
  ASSERT_TRUE(RunUntil([&] { return Form->TalkHeld(); }, 10000));
  // Closing the session from the portal side must release a held Talk and leave the state at
  // Closed.
  ASSERT_EQ(Control("CloseSession").type(), QDBusMessage::ReplyMessage);
  ASSERT_TRUE(RunUntil([&] { return !Form->TalkHeld(); }, 10000));
  EXPECT_EQ(Shortcuts()->State(), TPortalShortcuts::TState::Closed);
  Press("talk", true); // a closed session's shortcut does nothing
  Press("talk", false);
  EXPECT_FALSE(Form->TalkHeld());

  // A new window (a new session); the portal ends while Talk is held.
  Form.reset();
  // The new window uses the same data folder, because the name and the process id are unchanged.
  MakeForm();
  ASSERT_TRUE(Settled());
  ASSERT_EQ(Shortcuts()->State(), TPortalShortcuts::TState::Bound);
  Press("talk", true);
  ASSERT_TRUE(RunUntil([&] { return Form->TalkHeld(); }, 10000));
  StopPortal();
  ASSERT_TRUE(RunUntil([&] { return !Form->TalkHeld(); }, 10000));
}

TEST_F(PortalShortcuts, WithoutThePortalOrWhenRefusedTheLogPointsToTheCommands) {
  const QString Notice = QString::fromStdString(GlobalKeysNotice());
  // The portal's replies are outside input: a list of another form is refused, never trusted.
  struct {
    const char* How;
    std::vector<std::string> Args;
    TPortalShortcuts::TState State;
  } const Cases[] = {
      {"absent", {}, TPortalShortcuts::TState::Unavailable},
      {"refuse", {"--refuse"}, TPortalShortcuts::TState::Refused},
      {"list of texts", {"--bad-reply", "signature"}, TPortalShortcuts::TState::Unavailable},
      {"number as description", {"--bad-reply", "field"}, TPortalShortcuts::TState::Unavailable},
      {"shortcut without id", {"--bad-reply", "id"}, TPortalShortcuts::TState::Unavailable},
      {"session without handle", {"--bad-reply", "session"}, TPortalShortcuts::TState::Unavailable},
      {"no-registry", {"--no-registry"}, TPortalShortcuts::TState::Bound},
  };
  for (const auto& C : Cases) {
    const std::string How = C.How;
    SCOPED_TRACE(How);
    if (How != "absent")
      StartPortal(C.Args);
    MakeForm();
    ASSERT_TRUE(Settled());
    EXPECT_EQ(Shortcuts()->State(), C.State) << Shortcuts()->Problem().toStdString();
    EXPECT_EQ(KeyBindings().findChild<QGroupBox*>("gbDesktopShortcuts")->isHidden(),
              C.State != TPortalShortcuts::TState::Bound);
    if (C.State == TPortalShortcuts::TState::Bound) {
      EXPECT_FALSE(Log().contains(Notice)) << "an older portal without the registry binds";
    } else {
      // The notice must appear exactly once, not once per failed step.
      EXPECT_EQ(Log().count(Notice), 1);
      EXPECT_FALSE(Form->TalkHeld());
      if (How != "absent") {
        Press("talk", true); // whatever the stand-in sends now, nothing listens
        // This wait is expected to run out after 300 without Talk being held.
        EXPECT_FALSE(RunUntil([&] { return Form->TalkHeld(); }, 300));
      }
    }
    Form.reset();
    StopPortal();
  }
}

TEST_F(PortalShortcuts, ThePortalsOwnDialogIsOfferedWhereItHasOne) {
  StartPortal({"--version", "2"});
  MakeForm();
  ASSERT_TRUE(Settled());
  ASSERT_EQ(Shortcuts()->State(), TPortalShortcuts::TState::Bound);
  auto* Change = KeyBindings().findChild<QPushButton*>("btnConfigureShortcuts");
  ASSERT_FALSE(Change->isHidden());
  Change->click();
  ASSERT_TRUE(RunUntil([&] { return PortalCalls().contains("ConfigureShortcuts"); }, 10000))
      << PortalCalls().join(' ').toStdString();
}

} // namespace
} // namespace orlavonix

int main(int argc, char** argv) {
  // Before the tests run, the callback sets XDG_SESSION_TYPE to wayland, overwriting any inherited
  // value.
  return orlavonix::test::RunOnPrivateBus(argc, argv, "portal tests", [](const std::string&) {
    ::setenv("XDG_SESSION_TYPE", "wayland", 1);
  });
}

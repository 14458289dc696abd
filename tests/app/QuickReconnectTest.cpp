// Quick connect storage and the reconnect countdown, on the offscreen platform.
#include <QAbstractItemView>
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>

#include "ConnectTestSupport.h"
#include "app/ConnectDialogs.h"
#include "app/ModalDriver.h"
#include "app/QuickConnectForm.h"
#include "app/ReconnectForm.h"
#include "config/ConfigSections.h"

using namespace orlavonix;
using namespace orlavonix::test;

namespace {

// The countdown's beat, given by hand.
class TManualTimer final : public TReconnectTimer {
public:
  void SetEnabled(bool On) override { FOn = On; }
  bool Enabled() const override { return FOn; }
  void Tick() {
    ASSERT_TRUE(FOn) << "ticked while disabled";
    OnTimer();
  }

private:
  bool FOn = false;
};

QString Countdown(int N) {
  return QString("You have been disconnected from the server. Will try to reconnect in %1 "
                 "seconds")
      .arg(N);
}

} // namespace

// OK stores the request in the settings file: registered flag, no auto-reconnect, the
// channel fields of the stored record kept.
TEST(QuickConnect, StoresWhatWasTypedAndKeepsTheChannel) {
  QTemporaryDir Dir;
  ASSERT_TRUE(Dir.isValid());
  const std::string Path = Dir.filePath("Orlavonix.Conf").toStdString();
  TConfigFile Config(Path);
  TConnectInfo Old;
  Old.Clear();
  Old.SetServerAddress("old.example:1");
  Old.SetNickname("Ann");
  Old.SetPassword("pw");
  Old.SetChannel("Lobby");
  Old.SetSubChannel("Corner");
  Old.AutoReconnect = 1;
  Old.Anonymous = 1;
  WriteQuickConnect(Config, Old);
  TfrmQuickConnect Form(Config);
  EXPECT_EQ(Form.windowTitle(), "Quick Connect");

  TConnectInfo Info;
  Info.Clear();
  WhenModal(ModalNamed("frmQuickConnect"), [](QWidget* F) {
    EXPECT_EQ(Child<QLineEdit>(F, "edAdress")->text(), "old.example:1");
    EXPECT_EQ(Child<QLineEdit>(F, "edNickName")->text(), "Ann");
    EXPECT_EQ(Child<QLineEdit>(F, "edPassword")->text(), "pw");
    EXPECT_EQ(Child<QLineEdit>(F, "edPassword")->echoMode(), QLineEdit::Password);
    Type(F, "edAdress", "  127.0.0.1:8767  ");
    Type(F, "edNickName", std::string(40, 'n').c_str());
    Type(F, "edLoginName", "bob");
    Press(F, "btnConnect");
  });
  ASSERT_TRUE(Form.Execute(Info));
  EXPECT_EQ(Info.GetLabel(), "Quick Connect");
  EXPECT_EQ(Info.GetServerAddress(), "127.0.0.1:8767");
  EXPECT_EQ(Info.GetNickname(), std::string(29, 'n'));
  EXPECT_EQ(Info.GetLoginName(), "bob");
  EXPECT_EQ(Info.Anonymous, 0);
  EXPECT_EQ(Info.AutoReconnect, 0);
  EXPECT_EQ(Info.AllowServerNickname, 1);
  EXPECT_EQ(Info.GetChannel(), "Lobby");
  EXPECT_EQ(Info.GetSubChannel(), "Corner");

  TConfigFile Reread(Path); // written to the file, not only the store
  TConnectInfo Stored = ReadQuickConnect(Reread);
  EXPECT_EQ(std::memcmp(&Stored, &Info, sizeof Info), 0);

  // Cancel stores nothing; the login name field keeps what it last held.
  TConnectInfo Again;
  WhenModal(ModalNamed("frmQuickConnect"), [](QWidget* F) {
    EXPECT_EQ(Child<QLineEdit>(F, "edLoginName")->text(), "bob");
    EXPECT_EQ(Child<QLineEdit>(F, "edAdress")->text(), "127.0.0.1:8767");
    Type(F, "edAdress", "elsewhere:2");
    Press(F, "btnCancel");
  });
  EXPECT_FALSE(Form.Execute(Again));
  EXPECT_EQ(ReadQuickConnect(Config).GetServerAddress(), "127.0.0.1:8767");

  // With the login name cleared the login is anonymous, and the record says so.
  TConnectInfo Anon;
  WhenModal(ModalNamed("frmQuickConnect"), [](QWidget* F) {
    Type(F, "edLoginName", "");
    Type(F, "edPassword", "serverpw");
    Press(F, "btnConnect");
  });
  ASSERT_TRUE(Form.Execute(Anon));
  EXPECT_EQ(Anon.Anonymous, 1);
  EXPECT_EQ(Anon.GetPassword(), "serverpw");
  TConfigFile AnonFile(Path);
  EXPECT_EQ(ReadQuickConnect(AnonFile).Anonymous, 1);
}

// A cut record starts from an empty one instead of failing.
TEST(QuickConnect, CutRecordStartsEmpty) {
  TConfigFile Config("/nonexistent/Orlavonix.Conf");
  std::vector<uint8_t> Cut(300, 'x');
  Config.GetSection(SectionQuickConnect, true)->Write(Cut.data(), Cut.size());
  TfrmQuickConnect Form(Config);
  TConnectInfo Info;
  WhenModal(ModalNamed("frmQuickConnect"), [](QWidget* F) {
    EXPECT_EQ(Child<QLineEdit>(F, "edAdress")->text(), "");
    Press(F, "btnCancel");
  });
  EXPECT_FALSE(Form.Execute(Info));
}

// Ten ticks reconnect; a failed attempt counts from ten again; a success ends it.
TEST(Reconnect, CountsDownAndRetriesUntilConnected) {
  auto Owned = std::make_unique<TManualTimer>();
  TManualTimer* Timer = Owned.get();
  int Attempts = 0;
  std::vector<std::vector<QString>> Seen;
  auto Drive = [&](QWidget* F) {
    auto* Text = Child<QLabel>(F, "Label1");
    Seen.emplace_back();
    Seen.back().push_back(Text->text());
    for (int I = 0; I < 10; ++I) {
      Timer->Tick();
      Seen.back().push_back(Text->text());
    }
  };
  TfrmReconnect Form(
      [&] {
        ++Attempts;
        EXPECT_FALSE(Timer->Enabled()) << "no beat while connecting";
        if (Attempts == 1) {
          WhenModal(ModalNamed("frmReconnect"), Drive);
          return false;
        }
        return true;
      },
      nullptr, std::move(Owned));
  EXPECT_EQ(Form.windowTitle(), "Auto-Reconnect");
  WhenModal(ModalNamed("frmReconnect"), Drive);
  Form.Execute();
  EXPECT_EQ(Attempts, 2);
  ASSERT_EQ(Seen.size(), 2u);
  for (const auto& Round : Seen) {
    ASSERT_EQ(Round.size(), 11u);
    for (int I = 0; I <= 10; ++I)
      EXPECT_EQ(Round[static_cast<size_t>(I)], Countdown(10 - I));
  }
  EXPECT_FALSE(Timer->Enabled());
}

TEST(Reconnect, CancelEndsWithoutConnecting) {
  for (int TicksBeforeCancel : {0, 5, 9}) {
    SCOPED_TRACE(TicksBeforeCancel);
    auto Owned = std::make_unique<TManualTimer>();
    TManualTimer* Timer = Owned.get();
    int Attempts = 0;
    TfrmReconnect Form([&] { return ++Attempts, true; }, nullptr, std::move(Owned));
    WhenModal(ModalNamed("frmReconnect"), [&](QWidget* F) {
      for (int I = 0; I < TicksBeforeCancel; ++I)
        Timer->Tick();
      EXPECT_EQ(Child<QLabel>(F, "Label1")->text(), Countdown(10 - TicksBeforeCancel));
      Press(F, "btnCancel");
    });
    Form.Execute();
    EXPECT_EQ(Attempts, 0);
    EXPECT_FALSE(Timer->Enabled());
  }
}

// Every control can be named by a screen reader and reached from the keyboard; every
// edit field is bound to its label.
TEST(ConnectDialogs, ControlsAreNamedAndReachable) {
  TConfigFile Config("/nonexistent/Orlavonix.Conf");
  TConnectRig Rig(Config);
  TfrmQuickConnect Quick(Config);
  for (QWidget* Form : std::initializer_list<QWidget*>{Rig.Form.get(), Rig.Filter.get(), &Quick}) {
    SCOPED_TRACE(Form->objectName().toStdString());
    QList<QLabel*> Labels = Form->findChildren<QLabel*>();
    for (QWidget* W : Form->findChildren<QWidget*>()) {
      const bool Control = qobject_cast<QLineEdit*>(W) || qobject_cast<QAbstractButton*>(W) ||
                           qobject_cast<QAbstractItemView*>(W) || qobject_cast<QSpinBox*>(W);
      if (!Control || W->objectName().isEmpty() || W->objectName().startsWith("qt_"))
        continue;
      SCOPED_TRACE(W->objectName().toStdString());
      EXPECT_FALSE(W->accessibleName().isEmpty());
      EXPECT_NE(W->focusPolicy() & Qt::TabFocus, 0);
      if (qobject_cast<QLineEdit*>(W) && Form != Rig.Filter.get()) {
        EXPECT_TRUE(
            std::any_of(Labels.begin(), Labels.end(), [W](QLabel* L) { return L->buddy() == W; }));
      }
    }
  }
  // The tree's menu works from the keyboard too.
  for (const char* Name : {"mniAddServer", "mniCloneServer", "mniDeleteServer"})
    EXPECT_FALSE(Rig.Form->findChild<QAction*>(Name)->shortcut().isEmpty()) << Name;
}

// Through the window's dialog interface: the countdown connects silently by the window's
// Connect, counts again after a failure, and leaves nothing more for the window to do.
TEST(ConnectDialogs, ReconnectUsesTheWindowsSilentConnect) {
  TManualTimer* Timer = nullptr;
  TConnectDialogs Dialogs(nullptr, [&Timer] {
    auto T = std::make_unique<TManualTimer>();
    Timer = T.get();
    return T;
  });
  EXPECT_TRUE(Dialogs.Has(TDialog::Reconnect));
  EXPECT_FALSE(Dialogs.Has(TDialog::About)) << "other dialogs are the next group's";
  std::vector<bool> Calls;
  TDialogContext C;
  auto RunOut = [&](QWidget*) {
    for (int I = 0; I < 10; ++I)
      Timer->Tick();
  };
  C.Connect = [&](bool Silent) {
    Calls.push_back(Silent);
    if (Calls.size() == 1) {
      WhenModal(ModalNamed("frmReconnect"), RunOut);
      return false;
    }
    return true;
  };
  WhenModal(ModalNamed("frmReconnect"), RunOut);
  TConnectInfo Info;
  Info.Clear();
  EXPECT_FALSE(Dialogs.ExecuteReconnect(C, Info));
  EXPECT_EQ(Calls, (std::vector<bool>{true, true}));

  // A window without Connect gets the answer to connect itself, unless cancelled.
  TDialogContext Bare;
  WhenModal(ModalNamed("frmReconnect"), RunOut);
  EXPECT_TRUE(Dialogs.ExecuteReconnect(Bare, Info));
  WhenModal(ModalNamed("frmReconnect"), [](QWidget* F) { Press(F, "btnCancel"); });
  EXPECT_FALSE(Dialogs.ExecuteReconnect(Bare, Info));
}

// From the connect dialog to a login: the main window with the connect dialogs against the
// bundled test server, and the bookmark still there after a restart.
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "ConnectTestSupport.h"
#include "WindowSupport.h"
#include "app/ConnectDialogs.h"
#include "app/MainWindow.h"
#include "app/ModalDriver.h"
#include "config/ConfigSections.h"
#include "support/TestServerProcess.h"

using namespace orlavonix;
using namespace orlavonix::test;

namespace {

// Boxes would block the test; they are kept instead.

std::unique_ptr<TMainForm> MakeWindow(const std::string& DataDir) {
  // The data and program directories are both the temporary folder, so a second window built with
  // the same path reads back what the first one saved. Key sampler, update check and log file are
  // all off.
  TMainFormOptions O;
  O.DataDir = DataDir;
  O.ProgramDir = DataDir;
  O.KeySampler = false;
  O.UpdateCheck = false;
  O.LogFile = false;
  // This factory returns null for any device and parameters, so no sound thread is built.
  O.SoundFactory = [](int32_t, const TSoundBackendParams&) -> std::unique_ptr<TSoundIOThread> {
    return nullptr;
  };
  return std::make_unique<TMainForm>(O, std::make_unique<TConnectDialogs>(),
                                     std::make_unique<test::TQuietPrompts>());
}

// Searches every child action by object name. On a miss it records a non-fatal failure and returns
// null, which is why callers ASSERT_NE the result before use.
QAction* WindowAction(TMainForm& W, const char* Name) {
  for (QAction* A : W.findChildren<QAction*>())
    if (A->objectName() == Name)
      return A;
  ADD_FAILURE() << "no action " << Name;
  return nullptr;
}

} // namespace

TEST(ConnectMain, ABookmarkMadeInTheDialogLogsInAndIsThereAfterARestart) {
  QTemporaryDir Dir;
  ASSERT_TRUE(Dir.isValid());
  const std::string DataDir = Dir.path().toStdString() + "/";
  orlavonix::testing::TTestServerProcess Server;
  ASSERT_TRUE(Server.Start()) << Server.Error();
  const std::string Address = "  127.0.0.1:" + std::to_string(Server.UdpPort()) + " ";
  {
    // This block destroys the first window before the second one is made, so the second behaves as
    // a fresh run of the program.
    auto W = MakeWindow(DataDir);
    QAction* Connect = WindowAction(*W, "acConnect");
    ASSERT_NE(Connect, nullptr);
    ASSERT_TRUE(Connect->isEnabled()) << "the window offers the connect dialog";
    // The handler is armed before the action is triggered, because the dialog runs modally inside
    // that trigger call.
    WhenModal(ModalNamed("frmConnect"), [&](QWidget* F) {
      Child<QAction>(F, "mniAddServer")->trigger();
      Type(F, "edLabel", "Local test");
      Type(F, "edAdress", QString::fromStdString(Address));
      Type(F, "edNickName", "ann");
      Child<QRadioButton>(F, "rbAnon")->setChecked(true);
      Press(F, "btnConnect");
    });
    Connect->trigger();
    // Waits up to 15000 ms for status field 0 to start with "Connected as", and prints the status
    // text if it never does.
    ASSERT_TRUE(RunUntil([&] { return W->StatusText(0).startsWith("Connected as"); }, 15000))
        << W->StatusText(0).toStdString();
    EXPECT_EQ(W->ConnectInfo().GetServerAddress(), Address.substr(2, Address.size() - 3));
    EXPECT_EQ(W->ConnectInfo().GetNickname(), "ann");
  }
  // A new run of the program finds the bookmark selected.
  auto W = MakeWindow(DataDir);
  bool Seen = false;
  WhenModal(ModalNamed("frmConnect"), [&](QWidget* F) {
    auto* Tree = Child<QTreeWidget>(F, "tvLocalServer");
    ASSERT_NE(Tree->currentItem(), nullptr);
    EXPECT_EQ(Tree->currentItem()->text(0), "Local test");
    // The address field keeps the spaces as typed, while the login above used the trimmed address.
    EXPECT_EQ(Child<QLineEdit>(F, "edAdress")->text().toStdString(), Address);
    Seen = true;
    Press(F, "btnCancel");
  });
  WindowAction(*W, "acConnect")->trigger();
  // Assertions inside the handler only leave the lambda, so Seen is what proves the dialog was
  // actually shown.
  EXPECT_TRUE(Seen);
}

// A first user's way in: the empty address book says what to do, the button beside the tree
// adds a bookmark, and Enter on it logs in as a double click does; the server sees the player.
TEST(ConnectMain, AFirstUserAddsAServerWithTheButtonAndConnectsWithEnter) {
  QTemporaryDir Dir;
  ASSERT_TRUE(Dir.isValid());
  const std::string DataDir = Dir.path().toStdString() + "/";
  orlavonix::testing::TTestServerProcess Server;
  ASSERT_TRUE(Server.Start()) << Server.Error();
  auto W = MakeWindow(DataDir);
  // Both flags are set inside the dialog and checked only after it has closed.
  bool HintShown = false, HintGone = false;
  WhenModal(ModalNamed("frmConnect"), [&](QWidget* F) {
    auto* Hint = Child<QLabel>(F, "lbEmptyBook");
    HintShown = Hint->isVisible();
    QTest::mouseClick(Child<QPushButton>(F, "btnAddServer"), Qt::LeftButton);
    // The check is made relative to the dialog, so it reads whether the hint is hidden within the
    // form itself.
    HintGone = !Hint->isVisibleTo(F);
    auto* Tree = Child<QTreeWidget>(F, "tvLocalServer");
    EXPECT_EQ(QApplication::focusWidget(), Tree) << "the new bookmark has the focus";
    Type(F, "edAdress", QString::fromStdString("127.0.0.1:" + std::to_string(Server.UdpPort())));
    Type(F, "edNickName", "newcomer");
    Child<QRadioButton>(F, "rbAnon")->setChecked(true);
    Tree->setFocus();
    // Return on the tree's current bookmark starts the login, as a double click would.
    QTest::keyClick(Tree, Qt::Key_Return);
  });
  WindowAction(*W, "acConnect")->trigger();
  EXPECT_TRUE(HintShown);
  EXPECT_TRUE(HintGone);
  ASSERT_TRUE(RunUntil([&] { return W->StatusText(0).startsWith("Connected as"); }, 15000))
      << W->StatusText(0).toStdString();
  // Polls the server's state reply for up to 5000 ms until the new nick appears in it.
  EXPECT_TRUE(RunUntil(
      [&] {
        return Server.Control(R"({"cmd":"state"})").find("\"nick\": \"newcomer\"") !=
               std::string::npos;
      },
      5000));
  // edLabel was never typed, so the bookmark keeps the label "New Server" that the button gave it.
  EXPECT_EQ(W->ConnectInfo().GetLabel(), "New Server");
}

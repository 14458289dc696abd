// The main window without a mouse: Tab through the panels, access keys in every menu,
// Shift+F10 on the tree, the keyboard move against the bundled test server, and the names
// of every dialog's fields.
#include <filesystem>
#include <functional>
#include <map>
#include <set>

#include <QAbstractSpinBox>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextEdit>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include "DialogChecks.h"
#include "WindowSupport.h"
#include "app/AccessibilitySupport.h"
#include "app/AdminDialogs.h"
#include "app/ChannelTree.h"
#include "app/ChooseChannelForm.h"
#include "app/ConnectDialogs.h"
#include "app/ConnectForm.h"
#include "app/ContextMenuKey.h"
#include "app/CreateChannelForm.h"
#include "app/HelpAboutForm.h"
#include "app/MainWindow.h"
#include "app/MessageLog.h"
#include "app/ModalDriver.h"
#include "app/PermissionsForm.h"
#include "app/QuickConnectForm.h"
#include "app/ReconnectForm.h"
#include "app/RegisterForm.h"
#include "app/SettingsDialogs.h"
#include "app/ShowConnectionInfoForm.h"
#include "app/ShowLocalConnection.h"
#include "app/ShowServerInfoForm.h"
#include "app/TreeIcons.h"
#include "app/XSendMessageForm.h"
#include "app/ipBansForm.h"
#include "client/ClientProtocol.h"
#include "protocol/ClientProtocolTypes.h"
#include "support/LogCapture.h"
#include "support/TestServerProcess.h"
#include "web/ServerListFilterForm.h"

namespace orlavonix {
namespace {

using namespace std::chrono_literals;
using testing::TTestServerProcess;

class AccessibleWindow : public ::testing::Test {
protected:
  // Each test gets its own temporary directory, used by MakeForm as both data and program
  // directory; TearDown deletes it with everything the window wrote there.
  std::filesystem::path Dir;
  std::unique_ptr<TMainForm> Form;
  std::unique_ptr<TTestServerProcess> Server;
  // Installed on the whole application only for the test's span. It must be removed in TearDown,
  // because qApp outlives this fixture and the filter object is destroyed with it.
  TContextMenuKey MenuKey;

  void SetUp() override {
    test::TLogCapture::Install();
    // mkdtemp rewrites the XXXXXX in place, so the template must be a writable array. On failure
    // it returns nullptr, and the test stops before Dir is set.
    char Template[] = "/tmp/orlavonix-access-XXXXXX";
    ASSERT_NE(mkdtemp(Template), nullptr);
    Dir = Template;
    qApp->installEventFilter(&MenuKey); // as the program installs it
  }
  void TearDown() override {
    qApp->removeEventFilter(&MenuKey);
    // The window goes first, while the test server, if one was started, is still running; the
    // server is stopped after it.
    Form.reset();
    if (Server)
      Server->Stop();
    std::filesystem::remove_all(Dir);
  }

  // The window with every dialog group the program has, or none.
  void MakeForm(bool RealDialogs = false) {
    TMainFormOptions O;
    // The trailing slash matters because the form's paths are appended to this string. Program and
    // data directory are the same fresh directory, so nothing from an earlier run is read.
    O.DataDir = Dir.string() + "/";
    O.ProgramDir = O.DataDir;
    O.KeySampler = false;
    O.UpdateCheck = false;
    O.LogFile = false;
    // Whatever device id and parameters are asked for, the factory hands back nullptr.
    O.SoundFactory = [](int32_t, const TSoundBackendParams&) -> std::unique_ptr<TSoundIOThread> {
      return nullptr;
    };
    // With RealDialogs the groups are nested: settings wraps connect, which wraps admin. Otherwise
    // the bare TFormDialogs is used, which several tests need to find the settings dialogs absent
    // from the top-level widgets.
    std::unique_ptr<TFormDialogs> Dialogs =
        RealDialogs ? std::make_unique<TSettingsFormDialogs>(
                          std::make_unique<TConnectDialogs>(std::make_unique<TAdminDialogs>()))
                    : std::make_unique<TFormDialogs>();
    Form =
        std::make_unique<TMainForm>(O, std::move(Dialogs), std::make_unique<test::TQuietPrompts>());
    // A fixed clock keeps every log line's time stamp the same from run to run.
    Form->Messages().SetClock([] { return std::string("00:00:00"); });
  }

  // Tab and focus navigation only behave as in use once the window is active. The assertion fails
  // the test rather than letting it go on with focus elsewhere.
  void ShowActive() {
    Form->show();
    QApplication::setActiveWindow(Form.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(Form.get()));
  }

  // Returns nullptr when no child has that object name, which the callers check for.
  QWidget* Named(const char* Name) { return Form->findChild<QWidget*>(Name); }

  // Starts the bundled server and points the connection at its UDP port on the loopback address.
  // It logs in as admin with nickname "tester"; a later test relies on that nickname to find the
  // own node's announcements.
  void ConnectAsAdmin() {
    Server = std::make_unique<TTestServerProcess>();
    ASSERT_TRUE(Server->Start()) << Server->Error();
    TConnectInfo& Info = Form->ConnectInfo();
    // Cleared first, so no stored address or account from the configuration mixes with the values
    // set below.
    Info.Clear();
    Info.SetServerAddress("127.0.0.1:" + std::to_string(Server->UdpPort()));
    Info.SetNickname("tester");
    Info.SetLoginName("admin");
    Info.SetPassword("admin");
    ASSERT_TRUE(Form->Connect(false));
    // On timeout the message shows the last status text, which tells what the connection reached.
    ASSERT_TRUE(test::RunUntil([&] { return Form->StatusText(0).startsWith("Connected as"); }))
        << Form->StatusText(0).toStdString();
  }

  // The channel a player of the server's state is in, -1 when not found.
  int64_t ServerChannelOf(int64_t PlayerId) {
    // The state reply is searched as text, not parsed as JSON. It relies on the layout `"id": N,`
    // with one space after the colon.
    const std::string State = Server->Control(R"({"cmd":"state"})");
    // The trailing comma keeps id 1 from matching the start of `"id": 12,`.
    const std::string Key = "\"id\": " + std::to_string(PlayerId) + ",";
    // Every occurrence of the id is tried, because channels have ids too. A record counts as a
    // player only if both "nick" and "channel" come before the next closing brace.
    for (size_t At = State.find(Key); At != std::string::npos; At = State.find(Key, At + 1)) {
      const size_t Nick = State.find("\"nick\":", At);
      const size_t Chan = State.find("\"channel\":", At);
      const size_t Next = State.find('}', At);
      // On a match, Chan + 10 skips the ten characters of `"channel":`, and stoll skips the space
      // after them.
      if (Nick != std::string::npos && Chan != std::string::npos && Chan < Next && Nick < Next)
        return std::stoll(State.substr(Chan + 10));
    }
    // No record with that id had both a nick and a channel inside it.
    return -1;
  }
  // Takes the first record whose name is exactly Name, and reads the nearest `"id":` before it
  // (five characters skipped). The id must therefore come ahead of the name within each record.
  int64_t ServerChannelId(const std::string& Name) {
    const std::string State = Server->Control(R"({"cmd":"state"})");
    const size_t At = State.find("\"name\": \"" + Name + "\"");
    if (At == std::string::npos)
      return -1;
    return std::stoll(State.substr(State.rfind("\"id\":", At) + 5));
  }
};

TEST_F(AccessibleWindow, TabAndShiftTabCycleThroughThePanels) {
  MakeForm(true);
  ShowActive();
  QWidget* Tree = Named("tvChannels");
  QWidget* Info = Named("reInfo");
  QWidget* Log = Named("reMessages");
  // Disconnected, the message box and every toolbar button but Connect (the connect dialog is
  // there) are off, and Tab passes them by.
  QWidget* Connect = Named("tbConnect");
  ASSERT_TRUE(Tree && Info && Log && Connect);
  Tree->setFocus();
  ASSERT_EQ(QApplication::focusWidget(), Tree);
  // Starting on the tree, five Tabs go round once and a step further: after Connect comes the tree
  // again, then the information view.
  const std::vector<QWidget*> Forward = {Info, Log, Connect, Tree, Info};
  for (QWidget* Next : Forward) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), Next)
        << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString()
                                        : "nothing");
  }
  // The forward list reversed, starting from the information view where the Tab loop left the
  // focus.
  const std::vector<QWidget*> Back = {Tree, Connect, Log, Info, Tree};
  for (QWidget* Next : Back) {
    // Qt reports Shift+Tab as Key_Backtab with Shift held, so that pair is what a real key press
    // delivers.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), Next)
        << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString()
                                        : "nothing");
  }
  // The read-only views took no tab character on the way.
  EXPECT_FALSE(Form->Messages().View()->toPlainText().contains('\t'));
  // The log is read with the arrow keys: there is a caret to move.
  EXPECT_TRUE(Form->Messages().View()->textInteractionFlags() & Qt::TextSelectableByKeyboard);
}

// Connected, Tab reads the window from the top: the toolbar's buttons, the tree, the
// information, the log and the message box under it, then round again. Each has a name.
TEST_F(AccessibleWindow, TabReachesTheToolbarAndTheMessageBoxInReadingOrder) {
  MakeForm(true);
  ShowActive();
  ConnectAsAdmin();
  // The first entry is only the starting point; the loop checks from index 1. The final tvChannels
  // shows that Tab wraps from the Away button back to the tree.
  const std::vector<const char*> Order = {
      "tvChannels",   "reInfo",       "reMessages",    "edChatLine", "tbConnect",
      "tbDisconnect", "tbInputMuted", "tbOutputMuted", "tbAway",     "tvChannels"};
  Named("tvChannels")->setFocus();
  for (size_t I = 1; I < Order.size(); ++I) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QWidget* W = QApplication::focusWidget();
    ASSERT_NE(W, nullptr);
    EXPECT_EQ(W->objectName().toStdString(), Order[I]);
    // A screen reader speaks this name when the focus arrives, so an empty one fails for that
    // widget.
    EXPECT_FALSE(W->accessibleName().isEmpty()) << Order[I];
  }
  for (size_t I = Order.size() - 1; I-- > 0;) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget()->objectName().toStdString(), Order[I]);
  }
  // The talk indicator is read, not reached.
  auto* Talk = Form->findChild<QWidget*>("lbTalkState");
  ASSERT_NE(Talk, nullptr);
  EXPECT_EQ(Talk->accessibleName(), "Talk state");
  EXPECT_EQ(Talk->focusPolicy(), Qt::NoFocus);
}

// Lists, the information view and the log show a frame while the keyboard is in them, and
// so does the toolbar's button.
TEST_F(AccessibleWindow, TheFocusShowsOnEveryPanel) {
  MakeForm(true);
  ShowActive();
  Named("tvChannels")->setFocus();
  const std::vector<QWidget*> Reached = test::ExpectFocusShows(Form.get());
  // Four matches the disconnected Tab cycle checked above: tree, information view, log and
  // Connect.
  EXPECT_EQ(Reached.size(), 4u);
  EXPECT_NE(std::find(Reached.begin(), Reached.end(), Named("tbConnect")), Reached.end());
}

TEST_F(AccessibleWindow, EveryMenuAndEntryHasAnAccessKeyUniqueInItsMenu) {
  MakeForm();
  // A null QChar from it means the caption has no access key.
  const auto KeyOf = test::AccessKeyOf;
  auto CheckMenu = [&](const QString& Where, const QList<QAction*>& Entries) {
    // Maps each key to the first caption that used it. When emplace finds the key taken, It points
    // at that earlier caption, so the message names both.
    std::map<QChar, QString> Seen;
    for (QAction* A : Entries) {
      if (A->isSeparator())
        continue;
      const QChar Key = KeyOf(A->text());
      EXPECT_FALSE(Key.isNull()) << Where.toStdString() << ": " << A->text().toStdString();
      if (Key.isNull())
        continue;
      const auto [It, New] = Seen.emplace(Key, A->text());
      EXPECT_TRUE(New) << Where.toStdString() << ": " << A->text().toStdString() << " and "
                       << It->second.toStdString() << " share the key "
                       << QString(Key).toStdString();
    }
    // The number of distinct keys. For the menu bar it equals the count of entries only when every
    // one has its own key.
    return Seen.size();
  };
  const QList<QAction*> Bar = Form->menuBar()->actions();
  EXPECT_EQ(CheckMenu("menu bar", Bar), static_cast<size_t>(Bar.size()));
  // The visible captions are those the user knows.
  QStringList Shown;
  for (QAction* A : Bar)
    Shown << QString(A->text()).remove('&');
  EXPECT_EQ(Shown, QStringList({"Connection", "Channels", "Players", "Self", "Recording", "Info",
                                "Settings", "Help"}));
  int Menus = 0;
  // Submenus too (Settings > Desktop).
  std::function<void(QMenu*)> CheckSubmenus = [&](QMenu* M) {
    for (QAction* E : M->actions())
      if (E->menu()) {
        CheckMenu(E->text(), E->menu()->actions());
        CheckSubmenus(E->menu());
      }
  };
  for (QAction* A : Bar) {
    ASSERT_NE(A->menu(), nullptr);
    CheckMenu(A->text(), A->menu()->actions());
    CheckSubmenus(A->menu());
    ++Menus;
    // Menu pictures come from SVG with a double-size drawing for scaled screens.
    for (QAction* E : A->menu()->actions()) {
      if (!ActionIconFile(E->objectName()).isEmpty()) {
        EXPECT_TRUE(E->icon().availableSizes().contains(QSize(32, 32)))
            << E->objectName().toStdString();
      }
    }
  }
  EXPECT_EQ(Menus, 8);
  // The tree's three context menus, for players, channels and the server node.
  for (const char* Popup : {"puChannelMenu", "puPlayer", "puMenu"}) {
    auto* M = Form->findChild<QMenu*>(Popup);
    ASSERT_NE(M, nullptr) << Popup;
    CheckMenu(Popup, M->actions());
  }
  EXPECT_EQ(QString(Form->Action(acQuit)->text()).remove('&'), "Close Orlavonix");
  EXPECT_EQ(QString(Form->Action(mniFaq)->text()).remove('&'), "Read online F.A.Q.");
}

TEST_F(AccessibleWindow, ShiftF10OpensTheMenuOfTheSelectedNode) {
  // No server here: the tree is filled by hand with a server node, one channel (id 1) and one
  // player (id 7).
  MakeForm();
  ShowActive();
  TChannelTree& Tree = Form->Tree();
  Tree.SetServerNode("Demo");
  TChannelView Lobby;
  Lobby.Id = 1;
  Lobby.Name = "Lobby";
  ASSERT_TRUE(Tree.AddChannel(Lobby));
  TPlayerView Amy;
  Amy.Id = 7;
  Amy.ChannelId = 1;
  Amy.Nick = "amy";
  ASSERT_TRUE(Tree.AddPlayer(Amy, false));
  Tree.LoginComplete(false);
  struct {
    QTreeWidgetItem* Node;
    const char* Menu;
  } Cases[] = {{Tree.PlayerNodes().Find(7), "puPlayer"},
               {Tree.ChannelNodes().Find(1), "puChannelMenu"},
               {Tree.RootNode(), "puMenu"}};
  for (const auto& C : Cases) {
    Tree.SelectNode(C.Node);
    Tree.Widget()->setFocus();
    QTest::keyClick(Tree.Widget(), Qt::Key_F10, Qt::ShiftModifier);
    auto* M = Form->findChild<QMenu*>(C.Menu);
    // Waits up to two seconds for the menu matching the selected node's kind. The other two must
    // stay hidden, so one key press opens exactly one menu.
    ASSERT_TRUE(test::RunUntil([&] { return M->isVisible(); }, 2s)) << C.Menu;
    for (const char* Other : {"puPlayer", "puChannelMenu", "puMenu"}) {
      if (std::string(Other) != C.Menu) {
        EXPECT_FALSE(Form->findChild<QMenu*>(Other)->isVisible()) << Other;
      }
    }
    // Escape closes it and gives the tree its focus back.
    QTest::keyClick(M, Qt::Key_Escape);
    // Waiting until it is hidden keeps the next case from seeing this menu still open.
    ASSERT_TRUE(test::RunUntil([&] { return !M->isVisible(); }, 2s));
  }
}

TEST_F(AccessibleWindow, KeyboardMoveLandsOnTheServerAsTheDropDoes) {
  MakeForm();
  ShowActive();
  ConnectAsAdmin();
  test::TAccessEvents Events;
  int64_t Bob = -1;
  // The control command adds a player that the server reports back under "player". JsonNumber
  // fails the test if that field is missing.
  const std::string Added = Server->Control(R"({"cmd":"add_player","nick":"bob"})");
  ASSERT_TRUE(testing::JsonNumber(Added, "player", Bob)) << Added;
  TChannelTree& Tree = Form->Tree();
  // Waits until the client's tree has the new player before it is looked up.
  ASSERT_TRUE(test::RunUntil([&] { return Tree.PlayerNodes().Find(static_cast<int32_t>(Bob)); }));
  // The new player's starting channel according to the server. Below it is called Lobby and is
  // expected to be missing from the chooser.
  const int64_t Lobby = ServerChannelOf(Bob);
  const int64_t Red = ServerChannelId("Red");
  ASSERT_GE(Lobby, 0);
  ASSERT_GE(Red, 0);

  // The entry sits in the Players menu and in the player's context menu.
  auto* Move = Form->findChild<QAction*>("acMoveToChannel");
  ASSERT_NE(Move, nullptr);
  EXPECT_TRUE(Form->Menu(muPlayers)->actions().contains(Move));
  EXPECT_TRUE(Form->findChild<QMenu*>("puPlayer")->actions().contains(Move));
  // With a channel selected the move is off; with a player selected it is on.
  Tree.SelectNode(Tree.ChannelNodes().Find(static_cast<int32_t>(Lobby)));
  EXPECT_FALSE(Move->isEnabled());
  Tree.SelectNode(Tree.PlayerNodes().Find(static_cast<int32_t>(Bob)));
  ASSERT_TRUE(Move->isEnabled());

  // Choose Red by typing its name's start in the list, then Enter.
  QString Offered;
  // Armed before the action is triggered, so it runs while the chooser is open. Each entry is
  // followed by "|", so "Lobby|" matches an entry that ends in Lobby but not one such as "Lobby2".
  test::WhenModal(test::ModalNamed("frmChooseChannel"), [&](QWidget* D) {
    auto* List = D->findChild<QListWidget*>("lbChannels");
    for (int I = 0; I < List->count(); ++I)
      Offered += List->item(I)->text() + "|";
    // Exactly one entry must read "Teams / Red" in full.
    const auto Found = List->findItems("Teams / Red", Qt::MatchExactly);
    ASSERT_EQ(Found.size(), 1);
    List->setCurrentItem(Found[0]);
    QTest::keyClick(List, Qt::Key_Return);
  });
  Move->trigger();
  EXPECT_FALSE(Offered.contains("Lobby|")) << Offered.toStdString();
  // The server's record is checked first, then the client's tree, so the move is confirmed on both
  // sides.
  ASSERT_TRUE(test::RunUntil([&] { return ServerChannelOf(Bob) == Red; })) << ServerChannelOf(Bob);
  ASSERT_TRUE(
      test::RunUntil([&] { return Tree.PlayerChannel(static_cast<uint32_t>(Bob)) == Red; }));

  // The drag path sends the same request: back to the Lobby by a drop.
  QTreeWidgetItem* LobbyNode = Tree.ChannelNodes().Find(static_cast<int32_t>(Lobby));
  // visualItemRect gives a usable rectangle only for a row in view, so the Lobby row is scrolled
  // into view before its centre is used.
  Tree.Widget()->scrollToItem(LobbyNode);
  ASSERT_TRUE(
      Tree.DropAt(Tree.Widget()->visualItemRect(LobbyNode).center(), QByteArray::number(Bob)));
  ASSERT_TRUE(test::RunUntil([&] { return ServerChannelOf(Bob) == Lobby; }))
      << ServerChannelOf(Bob);

  // An own-state change is announced: the own node's name now says the microphone is muted.
  Events.Clear();
  // The announcement may arrive only after the server's reply, hence the polling. The own node is
  // found by the "tester," start of its spoken name.
  Form->Action(acpfInputMuted)->trigger();
  ASSERT_TRUE(test::RunUntil([&] {
    for (const auto& E : Events.Events())
      if (E.Type == QAccessible::NameChanged && E.Name.startsWith("tester,") &&
          E.Name.contains("microphone muted"))
        return true;
    return false;
  })) << Events.Dump();

  // A new line in the log is announced on the log.
  Events.Clear();
  Form->AddMessage(0, false, "a line to read");
  // CountOn also counts events on the log's inner widgets, and either a text update or an
  // insertion is accepted as the announcement.
  EXPECT_GT(Events.CountOn(QAccessible::TextUpdated, Named("reMessages")) +
                Events.CountOn(QAccessible::TextInserted, Named("reMessages")),
            0)
      << Events.Dump();
}

TEST_F(AccessibleWindow, EveryDialogFieldHasAName) {
  MakeForm(true);
  TClient& Client = Form->Client();
  TConfigFile& Config = *Form->Config();
  // Made first, because the connect dialog takes it. It is owned here and kept out of Own.
  auto Filter = std::make_unique<TfrmServerListFilter>(Config);
  std::vector<std::unique_ptr<QDialog>> Own;
  // Own takes ownership of each dialog; Keep hands back the raw pointer for the list.
  auto Keep = [&](QDialog* D) {
    Own.emplace_back(D);
    return D;
  };
  std::vector<QDialog*> Dialogs = {
      Filter.get(),
      Keep(new TfrmConnect(Config, *Filter)),
      Keep(new TfrmQuickConnect(Config)),
      Keep(new TfrmReconnect([] { return false; })),
      Keep(new TfrmCreateChannel(Client)),
      Keep(new TfrmRegisterPlayer),
      Keep(new TfrmSendMessage),
      Keep(new TfrmShowConnectionInfo),
      Keep(new TfrmShowServerInfo),
      Keep(new TfrmShowLocalConnection(Client)),
      Keep(new TfrmShowPermissions(Client)),
      Keep(new TfrmIpBans(Client, [] { return TPermissionSet{}; })),
      Keep(new TfrmAbout),
      Keep(new TfrmChooseChannel),
  };
  // The settings group made its dialogs with the window.
  std::set<QString> Groups;
  // Adds every named top-level dialog not yet listed, which takes in those the settings group made
  // with the window. Groups records their names for the check below.
  for (QWidget* W : QApplication::topLevelWidgets())
    if (auto* D = qobject_cast<QDialog*>(W);
        D && !D->objectName().isEmpty() &&
        std::find(Dialogs.begin(), Dialogs.end(), D) == Dialogs.end()) {
      Dialogs.push_back(D);
      Groups.insert(D->objectName());
    }
  for (const char* Name :
       {"frmSettings", "frmSoundSettings", "frmChooseKey", "frmKeybindings", "frmMakeKeyCombo"})
    EXPECT_TRUE(Groups.count(Name)) << Name << " was not found among the program's dialogs";

  int Fields = 0;
  for (QDialog* D : Dialogs) {
    D->show(); // names of fields on hidden pages count as well
    QList<QWidget*> Inputs;
    // Counts line and text edits, spin boxes, combo boxes and item views. Header views are
    // skipped, and so are widgets whose parent is a combo or spin box, or whose grandparent is a
    // combo box, such as a combo's inner list.
    for (QWidget* W : D->findChildren<QWidget*>())
      if (qobject_cast<QLineEdit*>(W) || qobject_cast<QTextEdit*>(W) ||
          qobject_cast<QPlainTextEdit*>(W) || qobject_cast<QAbstractSpinBox*>(W) ||
          qobject_cast<QComboBox*>(W) || qobject_cast<QAbstractItemView*>(W))
        // A combo box's or spin box's own parts are read through it; a header through its view.
        if (!qobject_cast<QHeaderView*>(W) && !qobject_cast<QComboBox*>(W->parentWidget()) &&
            !qobject_cast<QAbstractSpinBox*>(W->parentWidget()) &&
            !(W->parentWidget() && qobject_cast<QComboBox*>(W->parentWidget()->parentWidget())))
          Inputs << W;
    for (QWidget* W : Inputs) {
      QAccessibleInterface* I = QAccessible::queryAccessibleInterface(W);
      ASSERT_NE(I, nullptr);
      // Trimmed, so a name of spaces alone fails too. The message names the dialog, the field's
      // class and its object name.
      EXPECT_FALSE(I->text(QAccessible::Name).trimmed().isEmpty())
          << D->objectName().toStdString() << ": " << W->metaObject()->className() << " "
          << W->objectName().toStdString();
      ++Fields;
    }
    D->hide();
  }
  // A lower bound, so a filter that let almost nothing through would not pass unnoticed.
  EXPECT_GT(Fields, 40);
}

} // namespace
} // namespace orlavonix

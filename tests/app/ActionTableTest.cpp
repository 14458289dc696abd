// Every action of the window's menus as a user runs it: the real main window with its real
// dialogs and message boxes, logged in to the bundled server as its administrator, the action
// triggered from the menu that holds it, the answer typed into the dialog that opens, and the
// effect checked where it lands: the server's state through its control port, the events of a
// second client, the file on disk.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QInputDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "DialogChecks.h"
#include "ModalDriver.h"
#include "app/AdminDialogs.h"
#include "app/ChannelTree.h"
#include "app/ChatLine.h"
#include "app/ConnectDialogs.h"
#include "app/InfoView.h"
#include "app/MainWindow.h"
#include "app/MessageLog.h"
#include "app/SettingsDialogs.h"
#include "app/WindowToolbar.h"
#include "client/ClientProtocol.h"
#include "config/BookmarkSection.h"
#include "config/ConfigFile.h"
#include "config/ConfigSections.h"
#include "config/PlayerVolumeSection.h"
#include "integration/SocketCom.h"
#include "notify/SoundNotifications.h"
#include "notify/WaveFiles.h"
#include "support/ClientHarness.h"
#include "support/LogCapture.h"
#include "support/TestServerProcess.h"

namespace orlavonix {
namespace {

using test::ModalNamed;
using test::ModalOfKind;
using test::RunUntil;
using test::WhenModal;
using testing::TEventLog;
using testing::TRecord;
using testing::TTestServerProcess;

template <typename T> T* Child(QWidget* W, const char* Name) {
  T* C = W->findChild<T*>(QString::fromLatin1(Name));
  EXPECT_NE(C, nullptr) << "no control " << Name << " in " << W->objectName().toStdString();
  return C;
}

// Answers the message box that opens next with the given button.
void AnswerBox(QMessageBox::StandardButton Button, std::string* Text = nullptr) {
  WhenModal(ModalOfKind<QMessageBox>(), [=](QWidget* W) {
    auto* Box = static_cast<QMessageBox*>(W);
    if (Text)
      *Text = Box->text().toStdString();
    QAbstractButton* B = Box->button(Button);
    ASSERT_NE(B, nullptr) << "the box has no such button: " << Box->text().toStdString();
    B->click();
  });
}

// Types Text into the input box that opens next and presses OK.
void AnswerInput(const QString& Text, std::string* Caption = nullptr,
                 std::string* Label = nullptr) {
  WhenModal(ModalOfKind<QInputDialog>(), [=](QWidget* W) {
    auto* D = static_cast<QInputDialog*>(W);
    if (Caption)
      *Caption = D->windowTitle().toStdString();
    if (Label)
      *Label = D->labelText().toStdString();
    D->setTextValue(Text);
    D->accept();
  });
}

class WindowActions : public ::testing::Test {
protected:
  std::filesystem::path Dir;
  std::unique_ptr<TTestServerProcess> Server;
  std::unique_ptr<TMainForm> Form;
  TEventLog BobLog;
  std::unique_ptr<TClient> Bob;

  void SetUp() override {
    char Template[] = "/tmp/orlavonix-actions-XXXXXX";
    ASSERT_NE(mkdtemp(Template), nullptr);
    Dir = Template;
    Server = std::make_unique<TTestServerProcess>();
    ASSERT_TRUE(Server->Start()) << Server->Error();
    Control(R"({"cmd":"add_account","login":"bob","password":"bobpw1"})");
  }
  void TearDown() override {
    test::EndPendingModalWaits();
    if (Bob)
      Bob->Shutdown();
    Bob.reset();
    Form.reset();
    Server->Stop();
    std::filesystem::remove_all(Dir);
  }

  std::string DataDir() const { return Dir.string() + "/"; }
  std::string Address() const { return "127.0.0.1:" + std::to_string(Server->UdpPort()); }

  QJsonObject Control(const std::string& Request) {
    QJsonObject R =
        QJsonDocument::fromJson(QByteArray::fromStdString(Server->Control(Request))).object();
    EXPECT_TRUE(R.value("ok").toBool()) << Request;
    return R;
  }
  QJsonObject State() { return Control(R"({"cmd":"state"})"); }
  QJsonObject Player(const QString& Nick) {
    for (const QJsonValue P : State().value("players").toArray())
      if (P.toObject().value("nick").toString() == Nick && P.toObject().value("connected").toBool())
        return P.toObject();
    return {};
  }
  int PlayerId(const QString& Nick) { return Player(Nick).value("id").toInt(-1); }
  QJsonObject Channel(const QString& Name) {
    for (const QJsonValue C : State().value("channels").toArray())
      if (C.toObject().value("name").toString() == Name)
        return C.toObject();
    return {};
  }
  int ChannelId(const QString& Name) { return Channel(Name).value("id").toInt(-1); }

  // The program's window: its dialog groups and prompts as main() builds them.
  void MakeWindow(const std::string& SocketPath = "", std::vector<std::string> Args = {}) {
    TMainFormOptions O;
    O.Args = std::move(Args);
    O.DataDir = DataDir();
    O.ProgramDir = DataDir();
    O.KeySampler = false;
    O.UpdateCheck = false;
    O.LogFile = false;
    O.SocketPath = SocketPath;
    O.SoundKind = 1; // no device opens on this port: the window runs without sound
    O.SoundName = "1";
    O.SoundFactory = [](int32_t, const TSoundBackendParams&) { return nullptr; };
    Form = std::make_unique<TMainForm>(
        O,
        std::make_unique<TSettingsFormDialogs>(
            std::make_unique<TConnectDialogs>(std::make_unique<TAdminDialogs>())),
        std::make_unique<TStandardPrompts>());
    Form->show();
  }

  // The action as the menu of the menu bar named Menu holds it; fails when it is not there.
  QAction* MenuAction(const char* Menu, const char* Name) {
    for (QAction* M : Form->menuBar()->actions())
      if (M->menu() && M->menu()->objectName() == QLatin1String(Menu))
        for (QAction* A : M->menu()->actions())
          if (A->objectName() == QLatin1String(Name))
            return A;
    ADD_FAILURE() << Name << " is not in " << Menu;
    return nullptr;
  }
  bool Enabled(const char* Menu, const char* Name) {
    QAction* A = MenuAction(Menu, Name);
    for (QAction* M : Form->menuBar()->actions())
      if (M->menu() && M->menu()->objectName() == QLatin1String(Menu) && !M->menu()->isEnabled())
        return false;
    return A && A->isEnabled();
  }
  // Chooses the entry as a user does: only an enabled entry of an enabled menu runs.
  void Trigger(const char* Menu, const char* Name) {
    ASSERT_TRUE(Enabled(Menu, Name)) << Name << " is disabled";
    MenuAction(Menu, Name)->trigger();
  }

  // Logs in through Quick Connect and its dialog.
  void QuickConnect(const QString& Nick, const QString& Login, const QString& Password) {
    const QString Where = QString::fromStdString(Address());
    WhenModal(ModalNamed("frmQuickConnect"), [=](QWidget* D) {
      Child<QLineEdit>(D, "edAdress")->setText(Where);
      Child<QLineEdit>(D, "edNickName")->setText(Nick);
      Child<QLineEdit>(D, "edLoginName")->setText(Login);
      Child<QLineEdit>(D, "edPassword")->setText(Password);
      Child<QPushButton>(D, "btnConnect")->click();
    });
    Trigger("mnuConnection", "acQuickConnect");
    ASSERT_TRUE(RunUntil([&] { return Form->StatusText(0) == "Connected as " + Nick; }, 10000))
        << Form->StatusText(0).toStdString();
  }
  void LoginAsAdmin() {
    MakeWindow();
    QuickConnect("boss", "admin", "admin");
  }
  // A registered player in the Lobby, seen by the window.
  void BobJoins() {
    Bob = std::make_unique<TClient>(BobLog.Callback(),
                                    coResend | coKeepAlive | coDoTransport | coClientDoesLogin);
    std::string Error;
    ASSERT_EQ(Bob->Connect("127.0.0.1", Server->UdpPort(), "bob", "bob", "bobpw1", "", "", "",
                           false, false, 0, Error),
              0)
        << Error;
    ASSERT_TRUE(BobLog.WaitForKind(cb_initDone));
    ASSERT_TRUE(RunUntil([&] { return WindowKnows(BobId()); }));
  }
  uint32_t BobId() { return Bob->PlayerId(); }
  bool WindowKnows(uint32_t Id) {
    return Form->Tree().PlayerNodes().Find(static_cast<int32_t>(Id));
  }

  void SelectPlayer(uint32_t Id) {
    QTreeWidgetItem* Node = Form->Tree().PlayerNodes().Find(static_cast<int32_t>(Id));
    ASSERT_NE(Node, nullptr);
    Form->Tree().Widget()->setCurrentItem(Node);
  }
  void SelectChannel(const QString& Name) {
    const int Id = ChannelId(Name);
    QTreeWidgetItem* Node = Form->Tree().ChannelNodes().Find(Id);
    ASSERT_NE(Node, nullptr) << Name.toStdString();
    Form->Tree().Widget()->setCurrentItem(Node);
  }
  // Text messages bob received.
  std::vector<TcbTextMessage> BobTexts() {
    std::vector<TcbTextMessage> Out;
    for (const TRecord& R : BobLog.OfKind(cb_TextMessage))
      Out.push_back(TEventLog::As<TcbTextMessage>(R));
    return Out;
  }
  // Holds for a short while: the effect of a cancelled action would have come by then.
  bool StaysFor(const std::function<bool()>& Cond, int Ms = 400) {
    return !RunUntil([&] { return !Cond(); }, Ms);
  }
};

// ---- Privileges: grant when missing (0 on the wire), revoke when held (2) ----

struct TPrivilegeRow {
  const char* Action;
  bool ChannelPrivilege;
  int Bit;
};

constexpr TPrivilegeRow PrivilegeRows[] = {
    {"acpcfChannelAdmin", true, 1}, {"acpcfAutoOps", true, 8}, {"acpcfAutoVoice", true, 16},
    {"acpcfOps", true, 2},          {"acpcfVoice", true, 4},   {"acppServerAdmin", false, 1},
    {"acppCanRegister", false, 2},
};

TEST_F(WindowActions, EveryPrivilegeToggleGrantsAndRevokesOnTheServer) {
  LoginAsAdmin();
  BobJoins();
  const QString Field[2] = {"privileges", "channel_privileges"};
  for (const TPrivilegeRow& Row : PrivilegeRows) {
    SCOPED_TRACE(Row.Action);
    const QString& F = Field[Row.ChannelPrivilege];
    auto ServerHas = [&] { return (Player("bob").value(F).toInt() & Row.Bit) != 0; };
    auto WindowHas = [&] {
      TPlayerRecord P{};
      Form->Client().GetPlayer(BobId(), P);
      return ((Row.ChannelPrivilege ? P.ChannelPrivileges : P.PlayerPrivileges) & Row.Bit) != 0;
    };
    ASSERT_FALSE(ServerHas());
    SelectPlayer(BobId());
    Trigger("mnuPlayers", Row.Action);
    EXPECT_TRUE(RunUntil([&] { return ServerHas() && WindowHas(); })) << "not granted";
    Trigger("mnuPlayers", Row.Action);
    EXPECT_TRUE(RunUntil([&] { return !ServerHas() && !WindowHas(); })) << "not revoked";
  }
  // The player's context menu holds the very same entries.
  QMenu* Popup = Form->findChild<QMenu*>("puPlayer");
  ASSERT_NE(Popup, nullptr);
  for (const TPrivilegeRow& Row : PrivilegeRows)
    EXPECT_TRUE(Popup->actions().contains(MenuAction("mnuPlayers", Row.Action))) << Row.Action;

  // Remove Registration only ever revokes.
  ASSERT_TRUE(Player("bob").value("privileges").toInt() & 4);
  Trigger("mnuPlayers", "acppRegisteredRemove");
  EXPECT_TRUE(RunUntil([&] { return (Player("bob").value("privileges").toInt() & 4) == 0; }));
}

TEST_F(WindowActions, RevokingTheOwnAdminRightsAsksFirst) {
  LoginAsAdmin();
  const int Me = PlayerId("boss");
  Control(R"({"cmd":"grant","player":)" + std::to_string(Me) + R"(,"privilege":"pcpAdmin"})");
  ASSERT_TRUE(RunUntil([&] {
    TPlayerRecord P{};
    return Form->Client().GetPlayer(static_cast<uint32_t>(Me), P) && (P.ChannelPrivileges & 1);
  }));
  SelectPlayer(static_cast<uint32_t>(Me));
  struct {
    const char* Action;
    const char* Field;
    const char* Question;
  } Rows[] = {
      {"acpcfChannelAdmin", "channel_privileges",
       "Are you sure you want to revoke your OWN CA rights?"},
      {"acppServerAdmin", "privileges", "Are you sure you want to revoke your OWN SA rights?"},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Action);
    auto Holds = [&] { return (Player("boss").value(Row.Field).toInt() & 1) != 0; };
    std::string Asked;
    AnswerBox(QMessageBox::No, &Asked);
    Trigger("mnuPlayers", Row.Action);
    EXPECT_EQ(Asked, Row.Question);
    EXPECT_TRUE(StaysFor(Holds)) << "No revoked it all the same";
    AnswerBox(QMessageBox::Yes);
    Trigger("mnuPlayers", Row.Action);
    EXPECT_TRUE(RunUntil([&] { return !Holds(); }));
  }
}

// ---- Kicks, bans and mutes on another player ----

TEST_F(WindowActions, KickFromServerAsksAndTheOtherPlayerIsGone) {
  LoginAsAdmin();
  BobJoins();
  SelectPlayer(BobId());
  std::string Asked;
  AnswerBox(QMessageBox::No, &Asked);
  Trigger("mnuPlayers", "acPlayerKick");
  EXPECT_EQ(Asked, "Are you sure you want to kick bob?");
  EXPECT_TRUE(StaysFor([&] { return PlayerId("bob") >= 0; }));
  AnswerBox(QMessageBox::Yes);
  Trigger("mnuPlayers", "acPlayerKick");
  EXPECT_TRUE(RunUntil([&] { return PlayerId("bob") < 0; }));
  EXPECT_TRUE(BobLog.WaitForKind(cb_close));
}

TEST_F(WindowActions, KickWithReasonCarriesTheReasonTyped) {
  LoginAsAdmin();
  BobJoins();
  SelectPlayer(BobId());
  std::string Caption, Label;
  AnswerInput("too loud", &Caption, &Label);
  Trigger("mnuPlayers", "acPlayerKickReason");
  EXPECT_EQ(Caption, "Kick player bob from server");
  EXPECT_EQ(Label, "Enter kick reason");
  ASSERT_TRUE(BobLog.WaitForKind(cb_close));
  EXPECT_STREQ(TEventLog::As<TcbClose>(BobLog.OfKind(cb_close).front()).ReasonText, "too loud");
}

TEST_F(WindowActions, KickFromChannelSendsThePlayerToTheDefaultChannel) {
  LoginAsAdmin();
  BobJoins();
  // Bob first goes to the Red team, where the kick can be seen.
  Bob->PlayerSwitchChannel(static_cast<uint32_t>(ChannelId("Red")), "");
  ASSERT_TRUE(RunUntil([&] { return Form->Tree().PlayerChannel(BobId()) == ChannelId("Red"); }));
  SelectPlayer(BobId());
  std::string Caption;
  AnswerInput("off you go", &Caption);
  Trigger("mnuPlayers", "acPlayerKickFromChannel");
  EXPECT_EQ(Caption, "Kick player bob from channel");
  EXPECT_TRUE(
      RunUntil([&] { return Player("bob").value("channel").toInt() == ChannelId("Lobby"); }));
}

TEST_F(WindowActions, BanPutsTheAddressOnTheListAndRefusesTheOwnPlayer) {
  LoginAsAdmin();
  BobJoins();
  SelectPlayer(static_cast<uint32_t>(PlayerId("boss")));
  std::string Said;
  AnswerBox(QMessageBox::Ok, &Said);
  Trigger("mnuPlayers", "acPlayerBan");
  EXPECT_EQ(Said, "It's not smart to ban yourself!!");

  SelectPlayer(BobId());
  std::string Caption, Label;
  AnswerInput("spam", &Caption, &Label);
  Trigger("mnuPlayers", "acPlayerBan");
  EXPECT_EQ(Caption, "Ban Player");
  EXPECT_EQ(Label, "Reason to ban bob:");
  EXPECT_TRUE(RunUntil([&] {
    for (const QJsonValue B : State().value("bans").toArray())
      if (B.toObject().value("reason").toString() == "spam")
        return true;
    return false;
  }));
  // The ban window lists it. It opens without a loop of its own once the list has come, so
  // the test waits for the window, not for the action to return.
  bool Listed = false;
  WhenModal(ModalNamed("frmIpBans"), [&](QWidget* D) {
    auto* List = D->findChild<QListWidget*>();
    ASSERT_NE(List, nullptr);
    EXPECT_TRUE(RunUntil([&] { return List->count() == 1; }));
    Child<QPushButton>(D, "btnClose")->click();
    Listed = true;
  });
  Trigger("mnuInfo", "acShowBans");
  EXPECT_TRUE(RunUntil([&] { return Listed; }));
}

TEST_F(WindowActions, MuteIsTheOwnChoiceForAnotherPlayerOnly) {
  LoginAsAdmin();
  BobJoins();
  SelectPlayer(BobId());
  auto Muted = [&] { return Player("boss").value("muted").toArray().contains(int(BobId())); };
  auto WindowShowsMuted = [&] {
    TPlayerRecord P{};
    return Form->Client().GetPlayer(BobId(), P) && P.Muted != 0;
  };
  Trigger("mnuPlayers", "acPlayerMute");
  EXPECT_TRUE(RunUntil(Muted));
  // The entry toggles what the window knows, which the server's answer updates.
  EXPECT_TRUE(RunUntil(WindowShowsMuted));
  Trigger("mnuPlayers", "acPlayerMute");
  EXPECT_TRUE(RunUntil([&] { return !Muted(); }));
}

// The entries the window adds beside the classic ones: moving a player by keyboard and the
// per-player volume, both through their dialogs.
TEST_F(WindowActions, MoveToChannelAndThePlayersVolumeWorkThroughTheirDialogs) {
  LoginAsAdmin();
  BobJoins();
  SelectPlayer(BobId());
  WhenModal(ModalNamed("frmChooseChannel"), [](QWidget* D) {
    auto* List = Child<QListWidget>(D, "lbChannels");
    const auto Blue = List->findItems("Blue", Qt::MatchContains);
    ASSERT_EQ(Blue.size(), 1);
    List->setCurrentItem(Blue.front());
    Child<QPushButton>(D, "btnOk")->click();
  });
  Trigger("mnuPlayers", "acMoveToChannel");
  EXPECT_TRUE(
      RunUntil([&] { return Player("bob").value("channel").toInt() == ChannelId("Blue"); }));

  // The volume entry is offered once per-player volumes are switched on.
  QAction* Switch = Form->findChild<QAction*>("mniPlayerVolumes");
  ASSERT_NE(Switch, nullptr);
  if (!Switch->isChecked())
    Switch->trigger();
  SelectPlayer(BobId());
  WhenModal(ModalNamed("frmPlayerVolume"), [](QWidget* D) {
    Child<QSlider>(D, "tbVolume")->setValue(150);
    Child<QPushButton>(D, "btnOk")->click();
  });
  Trigger("mnuPlayers", "acPlayerVolume");
  TConfigFile OnDisk(DataDir() + "Orlavonix.Conf");
  const TPlayerVolumeList Stored = ReadPlayerVolumes(OnDisk);
  ASSERT_EQ(Stored.size(), 1u);
  EXPECT_EQ(Stored.front().Nickname, "bob");
  EXPECT_EQ(Stored.front().Percent, 150);
}

// ---- Channels ----

TEST_F(WindowActions, ChannelsAreSwitchedCreatedEditedAndDeletedFromTheMenu) {
  LoginAsAdmin();
  // Switch: the own channel offers no switch; another does.
  SelectChannel("Lobby");
  EXPECT_FALSE(Enabled("mnuChannels", "acSwitchChannel"));
  SelectChannel("Teams");
  Trigger("mnuChannels", "acSwitchChannel");
  ASSERT_TRUE(
      RunUntil([&] { return Player("boss").value("channel").toInt() == ChannelId("Teams"); }));
  // The information view follows the switch without a new selection.
  EXPECT_TRUE(RunUntil([&] {
    const QString Info = Form->Info().View()->DocumentText();
    return Info.contains("1/") && !Info.contains("0/");
  })) << Form->Info().View()->DocumentText().toStdString();

  // Create, through the channel dialog.
  WhenModal(ModalNamed("frmCreateChannel"), [](QWidget* D) {
    Child<QLineEdit>(D, "edName")->setText("Attic");
    Child<QLineEdit>(D, "edTopic")->setText("Dusty");
    Child<QPushButton>(D, "btnOk")->click();
  });
  Trigger("mnuChannels", "acCreateChannel");
  ASSERT_TRUE(RunUntil([&] { return Channel("Attic").value("topic") == "Dusty"; }));
  EXPECT_EQ(Channel("Attic").value("parent").toInt(), -1);

  // A sub-channel of the selected one.
  ASSERT_TRUE(RunUntil([&] { return Form->Tree().ChannelNodes().Find(ChannelId("Attic")); }));
  SelectChannel("Teams");
  WhenModal(ModalNamed("frmCreateChannel"), [](QWidget* D) {
    Child<QLineEdit>(D, "edName")->setText("Green");
    Child<QPushButton>(D, "btnOk")->click();
  });
  Trigger("mnuChannels", "acCreateSubChannel");
  EXPECT_TRUE(
      RunUntil([&] { return Channel("Green").value("parent").toInt() == ChannelId("Teams"); }));

  // Edit: the dialog comes filled with the channel; a new topic reaches the server.
  SelectChannel("Attic");
  WhenModal(ModalNamed("frmCreateChannel"), [](QWidget* D) {
    EXPECT_EQ(Child<QLineEdit>(D, "edName")->text(), "Attic");
    Child<QLineEdit>(D, "edTopic")->setText("Swept");
    Child<QPushButton>(D, "btnOk")->click();
  });
  Trigger("mnuChannels", "acEditChannel");
  EXPECT_TRUE(RunUntil([&] { return Channel("Attic").value("topic") == "Swept"; }));

  // Delete asks; No keeps the channel, Yes deletes it.
  std::string Asked;
  AnswerBox(QMessageBox::No, &Asked);
  Trigger("mnuChannels", "acDeleteChannel");
  EXPECT_EQ(Asked, "Are you sure you want to delete channel Attic?");
  EXPECT_TRUE(StaysFor([&] { return ChannelId("Attic") >= 0; }));
  AnswerBox(QMessageBox::Yes);
  Trigger("mnuChannels", "acDeleteChannel");
  EXPECT_TRUE(RunUntil([&] { return ChannelId("Attic") < 0; }));

  // A player selected: the channel entries are off.
  SelectPlayer(static_cast<uint32_t>(PlayerId("boss")));
  for (const char* A : {"acSwitchChannel", "acCreateSubChannel", "acEditChannel", "acDeleteChannel",
                        "acSendTextMessageToChannel"})
    EXPECT_FALSE(Enabled("mnuChannels", A)) << A;
  // A channel selected: the player entries are off.
  SelectChannel("Lobby");
  for (const char* A : {"acPlayerKick", "acPlayerBan", "acpcfVoice", "acppServerAdmin",
                        "acSendTextMessageToPlayer"})
    EXPECT_FALSE(Enabled("mnuPlayers", A)) << A;
}

TEST_F(WindowActions, TextMessagesReachTheirTargets) {
  LoginAsAdmin();
  BobJoins();
  struct {
    const char* Action;
    const char* Menu;
    const char* Text;
    uint8_t Kind;
  } Rows[] = {
      {"acSendTextMessageToAll", "mnuChannels", "to everybody", 0},
      {"acSendTextMessageToChannel", "mnuChannels", "to the lobby", 1},
      {"acSendTextMessageToPlayer", "mnuPlayers", "to bob alone", 2},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Action);
    if (Row.Kind == 1)
      SelectChannel("Lobby");
    if (Row.Kind == 2)
      SelectPlayer(BobId());
    WhenModal(ModalNamed("frmSendMessage"), [&](QWidget* D) {
      Child<QPlainTextEdit>(D, "memMessage")->setPlainText(QString::fromLatin1(Row.Text));
      Child<QPushButton>(D, "btnOk")->click();
    });
    Trigger(Row.Menu, Row.Action);
    ASSERT_TRUE(RunUntil([&] {
      for (const auto& T : BobTexts())
        if (std::string(T.Text) == Row.Text)
          return true;
      return false;
    }));
    for (const auto& T : BobTexts())
      if (std::string(T.Text) == Row.Text) {
        EXPECT_EQ(T.MessageKind, Row.Kind);
        EXPECT_STREQ(T.Sender, "boss");
      }
  }
}

// ---- Self ----

TEST_F(WindowActions, SelfTogglesSetTheOwnFlagsOnTheServer) {
  LoginAsAdmin();
  struct {
    const char* Action;
    int Flag;
  } Rows[] = {{"acpfAway", 8},
              {"acpfInputMuted", 16},
              {"acpfOutputMuted", 32},
              {"acpfNoWhisper", 4},
              {"acpfChannelCommander", 1}};
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Action);
    auto Set = [&] { return (Player("boss").value("flags").toInt() & Row.Flag) != 0; };
    ASSERT_FALSE(Set());
    Trigger("mnuSelf", Row.Action);
    EXPECT_TRUE(RunUntil(Set));
    // The window learns its new flags from the server; its check mark follows them.
    EXPECT_TRUE(RunUntil([&] { return (Form->Client().PlayerFlags() & Row.Flag) != 0; }));
    // The check mark follows once the window has handled the server's answer, which can come
    // after the client's own flags changed on its event thread.
    EXPECT_TRUE(RunUntil([&] { return MenuAction("mnuSelf", Row.Action)->isChecked(); }));
    Trigger("mnuSelf", Row.Action);
    EXPECT_TRUE(RunUntil([&] { return !Set(); }));
  }

  // Request Voice is offered in a moderated channel only, and asks for a reason.
  EXPECT_FALSE(Enabled("mnuSelf", "acpfWantVoice"));
  SelectChannel("Moderated Hall");
  Trigger("mnuChannels", "acSwitchChannel");
  ASSERT_TRUE(RunUntil([&] { return Enabled("mnuSelf", "acpfWantVoice"); }));
  std::string Caption, Label;
  AnswerInput("I have news", &Caption, &Label);
  Trigger("mnuSelf", "acpfWantVoice");
  EXPECT_EQ(Caption, "Request voice");
  EXPECT_EQ(Label, "Give voice reason:");
  EXPECT_TRUE(RunUntil([&] { return Player("boss").value("voice_request") == "I have news"; }));

  // A registered player cannot register again; an administrator registers others.
  EXPECT_FALSE(Enabled("mnuSelf", "acPlayerRegister"));
  WhenModal(ModalNamed("frmRegisterPlayer"), [](QWidget* D) {
    Child<QLineEdit>(D, "edLoginName")->setText("carol");
    Child<QLineEdit>(D, "edPassword")->setText("carolpw1");
    Child<QLineEdit>(D, "edPasswordCheck")->setText("carolpw1");
    Child<QCheckBox>(D, "cbServerAdmin")->setChecked(true);
    Child<QPushButton>(D, "btnRegister")->click();
  });
  Trigger("mnuSelf", "acPlayerAdminRegister");
  EXPECT_TRUE(RunUntil([&] {
    for (const QJsonValue A : State().value("accounts").toArray())
      if (A.toObject().value("login") == "carol")
        return A.toObject().value("server_admin").toBool();
    return false;
  }));
}

TEST_F(WindowActions, AnAnonymousQuickConnectRegistersAndIsAskedForChannelPasswords) {
  MakeWindow();
  // No login name: an anonymous login.
  QuickConnect("guest", "", "");
  EXPECT_EQ(Player("guest").value("login").toString(), "");
  EXPECT_EQ(ReadQuickConnect(*Form->Config()).Anonymous, 1);
  // What only an administrator does is not offered.
  EXPECT_FALSE(Enabled("mnuSelf", "acPlayerAdminRegister"));

  // A password channel asks for its password first.
  SelectChannel("Private");
  std::string Caption, Label;
  AnswerInput("secret", &Caption, &Label);
  Trigger("mnuChannels", "acSwitchChannel");
  EXPECT_EQ(Caption, "Need Password");
  EXPECT_EQ(Label, "Enter Password For Private");
  EXPECT_TRUE(
      RunUntil([&] { return Player("guest").value("channel").toInt() == ChannelId("Private"); }));

  // Register With Server, through the registration dialog.
  WhenModal(ModalNamed("frmRegisterPlayer"), [](QWidget* D) {
    Child<QLineEdit>(D, "edLoginName")->setText("guestacct");
    Child<QLineEdit>(D, "edPassword")->setText("guestpw1");
    Child<QLineEdit>(D, "edPasswordCheck")->setText("guestpw1");
    Child<QPushButton>(D, "btnRegister")->click();
  });
  Trigger("mnuSelf", "acPlayerRegister");
  EXPECT_TRUE(RunUntil([&] {
    for (const QJsonValue A : State().value("accounts").toArray())
      if (A.toObject().value("login") == "guestacct")
        return true;
    return false;
  }));

  // Disconnect: the server sees the player leave.
  Trigger("mnuConnection", "acDisconnect");
  EXPECT_TRUE(RunUntil([&] { return PlayerId("guest") < 0; }));
  EXPECT_TRUE(RunUntil([&] { return Form->StatusText(0) == "Disconnected"; }));
}

// ---- The message box under the log ----

// Enter sends the line typed to what the tree has selected, with the request of the message
// dialog; the other client sees each with its kind, and a channel message reaches only that
// channel, which shows its target.
TEST_F(WindowActions, TheMessageBoxSendsToTheSelectionAndElseToTheOwnChannel) {
  LoginAsAdmin();
  BobJoins();
  TChatLine* Line = Child<TChatLine>(Form.get(), "edChatLine");
  ASSERT_NE(Line, nullptr);
  QTreeWidget* Tv = Form->Tree().Widget();
  struct {
    const char* Pick; // "Red", "bob", "nothing", "server"
    const char* BobIn;
    const char* Text;
    uint8_t Kind;
    const char* Prompt;
  } Rows[] = {
      {"Red", "Red", "to the red team", 1, "Message to channel Red"},
      {"bob", "Red", "to bob alone", 2, "Message to bob"},
      {"nothing", "Lobby", "to my channel", 1, "Message to your channel Lobby"},
      {"server", "Lobby", "from the top", 1, "Message to your channel Lobby"},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Text);
    const int BobChannel = ChannelId(Row.BobIn);
    if (Form->Tree().PlayerChannel(BobId()) != BobChannel) {
      Bob->PlayerSwitchChannel(static_cast<uint32_t>(BobChannel), "");
      ASSERT_TRUE(RunUntil([&] { return Form->Tree().PlayerChannel(BobId()) == BobChannel; }));
    }
    const std::string Pick = Row.Pick;
    if (Pick == "bob")
      SelectPlayer(BobId());
    else if (Pick == "nothing")
      Tv->setCurrentItem(nullptr);
    else if (Pick == "server")
      Tv->setCurrentItem(Tv->topLevelItem(0));
    else
      SelectChannel(Row.Pick);
    ASSERT_TRUE(Line->isEnabled()) << Line->placeholderText().toStdString();
    EXPECT_EQ(Line->placeholderText().toStdString(), Row.Prompt);
    Line->setFocus();
    QTest::keyClicks(Line, QString::fromLatin1(Row.Text));
    QTest::keyClick(Line, Qt::Key_Return);
    EXPECT_TRUE(Line->text().isEmpty());
    ASSERT_TRUE(RunUntil([&] {
      for (const auto& T : BobTexts())
        if (std::string(T.Text) == Row.Text)
          return true;
      return false;
    }));
    for (const auto& T : BobTexts())
      if (std::string(T.Text) == Row.Text) {
        EXPECT_EQ(T.MessageKind, Row.Kind);
        EXPECT_STREQ(T.Sender, "boss");
      }
  }
  // The red team's line went to that channel, not the sender's own: bob was there.
  Bob->PlayerSwitchChannel(static_cast<uint32_t>(ChannelId("Red")), "");
  ASSERT_TRUE(RunUntil([&] { return Form->Tree().PlayerChannel(BobId()) == ChannelId("Red"); }));
  Tv->setCurrentItem(nullptr);
  QTest::keyClicks(Line, "lobby only");
  QTest::keyClick(Line, Qt::Key_Return);
  EXPECT_TRUE(StaysFor([&] {
    for (const auto& T : BobTexts())
      if (std::string(T.Text) == "lobby only")
        return false;
    return true;
  }));

  // Up walks back through the lines sent, Down forward to the line being typed.
  QTest::keyClicks(Line, "half");
  const std::vector<std::pair<Qt::Key, QString>> Walk = {
      {Qt::Key_Up, "lobby only"},     {Qt::Key_Up, "from the top"}, {Qt::Key_Up, "to my channel"},
      {Qt::Key_Down, "from the top"}, {Qt::Key_Down, "lobby only"}, {Qt::Key_Down, "half"},
  };
  for (const auto& [Key, Shown] : Walk) {
    QTest::keyClick(Line, Key);
    EXPECT_EQ(Line->text(), Shown);
  }
  // A line recalled goes again as it was.
  QTest::keyClick(Line, Qt::Key_Up);
  QTest::keyClick(Line, Qt::Key_Up);
  SelectPlayer(BobId());
  QTest::keyClick(Line, Qt::Key_Return);
  EXPECT_TRUE(RunUntil([&] {
    int Seen = 0;
    for (const auto& T : BobTexts())
      Seen += std::string(T.Text) == "from the top" ? 1 : 0;
    return Seen == 2;
  }));
}

// The box is on where the message actions are, for the target it shows: the server's
// permissions for a guest decide, and the reason shows in the empty box.
TEST_F(WindowActions, TheMessageBoxFollowsTheRulesOfTheMessageActions) {
  MakeWindow();
  TChatLine* Line = Child<TChatLine>(Form.get(), "edChatLine");
  ASSERT_NE(Line, nullptr);
  EXPECT_FALSE(Line->isEnabled());
  EXPECT_EQ(Line->placeholderText(), "Connect to a server to send messages.");
  EXPECT_EQ(Line->maxLength(), 1024);
  QuickConnect("guest", "", "");
  BobJoins();
  // After the login the server is selected: the own channel, where a guest may write.
  ASSERT_TRUE(RunUntil([&] { return Line->isEnabled(); }));
  EXPECT_EQ(Line->placeholderText(), "Message to your channel Lobby");
  // Without the channel texts, channels are off and players on, as the message actions are.
  Control(R"({"cmd":"set_server","permissions":{"anonymous":[33,76]}})");
  ASSERT_TRUE(RunUntil([&] { return !Line->isEnabled(); }));
  EXPECT_EQ(Line->placeholderText(), "You may not send messages to channel Lobby.");
  SelectChannel("Red");
  EXPECT_FALSE(Line->isEnabled());
  EXPECT_EQ(Line->placeholderText(), "You may not send messages to channel Red.");
  EXPECT_FALSE(Enabled("mnuChannels", "acSendTextMessageToChannel"));
  SelectPlayer(BobId());
  EXPECT_TRUE(Line->isEnabled());
  EXPECT_TRUE(Enabled("mnuPlayers", "acSendTextMessageToPlayer"));
  // The longest line the dialog would send goes whole; a longer paste is cut there.
  Line->setFocus();
  Line->insert(QString(1100, 'x'));
  EXPECT_EQ(Line->text().size(), 1024);
  QTest::keyClick(Line, Qt::Key_Return);
  ASSERT_TRUE(RunUntil([&] {
    for (const auto& T : BobTexts())
      if (std::string(T.Text) == std::string(1024, 'x'))
        return T.MessageKind == 2;
    return false;
  }));
  // The server's permissions change: the box follows at once.
  Control(R"({"cmd":"set_server","permissions":{"anonymous":[33]}})");
  EXPECT_TRUE(RunUntil([&] { return !Line->isEnabled(); }));
  EXPECT_EQ(Line->placeholderText(), "You may not send messages to bob.");
  Trigger("mnuConnection", "acDisconnect");
  ASSERT_TRUE(RunUntil([&] { return Form->StatusText(0) == "Disconnected"; }));
  EXPECT_FALSE(Line->isEnabled());
  EXPECT_EQ(Line->placeholderText(), "Connect to a server to send messages.");
}

// ---- The toolbar ----

// The buttons change the states the Self menu's entries change, and each shows the state its
// entry shows, whichever of the two was used.
TEST_F(WindowActions, ToolbarTogglesSetTheOwnFlagsAsTheMenuDoes) {
  MakeWindow();
  auto* Bar = Child<TWindowToolbar>(Form.get(), "tbMain");
  ASSERT_NE(Bar, nullptr);
  EXPECT_TRUE(Bar->isVisible());
  auto Button = [&](const char* Name) { return Child<QToolButton>(Bar, Name); };
  // Disconnected: as the menus are.
  EXPECT_TRUE(Button("tbConnect")->isEnabled());
  for (const char* Name : {"tbDisconnect", "tbInputMuted", "tbOutputMuted", "tbAway"})
    EXPECT_FALSE(Button(Name)->isEnabled()) << Name;
  // The window's design width holds every button and the indicator: none is pushed into the
  // toolbar's overflow menu, where Tab never reaches.
  auto AllShown = [&] {
    for (const char* Name :
         {"tbConnect", "tbDisconnect", "tbInputMuted", "tbOutputMuted", "tbAway", "lbTalkState"})
      EXPECT_TRUE(Bar->findChild<QWidget*>(Name)->isVisible()) << Name;
  };
  EXPECT_EQ(Child<QLabel>(Bar, "lbTalkState")->text(), "Not connected");
  AllShown();
  QuickConnect("boss", "admin", "admin");
  EXPECT_EQ(Child<QLabel>(Bar, "lbTalkState")->text(), "Silent");
  AllShown();
  EXPECT_EQ(Button("tbInputMuted")->accessibleName(), "Mute microphone");

  struct {
    const char* Button;
    const char* Action;
    int Flag;
  } Rows[] = {{"tbInputMuted", "acpfInputMuted", 16},
              {"tbOutputMuted", "acpfOutputMuted", 32},
              {"tbAway", "acpfAway", 8}};
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Button);
    QToolButton* B = Button(Row.Button);
    ASSERT_TRUE(B->isEnabled());
    auto Set = [&] { return (Player("boss").value("flags").toInt() & Row.Flag) != 0; };
    // The window has the server's answer: the next toggle starts from the new flags.
    auto Known = [&](bool On) {
      return RunUntil([&] {
        return ((Form->Client().PlayerFlags() & Row.Flag) != 0) == On &&
               MenuAction("mnuSelf", Row.Action)->isChecked() == On && B->isChecked() == On;
      });
    };
    ASSERT_FALSE(Set());
    QTest::mouseClick(B, Qt::LeftButton);
    EXPECT_TRUE(RunUntil(Set));
    EXPECT_TRUE(Known(true));
    // The menu entry turns it off, and the button follows.
    Trigger("mnuSelf", Row.Action);
    EXPECT_TRUE(RunUntil([&] { return !Set(); }));
    EXPECT_TRUE(Known(false));
    // The keyboard: the button takes the focus by Tab and Space presses it.
    B->setFocus(Qt::TabFocusReason);
    QTest::keyClick(B, Qt::Key_Space);
    EXPECT_TRUE(RunUntil(Set));
    EXPECT_TRUE(Known(true));
    QTest::mouseClick(B, Qt::LeftButton);
    EXPECT_TRUE(RunUntil([&] { return !Set(); }));
    EXPECT_TRUE(Known(false));
  }
  QTest::mouseClick(Button("tbInputMuted"), Qt::LeftButton);
  EXPECT_TRUE(RunUntil([&] { return Child<QLabel>(Bar, "lbTalkState")->text() == "Mic muted"; }));
  QTest::mouseClick(Button("tbInputMuted"), Qt::LeftButton);

  // Disconnect leaves the server; Connect opens the connect dialog.
  QTest::mouseClick(Button("tbDisconnect"), Qt::LeftButton);
  EXPECT_TRUE(RunUntil([&] { return PlayerId("boss") < 0; }));
  ASSERT_TRUE(RunUntil([&] { return Form->StatusText(0) == "Disconnected"; }));
  EXPECT_FALSE(Button("tbDisconnect")->isEnabled());
  bool Opened = false;
  WhenModal(ModalNamed("frmConnect"), [&](QWidget* D) {
    Opened = true;
    Child<QPushButton>(D, "btnCancel")->click();
  });
  QTest::mouseClick(Button("tbConnect"), Qt::LeftButton);
  EXPECT_TRUE(RunUntil([&] { return Opened; }));
}

// Settings > Show Toolbar hides it, and the choice is in the settings file at the next start.
TEST_F(WindowActions, TheToolbarIsHiddenFromSettingsAndStaysHidden) {
  MakeWindow();
  auto* Bar = Child<TWindowToolbar>(Form.get(), "tbMain");
  ASSERT_TRUE(Bar && Bar->isVisible());
  EXPECT_TRUE(MenuAction("mnuSettings", "mniShowToolbar")->isChecked());
  Trigger("mnuSettings", "mniShowToolbar");
  EXPECT_FALSE(Bar->isVisible());
  EXPECT_FALSE(MenuAction("mnuSettings", "mniShowToolbar")->isChecked());
  Form.reset();
  {
    TConfigFile Config(DataDir() + "Orlavonix.Conf");
    EXPECT_FALSE(ReadToolbarSettings(Config).Shown);
  }
  MakeWindow();
  Bar = Child<TWindowToolbar>(Form.get(), "tbMain");
  ASSERT_NE(Bar, nullptr);
  EXPECT_FALSE(Bar->isVisible());
  EXPECT_FALSE(MenuAction("mnuSettings", "mniShowToolbar")->isChecked());
  Trigger("mnuSettings", "mniShowToolbar");
  EXPECT_TRUE(Bar->isVisible());
}

// ---- Information windows ----

TEST_F(WindowActions, InformationWindowsOpenWithTheServersAnswers) {
  LoginAsAdmin();
  BobJoins();
  const struct {
    const char* Menu;
    const char* Action;
    const char* Dialog;
    bool Player;
  } Rows[] = {
      {"mnuConnection", "acServerInfo", "frmShowServerInfo", false},
      {"mnuInfo", "acShowLocalConnectionInfo", "frmShowLocalConnection", false},
      {"mnuInfo", "acShowPermissions", "frmShowPermissions", false},
      {"mnuPlayers", "acPlayerConnectionInfo", "frmShowConnectionInfo", true},
      {"mnuHelp", "mniAbout", "frmAbout", false},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Action);
    if (Row.Player)
      SelectPlayer(BobId());
    bool Shown = false;
    WhenModal(ModalNamed(Row.Dialog), [&](QWidget* D) {
      Shown = true;
      static_cast<QDialog*>(D)->reject();
    });
    Trigger(Row.Menu, Row.Action);
    EXPECT_TRUE(RunUntil([&] { return Shown; }));
  }
}

// ---- Recording, settings and help ----

TEST_F(WindowActions, RecordingAsksWhereWithTheSaveDialogAndWritesAWaveFile) {
  LoginAsAdmin();
  WhenModal(ModalNamed("dlgSaveRecording"), [&](QWidget* W) {
    auto* D = static_cast<QFileDialog*>(W);
    EXPECT_EQ(D->windowTitle(), "Save recording to");
    EXPECT_EQ(D->nameFilters(), QStringList{"wave files (*.wav)"});
    EXPECT_EQ(D->defaultSuffix(), "wav");
    // Nothing stored yet: the user data folder.
    EXPECT_EQ(std::filesystem::path(D->directory().absolutePath().toStdString()),
              std::filesystem::path(Dir));
    auto* Name = D->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(Name, nullptr);
    Name->setText("talk"); // typed without an extension
    QTest::keyClick(Name, Qt::Key_Return);
  });
  Trigger("mnuRecording", "mniStartRecording");
  EXPECT_TRUE(RunUntil([&] { return Player("boss").value("flags").toInt() & 64; }));
  EXPECT_FALSE(Enabled("mnuRecording", "mniStartRecording"));
  Trigger("mnuRecording", "mniStopRecording");
  EXPECT_TRUE(RunUntil([&] { return (Player("boss").value("flags").toInt() & 64) == 0; }));
  const auto File = Dir / "talk.wav";
  ASSERT_TRUE(std::filesystem::exists(File));
  // The recorder finishes the file on its own thread.
  auto Head = [&] {
    std::ifstream In(File, std::ios::binary);
    char B[4] = {};
    In.read(B, 4);
    return std::string(B, 4);
  };
  EXPECT_TRUE(RunUntil([&] { return Head() == "RIFF"; })) << Head();
  EXPECT_EQ(ReadRecordingDir(*Form->Config()).value_or(""), Dir.string());
}

// Paths keep the file system's own bytes: a folder with letters outside the protocol's
// character set still records, is remembered, and its event sounds still load.
TEST_F(WindowActions, FoldersWithLettersOutsideTheTextRuleStillOpen) {
  const std::filesystem::path Folder = Dir / "Łukasz Ωmega";
  std::filesystem::create_directories(Folder);
  {
    // A sound of 0.1 s, stored for event 1 (Connected).
    const auto Head = RecordingHeader(36 + 4410, 4410);
    std::ofstream Wave(Folder / "ding.wav", std::ios::binary);
    Wave.write(reinterpret_cast<const char*>(Head.data()), std::streamsize(Head.size()));
    Wave << std::string(4410, '\x10');
    TConfigFile Config(DataDir() + "Orlavonix.Conf");
    TEventSoundSettings Sounds;
    Sounds.Volume = 10;
    Sounds.Files[0] = (Folder / "ding.wav").string();
    WriteEventSoundSettings(Config, Sounds);
    ASSERT_TRUE(Config.Save());
  }
  MakeWindow();
  EXPECT_TRUE(Form->SoundNotifications()->HasSound(1));

  WhenModal(ModalNamed("dlgSaveRecording"), [&](QWidget* W) {
    auto* Name = W->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(Name, nullptr);
    Name->setText(QString::fromStdString((Folder / "talk").string()));
    QTest::keyClick(Name, Qt::Key_Return);
  });
  Trigger("mnuRecording", "mniStartRecording");
  ASSERT_TRUE(RunUntil([&] { return Enabled("mnuRecording", "mniStopRecording"); }));
  Trigger("mnuRecording", "mniStopRecording");
  EXPECT_TRUE(RunUntil([&] { return std::filesystem::exists(Folder / "talk.wav"); }));
  EXPECT_EQ(ReadRecordingDir(*Form->Config()).value_or(""), Folder.string());
  // The next recording starts in that folder.
  WhenModal(ModalNamed("dlgSaveRecording"), [&](QWidget* W) {
    EXPECT_EQ(static_cast<QFileDialog*>(W)->directory().absolutePath().toStdString(),
              Folder.string());
    static_cast<QDialog*>(W)->reject();
  });
  Trigger("mnuRecording", "mniStartRecording");
}

TEST_F(WindowActions, OptionsStoreTheDefaultNicknameInTheSettingsFile) {
  MakeWindow();
  WhenModal(ModalNamed("frmSettings"), [](QWidget* D) {
    Child<QLineEdit>(D, "edDefaultGuestName")->setText("Wanderer");
    Child<QPushButton>(D, "btnOk")->click();
  });
  Trigger("mnuSettings", "Options1");
  Form.reset(); // the settings file is written when the window goes
  TConfigFile Config(DataDir() + "Orlavonix.Conf");
  auto Main = ReadMainFormSettings(Config);
  ASSERT_TRUE(Main.has_value());
  EXPECT_EQ(Main->DefaultNickname, "Wanderer");

  // The sound and key dialogs open from the same menu.
  MakeWindow();
  for (const char* Row : {"mniSoundSettings", "mniKeySettings"}) {
    bool Shown = false;
    WhenModal([](QWidget* W) { return qobject_cast<QDialog*>(W) != nullptr; },
              [&](QWidget* D) {
                Shown = true;
                static_cast<QDialog*>(D)->reject();
              });
    Trigger("mnuSettings", Row);
    EXPECT_TRUE(RunUntil([&] { return Shown; })) << Row;
  }
}

// The help pages exist in the bundled manual and open with the desktop's opener when none of
// the classic browsers is installed; with no opener at all the message log says so.
TEST_F(WindowActions, HelpPagesOpenInTheBrowserOrSayWhyNot) {
  const std::string Bin = DataDir() + "bin";
  std::filesystem::create_directories(Bin);
  const std::string Opened = DataDir() + "opened.txt";
  {
    std::ofstream Opener(Bin + "/xdg-open");
    Opener << "#!/bin/sh\necho \"$1\" >> " << Opened << "\n";
  }
  std::filesystem::permissions(Bin + "/xdg-open", std::filesystem::perms::owner_all);
  const std::string OldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", Bin.c_str(), 1);
  MakeWindow();
  auto Lines = [&] {
    std::ifstream In(Opened);
    std::vector<std::string> Out;
    for (std::string L; std::getline(In, L);)
      Out.push_back(L);
    return Out;
  };
  const std::string Manual = "file://" + DataDir() + "manual/";
  const struct {
    const char* Action;
    std::string Url;
  } Rows[] = {{"mniReadManual", Manual + "default.htm"},
              {"mniWebsite", Manual + "default.htm"},
              {"mniForum", Manual + "troubleshooting.htm#help"},
              {"mniFaq", Manual + "troubleshooting.htm"}};
  size_t Count = 0;
  for (const auto& Row : Rows) {
    Trigger("mnuHelp", Row.Action);
    ++Count;
    ASSERT_TRUE(RunUntil([&] { return Lines().size() == Count; })) << Row.Action;
    EXPECT_EQ(Lines().back(), Row.Url);
    // Every page is one the manual really has.
    const std::string Page = Row.Url.substr(Manual.size(), Row.Url.find('#') - Manual.size());
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(ORLAVONIX_SOURCE_DIR) / "data" /
                                        "manual" / Page))
        << Page;
  }

  setenv("PATH", DataDir().c_str(), 1); // no opener here
  Trigger("mnuHelp", "mniReadManual");
  setenv("PATH", OldPath.c_str(), 1);
  EXPECT_TRUE(Form->Messages().View()->DocumentText().contains(
      QString::fromStdString("No web browser was found to open " + Manual + "default.htm.")))
      << Form->Messages().View()->DocumentText().toStdString();
}

// ---- Quit and close ----

// Connect through the connect dialog's new bookmark, then "Close Orlavonix": the server sees the
// player come and go.
TEST_F(WindowActions, ConnectFromABookmarkAndCloseTheProgram) {
  MakeWindow();
  const QString Where = QString::fromStdString(Address());
  WhenModal(ModalNamed("frmConnect"), [=](QWidget* D) {
    Child<QAction>(D, "mniAddServer")->trigger();
    Child<QLineEdit>(D, "edLabel")->setText("Here");
    Child<QLineEdit>(D, "edAdress")->setText(Where);
    Child<QLineEdit>(D, "edNickName")->setText("ann");
    Child<QRadioButton>(D, "rbAnon")->setChecked(true);
    Child<QPushButton>(D, "btnConnect")->click();
  });
  Trigger("mnuConnection", "acConnect");
  ASSERT_TRUE(RunUntil([&] { return PlayerId("ann") >= 0; }, 10000));
  Trigger("mnuConnection", "acQuit");
  EXPECT_TRUE(Form->Closing());
  EXPECT_FALSE(Form->isVisible());
  EXPECT_TRUE(RunUntil([&] { return PlayerId("ann") < 0; }));
}

// QUIT on the command socket ends the program whatever is open: the open dialog closes as
// Cancel does (the connect dialog still saves its address book), then the window.
TEST_F(WindowActions, QuitOverTheSocketClosesAnOpenDialogAndTheWindow) {
  const std::string Socket = DataDir() + "sock";
  MakeWindow(Socket);
  std::string Reply;
  std::thread Asker;
  WhenModal(ModalNamed("frmConnect"), [&](QWidget* D) {
    // A new bookmark in the address book, then QUIT from another program.
    auto* Add = D->findChild<QAction*>("mniAddServer");
    ASSERT_NE(Add, nullptr);
    Add->trigger();
    Asker = std::thread([&] { Reply = AskRunningInstance("QUIT", Socket).Reply; });
  });
  Trigger("mnuConnection", "acConnect");
  if (Asker.joinable())
    Asker.join();
  EXPECT_EQ(Reply.substr(0, 2), "OK");
  EXPECT_TRUE(RunUntil([&] { return Form->Closing() && !Form->isVisible(); }));
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  auto Book = ReadBookmarks(*Form->Config());
  ASSERT_TRUE(Book.has_value()) << "the address book was not saved";
  EXPECT_EQ(Book->Records.size(), 1u);
}

// ---- Every dialog as it opens: its content's size, over the window, keys and focus ----

// Checks the dialog that is open now; First names the control the work starts at.
void CheckOpenDialog(QWidget* D, const char* First) {
  ASSERT_TRUE(test::Activate(D)) << test::NameOf(D);
  test::ExpectFitsItsContent(D);
  test::ExpectCentredOverMainForm(D);
  test::ExpectUniqueAccessKeys(D);
  EXPECT_EQ(test::NameOf(QApplication::focusWidget()), First) << test::NameOf(D);
  test::ExpectFocusShows(D);
}

TEST_F(WindowActions, EveryDialogFitsItsContentOpensOverTheWindowAndShowsTheFocus) {
  // A server link logs in with automatic reconnection, so the reconnect dialog comes too.
  MakeWindow("", {"orlavonix://" + Address() + "?nickname=boss?loginname=admin?password=admin"});
  ASSERT_TRUE(RunUntil([&] { return Form->StatusText(0) == "Connected as boss"; }, 10000));
  Form->move(300, 150);
  SelectPlayer(static_cast<uint32_t>(PlayerId("boss")));
  std::set<std::string> Seen;
  auto Expect = [&](const char* Name, const char* First,
                    std::function<void(QWidget*)> Inside = {}) {
    WhenModal(ModalNamed(Name), [=, &Seen](QWidget* D) {
      Seen.insert(Name);
      CheckOpenDialog(D, First);
      if (Inside)
        Inside(D);
      static_cast<QDialog*>(D)->reject();
    });
  };
  struct {
    const char* Menu;
    const char* Action;
    const char* Dialog;
    const char* First;
    const char* Button = nullptr; // opens the inner dialog
    const char* Inner = nullptr;
    const char* InnerFirst = nullptr;
  } Rows[] = {
      {"mnuConnection", "acConnect", "frmConnect", "tvLocalServer", "Button1",
       "frmServerListFilter", "rgType0"},
      {"mnuHelp", "mniAbout", "frmAbout", "btnOk"},
      {"mnuChannels", "acCreateChannel", "frmCreateChannel", "edName"},
      {"mnuSelf", "acPlayerAdminRegister", "frmRegisterPlayer", "edLoginName"},
      {"mnuChannels", "acSendTextMessageToAll", "frmSendMessage", "memMessage"},
      {"mnuSettings", "mniSoundSettings", "frmSoundSettings", "tbVolume"},
      {"mnuPlayers", "acPlayerConnectionInfo", "frmShowConnectionInfo", "btnOk"},
      {"mnuConnection", "acServerInfo", "frmShowServerInfo", "btnOk"},
      {"mnuSettings", "Options1", "frmSettings", "rbSoundOther"},
      {"mnuSettings", "mniKeySettings", "frmKeybindings", "sgActions", "btnAdd", "frmMakeKeyCombo",
       "btnSet1"},
      {"mnuInfo", "acShowLocalConnectionInfo", "frmShowLocalConnection", "btnOk"},
      {"mnuInfo", "acShowPermissions", "frmShowPermissions", "rbServerAdmin"},
      {"mnuInfo", "acShowBans", "frmIpBans", "lstBans"},
  };
  for (const auto& R : Rows) {
    SCOPED_TRACE(R.Dialog);
    if (R.Inner)
      Expect(R.Dialog, R.First, [R, &Expect](QWidget* D) {
        Expect(R.Inner, R.InnerFirst);
        Child<QPushButton>(D, R.Button)->click();
      });
    else
      Expect(R.Dialog, R.First);
    Trigger(R.Menu, R.Action);
    // The ban window and the answers of the server open from the event loop.
    const bool Closed =
        RunUntil([&] { return Seen.count(R.Dialog) && !QApplication::activeModalWidget(); });
    EXPECT_TRUE(Closed) << R.Dialog << " did not open and close";
    if (R.Inner) {
      EXPECT_TRUE(Seen.count(R.Inner)) << R.Inner;
    }
  }

  // The server goes away: the window counts down to reconnect; cancelled, it stays idle.
  Expect("frmReconnect", "btnCancel");
  Control(R"({"cmd":"shutdown","grace":0.2})");
  EXPECT_TRUE(RunUntil([&] { return Seen.count("frmReconnect") > 0; }, 15000));
  ASSERT_TRUE(RunUntil([&] { return Enabled("mnuConnection", "acQuickConnect"); }));
  Expect("frmQuickConnect", "edAdress");
  Trigger("mnuConnection", "acQuickConnect");
  EXPECT_TRUE(Seen.count("frmQuickConnect"));
}

// Define keybinding is fixed at the size of the action it opens with; every other action's
// lists and fields fit it too.
TEST_F(WindowActions, EveryActionOfDefineKeybindingFitsTheFixedDialog) {
  MakeWindow();
  bool Checked = false;
  WhenModal(ModalNamed("frmKeybindings"), [&](QWidget* K) {
    WhenModal(ModalNamed("frmMakeKeyCombo"), [&](QWidget* D) {
      auto* First = Child<QListWidget>(D, "lbPriChoise");
      const QSize Fixed = D->size();
      for (int P = 0; P < First->count(); ++P) {
        First->setCurrentRow(P);
        QListWidget* Second = nullptr;
        for (const char* Name : {"lbWhisper", "lbSwitch", "lbToggle", "lbBind", "lbSetVolume"})
          if (auto* L = D->findChild<QListWidget*>(Name); L && L->isVisible())
            Second = L;
        ASSERT_NE(Second, nullptr) << P;
        for (int S = 0; S < Second->count(); ++S) {
          Second->setCurrentRow(S);
          D->layout()->activate();
          const std::string Where = Second->item(S)->text().toStdString();
          EXPECT_EQ(D->size(), Fixed) << Where;
          for (QWidget* W : D->findChild<QWidget*>("gbAction")->findChildren<QWidget*>()) {
            // The parts of a combo box or a view are theirs to lay out.
            if (!W->isVisible() || qobject_cast<QComboBox*>(W->parentWidget()) ||
                W->parentWidget()->objectName().startsWith("qt_"))
              continue;
            if (qobject_cast<QListWidget*>(W) || qobject_cast<QComboBox*>(W) ||
                qobject_cast<QPushButton*>(W) || qobject_cast<QLineEdit*>(W) ||
                qobject_cast<QLabel*>(W)) {
              EXPECT_GE(W->width(), W->minimumSizeHint().width())
                  << Where << ": " << W->objectName().toStdString();
              EXPECT_GE(W->height(), W->minimumSizeHint().height())
                  << Where << ": " << W->objectName().toStdString();
            }
            if (auto* L = qobject_cast<QListWidget*>(W)) {
              EXPECT_GE(L->width(), L->sizeHintForColumn(0) + 2 * L->frameWidth())
                  << Where << ": " << L->objectName().toStdString() << " cuts its entries";
            }
          }
        }
      }
      Checked = true;
      static_cast<QDialog*>(D)->reject();
    });
    Child<QPushButton>(K, "btnAdd")->click();
    static_cast<QDialog*>(K)->reject();
  });
  Trigger("mnuSettings", "mniKeySettings");
  EXPECT_TRUE(RunUntil([&] { return Checked && !QApplication::activeModalWidget(); }));
}

// An exception that escapes a handler is logged and shown, and the window goes on: here a
// handler only this test installs throws.
TEST_F(WindowActions, AnEscapedExceptionIsShownAndTheWindowGoesOn) {
  test::TLogCapture& Log = test::TLogCapture::Shared();
  const std::string Socket = DataDir() + "sock";
  MakeWindow(Socket);
  std::string Shown;
  AnswerBox(QMessageBox::Ok, &Shown);
  QTimer::singleShot(0, Form.get(), [] { throw std::runtime_error("a handler failed"); });
  EXPECT_TRUE(RunUntil([&] { return !Shown.empty(); }));
  EXPECT_EQ(Shown, "a handler failed");
  EXPECT_EQ(Log.Count("Exception Exception: a handler failed", "TMainForm.OnException"), 1u)
      << ::testing::PrintToString(Log.Joined());
  std::string Reply;
  std::thread Asker([&] { Reply = AskRunningInstance("GET_SERVER_INFO", Socket).Reply; });
  EXPECT_TRUE(RunUntil([&] { return !Reply.empty(); }));
  Asker.join();
  EXPECT_FALSE(Reply.empty());
}

} // namespace
} // namespace orlavonix

// Sound problems the user can see: the real window with its real dialogs, logged in to the
// bundled server, on a sound device that does not open or on desktop sound whose private
// sound server (tests/audio/pulse-session.sh) goes away mid-session. Checked where it lands:
// the message log, the status bar, the options dialog, the talking list and the server's
// count of the voice packets it received.
#include <QAction>
#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <thread>

#include "ModalDriver.h"
#include "VoicePayload.h"
#include "app/AdminDialogs.h"
#include "app/ChannelTree.h"
#include "app/ClientRoutines.h"
#include "app/ConnectDialogs.h"
#include "app/MainWindow.h"
#include "app/MessageLog.h"
#include "app/RichTextView.h"
#include "app/SettingsDialogs.h"
#include "audio/DesktopSession.h"
#include "audio/SoundBackends.h"
#include "client/ClientProtocol.h"
#include "integration/SocketCom.h"
#include "keys/WireQt.h"
#include "support/LogCapture.h"
#include "support/TestServerProcess.h"

namespace orlavonix {
namespace {

using test::ModalNamed;
using test::RunUntil;
using test::WhenModal;
using testing::TTestServerProcess;

class SoundStatus : public DesktopSound {
protected:
  std::filesystem::path Data;
  std::unique_ptr<TTestServerProcess> Server;
  std::unique_ptr<TMainForm> Form;
  test::TLogCapture& Log = test::TLogCapture::Shared();

  void SetUp() override {
    DesktopSound::SetUp();
    if (HasFatalFailure())
      return;
    char Template[] = "/tmp/orlavonix-soundstatus-XXXXXX";
    ASSERT_NE(mkdtemp(Template), nullptr);
    Data = Template;
    Server = std::make_unique<TTestServerProcess>();
    ASSERT_TRUE(Server->Start()) << Server->Error();
  }
  void TearDown() override {
    test::EndPendingModalWaits();
    Form.reset();
    if (Server)
      Server->Stop();
    std::error_code Ec;
    std::filesystem::remove_all(Data, Ec);
    DesktopSound::TearDown();
  }

  QJsonObject Control(const std::string& Request) {
    QJsonObject R =
        QJsonDocument::fromJson(QByteArray::fromStdString(Server->Control(Request))).object();
    EXPECT_TRUE(R.value("ok").toBool()) << Request;
    return R;
  }
  QJsonObject Player(const QString& Nick) {
    for (const QJsonValue P : Control(R"({"cmd":"state"})").value("players").toArray())
      if (P.toObject().value("nick").toString() == Nick)
        return P.toObject();
    return {};
  }

  // The program's window on the given device, with its real dialogs and prompts.
  void MakeWindow(int32_t Kind, const std::string& Name) {
    TMainFormOptions O;
    O.DataDir = Data.string() + "/";
    O.ProgramDir = O.DataDir;
    O.KeySampler = false;
    O.UpdateCheck = false;
    O.LogFile = false;
    O.SoundKind = Kind;
    O.SoundName = Name;
    O.SoundFactory = CreateSoundBackend;
    O.SocketPath = Socket();
    Form = std::make_unique<TMainForm>(
        O,
        std::make_unique<TSettingsFormDialogs>(
            std::make_unique<TConnectDialogs>(std::make_unique<TAdminDialogs>())),
        std::make_unique<TStandardPrompts>());
    Form->Messages().SetClock([] { return std::string("00:00:00"); });
    Form->show();
  }
  void Connect(const std::string& Nick) {
    TConnectInfo& Info = Form->ConnectInfo();
    Info.Clear();
    Info.SetServerAddress("127.0.0.1:" + std::to_string(Server->UdpPort()));
    Info.SetNickname(Nick);
    Info.Anonymous = 1;
    ASSERT_TRUE(Form->Connect(false));
    ASSERT_TRUE(RunUntil([&] { return Form->StatusText(0).startsWith("Connected as"); }, 10000))
        << Form->StatusText(0).toStdString();
  }

  std::string Socket() const { return Data.string() + "/sock"; }
  // GET_SPEAKERS from another program, as a script asks it; the window answers on this thread.
  std::string Speakers() {
    std::atomic<bool> Done{false};
    std::string Reply;
    std::thread Asker([&] {
      Reply = AskRunningInstance("GET_SPEAKERS", Socket(), std::chrono::seconds(5)).Reply;
      Done = true;
    });
    RunUntil([&] { return Done.load(); }, 10000);
    Asker.join();
    return Reply;
  }
  bool Speaking(uint32_t Id) {
    const std::string Reply = Speakers();
    EXPECT_EQ(Reply.substr(0, 3), "OK\r") << Reply;
    std::istringstream Ids(Reply.substr(std::min<size_t>(3, Reply.size())));
    for (std::string One; std::getline(Ids, One, ';');)
      if (One == std::to_string(Id))
        return true;
    return false;
  }
  QToolButton* Mark() { return Form->findChild<QToolButton*>("StatusSound"); }
  // The message log's red, bold lines.
  QStringList RedLines() {
    // Whatever the time stamp (the start-up's line comes before the test's clock is set).
    const QString Red = QString::fromStdString(MessageLine(clRed, true, "@", ""));
    const QString Prefix = Red.left(Red.indexOf(QStringLiteral("[@")));
    QStringList Out;
    for (const QString& L : Form->Messages().View()->DocumentLines())
      if (L.startsWith(Prefix))
        Out << L;
    return Out;
  }
};

// A device that does not open: a red line with the reason, the status bar's mark with it in
// its tooltip, the options' sound page one click away; the line is said again after the
// connect empties the log, and the tree still learns who talks although nothing plays.
TEST_F(SoundStatus, ADeviceThatDidNotOpenIsShownAndTheReceiveSideStillRuns) {
  const std::string Missing = Data.string() + "/no-dsp";
  MakeWindow(0, Missing);
  ASSERT_NE(Mark(), nullptr);
  ASSERT_TRUE(RunUntil([&] { return Mark()->isVisibleTo(Form.get()); }))
      << "no mark for a device that did not open";
  const QString Line = RedLines().value(0);
  EXPECT_TRUE(Line.contains(QString::fromStdString(Missing + " did not open")))
      << Line.toStdString();
  EXPECT_TRUE(Line.contains("No such file or directory")) << Line.toStdString();
  EXPECT_TRUE(Mark()->toolTip().contains("No such file or directory"))
      << Mark()->toolTip().toStdString();
  EXPECT_EQ(Mark()->text(), "No sound");
  EXPECT_FALSE(Mark()->accessibleName().isEmpty());

  // One click: the options, on the sound devices page, where the user types another device,
  // which does not open either: one line for it (the engine's, with the reason), not two.
  const std::string Other = Data.string() + "/other-dsp";
  QString Page;
  auto ChooseInOptions = [&](const std::string& Name) {
    Page.clear();
    WhenModal(ModalNamed("frmSettings"), [&, Name](QWidget* D) {
      auto* Pages = D->findChild<QTabWidget*>("pcSettings");
      ASSERT_NE(Pages, nullptr);
      Page = Pages->currentWidget()->objectName();
      auto* Edit = D->findChild<QLineEdit*>("edSoundOther");
      ASSERT_NE(Edit, nullptr);
      Edit->selectAll();
      QTest::keyClick(Edit, Qt::Key_Delete);
      QTest::keyClicks(Edit, QString::fromStdString(Name));
      D->findChild<QPushButton*>("btnOk")->click();
    });
    QTest::mouseClick(Mark(), Qt::LeftButton);
    return RunUntil([&] { return !Page.isEmpty() && !QApplication::activeModalWidget(); });
  };
  ASSERT_TRUE(ChooseInOptions(Other)) << "the click opened no options";
  EXPECT_EQ(Page, "tsSoundDevices");
  ASSERT_TRUE(RunUntil([&] { return RedLines().size() == 2; })) << RedLines().size();
  EXPECT_FALSE(RunUntil([&] { return RedLines().size() > 2; }, 300))
      << RedLines().join("\n").toStdString();
  EXPECT_TRUE(RedLines().value(1).contains(QString::fromStdString(Other + " did not open")));
  EXPECT_TRUE(Mark()->toolTip().contains(QString::fromStdString(Other)));
  // A network name the backend cannot read raises out of the engine; the window tells it too.
  ASSERT_TRUE(ChooseInOptions("99999:L"));
  ASSERT_TRUE(RunUntil([&] { return RedLines().size() == 3; })) << RedLines().size();
  EXPECT_TRUE(RedLines().value(2).contains("99999:L did not open"))
      << RedLines().value(2).toStdString();
  EXPECT_TRUE(Mark()->isVisibleTo(Form.get()));

  Connect("deaf");
  EXPECT_EQ(RedLines().size(), 1) << "the connect emptied the log and the problem went with it";
  // Still without a device that opens, the receive side runs on its silent clock.
  ASSERT_TRUE(ChooseInOptions(Missing));
  EXPECT_TRUE(Mark()->isVisibleTo(Form.get()));

  // A player talks: the window marks it talking with no device to play on, and it stops.
  const int Talker = Control(R"({"cmd":"add_player","nick":"talker"})").value("player").toInt();
  ASSERT_TRUE(RunUntil([&] { return Form->Tree().PlayerNodes().Find(Talker) != nullptr; }));
  static const std::string Hex = test::TonePayloadHex();
  Control(R"({"cmd":"voice","player":)" + std::to_string(Talker) + R"(,"payload_hex":")" + Hex +
          R"(","codec":8,"count":20})");
  EXPECT_TRUE(RunUntil([&] { return Speaking(uint32_t(Talker)); }, 10000))
      << "nobody drains the receive side without a device";
  EXPECT_TRUE(RunUntil([&] { return !Speaking(uint32_t(Talker)); }, 10000));
}

// Desktop sound whose server dies while the user talks: the line and the mark come, the own
// talking ends at once (the talking list, the server's voice count), and when a server is
// back the mark goes and a blue line says so.
TEST_F(SoundStatus, ALostDeviceEndsTheOwnTalkingAndSendsNoMoreVoice) {
  MakeWindow(2, "mic.monitor,speaker");
  Connect("talker");
  ASSERT_FALSE(Mark()->isVisibleTo(Form.get()));
  const uint32_t Me = Form->Client().PlayerId();
  Form->SetTalkHeld(true);
  ASSERT_TRUE(RunUntil([&] { return Speaking(Me); }, 10000));
  ASSERT_TRUE(RunUntil([&] { return Player("talker").value("voice_in").toInt() > 5; }, 10000))
      << "the held talk sends nothing";

  const size_t Lines = Log.Lines().size();
  KillServer();
  test::TLogCapture::TLine Lost;
  ASSERT_TRUE(RunUntil(
      [&] {
        auto All = Log.Lines();
        for (size_t I = Lines; I < All.size(); ++I)
          if (All[I].Text.find("Sound server lost") != std::string::npos) {
            Lost = All[I];
            return true;
          }
        return false;
      },
      10000))
      << "the loss was not logged";
  EXPECT_TRUE(RunUntil([&] { return !Speaking(Me); }, 2000))
      << "the own player still talks after the microphone went";
  ASSERT_TRUE(RunUntil([&] { return Mark()->isVisibleTo(Form.get()); }));
  EXPECT_TRUE(RedLines().value(0).contains("was lost")) << RedLines().join("\n").toStdString();

  // Nothing after the loss: the last packet the server got was on its way before it (a send
  // thread's moment at most), and no more come while the talk is still held.
  const QJsonObject After = Player("talker");
  const double LostAt =
      std::chrono::duration<double>(Lost.At.time_since_epoch()).count(); // CLOCK_MONOTONIC
  EXPECT_LT(After.value("last_voice_at").toDouble(), LostAt + 0.1)
      << "a voice packet reached the server " << After.value("last_voice_at").toDouble() - LostAt
      << " s after the loss was logged";
  const int Count = After.value("voice_in").toInt();
  EXPECT_FALSE(RunUntil([&] { return Player("talker").value("voice_in").toInt() != Count; }, 1500))
      << "voice goes on without a microphone";
  EXPECT_TRUE(Form->TalkHeld()) << "the user's held talk is the user's; only the sound ended";

  ASSERT_TRUE(StartServer());
  ASSERT_TRUE(RunUntil([&] { return !Mark()->isVisibleTo(Form.get()); }, 15000))
      << "the mark stays after the sound came back";
  EXPECT_TRUE(Form->Messages().View()->DocumentText().contains(
      "Sound works again on mic.monitor,speaker."));
  EXPECT_TRUE(RunUntil([&] { return Speaking(Me); }, 10000)) << "the held talk goes on again";
}

} // namespace
} // namespace orlavonix

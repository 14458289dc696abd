// A user turns one loud player down through the player menu and finds it so after a
// restart: the main window on the offscreen platform against the bundled test server, its
// voice measured where the sound device would take it.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTreeWidget>

#include "ModalDriver.h"
#include "VoicePayload.h"
#include "WindowSupport.h"
#include "app/ChannelTree.h"
#include "app/MainWindow.h"
#include "app/PlayerVolume.h"
#include "client/ClientProtocol.h"
#include "config/ConfigFile.h"
#include "config/ConfigSections.h"
#include "config/PlayerVolumeSection.h"
#include "support/LogCapture.h"
#include "support/TestServerProcess.h"
#include "voice/libspeex.h"

namespace orlavonix {
namespace {

using namespace std::chrono_literals;
using testing::TTestServerProcess;

// An output device nobody drives: the test asks the client for mixed voice itself, as the
// device's thread would, and so hears exactly what the mixer makes.
class TPassiveIO : public TSoundIOThread {
public:
  bool Initialized() const override { return true; }
  bool Finished() const override { return false; }
  TSoundInDevice* InputDevice() const override { return nullptr; }
  TSoundOutDevice* OutputDevice() const override { return const_cast<TSoundOutDevice*>(&FOut); }

private:
  TSoundOutDevice FOut{nullptr, 0.0f, nullptr};
};

class PlayerVolumeWindow : public ::testing::Test {
protected:
  test::TLogCapture& Log = test::TLogCapture::Shared();
  std::filesystem::path Dir;
  test::TQuietPrompts* Prompts = nullptr;
  std::unique_ptr<TMainForm> Form;
  std::unique_ptr<TTestServerProcess> Server;
  uint16_t SpeakNr = 1;

  void SetUp() override {
    char Template[] = "/tmp/orlavonix-volume-XXXXXX";
    ASSERT_NE(mkdtemp(Template), nullptr);
    Dir = Template;
    TConfigFile Config(DataDir() + "Orlavonix.Conf");
    TSoundDeviceSettings D;
    D.InputKind = D.OutputKind = 1;
    D.InputDevice = D.OutputDevice = "passive";
    WriteSoundDeviceSettings(Config, D);
    TEventSoundSettings Sounds;
    Sounds.Disabled = true;
    WriteEventSoundSettings(Config, Sounds);
    TMainFormSettings M;
    M.DefaultNickname = "tester";
    WriteMainFormSettings(Config, M);
    ASSERT_TRUE(Config.Save());
    Server = std::make_unique<TTestServerProcess>();
    ASSERT_TRUE(Server->Start()) << Server->Error();
  }
  void TearDown() override {
    Form.reset();
    if (Server)
      Server->Stop();
    std::filesystem::remove_all(Dir);
  }

  std::string DataDir() const { return Dir.string() + "/"; }

  void MakeForm() {
    TMainFormOptions O;
    O.DataDir = DataDir();
    O.ProgramDir = DataDir();
    O.KeySampler = false;
    O.UpdateCheck = false;
    O.LogFile = false;
    O.SoundFactory = [](int32_t Kind,
                        const TSoundBackendParams&) -> std::unique_ptr<TSoundIOThread> {
      if (Kind != 1)
        return nullptr;
      return std::make_unique<TPassiveIO>();
    };
    auto P = std::make_unique<test::TQuietPrompts>();
    Prompts = P.get();
    Form = std::make_unique<TMainForm>(O, std::make_unique<TFormDialogs>(), std::move(P));
  }

  void Connect() {
    TConnectInfo& Info = Form->ConnectInfo();
    Info.Clear();
    Info.SetServerAddress("127.0.0.1:" + std::to_string(Server->UdpPort()));
    Info.Anonymous = 1;
    ASSERT_TRUE(Form->Connect(false));
    ASSERT_TRUE(test::RunUntil([&] { return Form->StatusText(0).startsWith("Connected as"); }))
        << Form->StatusText(0).toStdString();
  }

  // Ends the connection and the window as the user does, keeping the data directory.
  void CloseWindow() {
    Form->Action(acDisconnect)->trigger();
    ASSERT_TRUE(test::RunUntil([&] { return Form->StatusText(0) == "Disconnected"; }));
    Form.reset();
  }

  int64_t AddPlayer(const std::string& Nick) {
    std::string R = Server->Control(R"({"cmd":"add_player","nick":")" + Nick + R"("})");
    int64_t Id = -1;
    EXPECT_TRUE(testing::JsonNumber(R, "player", Id)) << R;
    return Id;
  }

  // The client's id of the player with that nickname, once the window shows it.
  uint32_t ClientIdOf(const std::string& Nick) {
    uint32_t Id = 0;
    bool Found = test::RunUntil([&] {
      for (const auto& P : Form->Client().ListPlayers())
        if (PlayerNick(P) == Nick && Form->Tree().PlayerNodes().Find(int32_t(P.Id))) {
          Id = P.Id;
          return true;
        }
      return false;
    });
    EXPECT_TRUE(Found) << Nick;
    return Id;
  }

  // The loudest sample of what the mixer makes of 8 packets of the same tone from the
  // player (server id), in a talk burst of its own.
  float Peak(int64_t ServerId) {
    static const std::string Hex = test::TonePayloadHex();
    std::string R = Server->Control(R"({"cmd":"voice","player":)" + std::to_string(ServerId) +
                                    R"(,"payload_hex":")" + Hex + R"(","codec":8,"speak_nr":)" +
                                    std::to_string(SpeakNr++) + R"(,"count":8})");
    EXPECT_NE(R.find("\"recipients\": 8"), std::string::npos) << R;
    std::vector<float> Round(400);
    float Max = 0;
    int Heard = 0;
    // 6400 samples sent; the decoder settles over the first packet.
    test::RunUntil([&] {
      if (Form->Client().snd_GetSoundData(Round.data(), 400)) {
        if (++Heard > 2)
          for (float S : Round)
            Max = std::max(Max, std::abs(S));
      }
      return Heard >= 14;
    });
    EXPECT_GE(Heard, 14) << "voice heard in rounds of 400 samples";
    return Max;
  }

  QAction* VolumeAction() {
    auto* A = Form->findChild<QAction*>("acPlayerVolume");
    EXPECT_NE(A, nullptr);
    return A;
  }

  void Select(uint32_t PlayerId) {
    Form->Tree().SelectNode(Form->Tree().PlayerNodes().Find(int32_t(PlayerId)));
  }
};

TEST_F(PlayerVolumeWindow, OneLoudPlayerTurnedDownStaysDownAfterARestart) {
  const int64_t LoudOnServer = AddPlayer("Loud");
  const int64_t CalmOnServer = AddPlayer("calm");
  MakeForm();
  Connect();
  const uint32_t Loud = ClientIdOf("Loud");
  const uint32_t Calm = ClientIdOf("calm");
  ASSERT_NE(Loud, 0u);
  const float Full = Peak(LoudOnServer);
  ASSERT_GT(Full, 2000.0f);

  // The entry sits in the player's context menu and in the Players menu, for other
  // players only.
  QAction* A = VolumeAction();
  ASSERT_NE(A, nullptr);
  auto* Context = Form->findChild<QMenu*>("puPlayer");
  ASSERT_NE(Context, nullptr);
  EXPECT_TRUE(Context->actions().contains(A));
  EXPECT_TRUE(Form->Menu(muPlayers)->actions().contains(A));
  EXPECT_EQ(A->text(), "Vo&lume...");
  Select(Form->Client().PlayerId());
  EXPECT_FALSE(A->isEnabled());
  Select(Loud);
  EXPECT_TRUE(A->isEnabled());

  // Moved with the keyboard, the volume applies while the slider moves; Escape puts it back.
  test::WhenModal(test::ModalNamed("frmPlayerVolume"), [&](QWidget* W) {
    auto* Slider = W->findChild<QSlider*>("tbVolume");
    auto* Percent = W->findChild<QLabel*>("lbVolume");
    ASSERT_TRUE(Slider && Percent);
    EXPECT_EQ(W->windowTitle(), "Volume of Loud");
    EXPECT_EQ(Slider->accessibleName(), "Volume of Loud");
    EXPECT_EQ(Percent->text(), "100%");
    EXPECT_EQ(QApplication::focusWidget(), Slider);
    QTest::keyClick(Slider, Qt::Key_End);
    EXPECT_EQ(Percent->text(), "200%");
    EXPECT_EQ(Form->Client().PlayerVolume(Loud), 200);
    QTest::keyClick(W, Qt::Key_Escape);
  });
  A->trigger();
  EXPECT_EQ(Form->Client().PlayerVolume(Loud), 100);
  EXPECT_TRUE(Form->PlayerVolumes()->Remembered().empty());

  // Home, a page up, a step up and down again: 25%, and OK keeps it.
  test::WhenModal(test::ModalNamed("frmPlayerVolume"), [&](QWidget* W) {
    auto* Slider = W->findChild<QSlider*>("tbVolume");
    auto* Percent = W->findChild<QLabel*>("lbVolume");
    ASSERT_TRUE(Slider && Percent);
    QTest::keyClick(Slider, Qt::Key_Home);
    EXPECT_EQ(Form->Client().PlayerVolume(Loud), 0);
    QTest::keyClick(Slider, Qt::Key_PageUp);
    EXPECT_EQ(Percent->text(), "25%");
    QTest::keyClick(Slider, Qt::Key_Right);
    QTest::keyClick(Slider, Qt::Key_Left);
    EXPECT_EQ(Form->Client().PlayerVolume(Loud), 25);
    W->findChild<QPushButton*>("btnOk")->click();
  });
  A->trigger();
  EXPECT_EQ(Form->Client().PlayerVolume(Loud), 25);
  EXPECT_EQ(Form->Client().PlayerVolume(Calm), 100);
  const float Quarter = Peak(LoudOnServer);
  EXPECT_NEAR(Quarter / Full, 0.25, 0.03) << Quarter << " of " << Full;

  // Saved at once: the file on disk has it.
  {
    TConfigFile OnDisk(DataDir() + "Orlavonix.Conf");
    std::string Address = "127.0.0.1:" + std::to_string(Server->UdpPort());
    EXPECT_EQ(ReadPlayerVolumes(OnDisk), (TPlayerVolumeList{{Address, "Loud", 25}}));
  }

  // Restart: a new window over the same data, and the player back under a new id.
  CloseWindow();
  Server->Control(R"({"cmd":"remove_player","player":)" + std::to_string(LoudOnServer) + "}");
  const int64_t LoudAgain = AddPlayer("Loud");
  ASSERT_NE(LoudAgain, LoudOnServer);
  MakeForm();
  Connect();
  const uint32_t LoudNow = ClientIdOf("Loud");
  ASSERT_NE(LoudNow, Loud);
  ASSERT_TRUE(test::RunUntil([&] { return Form->Client().PlayerVolume(LoudNow) == 25; }));
  EXPECT_EQ(Form->Client().PlayerVolume(ClientIdOf("calm")), 100);
  EXPECT_NEAR(Peak(LoudAgain) / Full, 0.25, 0.03);

  // And when the player joins later, it is turned down on arrival.
  Server->Control(R"({"cmd":"remove_player","player":)" + std::to_string(LoudAgain) + "}");
  ASSERT_TRUE(test::RunUntil([&] { return !Form->Tree().PlayerNodes().Find(int32_t(LoudNow)); }));
  AddPlayer("Loud");
  const uint32_t Joined = ClientIdOf("Loud");
  EXPECT_EQ(Form->Client().PlayerVolume(Joined), 25);

  // A player who leaves while the dialog is open keeps the volume chosen for it.
  const uint32_t CalmNow = ClientIdOf("calm");
  Select(CalmNow);
  test::WhenModal(test::ModalNamed("frmPlayerVolume"), [&](QWidget* W) {
    Server->Control(R"({"cmd":"remove_player","player":)" + std::to_string(CalmOnServer) + "}");
    ASSERT_TRUE(test::RunUntil([&] { return !Form->Tree().PlayerNodes().Find(int32_t(CalmNow)); }));
    QTest::keyClick(W->findChild<QSlider*>("tbVolume"), Qt::Key_End);
    W->findChild<QPushButton*>("btnOk")->click();
  });
  VolumeAction()->trigger();
  const std::string Address = "127.0.0.1:" + std::to_string(Server->UdpPort());
  EXPECT_EQ(FindPlayerVolume(Form->PlayerVolumes()->Remembered(), Address, "calm"), 200);
  AddPlayer("calm");
  EXPECT_EQ(Form->Client().PlayerVolume(ClientIdOf("calm")), 200);
  EXPECT_TRUE(Prompts->Errors.empty());
}

TEST_F(PlayerVolumeWindow, SwitchedOffInTheOptionsEveryPlayerIsAtFullVolume) {
  AddPlayer("Loud");
  const std::string Address = "127.0.0.1:" + std::to_string(Server->UdpPort());
  {
    TConfigFile Config(DataDir() + "Orlavonix.Conf");
    WritePlayerVolumes(Config, {{Address, "Loud", 25}});
    ASSERT_TRUE(Config.Save());
  }
  MakeForm();
  Connect();
  const uint32_t Loud = ClientIdOf("Loud");
  ASSERT_TRUE(test::RunUntil([&] { return Form->Client().PlayerVolume(Loud) == 25; }));
  auto* Switch = Form->findChild<QAction*>("mniPlayerVolumes");
  ASSERT_NE(Switch, nullptr);
  EXPECT_TRUE(Switch->isChecked());

  Switch->trigger(); // off
  EXPECT_FALSE(Switch->isChecked());
  EXPECT_EQ(Form->Client().PlayerVolume(Loud), 100);
  Select(Loud);
  EXPECT_FALSE(VolumeAction()->isEnabled());
  Switch->trigger(); // on again: the remembered volume is back
  EXPECT_EQ(Form->Client().PlayerVolume(Loud), 25);
  EXPECT_TRUE(VolumeAction()->isEnabled());

  // Off survives a restart, and the list is kept for when it is turned on.
  Switch->trigger();
  CloseWindow();
  MakeForm();
  Connect();
  const uint32_t Again = ClientIdOf("Loud");
  EXPECT_EQ(Form->Client().PlayerVolume(Again), 100);
  EXPECT_FALSE(Form->findChild<QAction*>("mniPlayerVolumes")->isChecked());
  TConfigFile OnDisk(DataDir() + "Orlavonix.Conf");
  EXPECT_EQ(ReadPlayerVolumes(OnDisk), (TPlayerVolumeList{{Address, "Loud", 25}}));
}

} // namespace
} // namespace orlavonix

// The first-start setup inside the real main window, on a sound backend whose microphone
// plays a tone: the pages as a user goes through them, what finishing and dismissing write
// (read back from the file), the Settings menu entry and the start-up's waiting mark.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTest>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <numbers>
#include <thread>
#include <unistd.h>

#include "DialogChecks.h"
#include "ModalDriver.h"
#include "WindowSupport.h"
#include "app/FirstStartForm.h"
#include "app/MainWindow.h"
#include "app/SettingsDialogs.h"
#include "app/SettingsForm.h"
#include "client/ClientProtocol.h"
#include "config/ConfigFile.h"
#include "config/ConfigSections.h"
#include "keys/LinuxKeyPress.h"
#include "voice/LinuxSound.h"

using namespace orlavonix;
using namespace orlavonix::test;

namespace {

// A backend whose microphone hears a 500 Hz tone of a settable amplitude and whose speaker
// remembers the loudest sample it played, at the engine's pace of 1024-sample blocks.
class TToneIO : public TSoundIOThread {
public:
  explicit TToneIO(const TSoundBackendParams& P, std::atomic<int>& Amplitude)
      : FIn(P.Client, false, nullptr), FOut(P.Client, P.SoundsVolume, nullptr),
        FAmplitude(Amplitude) {
    FIn.SetInputMeter(P.Meter);
    FIn.SetCleanVoice(P.Clean);
    FThread = std::thread([this] { Run(); });
  }
  ~TToneIO() override {
    {
      std::lock_guard G(FLock);
      FStop = true;
    }
    FWake.notify_all();
    FThread.join();
  }
  bool Initialized() const override { return true; }
  bool Finished() const override { return false; }
  TSoundInDevice* InputDevice() const override { return const_cast<TSoundInDevice*>(&FIn); }
  TSoundOutDevice* OutputDevice() const override { return const_cast<TSoundOutDevice*>(&FOut); }
  int LoudestPlayed() const { return FLoudestPlayed.load(); }

private:
  void Run() {
    int16_t Block[1024];
    int64_t Sample = 0;
    std::unique_lock L(FLock);
    while (!FStop) {
      L.unlock();
      for (int16_t& S : Block)
        S = static_cast<int16_t>(
            std::lround(FAmplitude.load() * std::sin(2 * std::numbers::pi * 500.0 *
                                                     static_cast<double>(Sample++) / 22050)));
      FIn.ProcessInput(Block, 1024);
      FOut.ProduceOutput(Block, 1024);
      int Loudest = 0;
      for (int16_t S : Block)
        Loudest = std::max(Loudest, std::abs(int(S)));
      if (Loudest > FLoudestPlayed.load())
        FLoudestPlayed = Loudest;
      L.lock();
      FWake.wait_for(L, std::chrono::milliseconds(20));
    }
  }
  TSoundInDevice FIn;
  TSoundOutDevice FOut;
  std::atomic<int>& FAmplitude;
  std::atomic<int> FLoudestPlayed{0};
  std::mutex FLock;
  std::condition_variable FWake;
  bool FStop = false;
  std::thread FThread;
};

class FirstStart : public ::testing::Test {
protected:
  std::filesystem::path Dir = std::filesystem::temp_directory_path() /
                              ("orla-firststart-" + std::to_string(getpid()) + "-" +
                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::atomic<int> Amplitude{0};
  std::atomic<TToneIO*> Device{nullptr};
  std::vector<int32_t> Opened;
  TSettingsFormDialogs* Dialogs = nullptr;
  std::unique_ptr<TMainForm> Form;
  std::unique_ptr<TFirstStart> Setup;
  int Connects = 0;

  void SetUp() override {
    std::filesystem::remove_all(Dir);
    std::filesystem::create_directories(Dir);
  }
  void TearDown() override {
    EndPendingModalWaits();
    Setup.reset();
    Form.reset();
    std::filesystem::remove_all(Dir);
  }
  std::string ConfigPath() const { return (Dir / "Orlavonix.Conf").string(); }

  // The machine answers: no sound card, a sound server (whose streams the backend refuses,
  // so desktop sound fails to open), and the network port opens on the tone backend.
  void MakeForm() {
    TMainFormOptions O;
    O.DataDir = Dir.string() + "/";
    O.ProgramDir = std::string(ORLAVONIX_SOURCE_DIR) + "/data/";
    O.KeySampler = false;
    O.UpdateCheck = false;
    O.LogFile = false;
    TSoundDeviceProbe Probe;
    Probe.OssOpens = [](const std::string&) { return false; };
    Probe.ServerAnswers = [] { return true; };
    O.SoundProbe = Probe;
    O.SoundFactory = [this](int32_t Kind,
                            const TSoundBackendParams& P) -> std::unique_ptr<TSoundIOThread> {
      Opened.push_back(Kind);
      if (Kind != 1)
        return nullptr;
      auto IO = std::make_unique<TToneIO>(P, Amplitude);
      Device = IO.get();
      return IO;
    };
    auto D = std::make_unique<TSettingsFormDialogs>();
    Dialogs = D.get();
    Form = std::make_unique<TMainForm>(O, std::move(D), std::make_unique<test::TQuietPrompts>());
    TFirstStartContext C;
    C.Client = &Form->Client();
    C.Sound = Form->Sound();
    C.Config = Form->Config();
    C.KeyPress = Form->KeyPress();
    C.Program = Form.get();
    C.ChooseKey = &Dialogs->Dialogs()->ChooseKey();
    C.SoundSettings = &Dialogs->Dialogs()->SoundSettings();
    C.Probe = Probe;
    Setup = std::make_unique<TFirstStart>(C, [this] { ++Connects; });
    Setup->AddToMenu(*Form->Menu(muSettings));
    Form->show();
  }

  std::unique_ptr<TConfigFile> Reread() const {
    return std::make_unique<TConfigFile>(ConfigPath());
  }
};

TFirstStartPage PageOf(QWidget* D) {
  return static_cast<TFirstStartPage>(Find<QStackedWidget>(D, "pgPages")->currentIndex());
}

TEST_F(FirstStart, AUserGoesThroughTheThreePagesAndFinishingWritesWhatTheyChose) {
  MakeForm();
  ASSERT_EQ(Opened, std::vector<int32_t>{2}) << "the start-up rule came to desktop sound";
  ASSERT_FALSE(Form->Sound()->HasOutput());
  bool Walked = false;
  WhenModal(ModalNamed("frmFirstStart"), [&](QWidget* D) {
    ExpectFitsItsContent(D);
    ExpectCentredOverMainForm(D);
    EXPECT_GE(ExpectUniqueAccessKeys(D), 10u);
    EXPECT_EQ(Find<QLabel>(D, "lbStep")->text(), "Step 1 of 3: Sound");
    auto* Devices = Find<QComboBox>(D, "cbDevice");
    ASSERT_EQ(Devices->count(), 2);
    EXPECT_TRUE(Devices->itemText(0).startsWith("Desktop sound"));
    EXPECT_TRUE(Devices->itemText(1).startsWith("Network sound port 8780:L"));
    EXPECT_EQ(Devices->currentIndex(), 0) << "the device of the start-up rule";
    EXPECT_EQ(Find<QLabel>(D, "lbDeviceState")->text(),
              "This device did not open: the sound server refused to play and record. "
              "Choose another one.");
    EXPECT_FALSE(Find<QPushButton>(D, "btnTestSound")->isEnabled());

    Devices->setCurrentIndex(1);
    EXPECT_TRUE(Find<QLabel>(D, "lbDeviceState")->text().startsWith("The device is open."));
    auto* Meter = Find<TLevelMeter>(D, "mtSoundLevel");
    EXPECT_TRUE(RunUntil([&] { return Device.load() != nullptr; }, 2000));
    // Silence leaves the meter on its floor; the tone lifts it within a second.
    QTest::qWait(200);
    EXPECT_EQ(Meter->Level(), 0.0);
    Amplitude = 8000;
    EXPECT_TRUE(RunUntil([&] { return Meter->Level() > 0.5; }, 1000)) << Meter->Level();
    Amplitude = 0;
    Find<QPushButton>(D, "btnTestSound")->click();
    EXPECT_TRUE(RunUntil([&] { return Device.load()->LoudestPlayed() > 4000; }, 2000))
        << Device.load()->LoudestPlayed();
    // Hearing oneself loops the microphone through the engine, and stops with the page.
    Find<QPushButton>(D, "btnHearYourself")->click();
    EXPECT_TRUE(Form->Client().Loopback());
    EXPECT_TRUE(Form->Client().TalkHeld());
    Find<QPushButton>(D, "btnNext")->click();
    EXPECT_FALSE(Form->Client().Loopback());
    EXPECT_FALSE(Form->Client().TalkHeld());

    EXPECT_EQ(PageOf(D), TFirstStartPage::Talking);
    EXPECT_EQ(Find<QLabel>(D, "lbStep")->text(), "Step 2 of 3: Talking");
    Find<QRadioButton>(D, "rbPushToTalk")->click();
    EXPECT_TRUE(Form->Client().PushToTalk());
    EXPECT_EQ(Find<QLabel>(D, "lbPushKey")->text(), "No key is set yet.");
    // Dragging the mark chooses voice activation at that level.
    auto* Mark = Find<TLevelMeter>(D, "mtTalkLevel");
    const QRect R = Mark->rect();
    QTest::mousePress(Mark, Qt::LeftButton, {}, QPoint(R.left() + 6, R.center().y()));
    QTest::mouseMove(Mark, QPoint(6 + (R.width() - 12) * 3 / 4, R.center().y()));
    QTest::mouseRelease(Mark, Qt::LeftButton, {},
                        QPoint(6 + (R.width() - 12) * 3 / 4, R.center().y()));
    EXPECT_EQ(Mark->Mark(), 30);
    EXPECT_TRUE(Find<QRadioButton>(D, "rbVoiceActivation")->isChecked());
    EXPECT_FALSE(Form->Client().PushToTalk());
    EXPECT_EQ(Form->Client().VoxLevel(), 250);
    QTest::keyClick(Mark, Qt::Key_Right);
    EXPECT_EQ(Mark->Mark(), 31);
    Find<QPushButton>(D, "btnBack")->click();
    EXPECT_EQ(PageOf(D), TFirstStartPage::Sound);
    Find<QPushButton>(D, "btnNext")->click();
    Find<QPushButton>(D, "btnNext")->click();

    EXPECT_EQ(PageOf(D), TFirstStartPage::You);
    EXPECT_EQ(Find<QPushButton>(D, "btnNext")->text(), "&Finish");
    auto* Nick = Find<QLineEdit>(D, "edNickname");
    EXPECT_EQ(QApplication::focusWidget(), Nick);
    QTest::keyClicks(Nick, "Newcomer");
    Walked = true;
    Find<QPushButton>(D, "btnNext")->click();
  });
  TFirstStartInputs In;
  EXPECT_EQ(Setup->Start(In), TFirstStartAction::Show);
  ASSERT_TRUE(RunUntil([&] { return Connects == 1; }, 20000)) << "the connect dialog opens";
  EXPECT_TRUE(Walked);

  auto Config = Reread();
  EXPECT_EQ(ReadFirstStartState(*Config), TFirstStartState::Finished);
  EXPECT_EQ(ReadSoundDeviceChoice(*Config), (TSoundDeviceChoice{1, "8780:L", 4096}));
  const auto V = ReadVolumeSettings(*Config);
  ASSERT_TRUE(V);
  EXPECT_FALSE(V->PushToTalk);
  EXPECT_EQ(V->ActivationLevel, 31);
  const auto M = ReadMainFormSettings(*Config);
  ASSERT_TRUE(M);
  EXPECT_EQ(M->DefaultNickname, "Newcomer");
  EXPECT_EQ(Form->DefaultNickname(), "Newcomer");
  EXPECT_EQ(Form->Client().VoxLevel(), 1000 - 25 * 31);
  EXPECT_EQ(Form->Sound()->OutKind(), 1) << "the chosen device stays open";
  // The next start has its settings file: no setup.
  TFirstStartInputs Next;
  Next.SettingsFileExisted = true;
  EXPECT_EQ(Setup->Start(Next), TFirstStartAction::None);
}

TEST_F(FirstStart, EscapeOnTheFirstPageWritesTheDismissalAndNothingElse) {
  MakeForm();
  Form->Config()->Save();
  TConfigFile Before(ConfigPath());
  WhenModal(ModalNamed("frmFirstStart"), [&](QWidget* D) {
    // Trying a device is not choosing it.
    Find<QComboBox>(D, "cbDevice")->setCurrentIndex(1);
    EXPECT_EQ(Form->Sound()->OutKind(), 1);
    QTest::keyClick(D, Qt::Key_Escape);
  });
  EXPECT_EQ(Setup->Start(TFirstStartInputs{}), TFirstStartAction::Show);
  ASSERT_TRUE(RunUntil([&] { return ReadFirstStartState(*Reread()).has_value(); }, 10000));
  EXPECT_EQ(Setup->Form(), nullptr);
  // The start-up's device had failed; the setup tried it again, then the port; now the
  // engine is back without a device, as it was.
  EXPECT_EQ(Opened, (std::vector<int32_t>{2, 2, 1}));
  EXPECT_FALSE(Form->Sound()->HasOutput());
  auto After = Reread();
  EXPECT_EQ(ReadFirstStartState(*After), TFirstStartState::Dismissed);
  std::vector<std::string> Names = Before.Names();
  Names.push_back(SectionFirstStart);
  EXPECT_EQ(After->Names(), Names);
  for (const auto& Name : Before.Names())
    EXPECT_EQ(After->GetSection(Name, false)->Bytes(), Before.GetSection(Name, false)->Bytes())
        << Name;
  EXPECT_EQ(Connects, 0);

  // Later it is there in the Settings menu, and skipping every page changes nothing but the mark.
  QAction* Entry = Form->findChild<QAction*>("mniFirstStart");
  ASSERT_NE(Entry, nullptr);
  EXPECT_TRUE(Form->Menu(muSettings)->actions().contains(Entry));
  WhenModal(ModalNamed("frmFirstStart"), [&](QWidget* D) {
    for (int I = 0; I < 3; ++I)
      Find<QPushButton>(D, "btnSkip")->click();
  });
  Entry->trigger();
  ASSERT_TRUE(RunUntil([&] { return Connects == 1; }, 10000));
  auto Skipped = Reread();
  EXPECT_EQ(ReadFirstStartState(*Skipped), TFirstStartState::Finished);
  EXPECT_EQ(ReadSoundDeviceChoice(*Skipped), ReadSoundDeviceChoice(Before));
  EXPECT_FALSE(ReadVolumeSettings(*Skipped).has_value());
  EXPECT_EQ(Form->DefaultNickname(), "");
}

TEST_F(FirstStart, ALinkMakesItWaitForTheNextStartWithoutOne) {
  MakeForm();
  FailIfModal("a start with a link");
  TFirstStartInputs In;
  In.ServerLink = true;
  EXPECT_EQ(Setup->Start(In), TFirstStartAction::Wait);
  QTest::qWait(50);
  EXPECT_EQ(ReadFirstStartState(*Reread()), TFirstStartState::Waiting);

  WhenModal(ModalNamed("frmFirstStart"), [&](QWidget* D) { QTest::keyClick(D, Qt::Key_Escape); });
  In.ServerLink = false;
  In.SettingsFileExisted = true;
  EXPECT_EQ(Setup->Start(In), TFirstStartAction::Show);
  ASSERT_TRUE(RunUntil(
      [&] { return ReadFirstStartState(*Reread()) == TFirstStartState::Dismissed; }, 10000));
}

TEST_F(FirstStart, EveryPageShowsItsFocus) {
  MakeForm();
  WhenModal(ModalNamed("frmFirstStart"), [&](QWidget* D) {
    for (int I = 0; I < 3; ++I) {
      SCOPED_TRACE(I);
      ExpectFocusShows(D);
      if (I < 2)
        Find<QPushButton>(D, "btnSkip")->click();
    }
    qobject_cast<QDialog*>(D)->reject();
  });
  EXPECT_FALSE(Setup->Run());
}

// A desktop whose global shortcuts go through the portal: the key is the desktop's shortcut.
struct TShortcutProgram : TSettingsProgram {
  int Configured = 0;
  std::string Nick;
  bool BlockWhispersDefault() const override { return false; }
  void SetBlockWhispersDefault(bool) override {}
  std::string DefaultGuestName() const override { return Nick; }
  void SetDefaultGuestName(const std::string& N) override { Nick = N; }
  int32_t LogLevel() const override { return 2; }
  void SetLogLevel(int32_t) override {}
  void StoreMainFormSection() override {}
  void RunSpeakerMute() override {}
  void RunMicrophoneMute() override {}
  void SendOwnFlags() override {}
  void AddErrorMessage(const std::string&) override {}
  std::vector<std::string> DesktopShortcutLines() override {
    return Configured ? std::vector<std::string>{"Talk: Ctrl+Shift+T"} : std::vector<std::string>{};
  }
  bool CanConfigureDesktopShortcuts() override { return true; }
  void ConfigureDesktopShortcuts() override { ++Configured; }
};

TEST_F(FirstStart, OnAPortalDesktopTheTalkKeyIsTheDesktopsShortcut) {
  MakeForm();
  TShortcutProgram Program;
  TFirstStartContext C;
  C.Client = &Form->Client();
  C.Sound = Form->Sound();
  C.Config = Form->Config();
  C.KeyPress = Form->KeyPress();
  C.Program = &Program;
  C.PortalSession = true;
  TfrmFirstStart Dialog(C, Form.get());
  WhenShown(&Dialog, [&] {
    Find<QPushButton>(&Dialog, "btnSkip")->click();
    EXPECT_EQ(Dialog.findChild<QPushButton*>("btnSetKey"), nullptr);
    auto* Key = Find<QLabel>(&Dialog, "lbPushKey");
    EXPECT_EQ(Key->text(), "The desktop has no talk shortcut for us yet.");
    Find<QPushButton>(&Dialog, "btnShortcuts")->click();
    EXPECT_EQ(Program.Configured, 1);
    EXPECT_EQ(Key->text(), "Talk: Ctrl+Shift+T");
    EXPECT_GE(ExpectUniqueAccessKeys(&Dialog), 10u);
    Dialog.reject();
  });
  EXPECT_FALSE(Dialog.Execute());
  EXPECT_EQ(ReadFirstStartState(*Reread()), TFirstStartState::Dismissed);
}

} // namespace

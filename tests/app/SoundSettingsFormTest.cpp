// The sound settings dialog offscreen: every change reaches the voice path at once,
// closing stores and switches the test mode off, the push-to-talk key is chosen by
// pressing it, and the test mode plays a tone fed into the network sound device back.
#include <gtest/gtest.h>

#include <map>

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>

#include "DialogChecks.h"
#include "ModalDriver.h"
#include "SettingsFixture.h"
#include "app/DialogPlacement.h"
#include "app/SoundSettingsForm.h"
#include "audio/TcpPeer.h"
#include "audio/ToneAnalysis.h"
#include "keys/ChooseKeyForm.h"
#include "keys/KeyFakes.h"
#include "voice/CleanVoice.h"
#include "voice/SoundUtils.h"

using namespace orlavonix;
using namespace orlavonix::test;
using namespace std::chrono_literals;

namespace {

// Members are built in the order declared: the rig, the fake key program, the key handling and the
// chooser must all exist before Make() builds the dialog from them.
class SoundSettingsDialog : public ::testing::Test {
protected:
  TSettingsRig Rig{::testing::UnitTest::GetInstance()->current_test_info()->name()};
  TCallLog Calls;
  TFakeKeyProgram KeyProgram{Calls};
  TTestKeyPress Keys{nullptr, &KeyProgram};
  // The chooser is owned separately, so tests can reach it and rebuilding the dialog keeps it.
  std::unique_ptr<TfrmChooseKey> ChooseKey = std::make_unique<TfrmChooseKey>(Keys);
  std::unique_ptr<TfrmSoundSettings> Form = Make();

  std::unique_ptr<TfrmSoundSettings> Make() {
    return std::make_unique<TfrmSoundSettings>(*Rig.Client, Keys, *Rig.Config, *ChooseKey,
                                               Rig.Sound->CleanVoice());
  }
  // Show opens the dialog modally, runs Fn once it is on screen, then presses Close. Execute()
  // returns only after that close.
  void Show(std::function<void(QWidget*)> Fn) {
    TfrmSoundSettings* F = Form.get();
    // F and Fn are captured by value, so the hook still works inside the nested event loop that
    // Execute() runs.
    WhenShown(F, [F, Fn] {
      Fn(F);
      Click(F, "btnClose");
    });
    F->Execute();
    EXPECT_FALSE(F->isVisible());
  }
};

TEST_F(SoundSettingsDialog, EveryControlActsAtOnce) {
  // Creation hands the design positions to the voice path.
  EXPECT_FLOAT_EQ(Rig.Client->Volume(), 1.0f);
  // The design position of the activation slider is 10, which gives level 750. Level equals 1000
  // minus 25 per position: 40 gives 0, and 33 gives 175 later.
  EXPECT_EQ(Rig.Client->VoxLevel(), 750);
  EXPECT_FALSE(Rig.Client->PushToTalk());
  auto* Volume = Find<QSlider>(Form.get(), "tbVolume");
  auto* Vox = Find<QSlider>(Form.get(), "tbVoiceActivation");
  struct {
    int Position;
    float Gain;
  } Gains[] = {{20, 11.0f}, {9, 0.9f}, {0, 0.0f}, {15, 6.0f}, {10, 1.0f}, {1, 0.1f}};
  for (const auto& C : Gains) {
    Volume->setValue(C.Position);
    EXPECT_FLOAT_EQ(Rig.Client->Volume(), C.Gain) << C.Position;
  }
  struct {
    int Position;
    int32_t Level;
  } Levels[] = {{40, 0}, {0, 1000}, {12, 700}, {10, 750}};
  for (const auto& C : Levels) {
    Vox->setValue(C.Position);
    EXPECT_EQ(Rig.Client->VoxLevel(), C.Level) << C.Position;
  }
  Find<QRadioButton>(Form.get(), "rbPushToTalk")->click();
  EXPECT_TRUE(Rig.Client->PushToTalk());
  Find<QRadioButton>(Form.get(), "rbVoiceActivation")->click();
  EXPECT_FALSE(Rig.Client->PushToTalk());

  // The key actions' road to the volume.
  struct {
    // "set" passes Value to SetVolumeValue, "up" and "down" take one step. Only the first letter
    // is looked at.
    const char* Step;
    int Value;
    int Position;
  } Steps[] = {{"set", 150, 15}, {"set", 200, 20}, {"up", 0, 20},  {"set", 9, 0},
               {"down", 0, 0},   {"up", 0, 1},     {"set", 99, 9}, {"down", 0, 8}};
  // Worked expectations: set 150 gives position 15, and set 9 gives 0, which implies integer
  // division by ten. Up at 20 and down at 0 stay put, which implies a 0 to 20 range.
  for (const auto& S : Steps) {
    if (S.Step[0] == 's')
      Form->SetVolumeValue(S.Value);
    else if (S.Step[0] == 'u')
      Form->VolumeUp();
    else
      Form->VolumeDown();
    EXPECT_EQ(Form->VolumePosition(), S.Position) << S.Step << " " << S.Value;
    // At every step the client's gain follows the slider position through the same mapping as the
    // table above.
    EXPECT_FLOAT_EQ(Rig.Client->Volume(), OutputGainOfPosition(S.Position));
  }

  // The codec list: every codec but 4, by name; the choice is the test codec.
  auto* Codecs = Find<QComboBox>(Form.get(), "cbCodecs");
  // Twelve entries: every codec number up to 12 except 4.
  ASSERT_EQ(Codecs->count(), 12);
  EXPECT_EQ(Rig.Client->LoopbackCodec(), 0);
  for (int I = 0; I < Codecs->count(); ++I) {
    // Indexes 0 to 3 are codecs 0 to 3. From index 4 on the codec is one higher, because 4 is
    // skipped.
    const int32_t Codec = I < 4 ? I : I + 1;
    EXPECT_EQ(Codecs->itemText(I).toStdString(), CodecName(Codec));
    Codecs->setCurrentIndex(I);
    EXPECT_EQ(Rig.Client->LoopbackCodec(), Codec);
  }
}

TEST_F(SoundSettingsDialog, ClosingStoresEverythingAndEndsTheTestMode) {
  // A push-to-talk key is set before the dialog opens, so closing has key bindings to save along
  // with the volume.
  Keys.SetPushToTalkKey(itKeyboard, 50);
  Show([&](QWidget* F) {
    auto* Loop = Find<QPushButton>(F, "btnLoopback");
    EXPECT_EQ(Loop->text().remove('&'), "Activate local test mode");
    Find<QSlider>(F, "tbVolume")->setValue(14);
    Find<QSlider>(F, "tbVoiceActivation")->setValue(33);
    Find<QRadioButton>(F, "rbPushToTalk")->click();
    // Outside the test mode, reporting talking must not show the indicator.
    Form->ShowTalking(true);
    EXPECT_FALSE(Find<QLabel>(F, "im2")->isVisible()) << "no indicator outside the test mode";
    Loop->click();
    EXPECT_EQ(Loop->text().remove('&'), "Deactivate local test mode");
    EXPECT_TRUE(Rig.Client->Loopback());
    Form->ShowTalking(true);
    EXPECT_TRUE(Find<QLabel>(F, "im2")->isVisible());
    Form->ShowTalking(false);
    EXPECT_FALSE(Find<QLabel>(F, "im2")->isVisible());
    // The indicator is left on just before closing, to show that closing the dialog hides it
    // anyway.
    Form->ShowTalking(true);
  });
  EXPECT_FALSE(Rig.Client->Loopback()) << "closing ends the test mode";
  EXPECT_FALSE(Form->LoopbackActive());
  EXPECT_FALSE(Find<QLabel>(Form.get(), "im2")->isVisible());
  // Closing the dialog wrote the configuration file.
  ASSERT_TRUE(Rig.FileWritten());

  // Reread loads the file afresh, so the values below come from disk.
  auto Stored = Rig.Reread();
  auto V = ReadVolumeSettings(*Stored);
  ASSERT_TRUE(V);
  EXPECT_EQ(V->OutputVolume, 14);
  EXPECT_TRUE(V->PushToTalk);
  EXPECT_EQ(V->ActivationLevel, 33);
  // A key handler that never saw this test's changes loads the bindings from the stored file.
  TTestKeyPress Restarted(nullptr, nullptr);
  Restarted.LoadFromConfig(*Stored);
  EXPECT_TRUE(Restarted.PushToTalkKey().Is(itKeyboard, 50)) << "the bindings were stored too";

  // A restart's dialog shows the stored values and passes them on.
  TSettingsRig Next("ClosingStoresRestart");
  // The next rig takes the file just saved instead of its own, as a restarted program would.
  Next.Config = Rig.Reread();
  TfrmSoundSettings Again(*Next.Client, Restarted, *Next.Config, *ChooseKey,
                          Next.Sound->CleanVoice());
  EXPECT_EQ(Find<QSlider>(&Again, "tbVolume")->value(), 14);
  EXPECT_EQ(Find<QSlider>(&Again, "tbVoiceActivation")->value(), 33);
  EXPECT_TRUE(Find<QRadioButton>(&Again, "rbPushToTalk")->isChecked());
  // Stored position 14 gives gain 5.0 as soon as the dialog is created.
  EXPECT_FLOAT_EQ(Next.Client->Volume(), 5.0f);
  // Stored activation 33 gives 1000 minus 25 times 33, which is 175.
  EXPECT_EQ(Next.Client->VoxLevel(), 175);
  EXPECT_TRUE(Next.Client->PushToTalk());
}

TEST_F(SoundSettingsDialog, CleanVoiceSwitchesActAtOnceShowTheEngineAndAreStored) {
  TCleanVoice& Clean = Rig.Sound->CleanVoice();
  Show([&](QWidget* F) {
    auto* Echo = Find<QCheckBox>(F, "cbEchoCancel");
    auto* Noise = Find<QCheckBox>(F, "cbNoiseSuppression");
    EXPECT_FALSE(Echo->isChecked());
    EXPECT_FALSE(Noise->isChecked());
    // The engine changes while the dialog is still open, so the test mode hears the new setting at
    // once.
    Echo->click();
    EXPECT_TRUE(Clean.EchoCancel()) << "acts at once, for the test mode";
    EXPECT_FALSE(Clean.NoiseSuppression());
    Noise->click();
    EXPECT_TRUE(Clean.NoiseSuppression());
  });
  // Closing the first showing saved both switches as on.
  TCleanVoiceSettings Stored = ReadCleanVoiceSettings(*Rig.Reread());
  EXPECT_TRUE(Stored.EchoCancel);
  EXPECT_TRUE(Stored.NoiseSuppression);

  // The next showing reflects the engine, whoever changed it meanwhile.
  Clean.SetEchoCancel(false);
  // The checkboxes are read from the engine each time the dialog is shown: echo cancelling, turned
  // off outside the dialog, shows unchecked.
  Show([&](QWidget* F) {
    EXPECT_FALSE(Find<QCheckBox>(F, "cbEchoCancel")->isChecked());
    EXPECT_TRUE(Find<QCheckBox>(F, "cbNoiseSuppression")->isChecked());
    Find<QCheckBox>(F, "cbNoiseSuppression")->click();
  });
  // The second close saved the engine's echo state and the noise switch turned off in the dialog.
  Stored = ReadCleanVoiceSettings(*Rig.Reread());
  EXPECT_FALSE(Stored.EchoCancel);
  EXPECT_FALSE(Stored.NoiseSuppression);
  EXPECT_FALSE(Clean.NoiseSuppression());
}

TEST_F(SoundSettingsDialog, EveryAccessKeyIsUniqueInTheDialog) {
  std::map<QChar, QString> Seen;
  auto Check = [&](const QString& Text) {
    // Only the first '&' counts. Text with none, or with '&' as its last character, marks no
    // access key.
    const qsizetype At = Text.indexOf('&');
    if (At < 0 || At + 1 >= Text.size())
      return;
    // Access keys ignore case, so the letter is lowered before comparing.
    const QChar Key = Text[At + 1].toLower();
    // emplace keeps the first label that used a letter, so the failure message can name both
    // labels.
    const auto [It, New] = Seen.emplace(Key, Text);
    EXPECT_TRUE(New) << Text.toStdString() << " and " << It->second.toStdString();
  };
  for (auto* B : Form->findChildren<QAbstractButton*>())
    Check(B->text());
  // A label's access key counts only when it has a buddy to move focus to.
  for (auto* L : Form->findChildren<QLabel*>())
    if (L->buddy())
      Check(L->text());
  // The lower bound stops the test passing when buttons or labels are not found at all.
  EXPECT_GE(Seen.size(), 10u);
}

// The key chooser says one short sentence: its window is that small, over the main window.
TEST_F(SoundSettingsDialog, ChooseKeyIsTheSizeOfItsTextOverTheMainWindow) {
  // The main window's position and size are fixed, so the chooser's placement and size can be
  // checked against them.
  QMainWindow Main;
  Main.setGeometry(200, 100, 485, 538);
  Main.show();
  // CenterOverMainForm places dialogs over the widget registered here.
  SetMainFormWidget(&Main);
  TfrmChooseKey Chooser(Keys, CenterOverMainForm);
  // With an interceptor assigned, key presses reach the chooser; without one, pressing Set clears
  // the key instead.
  Keys.AssignInterceptor(1);
  bool Checked = false;
  WhenShown(&Chooser, [&] {
    ExpectFitsItsContent(&Chooser);
    ExpectCentredOverMainForm(&Chooser);
    EXPECT_LT(Chooser.width(), Main.width());
    // The chooser stays smaller than a quarter of the main window's height.
    EXPECT_LT(Chooser.height(), Main.height() / 4);
    Checked = true;
    // A key press closes the chooser, and its code becomes the chosen one.
    Keys.Keys().Key(itKeyboard, 38, true);
  });
  Chooser.Execute();
  // The registration is removed before Main goes out of scope, so nothing keeps a pointer to it.
  SetMainFormWidget(nullptr);
  EXPECT_TRUE(Checked);
  EXPECT_EQ(Chooser.ChosenCode(), 38);
}

TEST_F(SoundSettingsDialog, PushToTalkKeyIsChosenByPressingIt) {
  int EarlierHook = 0;
  // The hook set before the dialog must be back in place once the dialog is done with the keys.
  Keys.SetOnKey([&](uint8_t, uint8_t, bool) { ++EarlierHook; });
  // Without a key sampler nothing can be chosen: the key becomes none at once.
  Show([&](QWidget* F) {
    Click(F, "btnSet");
    EXPECT_EQ(Find<QLabel>(F, "lbPushKey")->text(), "None");
  });
  EXPECT_FALSE(Keys.PushToTalkKey().Assigned());

  Keys.AssignInterceptor(1);
  // The key pressed here is still down when the chooser opens, and must not be taken as the
  // choice.
  Keys.Keys().Key(itKeyboard, 38, true); // held down before the chooser opens
  // A fresh dialog is built after the interceptor is assigned.
  Form = Make();
  Show([&](QWidget* F) {
    TfrmChooseKey* C = ChooseKey.get();
    // The chooser's own hook runs when Set opens it, nested inside the sound dialog's hook.
    WhenShown(C, [&, C] {
      EXPECT_TRUE(C->windowFlags() & Qt::WindowStaysOnTopHint);
      Keys.Keys().Key(itKeyboard, 38, false); // releases are ignored
      EXPECT_TRUE(C->isVisible());
      // The mouse button is the first press while the chooser is open, so it becomes the key. The
      // keyboard press after it is ignored.
      Keys.Keys().Key(itMouse, 1, true);
      Keys.Keys().Key(itKeyboard, 38, true); // only the first press counts
    });
    Click(F, "btnSet");
    // The label shows the fake key program's name for the chosen mouse button.
    EXPECT_EQ(Find<QLabel>(F, "lbPushKey")->text(), "layout-1-1");
    EXPECT_TRUE(Keys.PushToTalkKey().Is(itMouse, 1));
    // The same press may click "Set" again: within half a second it is ignored.
    Click(F, "btnSet");
    // A second press of Set within half a second does not open the chooser again, so the key is
    // unchanged.
    EXPECT_FALSE(C->isVisible());
    EXPECT_TRUE(Keys.PushToTalkKey().Is(itMouse, 1));
    Click(F, "btnClear");
    EXPECT_EQ(Find<QLabel>(F, "lbPushKey")->text(), "None");
  });
  EXPECT_FALSE(Keys.PushToTalkKey().Assigned());
  // Both releases after the dialog closed must reach the earlier hook.
  const int Before = EarlierHook;
  Keys.Keys().Key(itKeyboard, 38, false);
  Keys.Keys().Key(itMouse, 1, false);
  EXPECT_EQ(EarlierHook, Before + 2) << "the earlier hook is back";
}

// The user's own voice through the test mode: a tone goes into the network sound
// device, through the chosen codec, and comes back out of it.
TEST_F(SoundSettingsDialog, TestModePlaysTheOwnVoiceBackThroughTheCodec) {
  const std::string Net = Rig.NetworkName();
  // The buffer size is set before the device opens.
  Rig.Sound->SetBufferSize(2048);
  ASSERT_TRUE(Rig.Sound->OpenDevice(1, Net, false));
  // The network device's name is a port number, and the peer connects to it to feed and read raw
  // samples.
  TPeer Peer(std::stoi(Net));
  ASSERT_TRUE(Peer.Ok);
  // Four seconds of a 1000 Hz tone at 22050 samples a second: one second for the first check and
  // three for the test mode.
  const int Rate = 22050;
  std::vector<int16_t> Tone(size_t(Rate) * 4);
  for (size_t I = 0; I < Tone.size(); ++I)
    Tone[I] = int16_t(9000 * std::sin(2 * 3.14159265358979 * 1000.0 * double(I) / Rate));
  // Bytes copies Count samples from sample From, two bytes each, so Bytes(0, 22050) is 44100
  // bytes.
  auto Bytes = [&](size_t From, size_t Count) {
    std::vector<uint8_t> B(Count * 2);
    std::memcpy(B.data(), Tone.data() + From, B.size());
    return B;
  };
  // Samples turns bytes back into 16-bit samples, dropping any odd last byte.
  auto Samples = [](const std::vector<uint8_t>& B) {
    std::vector<int16_t> S(B.size() / 2);
    std::memcpy(S.data(), B.data(), S.size() * 2);
    return S;
  };

  std::vector<int16_t> Before, During;
  Show([&](QWidget* F) {
    // Index 2 is codec 2, because only indexes from 4 on are shifted.
    Find<QComboBox>(F, "cbCodecs")->setCurrentIndex(2); // codec 2
    // Position 0 is the most sensitive setting, level 1000, as the first test shows.
    Find<QSlider>(F, "tbVoiceActivation")->setValue(0);
    // Test mode off: the tone does not come back.
    ASSERT_TRUE(Peer.SendAll(Bytes(0, size_t(Rate))));
    // 22050 bytes are read back, which is half a second of samples; with the test mode off they
    // must hold no tone.
    Before = Samples(Peer.Read(size_t(Rate), 5s));
    Click(F, "btnLoopback");
    ASSERT_TRUE(Rig.Client->Loopback());
    // Samples 22050 to 88200 are sent, three seconds that end exactly at the tone's end.
    ASSERT_TRUE(Peer.SendAll(Bytes(size_t(Rate), size_t(Rate) * 3)));
    // 88200 bytes are read, two seconds of samples, which is the size checked below.
    During = Samples(Peer.Read(size_t(Rate) * 2 * 2, 10s));
  });
  EXPECT_FALSE(Rig.Client->Loopback());
  ASSERT_EQ(Before.size(), size_t(Rate) / 2);
  EXPECT_EQ(AnalyseTone(Before).Windows, 0u) << "silence while the test mode is off";
  ASSERT_EQ(During.size(), size_t(Rate) * 2);
  const TToneReport R = AnalyseTone(During);
  // At least ten tone windows found shows that the tone came back through the codec, not just
  // noise.
  EXPECT_GE(R.Windows, 10u) << "at least a second of the tone came back";
  EXPECT_NEAR(R.Hz, 1000, 20);
  EXPECT_GT(R.Purity, 0.5);
}

} // namespace

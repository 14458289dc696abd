// The options dialog offscreen, against the real engine, event sounds and settings file.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTest>
#include <QTreeWidget>

#include <fstream>

#include "ModalDriver.h"
#include "SettingsFixture.h"
#include "audio/DesktopSound.h"
#include "audio/SoundDeviceChoice.h"
#include "notify/EventSoundNames.h"
#include "notify/WaveBuilder.h"
#include "protocol/ClientProtocolTypes.h"
#include "support/ClientHarness.h"

using namespace orlavonix;
using namespace orlavonix::test;
using namespace orlavonix::testing;

namespace {

// Each test gets a fresh rig named after itself and a dialog built over it in SetUp; message boxes
// are collected in InfoBoxes instead of being shown, and the file chooser returns NextWave instead
// of opening a dialog.
class SettingsDialog : public ::testing::Test {
protected:
  // A member initialiser, so the rig exists before SetUp runs and MakeForm can take references
  // into it.
  TSettingsRig Rig{::testing::UnitTest::GetInstance()->current_test_info()->name()};
  std::unique_ptr<TfrmSettings> Form;
  std::vector<QString> InfoBoxes;
  // Set before clicking "..." to decide which path the chooser hands back.
  QString NextWave;

  void SetUp() override { Form = MakeForm(Rig); }

  // Takes the rig as a parameter so a test can rebuild the dialog over a second rig with its own
  // settings file.
  std::unique_ptr<TfrmSettings> MakeForm(TSettingsRig& R) {
    auto F = std::make_unique<TfrmSettings>(*R.Sound, *R.Sounds, *R.Client, *R.Config, *R.Program);
    F->SetInfoBox([this](const QString& T) { InfoBoxes.push_back(T); });
    F->SetWaveChooser([this](const QString&) { return NextWave; });
    return F;
  }

  // Shows the dialog, runs Fn inside it, then presses Close (a button's name).
  void Show(std::function<void(QWidget*)> Fn, const char* Close) {
    // WhenShown queues the body for when the modal dialog appears; Execute then blocks in the
    // dialog's loop until the named button ends it, and only then are the expectations after Show
    // checked.
    TfrmSettings* F = Form.get();
    // Captures by value because the body runs later, inside Execute.
    WhenShown(F, [F, Fn, Close] {
      Fn(F);
      Click(F, Close);
    });
    F->Execute();
    EXPECT_FALSE(F->isVisible());
  }

  // The file goes into the rig's scratch folder, so it is deleted together with the settings file.
  std::string WriteWave(const std::string& Name, const TWaveSpec& S) {
    const std::string Path = (Rig.Dir / Name).string();
    auto Bytes = MakeWave(S);
    std::ofstream(Path, std::ios::binary)
        .write(reinterpret_cast<const char*>(Bytes.data()), std::streamsize(Bytes.size()));
    return Path;
  }

  // Types into the "Other" device edit as a user would, replacing its text.
  static void Type(QWidget* F, const std::string& Text) {
    auto* E = Find<QLineEdit>(F, "edSoundOther");
    // Clearing by selection and Delete, then typing key by key, emits the edit's user-edit
    // signals, which setText does not; the tests rely on typing alone checking the "Other" radio
    // button.
    E->selectAll();
    QTest::keyClick(E, Qt::Key_Delete);
    QTest::keyClicks(E, QString::fromStdString(Text));
  }

  // Top-level items are groups; each child carries its event number in column 0's user data, so
  // the search checks only children.
  static void SelectEvent(QWidget* F, int Event) {
    auto* Tree = Find<QTreeWidget>(F, "tvActions");
    for (int G = 0; G < Tree->topLevelItemCount(); ++G)
      for (int C = 0; C < Tree->topLevelItem(G)->childCount(); ++C)
        if (Tree->topLevelItem(G)->child(C)->data(0, Qt::UserRole).toInt() == Event) {
          Tree->setCurrentItem(Tree->topLevelItem(G)->child(C));
          return;
        }
    // A non-fatal failure, so the calling test goes on with whatever item was selected before.
    ADD_FAILURE() << "event " << Event << " is not in the tree";
  }
};

// First Ok with nothing changed must write no file and open no device; then many controls on
// several pages change and Cancel must undo them all.
TEST_F(SettingsDialog, OkWithoutChangesAndCancelAfterChangesChangeNothing) {
  Rig.Program->S.DefaultNickname = "Ann";
  Rig.Sounds->LoadDefaultSounds();
  ASSERT_TRUE(Rig.Sounds->HasSound(5));
  // A download limit of 0 is the client's "no limit", which the dialog shows as "unlimited".
  Rig.Client->SetBandwidth(64, 0);
  Show([](QWidget* F) { EXPECT_FALSE(Find<QPushButton>(F, "btnApply")->isEnabled()); }, "btnOk");
  EXPECT_FALSE(Rig.FileWritten()) << "Ok without changes writes nothing";
  EXPECT_TRUE(Rig.Opens.empty());

  Show(
      [this](QWidget* F) {
        Find<QRadioButton>(F, "rbSoundNetwork")->setChecked(true);
        Find<QSlider>(F, "tbSoundBuffer")->setValue(0);
        Find<QLineEdit>(F, "edDefaultGuestName")->setText("Bob");
        Find<QCheckBox>(F, "cbBlockWhispers")->setChecked(true);
        Find<QRadioButton>(F, "rbLogDebug")->setChecked(true);
        Find<QComboBox>(F, "cbUpload")->setEditText("128");
        Find<QCheckBox>(F, "cbDisableSounds")->setChecked(true);
        SelectEvent(F, 5);
        Click(F, "btnClear");
        EXPECT_TRUE(Find<QPushButton>(F, "btnApply")->isEnabled());
        // Sound, other and bandwidth pages each keep their own changed flag, and all three are set
        // by the edits above.
        EXPECT_TRUE(Form->SoundsChanged() && Form->OtherChanged() && Form->BandwidthChanged());
      },
      "btnCancel");
  EXPECT_FALSE(Rig.FileWritten());
  EXPECT_TRUE(Rig.Opens.empty());
  EXPECT_EQ(Rig.Program->S.DefaultNickname, "Ann");
  EXPECT_FALSE(Rig.Program->S.BlockWhispersDefault);
  // Debug logging was chosen but cancelled, so the level stays at 2 rather than the 3 that Ok
  // stores for it.
  EXPECT_EQ(Rig.Program->S.DebugLevel, 2);
  int32_t Up = 0, Down = 0;
  Rig.Client->GetBandwidth(Up, Down);
  EXPECT_EQ(Up, 64);
  EXPECT_TRUE(Rig.Sounds->Enabled());
  // Clearing event 5 was cancelled, so the sound loaded by LoadDefaultSounds is still there.
  EXPECT_TRUE(Rig.Sounds->HasSound(5)) << "the cleared event keeps its sound";
  EXPECT_TRUE(Rig.Program->Calls.empty());

  // The flags start cleared on the next showing.
  Show([this](QWidget*) { EXPECT_FALSE(Form->SoundsChanged() || Form->OtherChanged()); }, "btnOk");
  EXPECT_FALSE(Rig.FileWritten());
}

// Apply must open the device, store every page and write the file; Ok afterwards with nothing
// changed must not write again.
TEST_F(SettingsDialog, ApplyStoresWritesTheFileAndOkAfterItDoesNothingMore) {
  const std::string Net = Rig.NetworkName();
  Rig.Client->SetBandwidth(24, 32);
  Show(
      [&](QWidget* F) {
        Find<QLineEdit>(F, "edSoundOther")->setText(QString::fromStdString(Net));
        Find<QRadioButton>(F, "rbSoundOther")->setChecked(true);
        // Slider position 0 stands for a 1024-sample buffer, as the rules test shows.
        Find<QSlider>(F, "tbSoundBuffer")->setValue(0);
        Find<QLineEdit>(F, "edDefaultGuestName")->setText("Guest Nick");
        Find<QCheckBox>(F, "cbBlockWhispers")->setChecked(true);
        Find<QRadioButton>(F, "rbLogDebug")->setChecked(true);
        Find<QComboBox>(F, "cbUpload")->setEditText("128");
        Find<QComboBox>(F, "cbDownload")->setEditText("5");
        // 128 gives 128 × 128 = 16384 bytes per second, shown as 16.00 KB/s; 5 lies below the
        // accepted range that starts at 6.
        EXPECT_EQ(Find<QLabel>(F, "lbUploadBytes")->text(), "16.00 KB/s");
        EXPECT_EQ(Find<QLabel>(F, "lbDownloadBytes")->text(), "invalid value");
        Click(F, "btnApply");
        // Apply clears the changed flags, so the button turns off until the next edit.
        EXPECT_FALSE(Find<QPushButton>(F, "btnApply")->isEnabled());
        // Ok after Apply with nothing changed since: the file must not come back.
        std::filesystem::copy_file(Rig.ConfigName, Rig.ConfigName + ".applied");
        std::filesystem::remove(Rig.ConfigName);
      },
      "btnOk");
  EXPECT_FALSE(Rig.FileWritten()) << "Ok after Apply does nothing more";
  // Puts the file back so the rereads below see what Apply wrote.
  std::filesystem::rename(Rig.ConfigName + ".applied", Rig.ConfigName);

  ASSERT_EQ(Rig.Opens.size(), 1u);
  EXPECT_EQ(Rig.Opens[0].Kind, 1) << "a network name opens the network device";
  EXPECT_EQ(Rig.Opens[0].Name, Net);
  // The 1024 comes from slider position 0 set above.
  EXPECT_EQ(Rig.Opens[0].BufferSize, 1024);
  EXPECT_TRUE(Rig.Sound->HasOutput());
  EXPECT_TRUE(Rig.Program->Errors.empty());
  EXPECT_EQ(Rig.Program->S.DefaultNickname, "Guest Nick");
  EXPECT_TRUE(Rig.Program->S.BlockWhispersDefault);
  EXPECT_EQ(Rig.Program->S.DebugLevel, 3);
  int32_t Up = 0, Down = 0;
  Rig.Client->GetBandwidth(Up, Down);
  EXPECT_EQ(Up, 128);
  // The invalid "5" is not applied, so the 32 set before the dialog stays.
  EXPECT_EQ(Down, 32) << "an invalid text keeps the previous limit";

  // Rereading from disk checks what was actually written, not the rig's in-memory config object.
  auto Stored = Rig.Reread();
  auto Devices = ReadSoundDeviceSettings(*Stored);
  ASSERT_TRUE(Devices);
  EXPECT_EQ(Devices->BufferSize, 1024);
  // One typed network name sets both input and output, each as kind 1.
  EXPECT_EQ(Devices->InputKind, 1);
  EXPECT_EQ(Devices->OutputKind, 1);
  EXPECT_EQ(Devices->InputDevice, Net);
  EXPECT_EQ(Devices->OutputDevice, Net);
  auto Bandwidth = ReadBandwidthSettings(*Stored);
  ASSERT_TRUE(Bandwidth);
  EXPECT_EQ(Bandwidth->Upload, 128);
  EXPECT_EQ(Bandwidth->Download, 32);
  auto Main = ReadMainFormSettings(*Stored);
  ASSERT_TRUE(Main);
  EXPECT_EQ(Main->DefaultNickname, "Guest Nick");
  EXPECT_TRUE(Main->BlockWhispersDefault);
  EXPECT_EQ(Main->DebugLevel, 3);
  // No sound-page setting changed, so no event sound section was written.
  EXPECT_FALSE(ReadEventSoundSettings(*Stored)) << "the sound page was not touched";

  // The next showing reads it all back: the typed device shows as "Other".
  Show(
      [&](QWidget* F) {
        EXPECT_TRUE(Find<QRadioButton>(F, "rbSoundOther")->isChecked());
        EXPECT_EQ(Find<QLineEdit>(F, "edSoundOther")->text().toStdString(), Net);
        EXPECT_EQ(Find<QSlider>(F, "tbSoundBuffer")->value(), 0);
        EXPECT_EQ(Find<QComboBox>(F, "cbUpload")->currentText(), "128");
        EXPECT_EQ(Find<QComboBox>(F, "cbDownload")->currentText(), "32");
        EXPECT_EQ(Find<QLineEdit>(F, "edDefaultGuestName")->text(), "Guest Nick");
        EXPECT_TRUE(Find<QRadioButton>(F, "rbLogDebug")->isChecked());
        // Apply again without changing the device keeps it open as it is.
        Find<QComboBox>(F, "cbDownload")->setEditText("unlimited");
        Click(F, "btnApply");
      },
      "btnCancel");
  // Same name and same buffer size, so the device reopen rule sees nothing to do and the factory
  // is not called again.
  EXPECT_EQ(Rig.Opens.size(), 1u);
  Rig.Client->GetBandwidth(Up, Down);
  EXPECT_EQ(Down, 0);
}

// The bytes label follows each typed text, and Ok applies only the texts that parse.
TEST_F(SettingsDialog, BandwidthTextsShowTheirBytesAndOnlyValidOnesApply) {
  // The protocol object's own "no limit" shows as "unlimited".
  Show(
      [](QWidget* F) {
        // A fresh client has no limits, so both fields open on "unlimited".
        EXPECT_EQ(Find<QComboBox>(F, "cbUpload")->currentText(), "unlimited");
        EXPECT_EQ(Find<QLabel>(F, "lbDownloadBytes")->text(), "unlimited");
      },
      "btnCancel");
  Rig.Client->SetBandwidth(15, 17);
  Show(
      [&](QWidget* F) {
        auto* Up = Find<QComboBox>(F, "cbUpload");
        EXPECT_EQ(Up->currentText(), "15");
        // The editable list has nine preset entries with "unlimited" first, while the edit text
        // shows the current value 15.
        EXPECT_EQ(Up->count(), 9);
        EXPECT_EQ(Up->itemText(0), "unlimited");
        struct {
          const char* Text;
          const char* Label;
        } Cases[] = {{"unlimited", "unlimited"}, {"6", "768.00 Bytes/s"}, {"9998", "1.22 MB/s"},
                     {"9999", "invalid value"},  {"5", "invalid value"},  {"abc", "invalid value"}};
        for (const auto& C : Cases) {
          Up->setEditText(C.Text);
          EXPECT_EQ(Find<QLabel>(F, "lbUploadBytes")->text(), C.Label) << C.Text;
        }
        // 9999 is refused, so the upload limit keeps 15 while the valid 9998 for download is
        // applied.
        Up->setEditText("9999");
        Find<QComboBox>(F, "cbDownload")->setEditText("9998");
      },
      "btnOk");
  int32_t U = 0, D = 0;
  Rig.Client->GetBandwidth(U, D);
  EXPECT_EQ(U, 15);
  EXPECT_EQ(D, 9998);
}

// Chooses a different wave file for each event through the browse button, stores them with Ok,
// then reloads them in a second dialog over a copy of the file.
TEST_F(SettingsDialog, EventSoundPageStoresAndReloadsThirtyFiles) {
  // One distinct valid file per event, chosen through "...".
  std::vector<std::string> Files;
  for (int E = 1; E <= EventSoundCount; ++E) {
    TWaveSpec S;
    // 100 + E samples, each with value E, make every file's length and content different from the
    // others.
    S.Samples.assign(size_t(100 + E), int16_t(E));
    Files.push_back(WriteWave("event" + std::to_string(E) + ".wav", S));
  }
  Show(
      [&](QWidget* F) {
        auto* Wave = Find<QGroupBox>(F, "gbWaveFile");
        auto* Tree = Find<QTreeWidget>(F, "tvActions");
        EXPECT_EQ(Tree->topLevelItemCount(), 7);
        // Group names are compared exactly, including their trailing and doubled spaces.
        EXPECT_EQ(Tree->topLevelItem(0)->text(0), "Connect & disconnect ");
        EXPECT_EQ(Tree->topLevelItem(2)->text(0), "Joining and leaving  channels");
        // The tree opens with its first item, a group, selected, and a group has no file of its
        // own, so the wave box is disabled.
        EXPECT_FALSE(Wave->isEnabled()) << "the first node, a group, is selected";
        for (int E = 1; E <= EventSoundCount; ++E) {
          SelectEvent(F, E);
          EXPECT_TRUE(Wave->isEnabled());
          EXPECT_EQ(Tree->currentItem()->text(0), EventSoundNames[E - 1].DisplayName);
          NextWave = QString::fromStdString(Files[size_t(E - 1)]);
          Click(F, "btnBrowse");
          EXPECT_EQ(Find<QLineEdit>(F, "edFilename")->text(), NextWave);
        }
        // Selecting a group again disables the box and empties the file name edit.
        Tree->setCurrentItem(Tree->topLevelItem(3));
        EXPECT_FALSE(Wave->isEnabled());
        EXPECT_TRUE(Find<QLineEdit>(F, "edFilename")->text().isEmpty());
        // The event volume slider runs the other way: its top position 0 stores 10, full volume.
        Find<QSlider>(F, "tbVolume")->setValue(0);
      },
      "btnOk");

  ASSERT_TRUE(Rig.FileWritten());
  auto Stored = ReadEventSoundSettings(*Rig.Reread());
  ASSERT_TRUE(Stored);
  EXPECT_FALSE(Stored->Disabled);
  EXPECT_EQ(Stored->Volume, 10) << "the top of the slider stores full volume";
  EXPECT_FLOAT_EQ(Rig.Sound->SoundsVolume(), 1.0f);
  for (int E = 1; E <= EventSoundCount; ++E) {
    // Event E is stored at index E - 1, so event 1 is Files[0].
    EXPECT_EQ(Stored->Files[size_t(E - 1)], Files[size_t(E - 1)]) << E;
    EXPECT_TRUE(Rig.Sounds->HasSound(E)) << E;
  }

  // A new dialog over the rewritten file shows the same 30 files; "Clear" and
  // "Disable all sounds" go through as well.
  TSettingsRig Again("EventSoundPageReload");
  std::filesystem::copy_file(Rig.ConfigName, Again.ConfigName);
  Again.Config = Again.Reread();
  Again.Program = std::make_unique<TFakeSettingsProgram>(*Again.Config);
  Again.Sound->SetSoundsVolume(1.0f);
  Form = MakeForm(Again);
  Show(
      [&](QWidget* F) {
        EXPECT_EQ(Form->FileList(), Stored->Files);
        EXPECT_EQ(Find<QSlider>(F, "tbVolume")->value(), 0);
        SelectEvent(F, 12);
        EXPECT_EQ(Find<QLineEdit>(F, "edFilename")->text().toStdString(), Files[11]);
        Click(F, "btnClear");
        SelectEvent(F, 13);
        // btnDefault puts back only the selected event's default file from the sound folder.
        Click(F, "btnDefault");
        Find<QCheckBox>(F, "cbDisableSounds")->setChecked(true);
      },
      "btnOk");
  auto Second = ReadEventSoundSettings(*Again.Reread());
  ASSERT_TRUE(Second);
  EXPECT_TRUE(Second->Disabled);
  // Index 11 is event 12, the one cleared with btnClear.
  EXPECT_EQ(Second->Files[11], "");
  EXPECT_EQ(Second->Files[12], Again.Sounds->SoundDir() + "30.micactivated.wav");
  EXPECT_EQ(Second->Files[0], Files[0]);
  // A cleared event has an empty name stored and no sound loaded.
  EXPECT_FALSE(Again.Sounds->HasSound(12)) << "a cleared event plays nothing";
  EXPECT_TRUE(Again.Sounds->HasSound(13));
  EXPECT_FALSE(Again.Sounds->Enabled());

  // "Default All" puts every default back and clears "Disable all sounds".
  Show(
      [&](QWidget* F) {
        EXPECT_TRUE(Find<QCheckBox>(F, "cbDisableSounds")->isChecked());
        SelectEvent(F, 1);
        // "Default All" must also clear "Disable all sounds", which was stored as checked in the
        // previous step.
        Click(F, "btnDefaultAll");
        EXPECT_FALSE(Find<QCheckBox>(F, "cbDisableSounds")->isChecked());
        EXPECT_EQ(Find<QLineEdit>(F, "edFilename")->text().toStdString(),
                  Again.Sounds->SoundDir() + "04.linkengaged.wav");
      },
      "btnOk");
  auto Third = ReadEventSoundSettings(*Again.Reread());
  ASSERT_TRUE(Third);
  for (int E = 1; E <= EventSoundCount; ++E)
    EXPECT_EQ(Third->Files[size_t(E - 1)],
              Again.Sounds->SoundDir() + EventSoundNames[E - 1].DefaultFile);
  EXPECT_TRUE(Again.Sounds->Enabled());
}

// Each case writes a wave file that differs from the default TWaveSpec in one property and expects
// the check result both in the label and in exactly one message box.
TEST_F(SettingsDialog, CheckFileReportsTheRefusalAndChangesNothing) {
  auto With = [](auto Change) {
    TWaveSpec S;
    Change(S);
    return S;
  };
  struct {
    std::string File;
    std::string Text;
  } Cases[] = {
      {WriteWave("ok.wav", TWaveSpec{}), "This wave file is ok"},
      {WriteWave("rifx.wav", With([](TWaveSpec& S) { S.Riff = "RIFX"; })), "Not a RIFF file"},
      {WriteWave("wavx.wav", With([](TWaveSpec& S) { S.Wave = "WAVX"; })), "Not WAVE encoded file"},
      {WriteWave("fmt.wav", With([](TWaveSpec& S) { S.FmtSize = 12; })), "illegal fmt header size"},
      {WriteWave("adpcm.wav", With([](TWaveSpec& S) { S.Tag = 2; })), "Not PCM encoded file"},
      {WriteWave("stereo.wav", With([](TWaveSpec& S) {
                   // Two channels of 16-bit samples need a block alignment of 2 × 16 / 8 = 4;
                   // setting it keeps the file consistent apart from the channel count being
                   // checked.
                   S.Channels = 2;
                   S.Align = 4;
                 })),
       "Not a mono file"},
      {WriteWave("44k.wav", With([](TWaveSpec& S) { S.Rate = 44100; })), "Invalid Samplerate"},
      {WriteWave("8bit.wav", With([](TWaveSpec& S) {
                   // Likewise 1 × 8 / 8 = 1 for 8-bit mono, so only the sample size is refused.
                   S.Bits = 8;
                   S.Align = 1;
                 })),
       "Invalid Bits Pers Sample"},
  };
  Rig.Sounds->LoadDefaultSounds();
  Show(
      [&](QWidget* F) {
        SelectEvent(F, 7);
        for (const auto& C : Cases) {
          NextWave = QString::fromStdString(C.File);
          Click(F, "btnBrowse");
          // Cleared after Browse, so only the message box raised by Check File is compared.
          InfoBoxes.clear();
          Click(F, "btnCheckFile");
          EXPECT_EQ(Find<QLabel>(F, "lbCheckResult")->text().toStdString(), C.Text) << C.File;
          EXPECT_EQ(InfoBoxes, (std::vector<QString>{QString::fromStdString(C.Text)}));
        }
      },
      "btnCancel");
  // Checking a file loads it into slot -1, which must be gone again once the dialog closes.
  EXPECT_FALSE(Rig.Sounds->HasSound(-1)) << "the spare slot is removed again";
  EXPECT_TRUE(Rig.Sounds->HasSound(7)) << "checking changes no event's sound";
  EXPECT_FALSE(Rig.FileWritten());
}

// A device that cannot be opened must be reported to the program once per attempt, and a later
// good choice must succeed.
TEST_F(SettingsDialog, AFailedDeviceOpenIsReportedAndCanBeChosenAgain) {
  // A path inside the fresh scratch folder, so no such device exists.
  const std::string Missing = (Rig.Dir / "no-such-dsp").string();
  auto ChooseOther = [&](const std::string& Name) {
    Show(
        [&](QWidget* F) {
          Type(F, Name);
          EXPECT_TRUE(Find<QRadioButton>(F, "rbSoundOther")->isChecked());
          Click(F, "btnApply");
        },
        "btnOk");
  };
  ChooseOther(Missing);
  ASSERT_EQ(Rig.Opens.size(), 1u);
  // A path is not a network name, so it asks for kind 0.
  EXPECT_EQ(Rig.Opens[0].Kind, 0);
  // The open failed, so the engine has no output.
  EXPECT_FALSE(Rig.Sound->HasOutput());
  ASSERT_EQ(Rig.Program->Errors.size(), 1u);
  EXPECT_NE(Rig.Program->Errors[0].find(Missing), std::string::npos) << Rig.Program->Errors[0];

  // The same choice again is tried again rather than taken as unchanged.
  ChooseOther(Missing);
  EXPECT_EQ(Rig.Opens.size(), 2u);
  EXPECT_EQ(Rig.Program->Errors.size(), 2u);

  // A malformed network name is reported the same way, with the backend's text.
  ChooseOther("99999:L");
  EXPECT_EQ(Rig.Program->Errors.size(), 3u);

  // A real free port on loopback, so this choice opens and no new error is reported.
  const std::string Net = Rig.NetworkName();
  ChooseOther(Net);
  EXPECT_TRUE(Rig.Sound->HasOutput());
  EXPECT_EQ(Rig.Sound->InName(), Net);
  EXPECT_EQ(Rig.Program->Errors.size(), 3u);
}

// Desktop sound devices come from a stubbed lister; the chosen source and sink are stored as a
// pair in their own section while the older device section stays unchanged.
TEST_F(SettingsDialog, DesktopSoundIsChosenFromTheServersListsAndStoredInItsOwnSection) {
  std::string ListError;
  // A non-empty ListError makes the stub report that error with an empty list, standing in for a
  // missing sound server.
  Form->SetDesktopLister([&](std::string& Error) {
    Error = ListError;
    if (!Error.empty())
      return std::vector<TDesktopSoundDevice>{};
    // Entries with true in the first field go to the source list, the others to the sink list,
    // each list starting with an empty entry.
    return std::vector<TDesktopSoundDevice>{{true, "usb-mic", "USB Microphone", false},
                                            {true, "speaker.monitor", "Monitor", true},
                                            {false, "speaker", "Speakers", false}};
  });
  auto Items = [](QComboBox* Box) {
    std::vector<std::string> L;
    for (int I = 0; I < Box->count(); ++I)
      L.push_back(Box->itemData(I).toString().toStdString());
    return L;
  };
  auto Pick = [](QComboBox* Box, const char* Name) {
    int I = Box->findData(QString::fromLatin1(Name));
    ASSERT_GE(I, 0) << Name;
    Box->setCurrentIndex(I);
    emit Box->activated(I); // as a user's choice
  };
  const std::string Net = Rig.NetworkName();
  {
    TSoundDeviceSettings D;
    D.InputKind = D.OutputKind = 1;
    D.InputDevice = D.OutputDevice = Net;
    WriteSoundDeviceSettings(*Rig.Config, D);
  }
  // Takes the section's bytes from a copy loaded from an image of the in-memory config, so nothing
  // is written to disk yet.
  const std::vector<uint8_t> DeviceSection = [&] {
    TConfigFile Copy(Rig.ConfigName);
    Copy.LoadFromImage(Rig.Config->SaveToImage());
    auto* S = Copy.GetSection(SectionSoundDevices, false);
    return S ? S->Bytes() : std::vector<uint8_t>{};
  }();

  Show(
      [&](QWidget* F) {
        auto* Source = Find<QComboBox>(F, "cbDesktopSource");
        auto* Sink = Find<QComboBox>(F, "cbDesktopSink");
        EXPECT_EQ(Items(Source), (std::vector<std::string>{"", "usb-mic", "speaker.monitor"}));
        EXPECT_EQ(Items(Sink), (std::vector<std::string>{"", "speaker"}));
        EXPECT_FALSE(Find<QLabel>(F, "lbDesktopState")->isVisibleTo(F));
        Pick(Source, "usb-mic");
        // Choosing a desktop source by itself switches the dialog to desktop sound.
        EXPECT_TRUE(Find<QRadioButton>(F, "rbSoundDesktop")->isChecked());
        Pick(Sink, "speaker");
      },
      "btnOk");
  ASSERT_FALSE(Rig.Opens.empty());
  EXPECT_EQ(Rig.Opens.back().Kind, 2);
  // The engine is asked for kind 2 with the source and sink joined by a comma.
  EXPECT_EQ(Rig.Opens.back().Name, "usb-mic,speaker");
  {
    auto Stored = Rig.Reread();
    auto Choice = ReadSoundDeviceChoice(*Stored);
    ASSERT_TRUE(Choice);
    EXPECT_EQ(Choice->Kind, 2);
    EXPECT_EQ(Choice->Name, "usb-mic,speaker");
    auto* S = Stored->GetSection(SectionSoundDevices, false);
    ASSERT_NE(S, nullptr);
    EXPECT_EQ(S->Bytes(), DeviceSection) << "the older kinds' section is left as it was";
  }

  // Shown again: the running choice; back to the network device drops it from the store.
  Show(
      [&](QWidget* F) {
        EXPECT_TRUE(Find<QRadioButton>(F, "rbSoundDesktop")->isChecked());
        EXPECT_EQ(Find<QComboBox>(F, "cbDesktopSource")->currentData().toString(), "usb-mic");
        EXPECT_EQ(Find<QComboBox>(F, "cbDesktopSink")->currentData().toString(), "speaker");
        // Typing a network name switches back to "Other", which stores kind 1 again.
        Type(F, Net);
        Click(F, "btnApply");
      },
      "btnOk");
  EXPECT_EQ(Rig.Opens.back().Kind, 1);
  EXPECT_EQ(Rig.Opens.back().Name, Net);
  auto Choice = ReadSoundDeviceChoice(*Rig.Reread());
  ASSERT_TRUE(Choice);
  EXPECT_EQ(Choice->Kind, 1);

  // No server: the reason is shown; a name chosen before and missing now is kept on offer.
  ListError = "Connection refused";
  Show(
      [&](QWidget* F) {
        auto* State = Find<QLabel>(F, "lbDesktopState");
        EXPECT_TRUE(State->isVisibleTo(F));
        EXPECT_TRUE(State->text().contains("Connection refused")) << State->text().toStdString();
        EXPECT_EQ(Items(Find<QComboBox>(F, "cbDesktopSource")),
                  (std::vector<std::string>{"", "usb-mic"}));
      },
      "btnCancel");
}

// While connected, Ok must run the speaker mute, send the own flags and store the main form, and
// the packet sent must carry both the no-whisper and the output-muted flags.
TEST_F(SettingsDialog, WhileConnectedTheOwnFlagsFollow) {
  TClientHarness H;
  ASSERT_EQ(H.Login(), 0);
  // The channel list, player list and end of login bring the harness client to the connected state
  // checked below.
  H.Send(6, ChannelList({ChannelWire(1, "Lobby")}));
  H.Send(7, PlayerList({PlayerWire(TClientHarness::Me, 1, "me")}));
  H.Send(8, LoginDone());
  ASSERT_TRUE(H.Log.WaitForKind(cb_initDone));
  ASSERT_EQ(H.Client->State(), csConnected);
  // A separate rig for the engine, sounds and settings, but the dialog acts on the harness's
  // connected client.
  TSettingsRig Connected("WhileConnected");
  TfrmSettings F(*Connected.Sound, *Connected.Sounds, *H.Client, *Connected.Config,
                 *Connected.Program);
  // Output is muted before the dialog opens, so the flags packet sent on Ok must carry that flag
  // together with no-whisper.
  H.Client->snd_SetOutputMuted(true);
  // Packets counted before the dialog, so the check below sees that at least one new packet was
  // sent.
  const size_t Before = SentPackets(H.Log).size();
  const std::string Net = Connected.NetworkName();
  WhenShown(&F, [&] {
    Type(&F, Net);
    Find<QCheckBox>(&F, "cbBlockWhispers")->setChecked(true);
    Click(&F, "btnOk");
  });
  F.Execute();
  EXPECT_EQ(Connected.Program->Calls,
            (std::vector<std::string>{"speaker mute", "apply own flags", "store main form"}));
  auto Sent = SentPackets(H.Log);
  ASSERT_GT(Sent.size(), Before) << "the no-whisper flag was sent";
  ASSERT_TRUE(IsCommandOfType(Sent.back(), 304)) << "set own flags";
  EXPECT_TRUE(HasFlag(GetLE<uint16_t>(Sent.back().data() + 24), pfNoWhisper));
  EXPECT_TRUE(HasFlag(GetLE<uint16_t>(Sent.back().data() + 24), pfOutputMuted));
}

} // namespace

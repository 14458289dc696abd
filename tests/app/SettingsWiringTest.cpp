// The settings dialogs inside the real main window: its menu entries open them, the key
// program's volume goes through the sound settings slider, and the options dialog reaches
// the window's own fields and message log.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QTest>
#include <QTextEdit>

#include <filesystem>
#include <unistd.h>

#include "ModalDriver.h"
#include "WindowSupport.h"
#include "app/MainWindow.h"
#include "app/SettingsDialogs.h"
#include "app/SoundSettingsForm.h"
#include "audio/SoundBackends.h"
#include "client/ClientProtocol.h"
#include "config/ConfigFile.h"
#include "config/ConfigSections.h"
#include "keys/KeyBindingsForm.h"
#include "voice/LinuxSound.h"

using namespace orlavonix;
using namespace orlavonix::test;

namespace {

// Each test gets a real main window built over a fresh data directory. The window owns the
// settings dialogs and quiet prompts. Its stored volume is written before the window exists, so
// the window reads it at start-up.
class SettingsInMainWindow : public ::testing::Test {
protected:
  // The process id and the test name make the directory unique to each run and each test, so
  // parallel or repeated runs never share a configuration file.
  std::filesystem::path Dir = std::filesystem::temp_directory_path() /
                              ("orla-wiring-" + std::to_string(getpid()) + "-" +
                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
  // This pointer is not owned. It stays valid only while Form holds the dialogs it was moved into.
  TSettingsFormDialogs* Dialogs = nullptr;
  std::unique_ptr<TMainForm> Form;

  // Everything left from an earlier run is wiped first, so the window finds only the configuration
  // written here.
  void SetUp() override {
    std::filesystem::remove_all(Dir);
    std::filesystem::create_directories(Dir);
    {
      // The inner block closes this configuration object once it is saved, before the window opens
      // the same file.
      TConfigFile Config((Dir / "Orlavonix.Conf").string());
      TVolumeSettings V;
      // The window should read 12 back, not its own default; the first test checks this through
      // the slider and the client's gain.
      V.OutputVolume = 12;
      WriteVolumeSettings(Config, V);
      ASSERT_TRUE(Config.Save());
    }
    TMainFormOptions O;
    // The trailing slash matters here, because paths under the data directory may be formed by
    // appending a file name.
    O.DataDir = Dir.string() + "/";
    O.ProgramDir = std::string(ORLAVONIX_SOURCE_DIR) + "/data/";
    O.KeySampler = false;
    O.UpdateCheck = false;
    O.LogFile = false;
    // Unlike the sleep tests, this fixture uses the real sound backend factory, so a bad device in
    // the options dialog actually fails to open.
    O.SoundFactory = CreateSoundBackend;
    auto D = std::make_unique<TSettingsFormDialogs>();
    // The raw pointer is taken before the move; after it, D is empty.
    Dialogs = D.get();
    Form = std::make_unique<TMainForm>(O, std::move(D), std::make_unique<test::TQuietPrompts>());
  }
  void TearDown() override {
    // The window goes before its directory is removed, so nothing it still holds points into
    // deleted files.
    Form.reset();
    std::filesystem::remove_all(Dir);
  }
};

TEST_F(SettingsInMainWindow, MenuEntriesOpenTheDialogsAndTheVolumeGoesThroughTheSlider) {
  // The dialogs exist only once the window has handed over its own objects; the last test shows
  // they are absent otherwise.
  ASSERT_NE(Dialogs->Dialogs(), nullptr) << "created with the window";
  TfrmSoundSettings& Sound = Dialogs->Dialogs()->SoundSettings();
  EXPECT_EQ(Sound.VolumePosition(), 12) << "the stored volume is loaded at the start";
  // Slider position 12 gives gain 3.0: positions above 10 map to position minus 9 in every case
  // checked here.
  EXPECT_FLOAT_EQ(Form->Client().Volume(), 3.0f);

  // The key actions' road to the volume.
  Form->SetVolumeSliderPosition(20);
  // Setting the window's slider moves the dialog's slider too, because both sides read the same
  // control.
  EXPECT_EQ(Sound.VolumePosition(), 20);
  EXPECT_EQ(Form->VolumeSliderPosition(), 20);
  EXPECT_FLOAT_EQ(Form->Client().Volume(), 11.0f);
  Form->SetVolumeSliderPosition(9);
  // Position 9 gives 0.9: at or below 10 the gain is the position divided by ten.
  EXPECT_FLOAT_EQ(Form->Client().Volume(), 0.9f);

  // All three settings entries must be enabled on a fresh, unconnected window.
  for (TActionId Id : {mniSoundSettings, mniKeySettings, Options1}) {
    QAction* A = Form->Action(Id);
    ASSERT_NE(A, nullptr);
    EXPECT_TRUE(A->isEnabled()) << ActionName(Id);
  }
  bool Shown = false;
  // The hook runs once the modal dialog is on screen. It records the showing and presses Close, so
  // that trigger() returns.
  WhenShown(&Sound, [&] {
    Shown = true;
    Click(&Sound, "btnClose");
  });
  // trigger() runs the dialog modally and returns only after the hook has closed it.
  Form->Action(mniSoundSettings)->trigger();
  EXPECT_TRUE(Shown);
  // A second configuration object reads the file from disk. It sees only what closing the dialog
  // saved: position 9, not the starting 12.
  TConfigFile Stored((Dir / "Orlavonix.Conf").string());
  auto V = ReadVolumeSettings(Stored);
  ASSERT_TRUE(V);
  EXPECT_EQ(V->OutputVolume, 9);

  Shown = false;
  TfrmKeybindings& Keys = Dialogs->Dialogs()->KeyBindings();
  WhenShown(&Keys, [&] {
    Shown = true;
    Click(&Keys, "btnClose");
  });
  Form->Action(mniKeySettings)->trigger();
  EXPECT_TRUE(Shown);
}

TEST_F(SettingsInMainWindow, TheOptionsDialogChangesTheWindowAndReportsAFailedDevice) {
  TfrmSettings& Options = Dialogs->Dialogs()->Settings();
  // The path sits inside the fresh test directory, so no device of that name can exist there.
  const std::string Missing = (Dir / "no-such-dsp").string();
  WhenShown(&Options, [&] {
    // Selecting all and pressing Delete before typing replaces the whole field. Typing without it
    // would add to whatever device text the dialog loaded.
    auto* Other = Find<QLineEdit>(&Options, "edSoundOther");
    Other->selectAll();
    QTest::keyClick(Other, Qt::Key_Delete);
    QTest::keyClicks(Other, QString::fromStdString(Missing));
    Find<QLineEdit>(&Options, "edDefaultGuestName")->setText("Zed");
    Find<QCheckBox>(&Options, "cbBlockWhispers")->setChecked(true);
    // OK applies the changes to the window and saves them; the checks after trigger() depend on
    // that.
    Click(&Options, "btnOk");
  });
  Form->Action(Options1)->trigger();
  EXPECT_EQ(Form->DefaultNickname(), "Zed");
  EXPECT_TRUE(Form->BlockWhispersDefault());
  // The sound backend could not open the missing device, so the window has no output. The next
  // lines check that the failure was logged with the path.
  EXPECT_FALSE(Form->Sound()->HasOutput());
  auto* Log = Form->findChild<QTextEdit*>("reMessages");
  ASSERT_NE(Log, nullptr);
  EXPECT_TRUE(Log->toPlainText().contains(QString::fromStdString(Missing)))
      << Log->toPlainText().toStdString();
  // Reading the file back shows that the nickname and the whisper default were saved, not just set
  // in memory.
  TConfigFile Stored((Dir / "Orlavonix.Conf").string());
  auto M = ReadMainFormSettings(Stored);
  ASSERT_TRUE(M);
  EXPECT_EQ(M->DefaultNickname, "Zed");
  EXPECT_TRUE(M->BlockWhispersDefault);
}

} // namespace

namespace {

// A TSettingsFormDialogs given another TFormDialogs answers for the settings dialogs itself. Every
// other dialog goes to the wrapped object.
TEST(SettingsFormDialogsStack, OtherDialogsGoToTheNextGroup) {
  // The wrapped object records each forwarded call by name, so the order can be compared
  // afterwards.
  struct TOthers : TFormDialogs {
    std::vector<std::string> Calls;
    bool Has(TDialog D) const override { return D == TDialog::About; }
    void ShowAbout(const TDialogContext&) override { Calls.push_back("about"); }
    void Prepare(const TDialogContext&) override { Calls.push_back("prepare"); }
    std::vector<std::string> BookmarkLabels(const TDialogContext&) override { return {"Home"}; }
  };
  auto O = std::make_unique<TOthers>();
  TOthers* Seen = O.get();
  TSettingsFormDialogs D(std::move(O));
  EXPECT_TRUE(D.Has(TDialog::About));
  // The wrapper reports Settings itself, although TOthers only claims About.
  EXPECT_TRUE(D.Has(TDialog::Settings));
  // Connect is claimed by neither the wrapper nor TOthers, so the answer is false.
  EXPECT_FALSE(D.Has(TDialog::Connect));
  const TDialogContext Empty;
  D.ShowAbout(Empty);
  D.Prepare(Empty);
  // Both calls reached the wrapped object, in the order they were made.
  EXPECT_EQ(Seen->Calls, (std::vector<std::string>{"about", "prepare"}));
  EXPECT_EQ(D.BookmarkLabels(Empty), (std::vector<std::string>{"Home"}));
  int Position = -1;
  // This wrapper was never given a window's objects, so it has no dialogs and no slider position
  // to report.
  EXPECT_FALSE(D.VolumePosition(Position)) << "no dialogs without the window's objects";
  EXPECT_EQ(D.Dialogs(), nullptr);
}

} // namespace

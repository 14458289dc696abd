// The main window on the offscreen platform: real connection to the bundled test server,
// event sounds through a recording sound device, prompts answered by the test.

#include "app/MainWindow.h"
#include "ModalDriver.h"
#include "app/InfoView.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QTimer>
#include <QTreeWidget>

#include "app/AppStartup.h"
#include "app/ChannelTree.h"
#include "app/ClientRoutines.h"
#include "app/MessageLog.h"
#include "audio/SoundDeviceChoice.h"
#include "client/ClientEvents.h"
#include "client/ClientProtocol.h"
#include "config/ConfigFile.h"
#include "config/ConfigSections.h"
#include "integration/CallbackInterface.h"
#include "integration/RemoteControl.h"
#include "notify/SoundNotifications.h"
#include "notify/WaveFiles.h"
#include "support/LogCapture.h"
#include "support/TestServerProcess.h"
#include "voice/LinuxSound.h"
#include "web/ImageCache.h"

namespace orlavonix {
namespace {

using namespace std::chrono_literals;
using testing::TTestServerProcess;

// ---- A sound device that records the event sounds it plays ----

// Every test sound is a constant level of 100 times its event number, so the rise of the level
// names the event that started (two sounds starting in the same sample are heard as their sum).
class TRecordingIO : public TSoundIOThread {
public:
  // The player thread starts in the constructor body, so FOut, the lock and the stop flag all
  // exist before Run first touches them. FOut takes the volume that the sound factory hands over.
  explicit TRecordingIO(float Volume) : FOut(nullptr, Volume, nullptr) {
    FThread = std::thread([this] { Run(); });
  }
  // FStop is set under the lock because Run reads this plain bool only while holding it. The
  // notify then cuts short Run's timed wait, and the join keeps the thread from outliving FOut and
  // FHeard.
  ~TRecordingIO() override {
    {
      std::lock_guard G(FLock);
      FStop = true;
    }
    FWake.notify_all();
    FThread.join();
  }
  // Reports a device that is ready and never finishes, with output only: InputDevice is null.
  bool Initialized() const override { return true; }
  bool Finished() const override { return false; }
  TSoundInDevice* InputDevice() const override { return nullptr; }
  // The const_cast lets the const accessor hand out the device the window queues its sounds on.
  // FOut is a non-const member, so writing through the pointer is defined.
  TSoundOutDevice* OutputDevice() const override { return const_cast<TSoundOutDevice*>(&FOut); }

  // While held the device plays nothing, so a queued sound stays queued.
  void Hold(bool On) { FHold = On; }

  // Returns a copy taken under the lock, so the caller can read it while Run keeps appending.
  std::vector<int> Heard() {
    std::lock_guard G(FLock);
    return FHeard;
  }
  // Empties the list of rises, so the next check starts from nothing.
  void Forget() {
    std::lock_guard G(FLock);
    FHeard.clear();
  }
  // Every queued sound has been played out.
  bool Quiet() {
    std::lock_guard G(FLock);
    // Needs no sound playing now and at least two blocks in a row that began with nothing playing.
    // Any block begun while a sound played resets that count to zero, so the block in which the
    // last sound ended has already been scanned into FHeard.
    return !FOut.IsPlayingSounds() && FProducedSinceQuiet >= 2;
  }

private:
  void Run() {
    // A block is 1024 samples. Last carries the level across blocks, so a sound that starts on a
    // block boundary still shows as a single rise.
    int16_t Block[1024];
    int Last = 0;
    std::unique_lock L(FLock);
    while (!FStop) {
      // While held, no block is produced at all, so queued sounds keep their place and
      // FProducedSinceQuiet does not grow.
      if (FHold) {
        FWake.wait_for(L, 2ms);
        continue;
      }
      // The lock is dropped while mixing, so callers of Heard, Forget and Quiet are not blocked
      // for a whole block. Playing is read before mixing, so a block that starts from silence
      // counts as not playing.
      L.unlock();
      bool Playing = FOut.IsPlayingSounds();
      FOut.ProduceOutput(Block, 1024);
      L.lock();
      FProducedSinceQuiet = Playing ? 0 : FProducedSinceQuiet + 1;
      for (int16_t S : Block) {
        // Rounds to the nearest hundred, halves away from zero: 749 gives 7 and 750 gives 8. With
        // sound 1 still at level 1, sound 7 starting lifts the level to 8, and the rise recorded
        // is 7.
        int Level = (S + (S >= 0 ? 50 : -50)) / 100;
        // A rise is a sound starting (on top of those still playing).
        if (Level > Last)
          FHeard.push_back(Level - Last);
        // Falls also update Last, so after a sound ends the next start is measured from the lower
        // level.
        Last = Level;
      }
      // Waits up to 2 ms between blocks, so a test sound of 2048 samples plays out in two blocks.
      // The destructor's notify ends the wait early.
      FWake.wait_for(L, 2ms);
    }
  }
  TSoundOutDevice FOut;
  std::mutex FLock;
  std::condition_variable FWake;
  bool FStop = false;
  // Atomic because Hold writes it from the test's thread without the lock.
  std::atomic<bool> FHold{false};
  // Counts blocks in a row that began with nothing playing; Quiet needs two.
  int FProducedSinceQuiet = 0;
  // The size of each rise in order; a sound started alone adds its event number.
  std::vector<int> FHeard;
  std::thread FThread;
};

// Answers the window's prompts without showing anything. Each call is appended to the vector for
// its kind, and the answers come from the public fields the tests set beforehand.
struct TPromptLog : TStandardPrompts {
  std::vector<std::string> Errors, Infos, Confirms, Asked, Opened;
  // Confirm returns ConfirmAnswer. AskText fills in TextReply and returns true only while
  // TextAnswer is true; otherwise Text is left as the window passed it.
  bool ConfirmAnswer = true;
  bool TextAnswer = true;
  std::string TextReply;
  std::string SaveFile;
  bool Confirm(const std::string& Text) override {
    Confirms.push_back(Text);
    return ConfirmAnswer;
  }
  std::function<void()> OnAsk; // runs while the box would be open
  // Records "Caption|Prompt" so a whole prompt compares as one string, e.g. "Wrong Password|Enter
  // Password For Private". OnAsk runs before the answer is given.
  bool AskText(const std::string& Caption, const std::string& Prompt, std::string& Text,
               bool) override {
    Asked.push_back(Caption + "|" + Prompt);
    if (OnAsk)
      OnAsk();
    if (TextAnswer)
      Text = TextReply;
    return TextAnswer;
  }
  void ShowError(const std::string& Text) override { Errors.push_back(Text); }
  void ShowInfo(const std::string& Text) override { Infos.push_back(Text); }
  // An empty SaveFile answers like a cancelled save box: FileName becomes empty and the result is
  // false.
  bool AskSaveFile(const std::string&, std::string& FileName) override {
    FileName = SaveFile;
    return !SaveFile.empty();
  }
  // Links are only recorded, and always reported as opened.
  bool OpenURL(const std::string& Url) override {
    Opened.push_back(Url);
    return true;
  }
};

// Offers only the send-message dialog, so the window finds every other dialog absent. This is why
// its Connect action stays disabled although the action rules allow it.
struct TDialogLog : TFormDialogs {
  int Reconnects = 0;
  bool Has(TDialog D) const override { return D == TDialog::SendMessage; }
  // Counts each reconnect offer and declines it, so no reconnection follows.
  bool ExecuteReconnect(const TDialogContext&, TConnectInfo&) override {
    ++Reconnects;
    return false;
  }
  // Records each title and hands back MessageText, which a test may change before triggering the
  // send action.
  bool ExecuteSendMessage(const TDialogContext&, const std::string& Title, std::string& Text,
                          uint32_t&) override {
    Titles.push_back(Title);
    Text = MessageText;
    return true;
  }
  std::vector<std::string> Titles;
  std::string MessageText = "hello <b>all</b>";
};

// Builds a wave file of 16-bit samples: 64 samples of silence, then a constant Level. For example,
// Level 300 with 2048 samples gives 64 zeros followed by 1984 samples of 300.
std::vector<uint8_t> ConstantWave(int Level, int Samples) {
  std::vector<uint8_t> File;
  auto H =
      RecordingHeader(static_cast<uint32_t>(36 + Samples * 2), static_cast<uint32_t>(Samples * 2));
  File.assign(H.begin(), H.end());
  // A short silence first: a sound that starts just as another ends still shows as a rise.
  for (int I = 0; I < Samples; ++I) {
    auto S = static_cast<int16_t>(I < 64 ? 0 : Level);
    // Little-endian, as wave data is: the low byte first, then the high byte.
    File.push_back(static_cast<uint8_t>(S & 0xFF));
    File.push_back(static_cast<uint8_t>((S >> 8) & 0xFF));
  }
  return File;
}

// Each test gets a fresh temporary folder holding a settings file. It builds its window with
// MakeForm when it needs one and starts the bundled server only if it connects.
class MainWindow : public ::testing::Test {
protected:
  // The capture is shared by all tests, so a test counts only the lines added after an index it
  // remembers.
  test::TLogCapture& Log = test::TLogCapture::Shared();
  std::filesystem::path Dir;
  // These point into objects the window owns. They are valid only while Form lives, and each
  // MakeForm replaces them.
  TPromptLog* Prompts = nullptr;
  TDialogLog* Dialogs = nullptr;
  // Written by the sound factory and read through load() by the checks.
  std::atomic<TRecordingIO*> Device{nullptr};
  std::unique_ptr<TMainForm> Form;
  std::unique_ptr<TTestServerProcess> Server;
  std::optional<TSoundDeviceProbe> Probe;
  // Each call of the sound factory adds its kind and device name, in call order.
  std::vector<std::pair<int32_t, std::string>> Opened; // by the sound factory
  // Kept so a test can call it from another thread, as the device's I/O thread would.
  std::function<void(const std::string&)> DeviceNote;  // the last device's

  void SetUp() override {
    // mkdtemp fills in the XXXXXX in place, so Template then names the created folder; null means
    // it failed.
    char Template[] = "/tmp/orlavonix-window-XXXXXX";
    ASSERT_NE(mkdtemp(Template), nullptr);
    Dir = Template;
    WriteSettings();
  }
  void TearDown() override {
    // The window goes first, so its closing, including any disconnect, happens while the server
    // still runs. The folder is removed last.
    Form.reset();
    if (Server)
      Server->Stop();
    std::filesystem::remove_all(Dir);
  }

  std::string DataDir() const { return Dir.string() + "/"; }

  // Writes 30 event sound files, with sound E at level 100 times E, so a heard rise names its
  // event directly. It also writes a stored recording device and the window layout;
  // WithDevice=false leaves the device section out, as on a first start.
  void WriteSettings(bool WithDevice = true) {
    TConfigFile Config(DataDir() + "Orlavonix.Conf");
    TEventSoundSettings Sounds;
    Sounds.Volume = 10;
    for (int E = 1; E <= 30; ++E) {
      std::string Name = DataDir() + "sound" + std::to_string(E) + ".wav";
      auto Bytes = ConstantWave(100 * E, 2048);
      std::ofstream(Name, std::ios::binary)
          .write(reinterpret_cast<const char*>(Bytes.data()),
                 static_cast<std::streamsize>(Bytes.size()));
      // Files is indexed from zero, so event E goes in slot E-1.
      Sounds.Files[static_cast<size_t>(E - 1)] = Name;
    }
    WriteEventSoundSettings(Config, Sounds);
    TSoundDeviceSettings D;
    // Kind 1 is the only kind for which the fixture's sound factory makes a TRecordingIO.
    D.InputKind = D.OutputKind = 1;
    D.InputDevice = D.OutputDevice = "recorder";
    if (WithDevice)
      WriteSoundDeviceSettings(Config, D);
    TMainFormSettings M;
    M.DefaultNickname = "tester";
    M.DebugLevel = 3;
    M.Left = 10;
    M.Top = 20;
    M.Width = 600;
    M.Height = 500;
    M.TreeWidth = 200;
    M.TreeAreaHeight = 300;
    WriteMainFormSettings(Config, M);
    // An ASSERT in a void helper only returns from the helper; the calling test carries on.
    ASSERT_TRUE(Config.Save());
  }

  // Turns off the key sampler, the update check and the log file. ProgramDir is the data folder,
  // so the manual path lands in the temporary folder.
  void MakeForm(std::vector<std::string> Args = {}, std::string SocketPath = "") {
    TMainFormOptions O;
    O.Args = std::move(Args);
    O.DataDir = DataDir();
    O.ProgramDir = DataDir();
    O.KeySampler = false;
    O.UpdateCheck = false;
    O.LogFile = false;
    O.SocketPath = std::move(SocketPath);
    O.SoundProbe = Probe;
    O.SoundFactory = [this](int32_t Kind,
                            const TSoundBackendParams& P) -> std::unique_ptr<TSoundIOThread> {
      Opened.emplace_back(Kind, P.Name);
      DeviceNote = P.DeviceNote;
      // Other kinds get no device but are still recorded in Opened, which the first-start test
      // checks.
      if (Kind != 1)
        return nullptr;
      auto IO = std::make_unique<TRecordingIO>(P.SoundsVolume);
      // Device points at the object the window takes over, so it is read only while Form lives.
      Device = IO.get();
      return IO;
    };
    auto P = std::make_unique<TPromptLog>();
    Prompts = P.get();
    auto D = std::make_unique<TDialogLog>();
    Dialogs = D.get();
    Form = std::make_unique<TMainForm>(O, std::move(D), std::move(P));
    // A fixed clock gives every line the time "00:00:00", so HasMessage can build the exact
    // expected line.
    Form->Messages().SetClock([] { return std::string("00:00:00"); });
  }

  // Waits until the device has heard exactly these sounds (and nothing else by then).
  ::testing::AssertionResult Heard(std::vector<int> Sounds) {
    // The first wait needs at least as many rises as expected and a quiet device, for up to 5 s.
    // The second is a plain 60 ms of event handling, long enough for an extra sound to show.
    // Heard({2,1}) passes only on rises 2 then 1; {1,2} or {2,1,9} fail and list what was heard.
    TRecordingIO* IO = Device.load();
    if (!IO)
      return ::testing::AssertionFailure() << "no sound device";
    // The result is ignored: on a timeout, the comparison below reports what was heard.
    test::RunUntil([&] { return IO->Heard().size() >= Sounds.size() && IO->Quiet(); }, 5s);
    // A sound that should not be there would show up within a few blocks.
    test::RunUntil([] { return false; }, 60ms);
    auto Got = IO->Heard();
    // Cleared before comparing, so a failed check does not carry its sounds into the next.
    IO->Forget();
    if (Got == Sounds)
      return ::testing::AssertionSuccess();
    auto R = ::testing::AssertionFailure() << "heard:";
    for (int S : Got)
      R << " " << S;
    return R;
  }

  QStringList MessageLines() { return Form->Messages().View()->DocumentLines(); }
  // Builds the whole expected line with MessageLine at the fixed time and looks for it among the
  // log's lines.
  bool HasMessage(uint32_t Color, bool Bold, const std::string& Text) {
    return MessageLines().contains(
        QString::fromStdString(MessageLine(Color, Bold, "00:00:00", Text)));
  }

  void StartServer() {
    Server = std::make_unique<TTestServerProcess>();
    // Error() holds the server process's report if it failed to start.
    ASSERT_TRUE(Server->Start()) << Server->Error();
  }

  void ConnectAsAdmin(bool Anonymous = false) {
    TConnectInfo& Info = Form->ConnectInfo();
    // Cleared first, so nothing from the settings or an earlier connect is carried over.
    Info.Clear();
    Info.SetServerAddress("127.0.0.1:" + std::to_string(Server->UdpPort()));
    if (!Anonymous) {
      Info.SetLoginName("admin");
      Info.SetPassword("admin");
    } else {
      // An anonymous login sends no login name, and the status still begins with "Connected as".
      Info.Anonymous = 1;
    }
    ASSERT_TRUE(Form->Connect(false));
    // Waits for the status text and prints it in full on failure.
    ASSERT_TRUE(test::RunUntil([&] { return Form->StatusText(0).startsWith("Connected as"); }))
        << Form->StatusText(0).toStdString();
  }

  // Hands the record's bytes straight to the window's callback; the tests check the effects right
  // after Feed returns. sizeof Record sends the struct exactly as laid out.
  template <typename T> void Feed(const T& Record) {
    Form->ZQCallback(std::make_unique<TEventRecord>(&Record, sizeof Record));
  }

  int64_t ServerPlayerId(const std::string& Nick) {
    // Searches the state reply as text: it finds "nick": "Nick", then the last "id": before it,
    // and reads the number after those five characters. For {"id": 7, "nick": "tester"} it returns
    // 7, since stoll skips the space. An unknown nick gives -1.
    std::string State = Server->Control(R"({"cmd":"state"})");
    size_t At = State.find("\"nick\": \"" + Nick + "\"");
    if (At == std::string::npos)
      return -1;
    size_t IdAt = State.rfind("\"id\":", At);
    return std::stoll(State.substr(IdAt + 5));
  }
};

TEST_F(MainWindow, StartsDisconnectedWithItsLayoutMenusAndStoredSettings) {
  MakeForm();
  EXPECT_EQ(Form->windowTitle(), "Orlavonix 2");
  // Object names that the layout and the popup menus must carry.
  for (const char* Name :
       {"tvChannels", "reInfo", "reMessages", "picHosterGFX", "Splitter1", "Splitter2", "Panel1",
        "Panel2", "Panel3", "Panel4", "StatusBar", "puChannelMenu", "puPlayer", "puMenu"})
    EXPECT_NE(Form->findChild<QObject*>(Name), nullptr) << Name;
  // The hoster picture stays hidden until a server banner arrives.
  EXPECT_TRUE(Form->HosterPicture()->isHidden());
  EXPECT_EQ(Form->StatusText(0), "Disconnected");
  EXPECT_EQ(Form->StatusText(1), "");

  QStringList Titles;
  for (QAction* A : Form->menuBar()->actions())
    Titles << A->text();
  EXPECT_EQ(Titles, QStringList({"Connec&tion", "&Channels", "&Players", "&Self", "&Recording",
                                 "&Info", "S&ettings", "&Help"}));
  // Separators show as "-", so the grouping within each menu is checked as well as the order.
  auto Entries = [](QMenu* M) {
    QStringList L;
    for (QAction* A : M->actions())
      L << (A->isSeparator() ? "-" : A->objectName());
    return L;
  };
  EXPECT_EQ(Entries(Form->Menu(muConnection)),
            QStringList({"acConnect", "acQuickConnect", "acDisconnect", "-", "acServerInfo", "-",
                         "acQuit"}));
  EXPECT_EQ(Entries(Form->findChild<QMenu*>("puMenu")),
            QStringList({"acCreateChannel", "-", "acConnect", "acQuickConnect", "acDisconnect",
                         "acQuit", "-", "acServerInfo", "-", "acPlayerRegister",
                         "acPlayerAdminRegister", "-", "acSendTextMessageToAll"}));
  // The player popup has exactly the Players menu's entries.
  EXPECT_EQ(Entries(Form->findChild<QMenu*>("puPlayer")), Entries(Form->Menu(muPlayers)));
  EXPECT_EQ(Form->Action(acQuit)->text(), "&Close Orlavonix");

  // Disconnected: the rules, and the connect dialog is not built into this program yet.
  EXPECT_FALSE(Form->Action(acDisconnect)->isEnabled());
  // Disabled in the window although ActionStates allows it, because TDialogLog reports no connect
  // dialog.
  EXPECT_FALSE(Form->Action(acConnect)->isEnabled());
  EXPECT_TRUE(Form->ActionStates().Enabled(acConnect));
  EXPECT_TRUE(Form->Action(acQuit)->isEnabled());
  EXPECT_TRUE(Form->Action(mniStartRecording)->isEnabled());
  EXPECT_FALSE(Form->Action(mniStopRecording)->isEnabled());
  // The menus that need a connection are off.
  for (TMenuId M : {muPlayers, muSelf, muChannels})
    EXPECT_FALSE(Form->Menu(M)->isEnabled()) << MenuName(M);

  // Stored main window section and settings.
  EXPECT_EQ(Form->DefaultNickname(), "tester");
  EXPECT_EQ(Form->DebugLevel(), 3);
  // The geometry comes from the stored Left, Top, Width and Height.
  EXPECT_EQ(Form->geometry(), QRect(10, 20, 600, 500));
  EXPECT_TRUE(Prompts->Errors.empty());
  // The help entries go to the browser; the manual from the program's folder.
  Form->Action(mniReadManual)->trigger();
  EXPECT_EQ(Prompts->Opened,
            std::vector<std::string>{"file://" + DataDir() + "manual/default.htm"});
}

TEST_F(MainWindow, DamagedSettingsFileStartsWithDefaultsAndIsKeptAside) {
  std::string Conf = DataDir() + "Orlavonix.Conf";
  std::vector<uint8_t> Good = ReadWholeFile(Conf);
  ASSERT_GT(Good.size(), 100u);
  // Cut in the middle of the first section and add junk.
  std::vector<uint8_t> Bad(Good.begin(), Good.begin() + 30);
  Bad.insert(Bad.end(), {0xFF, 0xFF, 0xFF, 0xFF, 0x13});
  std::ofstream(Conf, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(Bad.data()), static_cast<std::streamsize>(Bad.size()));
  // The defaults are an empty nickname and debug level 2, where the intact file stored "tester"
  // and 3.
  MakeForm();
  EXPECT_EQ(Form->DefaultNickname(), "");
  EXPECT_EQ(Form->DebugLevel(), 2);
  // The damaged bytes are kept unchanged beside the file, under ".damaged".
  EXPECT_EQ(ReadWholeFile(Conf + ".damaged"), Bad);
  Form.reset();
  // The first save wrote a file that reads back.
  TConfigFile Again(Conf);
  // Reading back what the window saved and imaging it again gives the same bytes.
  EXPECT_EQ(ReadWholeFile(Conf), Again.SaveToImage());
  EXPECT_TRUE(ReadMainFormSettings(Again).has_value());

  // An intact file is not copied, and a missing one is no error.
  std::filesystem::remove(Conf + ".damaged");
  // The first pass uses the intact file; the second starts with no file at all.
  for (bool Missing : {false, true}) {
    if (Missing)
      std::filesystem::remove(Conf);
    MakeForm();
    EXPECT_TRUE(Prompts->Errors.empty()) << Missing;
    Form.reset();
    EXPECT_FALSE(std::filesystem::exists(Conf + ".damaged")) << Missing;
  }
}

TEST_F(MainWindow, FirstStartTakesDesktopSoundOnlyWithoutACardAndWithAServer) {
  struct {
    bool Card, Server;
    int32_t Kind;
    const char* Name;
    bool Stored;
  } Cases[] = {
      {false, true, 2, "default", true},
      {true, true, 0, "/dev/dsp", false},
      {false, false, 0, "/dev/dsp", false},
  };
  const std::string Conf = DataDir() + "Orlavonix.Conf";
  for (const auto& C : Cases) {
    std::filesystem::remove(Conf);
    WriteSettings(/*WithDevice=*/false);
    // The first function says whether a device path has a card, here only "/dev/dsp" when C.Card
    // is set. The second says whether the desktop sound server answers. Capturing C by reference
    // is fine, because the window is destroyed in the same pass.
    Probe = TSoundDeviceProbe{[&](const std::string& D) { return C.Card && D == "/dev/dsp"; },
                              [&] { return C.Server; }};
    Opened.clear();
    MakeForm();
    // front() is the first device opened at start.
    ASSERT_FALSE(Opened.empty()) << C.Kind;
    EXPECT_EQ(Opened.front(), std::make_pair(C.Kind, std::string(C.Name)));
    Form.reset();
    TConfigFile Stored(Conf);
    auto Choice = ReadSoundDeviceChoice(Stored);
    // Only the desktop choice, kind 2, is stored. Falling back to "/dev/dsp" stores nothing, so
    // the next start probes again.
    EXPECT_EQ(Choice.has_value(), C.Stored) << C.Name;
    if (Choice) {
      EXPECT_EQ(Choice->Kind, 2);
    }
  }
  // Once stored, the choice stands: no probing, even with a card now.
  std::filesystem::remove(Conf);
  WriteSettings(/*WithDevice=*/false);
  // A first start with a server and no card stores kind 2.
  Probe = TSoundDeviceProbe{[](const std::string&) { return false; }, [] { return true; }};
  MakeForm();
  Form.reset();
  // With the answers reversed, the stored "default" of kind 2 still opens first.
  Probe = TSoundDeviceProbe{[](const std::string&) { return true; }, [] { return false; }};
  Opened.clear();
  MakeForm();
  ASSERT_FALSE(Opened.empty());
  EXPECT_EQ(Opened.front(), std::make_pair(int32_t(2), std::string("default")));
}

// The sound device's notes (desktop sound: the device it goes on on) come from its I/O
// thread and reach the message log without that thread waiting for the window.
TEST_F(MainWindow, TheSoundDevicesNotesReachTheMessageLog) {
  WriteSettings(/*WithDevice=*/true);
  MakeForm();
  // The factory copied this from the parameters of the recorder device.
  ASSERT_TRUE(DeviceNote) << "the window gives its sound devices no way to the message log";
  const std::string Text = "Desktop sound: playback goes on on speaker (headset is gone)";
  // Called from a thread of its own, as the device's I/O thread would call it.
  std::thread IoThread([&] { DeviceNote(Text); });
  IoThread.join(); // returned before the window ran its event loop: posted, never waited for
  // Absent right after the call, so the note was queued for the window's event loop rather than
  // handled on the calling thread.
  EXPECT_FALSE(HasMessage(clBlue, false, Text));
  EXPECT_TRUE(test::RunUntil([&] { return HasMessage(clBlue, false, Text); }))
      << MessageLines().join("\n").toStdString();
}

TEST_F(MainWindow, ADamagedDesktopChoiceIsReportedAndTheStoredDeviceStillOpens) {
  {
    TConfigFile Config(DataDir() + "Orlavonix.Conf");
    // A two-byte section stands as the damaged desktop choice.
    const uint8_t Cut[] = {1, 0};
    Config.GetSection(SectionDesktopSound, true)->Write(Cut, sizeof Cut);
    ASSERT_TRUE(Config.Save());
  }
  MakeForm();
  ASSERT_FALSE(Opened.empty());
  // The stored recorder device still opens first.
  EXPECT_EQ(Opened.front(), std::make_pair(int32_t(1), std::string("recorder")));
  ASSERT_EQ(Prompts->Errors.size(), 1u);
  // The single error names the damaged section.
  EXPECT_NE(Prompts->Errors[0].find(SectionDesktopSound), std::string::npos) << Prompts->Errors[0];
}

TEST_F(MainWindow, StoredCleanVoiceSwitchesReachTheEngineAtStart) {
  for (bool On : {true, false}) {
    {
      TConfigFile Config(DataDir() + "Orlavonix.Conf");
      // The two switches get opposite values, so swapping them would fail; the loop tries both
      // orders.
      WriteCleanVoiceSettings(Config, {On, !On});
      ASSERT_TRUE(Config.Save());
    }
    MakeForm();
    EXPECT_EQ(Form->Sound()->CleanVoice().EchoCancel(), On);
    EXPECT_EQ(Form->Sound()->CleanVoice().NoiseSuppression(), !On);
    Form.reset();
  }
}

// The message log's bound comes from the settings file, and the window writes it back at exit
// (missing, it is the default).
TEST_F(MainWindow, MessageLogBoundComesFromTheSettingsFile) {
  // 3 is written to the file. 0 writes nothing, so the default of 5000 applies.
  for (int32_t Stored : {3, 0}) {
    {
      TConfigFile Config(DataDir() + "Orlavonix.Conf");
      if (Stored)
        WriteMessageLogSettings(Config, {Stored});
      ASSERT_TRUE(Config.Save());
    }
    MakeForm();
    const int32_t Bound = Stored ? Stored : 5000;
    EXPECT_EQ(Form->Messages().MaxLines(), Bound);
    Form->Messages().Clear();
    for (int I = 0; I < 10; ++I)
      Form->Messages().AddMessage(clBlack, false, "line " + std::to_string(I));
    // With bound 3, only 3 of the 10 lines stay; with 5000, all 10 do.
    EXPECT_EQ(Form->Messages().LineCount(), std::min(Bound, 10));
    Form.reset();
    TConfigFile Config(DataDir() + "Orlavonix.Conf");
    // The window writes the bound back at exit, the default included.
    EXPECT_EQ(ReadMessageLogSettings(Config).MaxLines, Bound);
    ASSERT_NE(Config.GetSection(SectionMessageLog, false), nullptr);
    // Emptying the section makes the next pass, which writes nothing, start without a stored
    // bound.
    Config.GetSection(SectionMessageLog, false)->SetSize(0);
    ASSERT_TRUE(Config.Save());
  }
}

// The reconnect window's silent attempt while a connection exists (one made while the window
// counted down) counts as done: no failed login, the log and a waiting connect stay.
TEST_F(MainWindow, SilentReconnectFindsAConnectionAndLeavesItAlone) {
  StartServer();
  MakeForm();
  ConnectAsAdmin();
  const QStringList Before = MessageLines();
  // A silent attempt while connected returns true and adds nothing to the log.
  ASSERT_TRUE(Form->Connect(true));
  EXPECT_EQ(MessageLines(), Before);
  EXPECT_EQ(Form->Client().State(), csConnected);
}

// A CONNECT while connected ends the connection and connects again once idle. The login
// completion of the ended connection, queued before its end, must not drop that connect.
TEST_F(MainWindow, StaleLoginCompletionKeepsTheWaitingConnect) {
  StartServer();
  MakeForm();
  ConnectAsAdmin(/*Anonymous=*/true);
  // A remote connect record naming the same server.
  TKindTextRecord Again =
      MakeKindTextRecord(cb_RemoteConnect, "127.0.0.1:" + std::to_string(Server->UdpPort()));
  Feed(Again);
  // The state is idle right after Feed returns, so the old connection has ended by then.
  ASSERT_EQ(Form->Client().State(), csIdle) << "the connection ended; its records wait";
  // A zero-filled login completion with only its kind set, arriving after the end of the
  // connection it belonged to.
  TcbInitDone Stale{};
  Stale.Kind = cb_initDone;
  Feed(Stale);
  // The waiting connect must still take place.
  EXPECT_TRUE(test::RunUntil([&] {
    return Form->Client().State() == csConnected && Form->StatusText(0).startsWith("Connected as");
  })) << Form->StatusText(0).toStdString();
}

TEST_F(MainWindow, LogsInToTheTestServerAndFollowsItsEvents) {
  StartServer();
  MakeForm();
  ConnectAsAdmin();
  EXPECT_TRUE(
      HasMessage(clBlue, false, "Connecting to 127.0.0.1:" + std::to_string(Server->UdpPort())));
  EXPECT_TRUE(HasMessage(clBlue, false, "Connected to server Orlavonix Demo Server"));
  EXPECT_EQ(Form->StatusText(0), "Connected as tester");
  // Sound 1 follows the login.
  EXPECT_TRUE(Heard({1}));
  EXPECT_TRUE(Form->Action(acDisconnect)->isEnabled());
  EXPECT_FALSE(Form->Action(acQuickConnect)->isEnabled());
  for (TMenuId M : {muPlayers, muSelf, muChannels})
    EXPECT_TRUE(Form->Menu(M)->isEnabled()) << MenuName(M);
  EXPECT_TRUE(Form->Action(acSendTextMessageToAll)->isEnabled()); // admin may, dialog is there
  // The demo server has more than three channels, and the only player is the window's own.
  EXPECT_GT(Form->Tree().ChannelNodes().Count(), 3);
  EXPECT_EQ(Form->Tree().PlayerNodes().Count(), 1);

  // Someone joins the own channel and says something with markup in it.
  std::string Added = Server->Control(R"({"cmd":"add_player","nick":"bob<i>"})");
  int64_t Bob = -1;
  // JsonNumber reads the new player's id from the reply.
  ASSERT_TRUE(testing::JsonNumber(Added, "player", Bob)) << Added;
  ASSERT_TRUE(test::RunUntil([&] { return HasMessage(clGreen, false, "bob<i> joined channel"); }));
  // Sound 8 marks a join in the own channel.
  EXPECT_TRUE(Heard({8}));
  EXPECT_EQ(Form->Tree().PlayerNodes().Count(), 2);
  Server->Control(R"({"cmd":"text","text":"hi <b>&","kind":0,"player":)" + std::to_string(Bob) +
                  R"(,"colour":255})");
  // Colour 255 is the sender's colour given to the server. The line is compared in the form
  // MessageLine builds, and the next check shows that the raw text "<b>&" appears nowhere in the
  // log.
  ASSERT_TRUE(test::RunUntil([&] { return HasMessage(0xFF, false, "*all* bob<i>: hi <b>&"); }));
  EXPECT_FALSE(MessageLines().join("\n").contains("<b>&"));

  // Away: a join adds the message but plays nothing.
  // The check mark moves at once; the client is away only when the server has confirmed.
  Form->Action(acpfAway)->trigger();
  // Waits for the server-confirmed away bit in the client's flags.
  ASSERT_TRUE(test::RunUntil([&] { return (Form->Client().PlayerFlags() & Bit(pfAway)) != 0; }));
  EXPECT_TRUE(Form->Action(acpfAway)->isChecked());
  Server->Control(R"({"cmd":"add_player","nick":"carol"})");
  ASSERT_TRUE(test::RunUntil([&] { return HasMessage(clGreen, false, "carol joined channel"); }));
  // While away, the join message appears but nothing plays.
  EXPECT_TRUE(Heard({})) << MessageLines().join("\n").toStdString() << "\nflags "
                         << Form->Client().PlayerFlags();
  Form->Action(acpfAway)->trigger();
  ASSERT_TRUE(test::RunUntil([&] { return (Form->Client().PlayerFlags() & Bit(pfAway)) == 0; }));
  EXPECT_FALSE(Form->Action(acpfAway)->isChecked());

  Server->Control(R"({"cmd":"remove_player","player":)" + std::to_string(Bob) + "}");
  ASSERT_TRUE(test::RunUntil([&] { return HasMessage(clBlue, false, "bob<i> quit"); }));
  // Sound 9 marks a player quitting.
  EXPECT_TRUE(Heard({9}));

  // Moved by the server to another channel.
  std::string State = Server->Control(R"({"cmd":"state"})");
  int64_t Me = ServerPlayerId("tester");
  ASSERT_GE(Me, 0);
  size_t Red = State.find("\"name\": \"Red\"");
  ASSERT_NE(Red, std::string::npos);
  // Reads Red's id the same way ServerPlayerId reads a player's.
  int64_t RedId = std::stoll(State.substr(State.rfind("\"id\":", Red) + 5));
  Server->Control(R"({"cmd":"move","player":)" + std::to_string(Me) + R"(,"channel":)" +
                  std::to_string(RedId) + "}");
  ASSERT_TRUE(test::RunUntil([&] { return Form->Client().ChannelId() == RedId; }));
  ASSERT_TRUE(test::RunUntil(
      [&] { return HasMessage(clGreen, false, "tester moved by The Server to channel Red"); }));
  // Sound 7 marks being moved to a channel.
  EXPECT_TRUE(Heard({7}));
  // The connect info follows the new place: channel Teams, subchannel Red.
  EXPECT_EQ(Form->ConnectInfo().GetChannel(), "Teams");
  EXPECT_EQ(Form->ConnectInfo().GetSubChannel(), "Red");

  // The remote commands see what the window sees.
  std::string Players = ExecuteRemoteCommand("GET_PLAYERS");
  // The remote command lists both players.
  EXPECT_NE(Players.find("tester"), std::string::npos) << Players;
  EXPECT_NE(Players.find("carol"), std::string::npos) << Players;

  // Kicked from the server.
  Server->Control(R"({"cmd":"kick","player":)" + std::to_string(Me) + R"(,"reason":"bye"})");
  ASSERT_TRUE(test::RunUntil([&] { return Form->StatusText(0) == "Disconnected"; }));
  EXPECT_TRUE(MessageLines().join("").contains("You were kicked by player"));
  // Sound 4 marks the kick.
  EXPECT_TRUE(Heard({4}));
  EXPECT_FALSE(Form->Action(acDisconnect)->isEnabled());
  // The channel tree is emptied on disconnect.
  EXPECT_EQ(Form->Tree().ChannelNodes().Count(), 0);
  EXPECT_FALSE(Form->Menu(muPlayers)->isEnabled());
}

TEST_F(MainWindow, PrivilegesChannelsPasswordsAndChannelWalking) {
  StartServer();
  MakeForm();
  ConnectAsAdmin(/*Anonymous=*/true);
  // An anonymous login plays the same login sound.
  EXPECT_TRUE(Heard({1}));
  int64_t Me = ServerPlayerId("tester");
  ASSERT_GE(Me, 0);
  // Fails the test on any reply without "ok": true, but still returns the reply.
  auto Control = [&](const std::string& Json) {
    std::string R = Server->Control(Json);
    EXPECT_NE(R.find("\"ok\": true"), std::string::npos) << Json << " -> " << R;
    return R;
  };

  // Channel privileges of the own player: text and sound for grant and revoke.
  struct {
    const char* Cmd;
    const char* Privilege;
    const char* Text;
    int Sound;
  } Privileges[] = {
      {"grant", "pcpOperator", "The Server grants you Operator rights", 19},
      {"revoke", "pcpOperator", "The Server revokes your Operator rights", 20},
      {"grant", "pcpVoiced", "The Server grants you Voice rights", 16},
      {"grant", "pcpAdmin", "The Server grants you Channel Admin rights", 21},
      {"revoke", "pcpAdmin", "The Server revokes your Channel Admin rights", 22},
      {"grant", "ppCanRegister", "The Server grants you the right to register with the server", 25},
      {"grant", "ppServerAdmin", "The Server made you an server admin", 23},
      {"revoke", "ppServerAdmin", "The Server revoked your server admin rights", 24},
  };
  for (const auto& P : Privileges) {
    // Builds, for example, {"cmd":"grant","player":ID,"privilege":"pcpOperator"}.
    Control(std::string(R"({"cmd":")") + P.Cmd + R"(","player":)" + std::to_string(Me) +
            R"(,"privilege":")" + P.Privilege + R"("})");
    // Each change gets a bold green line and its own sound, numbered from 16 to 25 in the table.
    EXPECT_TRUE(test::RunUntil([&] { return HasMessage(clGreen, true, P.Text); })) << P.Text;
    EXPECT_TRUE(Heard({P.Sound})) << P.Text;
  }

  // Channels come and go in the tree.
  int Before = Form->Tree().ChannelNodes().Count();
  // The name carries markup and parent -1; the reply names the new channel.
  std::string Made = Control(R"({"cmd":"create_channel","name":"Side <b>","parent":-1,"flags":1})");
  int64_t Side = -1;
  ASSERT_TRUE(testing::JsonNumber(Made, "channel", Side)) << Made;
  // The tree gains one node, then loses it again after the delete.
  ASSERT_TRUE(test::RunUntil([&] { return Form->Tree().ChannelNodes().Count() == Before + 1; }));
  Control(R"({"cmd":"delete_channel","channel":)" + std::to_string(Side) + "}");
  ASSERT_TRUE(test::RunUntil([&] { return Form->Tree().ChannelNodes().Count() == Before; }));

  // A password channel asked for without one: the window asks and tries again.
  Prompts->TextReply = "secret";
  // The user reads the box while its sound plays out.
  Prompts->OnAsk = [&] { test::RunUntil([&] { return Device.load()->Quiet(); }, 5s); };
  EXPECT_EQ(ExecuteRemoteCommand("SWITCH_CHANNEL_NAME Private").substr(0, 2), "OK");
  ASSERT_TRUE(test::RunUntil(
      [&] { return Form->Client().GetChannelName(Form->Client().ChannelId()) == "Private"; }));
  // Exactly one prompt is shown, with the caption the window uses for a refused password.
  EXPECT_EQ(Prompts->Asked, std::vector<std::string>{"Wrong Password|Enter Password For Private"});
  EXPECT_TRUE(Heard({27, 7}));
  EXPECT_TRUE(HasMessage(clGreen, false, "You switched to channel Private"));
  EXPECT_EQ(Form->ConnectInfo().GetChannel(), "Private");
  // The password that worked is kept for the channel.
  EXPECT_EQ(Form->ConnectInfo().GetChannelPassword(), "secret");
  // The same refusal once more, with no switch asked for: the prompt, which would hold the
  // window's event handling, stays closed.
  TcbError Unasked{cb_Error, -111, 303, 0, static_cast<uint32_t>(Form->Client().ChannelId())};
  Feed(Unasked);
  // The count stays at one, so no prompt was shown.
  EXPECT_EQ(Prompts->Asked.size(), 1u);

  // Walking to the next and the previous channel in the tree's order.
  std::vector<uint32_t> Order = Form->Tree().ChannelsInDisplayOrder();
  // Returns the own channel's index in Order, or Order.size() if it is not there.
  auto Own = [&] {
    return static_cast<size_t>(
        std::find(Order.begin(), Order.end(), static_cast<uint32_t>(Form->Client().ChannelId())) -
        Order.begin());
  };
  size_t At = Own();
  ASSERT_LT(At, Order.size());
  TKindOnlyRecord Next = MakeKindOnlyRecord(cb_NextChannel);
  Form->PostRecord(&Next, sizeof Next);
  // Next wraps around: with 6 channels and At 5, the expected index is 0.
  ASSERT_TRUE(test::RunUntil([&] { return Own() == (At + 1) % Order.size(); }));
  TKindOnlyRecord Previous = MakeKindOnlyRecord(cb_PreviousChannel);
  Form->PostRecord(&Previous, sizeof Previous);
  // Back to Private: refused without its password, asked for again.
  ASSERT_TRUE(test::RunUntil([&] { return Own() == At; }));
}

TEST_F(MainWindow, RecordsWithoutAConnection) {
  MakeForm();
  struct {
    uint8_t MessageKind;
    const char* Word;
  } Texts[] = {{0, "all"}, {1, "chan"}, {2, "priv"}, {250, "==>"}, {7, "==>"}};
  for (const auto& T : Texts) {
    TcbTextMessage R{};
    R.Kind = cb_TextMessage;
    R.Colour = 0x008000;
    R.MessageKind = T.MessageKind;
    std::strcpy(R.Sender, "ann");
    // Markup in the text shows as it was written.
    std::strcpy(R.Text, "<img src=x>");
    Feed(R);
    EXPECT_TRUE(HasMessage(0x008000, false, std::string("*") + T.Word + "* ann: <img src=x>"))
        << T.Word;
  }
  // Text messages play nothing.
  EXPECT_TRUE(Heard({}));

  struct {
    int16_t Code;
    uint32_t Value2;
    int Sound;
  } Errors[] = {{-140, 0, 26}, {-143, 0, 26}, {-111, 0x7FFFFFFF, 27}, {-1, 0, 30}};
  for (const auto& E : Errors) {
    TcbError R{cb_Error, E.Code, 3, 0, E.Value2};
    Feed(R);
    EXPECT_TRUE(Heard({E.Sound})) << E.Code;
  }
  // -111 naming a channel this client does not know: no password prompt, nothing played.
  TcbError Unknown{cb_Error, -111, 3, 0, 12345};
  Feed(Unknown);
  EXPECT_TRUE(Heard({}));
  EXPECT_TRUE(Prompts->Asked.empty());

  // Kinds with no reaction change nothing.
  auto Before = MessageLines();
  for (int32_t Kind : {11, 25, 30, 39, 47, 48, 49}) {
    // A zeroed 600-byte block, large enough for any of these kinds, with only the kind set.
    uint8_t Block[600] = {};
    std::memcpy(Block, &Kind, 4);
    Form->ZQCallback(std::make_unique<TEventRecord>(Block, sizeof Block));
  }
  EXPECT_EQ(MessageLines(), Before);
  EXPECT_TRUE(Heard({}));
  // Short records are dropped, not read past their end.
  for (int32_t Kind : {0, 1, 2, 5, 6, 7, 16, 24}) {
    // Records of just their four-byte kind must change nothing.
    Form->ZQCallback(std::make_unique<TEventRecord>(&Kind, sizeof Kind));
  }
  EXPECT_EQ(MessageLines(), Before);

  // Close reasons.
  struct {
    uint16_t Reason;
    const char* Text;
    int Sound;
  } Closes[] = {{1, "Connection closed", 2},
                {2, "You were kicked by player boss (rude)", 4},
                {3, "Connection timed out", 3},
                {4, "Server shut down", 3}};
  for (const auto& C : Closes) {
    TcbClose R{};
    R.Kind = cb_close;
    R.Reason = C.Reason;
    std::strcpy(R.KickerNick, "boss");
    std::strcpy(R.ReasonText, "rude");
    Feed(R);
    EXPECT_TRUE(HasMessage(clBlue, false, C.Text)) << C.Text;
    EXPECT_TRUE(Heard({C.Sound})) << C.Text;
    // The status reads Disconnected after every reason.
    EXPECT_EQ(Form->StatusText(0), "Disconnected");
  }
}

TEST_F(MainWindow, LostConnectionOffersReconnectOnlyOnceIdle) {
  MakeForm();
  // With AutoReconnect on, a timed-out close leaves a reconnect pending.
  Form->ConnectInfo().AutoReconnect = 1;
  TcbClose R{};
  R.Kind = cb_close;
  R.Reason = crTimedOut;
  Feed(R);
  // Pending, but not offered until the client is idle.
  EXPECT_TRUE(Form->ReconnectPending());
  EXPECT_EQ(Dialogs->Reconnects, 0);
  TcbKindOnly Idle{cb_Idle};
  // The first idle offers the reconnect once.
  Feed(Idle);
  EXPECT_EQ(Dialogs->Reconnects, 1);
  EXPECT_FALSE(Form->ReconnectPending());
  Feed(Idle);
  // A second idle offers nothing more.
  EXPECT_EQ(Dialogs->Reconnects, 1);

  // A closing the user asked for never offers it.
  R.Reason = crClosed;
  Feed(R);
  Feed(Idle);
  EXPECT_EQ(Dialogs->Reconnects, 1);
  // Without automatic reconnection neither.
  Form->ConnectInfo().AutoReconnect = 0;
  R.Reason = crServerShutDown;
  Feed(R);
  // A server shutdown with AutoReconnect off leaves nothing pending.
  EXPECT_FALSE(Form->ReconnectPending());
}

TEST_F(MainWindow, ConnectWhileConnectedDisconnectsFirstAndConnectsWhenIdle) {
  StartServer();
  MakeForm();
  ConnectAsAdmin();
  EXPECT_TRUE(Heard({1}));
  int64_t Logins = 0;
  // logins_total from the summary, before the new connect.
  ASSERT_TRUE(testing::JsonNumber(Server->Control(R"({"cmd":"state","summary":true})"),
                                  "logins_total", Logins));
  // The remote CONNECT road: kind 42 with an address.
  std::string Link = "orlavonix://127.0.0.1:" + std::to_string(Server->UdpPort()) +
                     "?nickname=second?loginname=admin?password=admin";
  EXPECT_EQ(ExecuteRemoteCommand("CONNECT " + Link).substr(0, 2), "OK");
  ASSERT_TRUE(test::RunUntil([&] { return Form->StatusText(0) == "Connected as second"; }))
      << Form->StatusText(0).toStdString();
  int64_t After = 0;
  ASSERT_TRUE(testing::JsonNumber(Server->Control(R"({"cmd":"state","summary":true})"),
                                  "logins_total", After));
  // Exactly one more login reached the server.
  EXPECT_EQ(After, Logins + 1);
  // The waiting connect has been used up.
  EXPECT_FALSE(Form->PendingConnect());
  // The old connection closed with its sound, the new one logged in with its own.
  EXPECT_TRUE(Heard({2, 1}));
  // A user disconnect plays the disconnect sound once and offers no reconnection.
  EXPECT_EQ(ExecuteRemoteCommand("DISCONNECT").substr(0, 2), "OK");
  ASSERT_TRUE(test::RunUntil([&] { return Form->StatusText(0) == "Disconnected"; }));
  // The disconnect sound plays once, and no reconnect dialog appears.
  EXPECT_TRUE(Heard({2}));
  EXPECT_EQ(Dialogs->Reconnects, 0);
}

TEST_F(MainWindow, StartupLinkConnectsAndCloseWaitsForTheDisconnectSound) {
  StartServer();
  // "-x" followed by a link connects at start, with the nickname from the settings.
  MakeForm({"-x", "orlavonix://127.0.0.1:" + std::to_string(Server->UdpPort()) +
                      "?loginname=admin?password=admin"});
  ASSERT_TRUE(test::RunUntil([&] { return Form->StatusText(0) == "Connected as tester"; }))
      << Form->StatusText(0).toStdString();
  EXPECT_TRUE(Heard({1}));
  auto Start = std::chrono::steady_clock::now();
  // close() returns only once the disconnect sound has played.
  Form->close();
  auto Took = std::chrono::steady_clock::now() - Start;
  EXPECT_TRUE(Form->Closing());
  EXPECT_TRUE(Heard({2}));
  // The sound lasts 2048 samples; the wait ends when it has played, long before 5 s.
  EXPECT_LT(Took, 3s);
  // The server has dropped the player tester.
  EXPECT_TRUE(test::RunUntil([&] {
    std::string S = Server->Control(R"({"cmd":"state","summary":true})");
    return S.find("\"tester\"") == std::string::npos;
  }));
  // Events arriving now are swallowed.
  auto Before = MessageLines();
  TcbConnecting C{};
  C.Kind = cb_connecting;
  // Fed straight to the client callback, then processed, after closing has begun.
  Form->ClientCallback(&C, sizeof C);
  Form->ProcessPendingEvents();
  // The log is unchanged: events during closing are dropped.
  EXPECT_EQ(MessageLines(), Before);
}

// The wait for the Disconnected sound keeps the event loop running: timers fire and the window
// repaints, and a second close meanwhile does not run the closing path again.
TEST_F(MainWindow, CloseWaitsWithTheEventLoopRunningAndClosesOnce) {
  StartServer();
  MakeForm();
  ConnectAsAdmin();
  EXPECT_TRUE(Heard({1}));
  // While held, the disconnect sound stays queued, so close has to wait.
  Device.load()->Hold(true);
  // Index into the shared log, so only lines from this close are counted.
  const size_t LinesBefore = Log.Lines().size();
  bool FiredDuringWait = false;
  // The timer runs only if the event loop keeps running during close's wait. It sends a second
  // close, then releases the device so the wait can end.
  QTimer::singleShot(100, Form.get(), [&] {
    FiredDuringWait = true;
    Form->close(); // a second close, as a desktop logout or the tray sends
    Device.load()->Hold(false);
  });
  auto Start = std::chrono::steady_clock::now();
  Form->close();
  EXPECT_LT(std::chrono::steady_clock::now() - Start, 4s);
  EXPECT_TRUE(FiredDuringWait) << "the wait blocked the event loop";
  EXPECT_TRUE(Form->Closing());
  const auto Lines = Log.Lines();
  // Exactly one "closing" line from FormClose after LinesBefore.
  EXPECT_EQ(std::count_if(Lines.begin() + static_cast<std::ptrdiff_t>(LinesBefore), Lines.end(),
                          [](const auto& L) {
                            return L.Context == "TMainForm.FormClose" && L.Text == "closing";
                          }),
            1);
  EXPECT_TRUE(Heard({2}));
}

// A stored event sound whose file is gone leaves its event silent without a message box.
TEST_F(MainWindow, MissingEventSoundFilesStaySilentWithoutABox) {
  // Removes the files for events 5 and 9.
  std::filesystem::remove(DataDir() + "sound5.wav");
  std::filesystem::remove(DataDir() + "sound9.wav");
  MakeForm();
  // The stream after the check is evaluated only on failure, when Errors has a front.
  EXPECT_TRUE(Prompts->Errors.empty()) << Prompts->Errors.front();
  EXPECT_FALSE(Form->SoundNotifications()->HasSound(5));
  EXPECT_TRUE(Form->SoundNotifications()->HasSound(6));
  bool Logged = false;
  for (const auto& L : Log.Lines())
    Logged |= L.Context == "TMainForm.LoadSettings" &&
              L.Text.rfind("event sound 9 (" + DataDir() + "sound9.wav) left silent: ", 0) == 0;
  EXPECT_TRUE(Logged);
}

TEST_F(MainWindow, RecordingMenuRecordsAndMarksTheOwnFlags) {
  StartServer();
  MakeForm();
  ConnectAsAdmin();
  // The save box answers with this path.
  Prompts->SaveFile = DataDir() + "talk.wav";
  Form->Action(mniStartRecording)->trigger();
  EXPECT_TRUE(Form->Recording());
  // The second status field shows the recording.
  EXPECT_EQ(Form->StatusText(1), "Recording...");
  EXPECT_FALSE(Form->Action(mniStartRecording)->isEnabled());
  EXPECT_TRUE(Form->Action(mniStopRecording)->isEnabled());
  int64_t Me = ServerPlayerId("tester");
  auto Flags = [&] {
    std::string S = Server->Control(R"({"cmd":"state"})");
    size_t At = S.find("\"nick\": \"tester\"");
    // Reads the number after "flags": (eight characters) that follows tester's nick in the state
    // reply.
    size_t F = S.find("\"flags\":", At);
    return std::stoll(S.substr(F + 8));
  };
  // Bit 64 of tester's flags on the server is set while recording.
  ASSERT_TRUE(test::RunUntil([&] { return Flags() & 64; })) << Me;
  Form->Action(mniStopRecording)->trigger();
  EXPECT_TRUE(test::RunUntil([&] { return !Form->Recording(); }));
  EXPECT_EQ(Form->StatusText(1), "");
  EXPECT_TRUE(Form->Action(mniStartRecording)->isEnabled());
  // The bit clears after stopping, and the file exists.
  ASSERT_TRUE(test::RunUntil([&] { return (Flags() & 64) == 0; }));
  EXPECT_TRUE(std::filesystem::exists(Prompts->SaveFile));
  // The folder is remembered for the next recording.
  auto Dir2 = ReadRecordingDir(*Form->Config());
  ASSERT_TRUE(Dir2.has_value());
  EXPECT_EQ(*Dir2, Dir.string());
}

// An HTTP server on loopback answering every request with Body (HEAD: the headers only).
class TTinyHttp {
public:
  explicit TTinyHttp(std::string Body, std::string Type = "text/plain")
      : FBody(std::move(Body)), FType(std::move(Type)) {
    FSocket = socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed address leaves port 0, so the system picks a free port, which getsockname then
    // reads back.
    sockaddr_in A{};
    A.sin_family = AF_INET;
    A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(FSocket, reinterpret_cast<sockaddr*>(&A), sizeof A);
    socklen_t L = sizeof A;
    getsockname(FSocket, reinterpret_cast<sockaddr*>(&A), &L);
    FPort = ntohs(A.sin_port);
    listen(FSocket, 4);
    FThread = std::thread([this] {
      for (;;) {
        // accept fails once the destructor shuts the socket down, which ends the thread.
        int C = accept(FSocket, nullptr, nullptr);
        if (C < 0)
          return;
        char Buf[4096];
        // Reads a single chunk of up to 4096 bytes and looks only at its first four bytes to spot
        // HEAD.
        ssize_t N = recv(C, Buf, sizeof Buf, 0);
        bool Head = N >= 4 && std::memcmp(Buf, "HEAD", 4) == 0;
        // Content-Length is the body's size even for HEAD, and "Connection: close" lets the client
        // read until the socket closes.
        std::string R = "HTTP/1.0 200 OK\r\nContent-Type: " + FType +
                        "\r\nContent-Length: " + std::to_string(FBody.size()) +
                        "\r\nConnection: close\r\n\r\n" + (Head ? "" : FBody);
        (void)send(C, R.data(), R.size(), MSG_NOSIGNAL);
        close(C);
      }
    });
  }
  // shutdown wakes the accept blocked in the thread, so the join can finish.
  ~TTinyHttp() {
    shutdown(FSocket, SHUT_RDWR);
    close(FSocket);
    FThread.join();
  }
  uint16_t Port() const { return FPort; }

private:
  std::string FBody;
  std::string FType;
  int FSocket = -1;
  uint16_t FPort = 0;
  std::thread FThread;
};

TEST_F(MainWindow, BannerFromTheServerIsShownAndItsLinkOpened) {
  // A 60×30 PNG picture, encoded in memory and served by TTinyHttp.
  QImage Picture(60, 30, QImage::Format_RGB32);
  Picture.fill(Qt::darkBlue);
  QByteArray Png;
  QBuffer Buffer(&Png);
  Buffer.open(QIODevice::WriteOnly);
  ASSERT_TRUE(Picture.save(&Buffer, "PNG"));
  TTinyHttp Http(Png.toStdString(), "image/png");
  std::string Url = "http://127.0.0.1:" + std::to_string(Http.Port()) + "/banner.png";
  // The server's settings name the banner address and the link it opens.
  Server = std::make_unique<TTestServerProcess>(
      std::vector<std::string>{},
      R"({"server": {"banner_url": ")" + Url + R"(", "banner_link": "http://link.invalid/"}})");
  ASSERT_TRUE(Server->Start()) << Server->Error();
  MakeForm();
  ConnectAsAdmin();
  // The window is not shown on this platform: visible means "not hidden" here.
  ASSERT_TRUE(test::RunUntil([&] { return !Form->HosterPicture()->isHidden(); }));
  // Shown at the picture's own height of 30.
  EXPECT_EQ(Form->HosterPicture()->height(), 30);
  EXPECT_EQ(Form->HosterPicture()->cursor().shape(), Qt::PointingHandCursor);
  // A left-button release on the picture opens the link through the prompts.
  QMouseEvent Click(QEvent::MouseButtonRelease, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton,
                    Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(Form->HosterPicture(), &Click);
  EXPECT_EQ(Prompts->Opened, std::vector<std::string>{"http://link.invalid/"});
  // Without a mouse: the banner takes the focus from Tab, and Enter opens the link.
  EXPECT_EQ(Form->HosterPicture()->focusPolicy(), Qt::TabFocus);
  QKeyEvent Enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QCoreApplication::sendEvent(Form->HosterPicture(), &Enter);
  EXPECT_EQ(Prompts->Opened,
            (std::vector<std::string>{"http://link.invalid/", "http://link.invalid/"}));
  // The picture is cached: the next login shows it without a download.
  EXPECT_FALSE(TImageCache(DataDir() + "imagecache.ini").Lookup(Url).empty());
  // Disconnected: hidden again.
  Form->Client().Disconnect();
  // After disconnecting, the picture is hidden again.
  ASSERT_TRUE(test::RunUntil([&] { return Form->StatusText(0) == "Disconnected"; }));
  EXPECT_TRUE(Form->HosterPicture()->isHidden());
}

TEST_F(MainWindow, UpdateCheckAnnouncesEachNewVersionOnce) {
  MakeForm();
  // Cases, in order: the program's own version; a failed download; a file whose Linux line is new;
  // the same version again; a newer version without a line end; an empty file. Only the two new
  // versions announce.
  struct {
    bool Success;
    const char* File;
    bool Notice;
  } Cases[] = {
      {true, "linux client=2.0.32.60\r\n", false}, // our own version
      {false, "linux client=2.0.40.1\r\n", false}, // failed download
      {true, "windows client=9.9.9.9\r\nlinux client=2.0.40.1\r\n", true},
      {true, "linux client=2.0.40.1\r\n", false}, // already announced
      {true, "linux client=2.0.41.0", true},
      {true, "", false},
  };
  for (const auto& C : Cases) {
    size_t Before = Prompts->Infos.size();
    // The download result is fed in directly, so no network is used here.
    Form->OnVersionFile(C.Success, C.File);
    EXPECT_EQ(Prompts->Infos.size(), Before + (C.Notice ? 1 : 0)) << C.File;
  }
  // The first notice names 2.0.40.1.
  EXPECT_EQ(Prompts->Infos.front(),
            "Orlavonix has released new a client version 2.0.40.1 .\nPlease visit our web site "
            "to download the latest version.");
  // Stored in the file: a new window remembers it.
  Form.reset();
  TConfigFile Config(DataDir() + "Orlavonix.Conf");
  // The last version announced is kept in the settings.
  EXPECT_EQ(NameValue(ReadUpdateCheckText(Config), "KnownLastVersion"), "2.0.41.0");

  // The real download from a local HTTP server named by the settings.
  TTinyHttp Http("linux client=2.0.50.0\r\n");
  // Points VersionFileUrl at the local server.
  WriteUpdateCheckText(Config, SetNameValue(ReadUpdateCheckText(Config), "VersionFileUrl",
                                            "http://127.0.0.1:" + std::to_string(Http.Port()) +
                                                "/currentversions.txt"));
  ASSERT_TRUE(Config.Save());
  // The update check keeps its default, so this window downloads at start; it has no dialogs.
  TMainFormOptions O;
  O.DataDir = DataDir();
  O.KeySampler = false;
  O.LogFile = false;
  auto P = std::make_unique<TPromptLog>();
  TPromptLog* Seen = P.get();
  TMainForm Window(O, nullptr, std::move(P));
  // Waits for the notice from the download.
  ASSERT_TRUE(test::RunUntil([&] { return !Seen->Infos.empty(); }));
  EXPECT_NE(Seen->Infos[0].find("2.0.50.0"), std::string::npos);
}

TEST(AppStartup, DebugLevelsAndNameValueLines) {
  EXPECT_EQ(DebugLogKinds(0), 0);
  EXPECT_EQ(DebugLogKinds(1), LogSet({lkError}));
  EXPECT_EQ(DebugLogKinds(2), LogSet({lkWarning, lkError}));
  EXPECT_EQ(DebugLogKinds(3), LogSet({lkDebug, lkWarning, lkError}));
  // Level 7 is outside the listed levels and gives the same as level 2.
  EXPECT_EQ(DebugLogKinds(7), LogSet({lkWarning, lkError}));
  // The value is everything after the first "=", and the key must match whole: "ab" does not
  // answer "a".
  EXPECT_EQ(NameValue("a=1\r\nb=2=3\r\n", "b"), "2=3");
  EXPECT_EQ(NameValue("ab=1\n", "a"), "");
  // An existing key is replaced in place; a missing one is appended with CRLF.
  EXPECT_EQ(SetNameValue("a=1\r\nb=2\r\n", "a", "9"), "a=9\r\nb=2\r\n");
  EXPECT_EQ(SetNameValue("", "k", "v"), "k=v\r\n");
  EXPECT_EQ(OwnVersionText(), "2.0.32.60");
}

TEST_F(MainWindow, AccentedNamesShowAlikeInStatusTreeLogAndInfo) {
  StartServer();
  MakeForm();
  // The expected texts, written in UTF-16.
  const QString Name = QString::fromUtf16(u"Zo\u00eb J\u00fcrgen");
  const QString Message = QString::fromUtf16(u"K\u00f6ln Gr\u00fc\u00dfe \u20ac");
  // A channel with the same name, and a topic, written with JSON escapes.
  Server->Control(R"({"cmd":"create_channel","name":"Zo\u00eb J\u00fcrgen","flags":[],)"
                  R"("topic":"K\u00f6ln Gr\u00fc\u00dfe"})");
  TConnectInfo& Info = Form->ConnectInfo();
  Info.Clear();
  Info.SetServerAddress("127.0.0.1:" + std::to_string(Server->UdpPort()));
  Info.SetLoginName("admin");
  Info.SetPassword("admin");
  // The nickname as single bytes EB and FC, the Latin-1 codes of ë and ü.
  Info.SetNickname("Zo\xeb J\xfcrgen");
  ASSERT_TRUE(Form->Connect(false));
  ASSERT_TRUE(test::RunUntil([&] { return Form->StatusText(0).startsWith("Connected as"); }));
  // The status shows the same Unicode name.
  EXPECT_EQ(Form->StatusText(0), "Connected as " + Name);
  // The server reads one character per byte: EB and FC arrived, not UTF-8.
  EXPECT_GE(ServerPlayerId("Zo\\u00eb J\\u00fcrgen"), 0) << Server->Control(R"({"cmd":"state"})");

  QTreeWidget* Tree = Form->Tree().Widget();
  // The channel's node and the own player's node; the channel's info shows the topic.
  const auto Nodes = Tree->findItems(Name, Qt::MatchStartsWith | Qt::MatchRecursive);
  ASSERT_EQ(Nodes.size(), 2);
  const QString Topic = QString::fromUtf16(u"K\u00f6ln Gr\u00fc\u00dfe");
  bool TopicShown = false;
  // Selects each node in turn; the channel's node shows the topic.
  for (QTreeWidgetItem* Node : Nodes) {
    Tree->setCurrentItem(Node);
    TopicShown =
        TopicShown ||
        test::RunUntil([&] { return Form->Info().View()->toPlainText().contains(Topic); }, 2s);
  }
  EXPECT_TRUE(TopicShown) << Form->Info().View()->toPlainText().toStdString();

  // Own and received messages read the same.
  Dialogs->MessageText = "K\xf6ln Gr\xfc\xdf"
                         "e \x80";
  // Sends the dialog's text to all. The literal is split because \xdf directly followed by e would
  // read as one longer hex escape, and byte 0x80 has to come out as the euro sign that Message
  // ends with.
  Form->Action(acSendTextMessageToAll)->trigger();
  ASSERT_TRUE(test::RunUntil([&] { return MessageLines().join("\n").contains(Message); }))
      << MessageLines().join("\n").toStdString();
  // A second player whose name also holds ü.
  std::string Added = Server->Control(R"({"cmd":"add_player","nick":"J\u00fcrgen"})");
  int64_t Other = -1;
  ASSERT_TRUE(testing::JsonNumber(Added, "player", Other)) << Added;
  Server->Control(R"({"cmd":"text","text":"Gr\u00fc\u00dfe","kind":0,"player":)" +
                  std::to_string(Other) + "}");
  // The received line reads the same as the sent one.
  ASSERT_TRUE(test::RunUntil([&] {
    return MessageLines().join("\n").contains(QString::fromUtf16(u"J\u00fcrgen: Gr\u00fc\u00dfe"));
  })) << MessageLines().join("\n").toStdString();
}

} // namespace
} // namespace orlavonix

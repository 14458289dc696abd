// Desktop sound against a private sound server with null sinks: "speaker"
// (record its monitor to hear what was played) and "mic" (play into it; its
// monitor is the source the device captures). The test process talks to that
// server only. Without the server tools this cannot run, and then it fails.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "audio/DesktopSession.h"
#include "audio/DesktopSound.h"
#include "audio/SoundBackends.h"
#include "audio/Subprocess.h"
#include "audio/ToneAnalysis.h"
#include "support/LogCapture.h"
#include "voice/LinuxSound.h"

namespace orlavonix {
namespace {

using namespace std::chrono_literals;
using test::TProcess;
namespace fs = std::filesystem;

constexpr int Block = 2048;

std::vector<int16_t> ToInt16(const std::vector<float>& F) {
  std::vector<int16_t> S(F.size());
  for (size_t I = 0; I < F.size(); ++I)
    S[I] = int16_t(std::lround(std::clamp(F[I], -32768.0f, 32767.0f)));
  return S;
}

// The engine's protocol side: voice to play is a steady tone at 8000 Hz, and
// whatever the capture path hands over is kept.
class TToneClient : public TSoundClient {
public:
  bool snd_GetSoundData(float* Buffer, int32_t Count) override {
    for (int32_t I = 0; I < Count; ++I)
      Buffer[I] =
          float(8000 * std::sin(2 * std::numbers::pi * VoiceTone * double(FPhase++) / 8000));
    return true;
  }
  bool snd_StoreSoundData(float* Samples, int32_t Count, float& Level) override {
    std::lock_guard<std::mutex> G(FLock);
    FSent.insert(FSent.end(), Samples, Samples + Count);
    Level = 1;
    return true;
  }
  std::vector<float> Sent() {
    std::lock_guard<std::mutex> G(FLock);
    return FSent;
  }

private:
  int64_t FPhase = 0;
  std::mutex FLock;
  std::vector<float> FSent;
};

// Device pair for the I/O thread on its own: plays a tone, keeps what it
// captures, counts blocks.
class TToneDevices : public TSoundDeviceFactory {
public:
  struct TIn : TCaptureSink {
    explicit TIn(TToneDevices& O) : FOwner(O) {}
    void ProcessInput(const int16_t* B, int Count) override {
      std::lock_guard<std::mutex> G(FOwner.FLock);
      FOwner.FCaptured.insert(FOwner.FCaptured.end(), B, B + Count);
      ++FOwner.FInBlocks;
    }
    void CaptureRunning(bool Running) override {
      std::lock_guard<std::mutex> G(FOwner.FLock);
      FOwner.FCaptureRuns.emplace_back(Running, FOwner.FInBlocks);
    }
    TToneDevices& FOwner;
  };
  struct TOut : TPlaybackSource {
    explicit TOut(TToneDevices& O) : FOwner(O) {}
    void ProduceOutput(int16_t* B, int Count) override {
      for (int I = 0; I < Count; ++I)
        B[I] = int16_t(std::lround(
            8000 * std::sin(2 * std::numbers::pi * SpeakerTone * double(FPhase++) / 22050)));
      std::lock_guard<std::mutex> G(FOwner.FLock);
      ++FOwner.FOutBlocks;
    }
    TToneDevices& FOwner;
    int64_t FPhase = 0;
  };
  std::unique_ptr<TCaptureSink> CreateInput(TThread&) override {
    return std::make_unique<TIn>(*this);
  }
  std::unique_ptr<TPlaybackSource> CreateOutput(TThread&) override {
    return std::make_unique<TOut>(*this);
  }
  void DeviceState(bool Working, const std::string& Reason) override {
    std::lock_guard<std::mutex> G(FLock);
    FStates.emplace_back(Working, Reason);
  }
  size_t InBlocks() {
    std::lock_guard<std::mutex> G(FLock);
    return FInBlocks;
  }
  // Each word on the capture: running or not, and the blocks captured by then.
  std::vector<std::pair<bool, size_t>> CaptureRuns() {
    std::lock_guard<std::mutex> G(FLock);
    return FCaptureRuns;
  }
  std::vector<std::pair<bool, std::string>> States() {
    std::lock_guard<std::mutex> G(FLock);
    return FStates;
  }
  size_t OutBlocks() {
    std::lock_guard<std::mutex> G(FLock);
    return FOutBlocks;
  }
  std::vector<int16_t> Captured(size_t From = 0) {
    std::lock_guard<std::mutex> G(FLock);
    return {FCaptured.begin() + long(std::min(From, FCaptured.size())), FCaptured.end()};
  }

private:
  std::mutex FLock;
  std::vector<int16_t> FCaptured;
  size_t FInBlocks = 0, FOutBlocks = 0;
  std::vector<std::pair<bool, size_t>> FCaptureRuns;
  std::vector<std::pair<bool, std::string>> FStates;
};

TEST_F(DesktopSound, ListsTheSessionsSinksAndSourcesWithDescriptions) {
  std::string Error;
  auto List = ListDesktopSoundDevices(Error);
  ASSERT_TRUE(Error.empty()) << Error;
  std::map<std::string, TDesktopSoundDevice> Sources, Sinks;
  bool SourcesFirst = true, SeenSink = false;
  for (auto& D : List) {
    (D.IsSource ? Sources : Sinks)[D.Name] = D;
    SourcesFirst = SourcesFirst && !(D.IsSource && SeenSink);
    SeenSink = SeenSink || !D.IsSource;
  }
  EXPECT_TRUE(SourcesFirst);
  for (const char* Sink : {"speaker", "mic"}) {
    ASSERT_TRUE(Sinks.count(Sink)) << Sink;
    EXPECT_FALSE(Sinks[Sink].Description.empty()) << Sink;
    std::string Monitor = std::string(Sink) + ".monitor";
    ASSERT_TRUE(Sources.count(Monitor)) << Monitor;
    EXPECT_TRUE(Sources[Monitor].IsMonitor);
    EXPECT_FALSE(Sources[Monitor].Description.empty());
  }
  EXPECT_EQ(Sinks.size(), 2u);
  EXPECT_TRUE(DesktopSoundServerAnswers());
}

// The sound engine opened with kind 2 plays the voice it mixes at 8000 Hz on
// the sink and, at the same time, hands the source to the sending side.
TEST_F(DesktopSound, EnginePlaysVoiceOnTheSinkAndSendsTheSourceAtOnce) {
  auto Mic = FeedMicrophone();
  std::string SpeakerFile = Dir + "/speaker.raw";
  auto Speaker = RecordSpeaker(SpeakerFile);
  TToneClient Client;
  {
    TLinuxSound Sound(&Client, nullptr, CreateSoundBackend);
    Sound.SetBufferSize(Block);
    ASSERT_TRUE(Sound.OpenDevice(2, "mic.monitor,speaker", false));
    EXPECT_TRUE(Sound.HasInput());
    EXPECT_TRUE(Sound.HasOutput());
    EXPECT_EQ(Sound.OutKind(), 2);
    // Three seconds of sound, by what the capture side has handed over.
    ASSERT_TRUE(test::WaitUntil([&] { return Client.Sent().size() >= 3 * 8000; }, 30s))
        << "capture stalled at " << Client.Sent().size() << " samples";
  }
  Speaker->Kill();
  auto Sent = test::AnalyseTone(ToInt16(Client.Sent()), 500, 8000);
  EXPECT_GE(Sent.Windows, 20u) << "too little of the source reached the sending side";
  EXPECT_NEAR(Sent.Hz, MicTone, 10) << "sent at the wrong pitch";
  EXPECT_GT(Sent.Purity, 0.8) << "sent tone is broken up";
  auto Played = test::AnalyseTone(test::ReadRaw16(SpeakerFile));
  EXPECT_GE(Played.Windows, 20u) << "too little of the voice reached the sink";
  EXPECT_NEAR(Played.Hz, VoiceTone, 10) << "voice played at the wrong pitch";
  EXPECT_GT(Played.Purity, 0.8) << "voice is broken up";
}

TEST_F(DesktopSound, AMissingSinkFailsTheOpenWithTheReasonLogged) {
  auto& Log = test::TLogCapture::Shared();
  TToneClient Client;
  TLinuxSound Sound(&Client, nullptr, CreateSoundBackend);
  EXPECT_FALSE(Sound.OpenDevice(2, "default,no_such_sink", false));
  EXPECT_FALSE(Sound.HasOutput());
  EXPECT_EQ(Sound.OutKind(), 2); // the settings still show what was asked for
  EXPECT_GE(Log.CountContaining("TDesktopioThread.Initialize|Exception"), 1u);
  EXPECT_GE(Log.CountContaining("no_such_sink"), 1u);
}

// The server dies mid-stream: one log line, the block pace goes on with
// silence to the capture side and the output dropped, nothing is retried
// loudly, and a new server on the same socket brings the sound back.
TEST_F(DesktopSound, ServerLossGivesOneQuietWaitAndANewServerResumes) {
  auto& Log = test::TLogCapture::Shared();
  const size_t LostBefore = Log.CountContaining("Sound server lost");
  TToneDevices Devices;
  TDesktopioThread Thread("mic.monitor,speaker", Block, Devices);
  ASSERT_TRUE(test::WaitUntil([&] { return Thread.Initialized() || Thread.Finished(); }, 10s));
  ASSERT_TRUE(Thread.Initialized());
  ASSERT_TRUE(test::WaitUntil([&] { return Devices.InBlocks() >= 10; }, 10s));

  KillServer();
  ASSERT_TRUE(test::WaitUntil([&] { return !Thread.StreamsOpen(); }, 10s))
      << "the loss of the server went unnoticed; logged: "
      << Log.CountContaining("Sound server lost") - LostBefore;
  // The quiet wait keeps the block pace: 40 blocks come, and not faster than
  // 40 block periods (no busy loop), with the output produced and dropped.
  const auto Period = std::chrono::duration<double>(Block / 2 / 22050.0);
  size_t In0 = Devices.InBlocks(), Out0 = Devices.OutBlocks();
  size_t Captured0 = Devices.Captured().size();
  auto T0 = std::chrono::steady_clock::now();
  ASSERT_TRUE(test::WaitUntil([&] { return Devices.InBlocks() >= In0 + 40; }, 10s))
      << "the block pace stalled while the server was gone";
  double Periods = std::chrono::duration<double>(std::chrono::steady_clock::now() - T0) / Period;
  EXPECT_GE(Periods, 38) << "blocks came faster than the block pace";
  EXPECT_GE(Devices.OutBlocks() - Out0, 38u) << "the output side stopped";
  auto Quiet = Devices.Captured(Captured0);
  ASSERT_FALSE(Quiet.empty());
  EXPECT_TRUE(std::all_of(Quiet.begin(), Quiet.end(), [](int16_t S) { return S == 0; }))
      << "the capture side got something other than silence";
  EXPECT_EQ(Log.CountContaining("Sound server lost") - LostBefore, 1u)
      << "the loss is to be logged once, not once per retry";
  EXPECT_EQ(Thread.Resumed(), 0);
  // The capture is told it stopped before the first made-up block, and the loss is told
  // once, with its reason.
  auto Runs = Devices.CaptureRuns();
  ASSERT_EQ(Runs.size(), 1u);
  EXPECT_FALSE(Runs[0].first);
  EXPECT_LE(Runs[0].second, In0);
  auto States = Devices.States();
  ASSERT_EQ(States.size(), 1u);
  EXPECT_FALSE(States[0].first);
  EXPECT_FALSE(States[0].second.empty());

  ASSERT_TRUE(StartServer());
  ASSERT_TRUE(test::WaitUntil([&] { return Thread.Resumed() == 1 && Thread.StreamsOpen(); }, 10s))
      << "the device did not come back with the server";
  EXPECT_EQ(Log.CountContaining("Sound server lost") - LostBefore, 1u);
  EXPECT_GE(Log.CountContaining("Sound server is back"), 1u);
  EXPECT_EQ(Devices.CaptureRuns().size(), 2u);
  EXPECT_TRUE(Devices.CaptureRuns().back().first);
  EXPECT_EQ(Devices.States().back(), std::make_pair(true, std::string()));

  // Sound flows again both ways.
  auto Mic = FeedMicrophone();
  std::string SpeakerFile = Dir + "/speaker-after.raw";
  auto Speaker = RecordSpeaker(SpeakerFile, 1);
  size_t From = Devices.Captured().size();
  ASSERT_TRUE(test::WaitUntil([&] { return Devices.Captured().size() >= From + 3 * 22050; }, 20s));
  // The recorder is a process of its own and, on a busy machine, starts taking sound a while
  // after its stream exists: what counts is that the tone reaches it, not when.
  EXPECT_TRUE(test::WaitUntil(
      [&] { return test::AnalyseTone(test::ReadRaw16(SpeakerFile)).Windows >= 30; }, 20s))
      << "the speaker got too little of the tone after the server came back";
  Speaker->Kill();
  auto Captured = test::AnalyseTone(Devices.Captured(From));
  EXPECT_GE(Captured.Windows, 20u);
  EXPECT_NEAR(Captured.Hz, MicTone, 10);
  auto Played = test::AnalyseTone(test::ReadRaw16(SpeakerFile));
  EXPECT_GE(Played.Windows, 30u);
  EXPECT_NEAR(Played.Hz, SpeakerTone, 10);
  EXPECT_GT(Played.Purity, 0.9);
}

TEST(DesktopSoundWithoutServer, NothingAnswersAndOpeningFailsCleanly) {
  char Tmpl[] = "/tmp/orlavonix-noserver-XXXXXX";
  ASSERT_NE(mkdtemp(Tmpl), nullptr);
  std::string Dir = Tmpl;
  std::ofstream(Dir + "/client.conf") << "autospawn = no\n";
  ::setenv("PULSE_SERVER", ("unix:" + Dir + "/nothing-here").c_str(), 1);
  ::setenv("PULSE_CLIENTCONFIG", (Dir + "/client.conf").c_str(), 1);
  std::string Error;
  EXPECT_TRUE(ListDesktopSoundDevices(Error, 1000).empty());
  EXPECT_FALSE(Error.empty());
  EXPECT_FALSE(DesktopSoundServerAnswers(1000));
  TToneClient Client;
  TLinuxSound Sound(&Client, nullptr, CreateSoundBackend);
  EXPECT_FALSE(Sound.OpenDevice(2, "default", false));
  EXPECT_FALSE(Sound.HasOutput());
  std::error_code Ec;
  fs::remove_all(Dir, Ec);
}

} // namespace
} // namespace orlavonix

// Named desktop sound devices that go and come back, on a private sound server
// with null sinks: "speaker" (the default sink), "mic" (its monitor is the
// default source) and "headset", the sink chosen by name. Unloading the
// headset's module is the unplugging. Each test runs once with the modules a
// desktop loads around its devices (module-stream-restore,
// module-rescue-streams) and once without.
//
// Under load: the sound is found by polling the recordings with deadlines of
// several seconds, while the device's own reaction ("within a second") is
// measured between two events of the server's own event stream.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "audio/DesktopSession.h"
#include "audio/DesktopSound.h"
#include "audio/PulseControl.h"
#include "audio/SoundBackends.h"
#include "audio/Subprocess.h"
#include "audio/ToneAnalysis.h"
#include "support/LogCapture.h"
#include "voice/LinuxSound.h"

namespace orlavonix {
namespace {

using namespace std::chrono_literals;
using test::TProcess;

constexpr int Block = 2048;
// The device's reaction is asked to come within a second; the margin is for
// the reading of the event stream, which is the test's.
constexpr auto ReactionLimit = 1000ms + 250ms;
// The harness's own patience: finding a tone in a recording under load.
constexpr auto HarnessDeadline = 15s;

// The engine's protocol side: voice to play is a steady tone at 8000 Hz.
class TToneClient : public TSoundClient {
public:
  bool snd_GetSoundData(float* Buffer, int32_t Count) override {
    for (int32_t I = 0; I < Count; ++I)
      Buffer[I] =
          float(8000 * std::sin(2 * std::numbers::pi * VoiceTone * double(FPhase++) / 8000));
    return true;
  }
  bool snd_StoreSoundData(float*, int32_t, float& Level) override {
    Level = 1;
    return true;
  }

private:
  int64_t FPhase = 0;
};

// The lines the device hands to the message log.
class TNotes {
public:
  void Add(const std::string& Text) {
    std::lock_guard<std::mutex> G(FLock);
    FLines.push_back(Text);
  }
  bool Has(const std::string& A, const std::string& B) {
    std::lock_guard<std::mutex> G(FLock);
    for (auto& L : FLines)
      if (L.find(A) != std::string::npos && L.find(B) != std::string::npos)
        return true;
    return false;
  }
  std::string All() {
    std::lock_guard<std::mutex> G(FLock);
    std::string S;
    for (auto& L : FLines)
      S += L + "\n";
    return S;
  }

private:
  std::mutex FLock;
  std::vector<std::string> FLines;
};

class DesktopDevices : public DesktopSound, public ::testing::WithParamInterface<bool> {
protected:
  void SetUp() override {
    ::setenv("PULSE_SESSION_EXTRA_SINKS", "headset", 1);
    if (GetParam())
      ::setenv("PULSE_SESSION_DESKTOP_MODULES", "1", 1);
    else
      ::unsetenv("PULSE_SESSION_DESKTOP_MODULES");
    test::TLogCapture::Shared(); // the device's lines, for the story of a failure
    DesktopSound::SetUp();
    Control = std::make_unique<test::TPulseControl>(Env, Dir);
  }
  void TearDown() override {
    Recorders.clear();
    Events.reset();
    DesktopSound::TearDown();
    ::unsetenv("PULSE_SESSION_EXTRA_SINKS");
    ::unsetenv("PULSE_SESSION_DESKTOP_MODULES");
  }

  // Records a monitor into a file of its own.
  std::string Record(const std::string& Monitor) {
    std::string File = Dir + "/" + Monitor + "-" + std::to_string(Recorders.size()) + ".raw";
    Recorders.push_back(std::make_unique<TProcess>(
        std::vector<std::string>{"parecord", "--latency-msec=20", "--device=" + Monitor,
                                 "--rate=22050", "--channels=1", "--format=s16le", "--raw"},
        Env, File));
    return File;
  }
  // The newest 0.6 s of a recording carry the voice's tone.
  static bool ToneNow(const std::string& File) {
    auto S = test::ReadRaw16(File);
    const size_t Tail = 22050 * 6 / 10;
    if (S.size() < Tail)
      return false;
    auto R = test::AnalyseTone({S.end() - long(Tail), S.end()});
    return R.Windows >= 4 && std::abs(R.Hz - VoiceTone) <= 10;
  }
  static bool QuietNow(const std::string& File) {
    auto S = test::ReadRaw16(File);
    const size_t Tail = 22050 * 6 / 10;
    return S.size() >= Tail && test::AnalyseTone({S.end() - long(Tail), S.end()}).Windows == 0;
  }
  bool WaitForTone(const std::string& File) {
    return test::WaitUntil([&] { return ToneNow(File); }, HarnessDeadline);
  }
  // The program's one playback stream, once it plays to Sink.
  std::optional<test::TPulseControl::TStream> StreamOn(long Sink) {
    std::optional<test::TPulseControl::TStream> Found;
    test::WaitUntil(
        [&] {
          auto Streams = Control->StreamsOf("Orlavonix");
          if (Streams.size() == 1 && Streams[0].Sink == Sink)
            Found = Streams[0];
          return Found.has_value();
        },
        HarnessDeadline);
    return Found;
  }
  // Time from the server's event Cause (first seen from index From on) to the
  // first event about the program's stream; none when the server reported the
  // stream's change before the cause itself (one operation of the server).
  std::optional<std::chrono::milliseconds> Reaction(const std::string& Cause, size_t From,
                                                    long Stream) {
    std::optional<std::chrono::milliseconds> Took;
    const std::string About = "on sink-input #" + std::to_string(Stream);
    auto IsAbout = [&](const std::string& L) {
      return L.size() >= About.size() &&
             L.compare(L.size() - About.size(), About.size(), About) == 0;
    };
    test::WaitUntil(
        [&] {
          const auto E = Events->Events();
          auto C = test::TPulseEvents::Find(E, Cause, From);
          if (!C)
            return false;
          for (size_t I = From; I < E.size(); ++I)
            if (IsAbout(E[I].Line)) {
              Took = I < *C ? std::chrono::milliseconds(0)
                            : std::chrono::duration_cast<std::chrono::milliseconds>(E[I].Seen -
                                                                                    E[*C].Seen);
              return true;
            }
          return false;
        },
        HarnessDeadline);
    return Took;
  }

  static std::string Heard(const std::string& File) {
    auto S = test::ReadRaw16(File);
    std::string R = File + ": " + std::to_string(S.size()) + " samples;";
    for (size_t At = 0; At + 11025 <= S.size(); At += 11025) {
      auto T = test::AnalyseTone({S.begin() + long(At), S.begin() + long(At + 11025)});
      R += " [" + std::to_string(T.Windows) + "w " + std::to_string(int(T.Hz)) + "Hz]";
    }
    return R + "\n";
  }
  // What happened, for a failure's message: the device's log lines and the server's events.
  std::string Story() {
    std::string S = "device log:\n";
    for (auto& L : test::TLogCapture::Shared().Lines())
      if (L.Context.find("Desktop") != std::string::npos)
        S += "  " + L.Context + "|" + L.Text + "\n";
    S += "server events:\n";
    if (Events)
      for (auto& E : Events->Events())
        S += "  " + E.Line + "\n";
    S += "streams now:";
    for (auto& Stream : Control->StreamsOf("Orlavonix"))
      S += " #" + std::to_string(Stream.Index) + " on sink " + std::to_string(Stream.Sink);
    return S + "\n";
  }

  std::unique_ptr<test::TPulseControl> Control;
  std::unique_ptr<test::TPulseEvents> Events;
  std::vector<std::unique_ptr<TProcess>> Recorders;
};

// The engine plays to the named headset; the headset goes while the voice plays, and the
// voice goes on on the default sink; it comes back and the voice is on it again.
TEST_P(DesktopDevices, AChosenSinkThatGoesGivesWayToTheDefaultAndIsTakenBackWhenItReturns) {
  auto& Log = test::TLogCapture::Shared();
  const size_t LostBefore = Log.CountContaining("Sound server lost");
  TNotes Notes;
  TToneClient Client;
  TLinuxSound Sound(&Client, nullptr, CreateSoundBackend);
  Sound.SetDeviceNote([&](const std::string& Text) { Notes.Add(Text); });
  Sound.SetBufferSize(Block);
  const long Speaker = Control->SinkIndex("speaker");
  const long Headset = Control->SinkIndex("headset");
  ASSERT_GE(Speaker, 0);
  ASSERT_GE(Headset, 0);
  Events = std::make_unique<test::TPulseEvents>(Env, Dir);
  ASSERT_TRUE(Events->Ready(*Control, 15s)) << "the server's events cannot be followed";
  // A microphone that speaks, as a real one does (an idle null sink hands out its
  // monitor's sound in late pieces).
  auto Mic = FeedMicrophone();

  ASSERT_TRUE(Sound.OpenDevice(2, "default,headset", false));
  const std::string HeadsetFile = Record("headset.monitor");
  const std::string SpeakerFile = Record("speaker.monitor");
  ASSERT_TRUE(WaitForTone(HeadsetFile)) << "the voice never came out of the chosen headset";
  ASSERT_TRUE(StreamOn(Headset));
  EXPECT_TRUE(QuietNow(SpeakerFile)) << "the voice plays on the speaker while the headset is there";

  // Unplugged.
  const size_t Mark = Events->Count();
  ASSERT_TRUE(Control->UnloadSink("headset"));
  auto Moved = StreamOn(Speaker);
  ASSERT_TRUE(Moved) << "the voice did not go on on the default sink; notes:\n" << Notes.All();
  auto Took = Reaction("'remove' on sink #" + std::to_string(Headset), Mark, Moved->Index);
  ASSERT_TRUE(Took) << "no event of the server about the stream after the headset went";
  EXPECT_LE(*Took, ReactionLimit) << "the voice took " << Took->count() << " ms to go on";
  std::printf("[ measured ] headset gone -> stream on speaker: %lld ms\n",
              static_cast<long long>(Took->count()));
  EXPECT_TRUE(WaitForTone(SpeakerFile)) << "the voice is not heard on the default sink\n"
                                        << Story();
  EXPECT_TRUE(test::WaitUntil([&] { return Notes.Has("speaker", "headset is gone"); }, 5s))
      << "the message log does not name the device now used; notes:\n"
      << Notes.All();
  EXPECT_TRUE(Sound.HasOutput());
  EXPECT_TRUE(Sound.HasInput());

  // Plugged in again: a new sink of the same name.
  const size_t Mark2 = Events->Count();
  ASSERT_TRUE(Control->LoadSink("headset"));
  const long Back = Control->SinkIndex("headset");
  ASSERT_GE(Back, 0);
  const std::string HeadsetAgain = Record("headset.monitor");
  auto Returned = StreamOn(Back);
  ASSERT_TRUE(Returned) << "the voice did not come back to the headset; notes:\n" << Notes.All();
  auto TookBack = Reaction("'new' on sink #" + std::to_string(Back), Mark2, Returned->Index);
  ASSERT_TRUE(TookBack);
  EXPECT_LE(*TookBack, ReactionLimit) << "the voice took " << TookBack->count() << " ms to return";
  std::printf("[ measured ] headset back -> stream on headset: %lld ms\n",
              static_cast<long long>(TookBack->count()));
  EXPECT_TRUE(WaitForTone(HeadsetAgain)) << "the voice is not heard on the headset again\n"
                                         << Story();
  EXPECT_TRUE(test::WaitUntil([&] { return QuietNow(SpeakerFile); }, HarnessDeadline))
      << "the voice still plays on the speaker";
  EXPECT_TRUE(test::WaitUntil([&] { return Notes.Has("back on headset", "playback"); }, 5s))
      << Notes.All();
  // The server moved the stream; the device never lost it.
  EXPECT_EQ(Log.CountContaining("Sound server lost"), LostBefore) << [&] {
    std::string S;
    for (auto& L : Log.Joined())
      if (L.find("Desktop") != std::string::npos || L.find("Sound server") != std::string::npos)
        S += L + "\n";
    return S;
  }();
}

// A server that drops the stream instead of moving it (here: the test drops it just after
// the unplugging): the device opens it again itself on the default sink at once, and moves
// it back when the headset returns.
TEST_P(DesktopDevices, AStreamDroppedWithItsDeviceIsReopenedOnTheDefault) {
  TNotes Notes;
  TToneClient Client;
  TLinuxSound Sound(&Client, nullptr, CreateSoundBackend);
  Sound.SetDeviceNote([&](const std::string& Text) { Notes.Add(Text); });
  Sound.SetBufferSize(Block);
  const long Speaker = Control->SinkIndex("speaker");
  Events = std::make_unique<test::TPulseEvents>(Env, Dir);
  ASSERT_TRUE(Events->Ready(*Control, 15s)) << "the server's events cannot be followed";
  auto Mic = FeedMicrophone();
  ASSERT_TRUE(Sound.OpenDevice(2, "default,headset", false));
  const std::string SpeakerFile = Record("speaker.monitor");
  ASSERT_TRUE(StreamOn(Control->SinkIndex("headset")));

  ASSERT_TRUE(Control->UnloadSink("headset"));
  auto Moved = StreamOn(Speaker);
  ASSERT_TRUE(Moved);
  const size_t Mark = Events->Count();
  ASSERT_TRUE(Control->KillStream(Moved->Index));
  std::optional<test::TPulseControl::TStream> Reopened;
  ASSERT_TRUE(test::WaitUntil(
      [&] {
        auto S = Control->StreamsOf("Orlavonix");
        if (S.size() == 1 && S[0].Index != Moved->Index && S[0].Sink == Speaker)
          Reopened = S[0];
        return Reopened.has_value();
      },
      HarnessDeadline))
      << "the device did not open its stream again";
  auto Took =
      Reaction("'remove' on sink-input #" + std::to_string(Moved->Index), Mark, Reopened->Index);
  ASSERT_TRUE(Took);
  EXPECT_LE(*Took, ReactionLimit) << "the device took " << Took->count() << " ms to reopen";
  std::printf("[ measured ] stream dropped -> reopened on speaker: %lld ms\n",
              static_cast<long long>(Took->count()));
  EXPECT_TRUE(WaitForTone(SpeakerFile)) << Story();
  EXPECT_TRUE(test::WaitUntil([&] { return Notes.Has("speaker", "headset is gone"); }, 5s))
      << Notes.All();

  ASSERT_TRUE(Control->LoadSink("headset"));
  const std::string HeadsetFile = Record("headset.monitor");
  EXPECT_TRUE(StreamOn(Control->SinkIndex("headset"))) << Story();
  EXPECT_TRUE(WaitForTone(HeadsetFile)) << Story() << Heard(HeadsetFile);
  EXPECT_TRUE(test::WaitUntil([&] { return Notes.Has("back on headset", "playback"); }, 5s))
      << Notes.All();
}

INSTANTIATE_TEST_SUITE_P(Modules, DesktopDevices, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& I) {
                           return I.param ? std::string("WithDesktopModules")
                                          : std::string("WithoutDesktopModules");
                         });

// Opening again with the fallback: a named sink that is not there gives way to the
// default, and the note says so; without the fallback the open fails as before.
TEST_F(DesktopSound, AMissingNamedSinkGivesWayToTheDefaultOnlyWithTheFallback) {
  std::vector<std::string> Notes;
  std::string Error;
  auto Failed = OpenDesktopSoundStreams({"", "unplugged"}, Block, Error,
                                        [&](const std::string& T) { Notes.push_back(T); });
  EXPECT_EQ(Failed, nullptr);
  EXPECT_NE(Error.find("unplugged"), std::string::npos) << Error;
  Error.clear();
  auto Streams = OpenDesktopSoundStreams(
      {"", "unplugged"}, Block, Error, [&](const std::string& T) { Notes.push_back(T); }, true);
  ASSERT_NE(Streams, nullptr) << Error;
  ASSERT_EQ(Notes.size(), 1u);
  EXPECT_NE(Notes[0].find("playback goes on on speaker (unplugged is gone)"), std::string::npos)
      << Notes[0];
}

// The lists' watch: a sink that comes and goes is reported, a stream that starts (a device
// that only changes its state) is not.
TEST_F(DesktopSound, TheWatchReportsDevicesThatComeAndGoAndNothingElse) {
  test::TPulseControl Control(Env, Dir);
  std::atomic<int> Calls{0};
  TDesktopDeviceWatch Watch([&] { ++Calls; });
  auto Listed = [&](const std::string& Name) {
    std::string Error;
    for (auto& D : Watch.Devices(Error))
      if (D.Name == Name)
        return true;
    return false;
  };
  ASSERT_TRUE(test::WaitUntil([&] { return Listed("speaker") && Listed("mic.monitor"); }, 10s));
  const int32_t Base = Watch.Lists();
  EXPECT_EQ(Calls.load(), Base);
  std::string Error;
  Watch.Devices(Error);
  EXPECT_TRUE(Error.empty()) << Error;

  auto Mic = FeedMicrophone(); // the mic sink starts running: its state changes only
  ASSERT_TRUE(Control.LoadSink("extra"));
  ASSERT_TRUE(test::WaitUntil([&] { return Listed("extra") && Listed("extra.monitor"); }, 10s));
  EXPECT_EQ(Watch.Lists(), Base + 1) << "reported something that shows no different";
  ASSERT_TRUE(Control.UnloadSink("extra"));
  ASSERT_TRUE(test::WaitUntil([&] { return !Listed("extra") && !Listed("extra.monitor"); }, 10s));
  EXPECT_EQ(Calls.load(), Watch.Lists());
}

// Without a server the watch says why once, tries again quietly every second, and ends at
// once when it is freed.
TEST(DesktopSoundWatchWithoutServer, SaysWhyOnceAndEndsAtOnce) {
  char Tmpl[] = "/tmp/orlavonix-nowatch-XXXXXX";
  ASSERT_NE(mkdtemp(Tmpl), nullptr);
  const std::string Dir = Tmpl;
  std::ofstream(Dir + "/client.conf") << "autospawn = no\n";
  ::setenv("PULSE_SERVER", ("unix:" + Dir + "/nothing-here").c_str(), 1);
  ::setenv("PULSE_CLIENTCONFIG", (Dir + "/client.conf").c_str(), 1);
  std::atomic<int> Calls{0};
  auto Watch = std::make_unique<TDesktopDeviceWatch>([&] { ++Calls; });
  ASSERT_TRUE(test::WaitUntil([&] { return Calls.load() >= 1; }, 10s));
  std::string Error;
  EXPECT_TRUE(Watch->Devices(Error).empty());
  EXPECT_FALSE(Error.empty());
  // Two more tries pass; the reason is the same, so nobody is told again.
  std::this_thread::sleep_for(2500ms);
  EXPECT_EQ(Calls.load(), 1);
  const auto Before = std::chrono::steady_clock::now();
  Watch.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - Before, 5s) << "the watch did not end when freed";
  std::error_code Ec;
  std::filesystem::remove_all(Dir, Ec);
}

} // namespace
} // namespace orlavonix

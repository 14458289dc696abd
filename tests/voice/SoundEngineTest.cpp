/*
 * Tests the voice sound engine from both ends. The output device paces 8 kHz voice from the client
 * into 22050 Hz device blocks and mixes in queued event sounds. The input device decimates
 * captured blocks for the client and passes the raw blocks to the recorder. The input meter, the
 * high-pass filter and the talking list are tested alongside. TToneClient and TListRecorder stand
 * in for the client and the recorder and log what they are given, while the TLinuxSound tests
 * install a factory of TFakeIOThread backends, so opening, failing, closing and the silent clock
 * are exercised across real threads.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "VoiceTestUtil.h"
#include "base/Thread.h"
#include "voice/ClientSoundBase.h"
#include "voice/LinuxSound.h"

namespace orlavonix {
namespace {

// The client side of the engine reduced to a signal source and a sink: the
// protocol object itself is tested with the transmit path.
class TToneClient : public TSoundClient {
public:
  // Settings the tests change. With Voice off, snd_GetSoundData supplies nothing; with Accept off,
  // snd_StoreSoundData refuses the block and reports level 0.
  double Hz = 1000, Amplitude = 8000;
  bool Voice = true;
  bool Accept = true;
  float GivenLevel = 2.5f;
  // Counts the samples handed out so far, and is also passed as the tone's start so consecutive
  // blocks join up.
  int64_t Produced = 0;
  std::vector<float> Stored;
  // Atomic because in the TLinuxSound tests the I/O thread calls snd_GetSoundData while the test
  // thread reads the count.
  std::atomic<int> GetCalls{0};

  bool snd_GetSoundData(float* Buffer, int32_t Count) override {
    ++GetCalls;
    if (!Voice)
      return false;
    auto T = test::Tone(Hz, Amplitude, Count, int(Produced));
    std::copy(T.begin(), T.end(), Buffer);
    Produced += Count;
    return true;
  }
  // Every block is stored even when refused, so a test can count the decimated samples whatever
  // Accept is.
  bool snd_StoreSoundData(float* Samples, int32_t Count, float& Level) override {
    Stored.insert(Stored.end(), Samples, Samples + Count);
    Level = Accept ? GivenLevel : 0.0f;
    return Accept;
  }
  void snd_CaptureStopped() override { ++Stops; }
  int Stops = 0;
};

class TListRecorder : public TSoundRecorder {
public:
  // One entry per AddInput call: Silent marks a null sample pointer, and First keeps the first
  // sample so it can be matched against the raw input.
  struct TInput {
    bool Silent;
    int32_t Count;
    float Gain;
    int16_t First;
  };
  std::vector<TInput> Inputs;
  std::vector<int16_t> Output;
  void AddInput(const int16_t* S, int32_t Count, float Gain) override {
    Inputs.push_back({S == nullptr, Count, Gain, S ? S[0] : int16_t(0)});
  }
  void AddOutput(const int16_t* S, int32_t Count) override {
    Output.insert(Output.end(), S, S + Count);
  }
};

std::vector<float> ToFloats(const std::vector<int16_t>& V) {
  return std::vector<float>(V.begin(), V.end());
}

TEST(SoundOutDevice, PacesVoiceAndKeepsTheBacklogSmall) {
  for (int32_t N : {512, 1024, 2048}) {
    auto& Log = test::TCaptureLog::Install();
    TToneClient Client;
    TListRecorder Rec;
    TSoundOutDevice Out(&Client, 0.7f, &Rec);
    std::vector<int16_t> Block(static_cast<size_t>(N));
    int MaxBacklog = 0;
    for (int I = 0; I < 200; ++I) {
      Out.ProduceOutput(Block.data(), N);
      // The first eleven blocks are skipped while the buffer fills.
      if (I > 10)
        MaxBacklog = std::max(MaxBacklog, Out.Buffered22k());
    }
    EXPECT_LT(MaxBacklog, 150) << N;
    EXPECT_EQ(Log.CountContaining("22k buffer"), 0) << N;
    // Voice comes out at the device rate: 8000 samples per 22050 played.
    double Ratio = double(Client.Produced) / double(200 * N);
    EXPECT_NEAR(Ratio, 8000.0 / 22050.0, 0.003) << N;
    // The recorder receives every device sample.
    ASSERT_EQ(Rec.Output.size(), size_t(200 * N));
    auto F = ToFloats(Rec.Output);
    EXPECT_NEAR(test::DominantFrequency(F.data() + F.size() / 2, F.size() / 2, 22050), 1000, 10);
    EXPECT_NEAR(
        test::LevelDb(test::Rms(F.data() + F.size() / 2, F.size() / 2), 8000 / std::sqrt(2)), 0.0,
        0.5);
  }
}

// Gain 0.7 on a 1000-sample sound of value 1000 gives 700. The first 512-sample block takes 512
// samples and the second takes the remaining 488, so index 487 is the last nonzero sample.
TEST(SoundOutDevice, EventSoundsMixWithTheirGainAndLeaveWhenPlayed) {
  TToneClient Client;
  Client.Voice = false;
  TSoundOutDevice Out(&Client, 0.7f, nullptr);
  std::vector<int16_t> Sound(1000, 1000);
  Out.QueueSound(Sound.data(), 1000);
  EXPECT_TRUE(Out.IsPlayingSounds());
  std::vector<int16_t> Block(512);
  Out.ProduceOutput(Block.data(), 512);
  EXPECT_EQ(Block[0], 700);
  EXPECT_EQ(Block[511], 700);
  EXPECT_TRUE(Out.IsPlayingSounds());
  Out.ProduceOutput(Block.data(), 512);
  EXPECT_EQ(Block[487], 700);
  EXPECT_EQ(Block[488], 0); // the sound ran out inside the second block
  EXPECT_FALSE(Out.IsPlayingSounds());

  // Gain 0: consumed at normal speed, inaudible.
  Out.SetSoundsVolume(0.0f);
  Out.QueueSound(Sound.data(), 1000);
  Out.ProduceOutput(Block.data(), 512);
  Out.ProduceOutput(Block.data(), 512);
  EXPECT_FALSE(Out.IsPlayingSounds());
  EXPECT_TRUE(std::all_of(Block.begin(), Block.end(), [](int16_t S) { return S == 0; }));

  // Two sounds at once sum before the gain; rounding is to nearest, ties to even.
  Out.SetSoundsVolume(0.5f);
  std::vector<int16_t> A(10, 3), B(10, 2);
  Out.QueueSound(A.data(), 10);
  Out.QueueSound(B.data(), 10);
  Out.ProduceOutput(Block.data(), 512);
  EXPECT_EQ(Block[0], 2); // (3 + 2) * 0.5 = 2.5 -> 2
  // ClearSounds drops a queued sound before any of it plays.
  Out.QueueSound(Sound.data(), 1000);
  Out.ClearSounds();
  EXPECT_FALSE(Out.IsPlayingSounds());
}

// Voice at amplitude 40000 and gain 1 is mixed with a constant event sound of 30000. The top
// saturates at 32767. The lowest sample, −2768, equals −32768 + 30000, so the voice is held to the
// 16-bit range before the sound is added.
TEST(SoundOutDevice, LoudVoicePlusEventSoundClipsOnlyAtTheEnd) {
  TToneClient Client;
  Client.Amplitude = 40000; // beyond 16 bits: clipped at the conversion
  TSoundOutDevice Out(&Client, 1.0f, nullptr);
  std::vector<int16_t> Sound(2048, 30000), Block(2048);
  Out.QueueSound(Sound.data(), 2048);
  Out.ProduceOutput(Block.data(), 2048);
  int16_t Max = *std::max_element(Block.begin(), Block.end());
  int16_t Min = *std::min_element(Block.begin(), Block.end());
  EXPECT_EQ(Max, 32767);
  EXPECT_EQ(Min, -2768); // voice clipped to -32768, plus 30000
}

// Forty 1024-sample blocks of a 1 kHz tone at 22050 Hz give the client 40960/11 = 3723 whole
// blocks times 4 = 14892 samples. The level measured over the second half comes out near the
// decimator's gain, 20·log10(0.8515) ≈ −1.4 dB.
TEST(SoundInDevice, DecimatesFiltersAndHandsOverWithTheRecorder) {
  TToneClient Client;
  TListRecorder Rec;
  TSoundInDevice In(&Client, false, &Rec);
  auto Tone = test::Tone(1000, 8000, 1024 * 40, 0, 22050);
  std::vector<int16_t> Pcm(Tone.size());
  for (size_t I = 0; I < Tone.size(); ++I)
    Pcm[I] = int16_t(std::lrint(Tone[I]));
  for (int B = 0; B < 20; ++B)
    In.ProcessInput(Pcm.data() + B * 1024, 1024);
  // From block 20 on, the client refuses. From then on the recorder gets a null, silent input of
  // the full block length with gain 0, while the first twenty blocks carry the client's level of
  // 2.5 and the raw device samples.
  Client.Accept = false;
  for (int B = 20; B < 40; ++B)
    In.ProcessInput(Pcm.data() + B * 1024, 1024);
  EXPECT_EQ(Client.Stored.size(), size_t(1024 * 40 / 11 * 4));
  size_t Half = Client.Stored.size() / 2;
  EXPECT_NEAR(test::DominantFrequency(Client.Stored.data() + Half, Half, 8000), 1000, 10);
  // Decimator gain about 0.85 times the filter's gain at 1 kHz.
  double Db = test::LevelDb(test::Rms(Client.Stored.data() + Half, Half), 8000 / std::sqrt(2));
  EXPECT_NEAR(Db, 20 * std::log10(0.8515), 1.5);
  ASSERT_EQ(Rec.Inputs.size(), 40u);
  EXPECT_FALSE(Rec.Inputs[0].Silent);
  EXPECT_EQ(Rec.Inputs[0].Gain, 2.5f);
  EXPECT_EQ(Rec.Inputs[19].First, Pcm[19 * 1024]);
  EXPECT_TRUE(Rec.Inputs[20].Silent);
  EXPECT_EQ(Rec.Inputs[20].Count, 1024);
  EXPECT_EQ(Rec.Inputs[20].Gain, 0.0f);
}

// A device that stopped delivering (lost, or a network peer gone) hands the client nothing:
// what the backend makes up in the gap is silence for the recorder, never voice.
TEST(SoundInDevice, AStoppedCaptureTellsTheClientOnceAndHandsItNothingUntilItRuns) {
  TToneClient Client;
  TListRecorder Rec;
  TSoundInDevice In(&Client, false, &Rec);
  std::vector<int16_t> Block(1024, 3000);
  In.ProcessInput(Block.data(), 1024);
  const size_t Before = Client.Stored.size();
  ASSERT_GT(Before, 0u);
  In.SetCaptureRunning(false);
  // Stopping twice tells the client only once, and restarting later does not add a stop.
  In.SetCaptureRunning(false);
  EXPECT_EQ(Client.Stops, 1);
  // While capture is stopped, the client gets nothing and the recorder logs a silent block with
  // gain 0.
  In.ProcessInput(Block.data(), 1024);
  EXPECT_EQ(Client.Stored.size(), Before);
  ASSERT_EQ(Rec.Inputs.size(), 2u);
  EXPECT_TRUE(Rec.Inputs[1].Silent);
  EXPECT_EQ(Rec.Inputs[1].Gain, 0.0f);
  In.SetCaptureRunning(true);
  EXPECT_EQ(Client.Stops, 1);
  In.ProcessInput(Block.data(), 1024);
  EXPECT_GT(Client.Stored.size(), Before);
  EXPECT_FALSE(Rec.Inputs.back().Silent);
}

TEST(InputMeter, CarriesTheLoudestBlockWhatTheClientGetsAndForgetsItOnTake) {
  TToneClient Client;
  TInputMeter Meter;
  TSoundInDevice In(&Client, false, nullptr);
  In.SetInputMeter(&Meter);
  EXPECT_EQ(Meter.Take(), 0.0f);
  std::vector<int16_t> Quiet(1024, 0);
  In.ProcessInput(Quiet.data(), 1024);
  EXPECT_EQ(Meter.Blocks(), 1u);
  EXPECT_EQ(Meter.Take(), 0.0f) << "silence stays on the floor";

  auto Tone = test::Tone(1000, 8000, 1024 * 8, 0, 22050);
  std::vector<int16_t> Pcm(Tone.size());
  for (size_t I = 0; I < Tone.size(); ++I)
    Pcm[I] = int16_t(std::lrint(Tone[I]));
  for (int B = 0; B < 8; ++B) {
    const size_t Before = Client.Stored.size();
    In.ProcessInput(Pcm.data() + B * 1024, 1024);
    if (B == 7) {
      // The last block's mean absolute amplitude, as voice activation sees it.
      double Sum = 0;
      for (size_t I = Before; I < Client.Stored.size(); ++I)
        Sum += std::fabs(Client.Stored[I]);
      const float Mean = float(Sum / double(Client.Stored.size() - Before));
      // One Take after eight tone blocks covers all of them, so the maximum is at least the last
      // block's mean.
      const float Loudest = Meter.Take();
      EXPECT_GE(Loudest, Mean);
      EXPECT_NEAR(Loudest, 8000 * 0.8515 * 2 / std::numbers::pi, 600) << "about the tone's mean";
    }
  }
  // One quiet block plus eight tone blocks.
  EXPECT_EQ(Meter.Blocks(), 9u);
  EXPECT_EQ(Meter.Take(), 0.0f) << "taken once";
  // The loudest of several blocks wins, whatever their order.
  In.ProcessInput(Pcm.data(), 1024);
  In.ProcessInput(Quiet.data(), 1024);
  EXPECT_GT(Meter.Take(), 1000.0f);
}

// The signals are sampled at 8000 Hz, 16000 samples long, and fed in 333-sample pieces, the last
// piece being 16. X and Y are the state the filter keeps between calls. Gain is measured on the
// second 8000 samples, after settling, against the input RMS: 10000 for DC and 10000/√2 for a
// sine.
TEST(HighPass, RemovesDcAndKeepsSpeechBand) {
  struct {
    double Hz;
    double MinGain, MaxGain;
  } Cases[] = {{0, 0, 0.001}, {20, 0, 0.05}, {1000, 0.9, 1.3}, {3000, 0.9, 1.3}};
  for (auto& C : Cases) {
    float X[6] = {}, Y[6] = {};
    std::vector<float> S(16000);
    for (size_t I = 0; I < S.size(); ++I)
      S[I] = C.Hz == 0 ? 10000.0f
                       : float(10000 * std::sin(2 * std::numbers::pi * C.Hz * double(I) / 8000));
    // Split into uneven blocks: the state carries over.
    for (size_t Pos = 0; Pos < S.size(); Pos += 333)
      HighPassFilter(X, Y, S.data() + Pos, int32_t(std::min<size_t>(333, S.size() - Pos)));
    double Gain = test::Rms(S.data() + 8000, 8000) / (C.Hz == 0 ? 10000 : 10000 / std::sqrt(2));
    EXPECT_GE(Gain, C.MinGain) << C.Hz;
    EXPECT_LE(Gain, C.MaxGain) << C.Hz;
  }
}

// Start refuses a duplicate id and Stop refuses an absent one. Stopping 6 in 5;6;7;8 moves the
// last entry, 8, into its slot, giving 5;8;7;. Capacity starts at 16 and grows to 32 when the
// seventeenth id arrives (3 + 14 = 17), and Clear releases it all.
TEST(TalkingList, KeepsOrderMovesTheLastIntoAGapAndGrowsBySixteen) {
  TTalkingList L;
  EXPECT_EQ(L.Text(), "");
  for (uint32_t Id : {5u, 6u, 7u, 8u})
    EXPECT_TRUE(L.Start(Id));
  EXPECT_FALSE(L.Start(6));
  EXPECT_EQ(L.Capacity(), 16u);
  EXPECT_TRUE(L.Stop(6));
  EXPECT_FALSE(L.Stop(6));
  EXPECT_EQ(L.Text(), "5;8;7;");
  for (uint32_t Id = 100; Id < 114; ++Id)
    L.Start(Id);
  EXPECT_EQ(L.Capacity(), 32u);
  L.Clear();
  EXPECT_EQ(L.Count(), 0);
  EXPECT_EQ(L.Capacity(), 0u);
}

// A backend I/O thread for tests: drives the devices in blocks from a real
// thread, paced by nothing but the test's own waits.
class TFakeIOThread : public TSoundIOThread, public TThread {
public:
  // The thread starts running Execute on construction. The destructor asks it to end and waits, so
  // the devices are destroyed before the object is.
  TFakeIOThread(const TSoundBackendParams& P, bool Works) : FParams(P), FWorks(Works) { Start(); }
  ~TFakeIOThread() override {
    Terminate();
    WaitFor();
  }
  bool Initialized() const override { return FInitialized.load(); }
  bool Finished() const override { return TThread::Finished(); }
  TSoundInDevice* InputDevice() const override { return FIn.get(); }
  TSoundOutDevice* OutputDevice() const override { return FOut.get(); }
  int Blocks() const { return FBlocks.load(); }
  const TSoundBackendParams& Params() const { return FParams; }

protected:
  // Without a working device, the thread reports the failure through DeviceState and ends without
  // setting FInitialized, leaving it finished but not initialised.
  void Execute() override {
    if (!FWorks) {
      if (FParams.DeviceState)
        FParams.DeviceState(false, "no such device: " + FParams.Name);
      return; // initialisation failed: end by ourselves
    }
    FIn = std::make_unique<TSoundInDevice>(FParams.Client, FParams.Flag, FParams.Recorder);
    FOut =
        std::make_unique<TSoundOutDevice>(FParams.Client, FParams.SoundsVolume, FParams.Recorder);
    // Set only after both devices exist, so InputDevice and OutputDevice are usable once
    // Initialized reports true.
    FInitialized = true;
    // Each block is BufferSize / 2 samples. The same buffer carries each produced output block
    // into the next ProcessInput, so capture hears the last played block, starting from zeros.
    std::vector<int16_t> Block(size_t(FParams.BufferSize / 2));
    while (!Terminated()) {
      FIn->ProcessInput(Block.data(), int32_t(Block.size()));
      FOut->ProduceOutput(Block.data(), int32_t(Block.size()));
      ++FBlocks;
      // There is no pacing, so blocks run as fast as the scheduler allows.
      std::this_thread::yield();
    }
    FOut.reset();
    FIn.reset();
  }

private:
  TSoundBackendParams FParams;
  bool FWorks;
  std::atomic<bool> FInitialized{false};
  std::atomic<int> FBlocks{0};
  std::unique_ptr<TSoundInDevice> FIn;
  std::unique_ptr<TSoundOutDevice> FOut;
};

// A client that never supplies voice and refuses every captured block.
class TQuietClient : public TSoundClient {
public:
  bool snd_GetSoundData(float*, int32_t) override { return false; }
  bool snd_StoreSoundData(float*, int32_t, float& Level) override {
    Level = 0;
    return false;
  }
};

TEST(LinuxSound, OpensClosesAndReportsBackends) {
  TQuietClient Client;
  std::vector<TSoundBackendParams> Made;
  TFakeIOThread* Last = nullptr;
  // The factory builds backends for kinds 0 and 1 only. It records each parameter set and keeps a
  // raw pointer to the newest thread, which TLinuxSound owns.
  TLinuxSound Sound(
      &Client, nullptr,
      [&](int32_t Kind, const TSoundBackendParams& P) -> std::unique_ptr<TSoundIOThread> {
        if (Kind != 0 && Kind != 1)
          return nullptr;
        Made.push_back(P);
        auto T = std::make_unique<TFakeIOThread>(P, P.Name != "broken");
        Last = T.get();
        return T;
      });
  EXPECT_FALSE(Sound.HasOutput());
  // A buffer size of 3000 reaches the backend as 4096, while the 1024 set below passes through
  // unchanged.
  Sound.SetBufferSize(3000);
  Sound.SetSoundsVolume(0.3f);
  ASSERT_TRUE(Sound.OpenDevice(0, "/dev/dsp", true));
  EXPECT_TRUE(Sound.HasInput());
  EXPECT_TRUE(Sound.HasOutput());
  EXPECT_EQ(Sound.OutKind(), 0);
  EXPECT_EQ(Sound.InName(), "/dev/dsp");
  EXPECT_EQ(Made.back().BufferSize, 4096);
  EXPECT_EQ(Made.back().SoundsVolume, 0.3f);
  EXPECT_TRUE(Made.back().Flag);
  EXPECT_EQ(Made.back().Client, &Client);

  // Event sounds cross from this thread to the I/O thread.
  std::vector<int16_t> Beep(3000, 100);
  // The queue drains on the I/O thread, so the test polls for up to 10 seconds until it is empty.
  Sound.PlaySound(Beep.data(), 3000);
  auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (Sound.IsPlayingSounds() && std::chrono::steady_clock::now() < Deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_FALSE(Sound.IsPlayingSounds());
  EXPECT_GT(Last->Blocks(), 0);

  Sound.SetBufferSize(1024);
  ASSERT_TRUE(Sound.OpenDevice(1, "8780:L", false));
  EXPECT_EQ(Made.back().BufferSize, 1024);
  EXPECT_EQ(Sound.InKind(), 1);

  // The factory returns null for kind 7, so OpenDevice fails and the output is left with kind −1
  // and an empty name.
  EXPECT_FALSE(Sound.OpenDevice(7, "x", false)); // unknown kind: nothing recorded
  EXPECT_FALSE(Sound.HasOutput());
  EXPECT_EQ(Sound.OutKind(), -1);
  EXPECT_EQ(Sound.OutName(), "");

  EXPECT_FALSE(Sound.OpenDevice(0, "broken", false)); // thread ends without initialising
  EXPECT_FALSE(Sound.HasOutput());
  EXPECT_EQ(Sound.OutKind(), 0); // the request is remembered for the settings
  EXPECT_EQ(Sound.OutName(), "broken");
  Sound.PlaySound(Beep.data(), 3000); // no device: dropped
  EXPECT_FALSE(Sound.IsPlayingSounds());

  std::vector<std::string> Devices{"a"};
  // GetDevices replaces the list, which comes back empty here.
  Sound.GetDevices(Devices);
  EXPECT_TRUE(Devices.empty());
}

// Every open tells whether sound works, a failure with its reason before OpenDevice returns;
// when a device fails a silent clock keeps asking the client for its mix (so talking still
// shows), and it stops when a device opens or the engine closes.
TEST(LinuxSound, ReportsEachOpenAndRunsASilentClockWithoutADevice) {
  TToneClient Client;
  std::mutex Lock;
  std::vector<std::pair<bool, std::string>> Told;
  TLinuxSound Sound(
      &Client, nullptr,
      [&](int32_t Kind, const TSoundBackendParams& P) -> std::unique_ptr<TSoundIOThread> {
        if (Kind != 0)
          return nullptr;
        return std::make_unique<TFakeIOThread>(P, P.Name != "broken");
      });
  // The fake thread reports its failure from Execute on its own thread, so entries are appended
  // and copied under Lock.
  Sound.SetDeviceState([&](bool Working, const std::string& Reason) {
    std::lock_guard<std::mutex> G(Lock);
    Told.emplace_back(Working, Reason);
  });
  auto Last = [&] {
    std::lock_guard<std::mutex> G(Lock);
    return Told;
  };
  // Waits up to 10 seconds for the client to be asked for voice More more times, and returns
  // whether that happened.
  auto Asked = [&](int More) {
    const int From = Client.GetCalls.load();
    auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (Client.GetCalls.load() < From + More && std::chrono::steady_clock::now() < Deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return Client.GetCalls.load() >= From + More;
  };

  struct {
    int32_t Kind;
    const char* Name;
    bool Works;
    std::string Reason;
  } Cases[] = {{0, "broken", false, "no such device: broken"}, {0, "/dev/dsp", true, ""}};
  for (auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    const size_t Before = Last().size();
    EXPECT_EQ(Sound.OpenDevice(C.Kind, C.Name, false), C.Works);
    auto Now = Last();
    ASSERT_EQ(Now.size(), Before + 1) << "one word per open, given before it returns";
    EXPECT_EQ(Now.back(), std::make_pair(C.Works, C.Reason));
    EXPECT_EQ(Sound.SilentClockRuns(), !C.Works);
    if (!C.Works) {
      EXPECT_FALSE(Sound.HasOutput());
      EXPECT_TRUE(Asked(3)) << "the silent clock does not ask for the mix";
    }
  }
  // A kind nobody makes (a caller's own "no device") and closing only: no word, no clock.
  ASSERT_TRUE(Sound.OpenDevice(0, "broken", false) == false && Sound.SilentClockRuns());
  const size_t Before = Last().size();
  EXPECT_FALSE(Sound.OpenDevice(7, "x", false));
  EXPECT_FALSE(Sound.SilentClockRuns());
  Sound.OpenDevice(0, "broken", false);
  Sound.OpenDevice(-1, "", false);
  EXPECT_EQ(Last().size(), Before + 1);
  EXPECT_FALSE(Sound.SilentClockRuns());
}

} // namespace
} // namespace orlavonix

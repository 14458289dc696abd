#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

#include "support/LogCapture.h"
#include "support/Speech.h"
#include "voice/CleanVoice.h"
#include "voice/ClientSoundBase.h"
#include "voice/SoundUtils.h"

namespace orlavonix {
namespace {

constexpr double Pi = 3.14159265358979323846;

double Rms(const std::vector<float>& S, size_t From, size_t To) {
  double Sum = 0;
  for (size_t I = From; I < To; ++I)
    Sum += double(S[I]) * S[I];
  return std::sqrt(Sum / double(To - From));
}

double Db(double Ratio) {
  return 20.0 * std::log10(Ratio);
}

std::vector<float> WhiteNoise(size_t Count, double RmsLevel, unsigned Seed) {
  std::mt19937 Gen(Seed);
  std::normal_distribution<double> D(0.0, RmsLevel);
  std::vector<float> S(Count);
  for (auto& X : S)
    X = static_cast<float>(D(Gen));
  return S;
}

// Runs a whole 8 kHz signal through the stage in device-sized blocks.
std::vector<float> RunStage(TCleanVoice& Clean, std::vector<float> S, int32_t Block = 372) {
  for (size_t At = 0; At < S.size(); At += size_t(Block)) {
    int32_t N = int32_t(std::min(S.size() - At, size_t(Block)));
    Clean.Process(S.data() + At, N);
  }
  return S;
}

TEST(CleanVoice, NoiseSuppressionKeepsVoicedBurstsAndQuietensThePauses) {
  // Voiced bursts (a gliding pitch with falling harmonics) switched on and
  // off every half second in steady white noise.
  constexpr size_t Len = 8000 * 14;
  constexpr double ToneAmp = 6000, NoiseRms = 600;
  auto Noise = WhiteNoise(Len, NoiseRms, 7);
  std::vector<float> Tone(Len), In(Len);
  double Phase = 0;
  for (size_t I = 0; I < Len; ++I) {
    bool On = (I / 4000) % 2 == 1;
    double T = double(I) / 8000.0;
    Phase += 2 * Pi * (140.0 + 25.0 * std::sin(2 * Pi * 3.0 * T)) / 8000.0;
    double V = 0;
    for (int K = 1; K <= 8; ++K)
      V += std::sin(K * Phase) / K;
    Tone[I] = On ? float(ToneAmp * 0.5 * V) : 0.0f;
    In[I] = Tone[I] + Noise[I];
  }
  TCleanVoice Clean;
  Clean.SetNoiseSuppression(true);
  auto Out = RunStage(Clean, In);
  ASSERT_TRUE(Clean.Usable());

  // After the suppressor's first model update (5 s: until then one burst can
  // lose up to 2 dB); 100 ms kept clear of every edge (the stage lags one
  // 80-sample frame).
  for (size_t Half = 12; Half < 28; ++Half) {
    size_t From = Half * 4000 + 800, To = (Half + 1) * 4000 - 800;
    if (Half % 2 == 1) {
      double Change = Db(Rms(Out, From, To) / Rms(Tone, From, To));
      EXPECT_LE(std::abs(Change), 1.0) << "burst " << Half;
    } else {
      double Drop = Db(Rms(In, From, To) / Rms(Out, From, To));
      EXPECT_GE(Drop, 15.0) << "pause " << Half;
    }
  }
}

TEST(CleanVoice, VoiceActivationStaysShutOnNoiseWithSuppression) {
  // Noise loud enough to hold voice activation (default level) open.
  constexpr size_t Len = 8000 * 8;
  auto In = WhiteNoise(Len, 2500, 11);
  auto Count = [&](const std::vector<float>& S) {
    TVox Vox(300);
    int Accepted = 0, Blocks = 0;
    for (size_t At = 8000 * 2; At + 372 <= Len; At += 372, ++Blocks)
      Accepted += Vox.Check(S.data() + At, 372);
    return std::pair{Accepted, Blocks};
  };
  auto [RawAccepted, Blocks] = Count(In);
  EXPECT_EQ(RawAccepted, Blocks); // without suppression it never closes

  TCleanVoice Clean;
  Clean.SetNoiseSuppression(true);
  auto [CleanAccepted, CleanBlocks] = Count(RunStage(Clean, In));
  EXPECT_LE(CleanAccepted, CleanBlocks / 100);
}

// Two sentences from espeak-ng at 8000 Hz, peaks near a third of full scale.
const std::vector<float>& FarSpeech() {
  static const std::vector<float> Speech = test::SpokenSentences(8000);
  return Speech;
}

// The devices of one backend around a simulated room: each pass captures a
// block (the room's echo of what was played before), then plays one, as the
// backend I/O threads do.
class TEchoRoom : public TSoundClient {
public:
  TEchoRoom(int32_t BlockSamples, int32_t DelayMs)
      : FN(BlockSamples), FDelay(DelayMs * 22050 / 1000), FOut(this, 0.7f, nullptr),
        FIn(this, false, nullptr) {
    FOut.SetEchoReference(&Clean);
    FIn.SetCleanVoice(&Clean);
    Clean.SetPlaybackDelay(BlockSamples * 4 / 11);
    // Nothing plays during the first block.
    FAir.assign(size_t(FN), 0);
  }

  void Run(int32_t Passes) {
    std::vector<int16_t> Mic(static_cast<size_t>(FN)), Play(static_cast<size_t>(FN));
    for (int32_t P = 0; P < Passes; ++P) {
      for (int32_t J = 0; J < FN; ++J)
        Mic[size_t(J)] = FloatToSmallInt(Echo(FNow + J) + Near(FNow + J));
      FNow += FN;
      FIn.ProcessInput(Mic.data(), FN);
      FOut.ProduceOutput(Play.data(), FN);
      FAir.insert(FAir.end(), Play.begin(), Play.end());
    }
  }

  // The far end: sentences spoken by espeak-ng, over and over.
  bool snd_GetSoundData(float* Buffer, int32_t Count) override {
    if (!FarTalks)
      return false;
    const auto& Far = FarSpeech();
    for (int32_t I = 0; I < Count; ++I, ++FFarAt)
      Buffer[I] = Far[FFarAt % Far.size()];
    return true;
  }
  bool snd_StoreSoundData(float* Samples, int32_t Count, float& Level) override {
    Stored.insert(Stored.end(), Samples, Samples + Count);
    Level = 1.0f;
    return true;
  }

  // Sound the device keeps queued around its blocks, in samples at 22050 Hz:
  // it delays the echo on top of the room.
  void SetQueued(int32_t Samples) { FQueued = Samples; }
  // The device tells the capture path what it keeps queued, as a backend does.
  void TellQueued() { FIn.SetEchoPathKnown(FQueued); }

  TCleanVoice Clean;
  std::vector<float> Stored;
  bool FarTalks = true;
  std::function<float(int64_t)> Near = [](int64_t) { return 0.0f; };

private:
  // Direct path and a decaying tail.
  float Echo(int64_t T) const {
    static constexpr struct {
      int32_t Lag;
      float Gain;
    } Taps[] = {{0, 0.5f}, {90, 0.25f}, {330, -0.12f}, {880, 0.06f}, {1800, -0.03f}};
    float Sum = 0;
    for (auto& Tap : Taps) {
      int64_t I = T - FDelay - FQueued - Tap.Lag;
      if (I >= 0 && I < int64_t(FAir.size()))
        Sum += Tap.Gain * FAir[size_t(I)];
    }
    return Sum;
  }

  int32_t FN;
  int32_t FDelay;
  int32_t FQueued = 0;
  int64_t FNow = 0;
  std::vector<int16_t> FAir; // what the loudspeaker played, from time 0
  int64_t FFarAt = 0;
  TSoundOutDevice FOut;
  TSoundInDevice FIn;
};

struct TEchoCase {
  int32_t BlockBytes;
  int32_t DelayMs;
  int32_t Seconds; // long delays are found only after about 16 s of far-end speech
};

class CleanVoiceEcho : public testing::TestWithParam<TEchoCase> {};

// The canceller alone, and followed by the suppressor, which takes the steady
// rest the canceller leaves (its comfort noise among it).
TEST_P(CleanVoiceEcho, EchoOfTheFarEndFallsAfterConvergence) {
  ASSERT_GT(FarSpeech().size(), 8000u) << "espeak-ng and sox are needed for the far end's speech";
  const TEchoCase Case = GetParam();
  const int32_t DelayMs = Case.DelayMs;
  const int32_t N = Case.BlockBytes / 2;
  const int32_t Passes = Case.Seconds * 22050 / N;
  auto Residual = [&](bool Cancel, bool Suppress) {
    TEchoRoom Room(N, DelayMs);
    Room.Clean.SetEchoCancel(Cancel);
    Room.Clean.SetNoiseSuppression(Suppress);
    Room.Run(Passes);
    EXPECT_TRUE(Room.Clean.Usable());
    size_t End = Room.Stored.size();
    return Rms(Room.Stored, End - 8000 * 4, End);
  };
  double Off = Residual(false, false);
  double Cancelled = Residual(true, false);
  double Both = Residual(true, true);
  ASSERT_GT(Off, 300.0); // the room does echo
  EXPECT_GE(Db(Off / Cancelled), 20.0) << "echo " << Db(Off) << " dB, left " << Db(Cancelled);
  EXPECT_GE(Db(Off / Both), 25.0) << "echo " << Db(Off) << " dB, left " << Db(Both);
}

INSTANTIATE_TEST_SUITE_P(DelaysAndBlocks, CleanVoiceEcho,
                         testing::Values(TEchoCase{1024, 20, 12}, TEchoCase{2048, 120, 12},
                                         TEchoCase{4096, 20, 12}, TEchoCase{4096, 120, 12},
                                         TEchoCase{2048, 300, 30}),
                         [](const auto& I) {
                           return std::to_string(I.param.BlockBytes) + "bytes" +
                                  std::to_string(I.param.DelayMs) + "ms";
                         });

// A device that queues 150 ms in a room of 150 ms: together they lie beyond
// the canceller's filter, which finds them on its own only after some 16 s, so
// the stage pairs for what the device tells and the room alone is left. Then
// the queue grows by four blocks (the device fell behind), the device tells so,
// and the canceller is back within three seconds.
TEST(CleanVoice, EchoBeyondTheFilterFallsFromTheThirdSecondWhenTheDeviceTellsItsQueue) {
  ASSERT_GT(FarSpeech().size(), 8000u) << "espeak-ng and sox are needed for the far end's speech";
  constexpr int32_t N = 1024;
  constexpr int32_t Queued = 22050 * 150 / 1000;
  auto Run = [&](bool Cancel, std::vector<float>& First, std::vector<float>& Later) {
    TEchoRoom Room(N, 150);
    Room.Clean.SetEchoCancel(Cancel);
    Room.SetQueued(Queued);
    Room.TellQueued();
    Room.Run(12 * 22050 / N);
    First = Room.Stored;
    Room.SetQueued(Queued + 4 * N);
    Room.TellQueued();
    Room.Run(12 * 22050 / N);
    Later = Room.Stored;
  };
  std::vector<float> OffFirst, OffLater, OnFirst, OnLater;
  Run(false, OffFirst, OffLater);
  Run(true, OnFirst, OnLater);
  double Off = Rms(OffFirst, 8000 * 3, OffFirst.size());
  ASSERT_GT(Off, 300.0); // the room does echo
  EXPECT_GE(Db(Off / Rms(OnFirst, 8000 * 3, OnFirst.size())), 20.0);
  // From 3 s after the change on.
  size_t From = OnFirst.size() + 8000 * 3;
  EXPECT_GE(Db(Rms(OffLater, From, OffLater.size()) / Rms(OnLater, From, OnLater.size())), 20.0);
}

// The pairing the stage keeps for what a device tells (samples at 8000 Hz):
// nothing told is the device block alone, as before; what is told counts less
// the lead; a change smaller than the step leaves the pairing be (every move
// makes the canceller adapt again); a new device stream forgets the last
// one's figure.
TEST(CleanVoice, PairingFollowsWhatTheDeviceTells) {
  struct TStep {
    int32_t Told; // -1: nothing, -2: a new device stream
    int32_t Pairing;
  };
  constexpr int32_t Block = 372;
  constexpr int32_t Lead = TCleanVoice::PairingLead;
  constexpr int32_t Step = TCleanVoice::DeviceDelayStep;
  const std::vector<std::vector<TStep>> Cases = {
      {{-1, Block}},
      {{Lead / 2, Block}},
      {{400, Block + 400 - Lead}},
      {{400, Block + 400 - Lead}, {400 + Step - 1, Block + 400 - Lead}},
      {{400, Block + 400 - Lead}, {400 + Step, Block + 400 + Step - Lead}},
      {{600, Block + 600 - Lead}, {300, Block + 300 - Lead}, {200, Block + 300 - Lead}},
      {{400, Block + 400 - Lead}, {-2, Block}},
      {{20000, Block + TCleanVoice::MaxReferenceBacklog - Lead}},
  };
  for (size_t C = 0; C < Cases.size(); ++C) {
    TCleanVoice Clean;
    Clean.SetPlaybackDelay(Block);
    Clean.SetEchoCancel(true);
    std::vector<float> Mic(Block, 0.0f);
    std::vector<int16_t> Played(1024, 1000);
    for (const TStep& Step : Cases[C]) {
      if (Step.Told == -2)
        Clean.Restart();
      else if (Step.Told >= 0)
        Clean.SetDeviceDelay(Step.Told);
      for (int Pass = 0; Pass < 3; ++Pass) {
        Clean.Process(Mic.data(), Block);
        Clean.AddPlayed(Played.data(), 1024);
      }
      EXPECT_EQ(Clean.PairingDelay(), Step.Pairing) << "case " << C << ", told " << Step.Told;
    }
  }
}

// What the capture device hands on, with and without a stage whose switches
// are off (or were on and went off again).
TEST(CleanVoice, SwitchedOffTheCapturePathIsBitExact) {
  struct TSink : TSoundClient {
    std::vector<float> Stored;
    bool snd_GetSoundData(float*, int32_t) override { return false; }
    bool snd_StoreSoundData(float* S, int32_t Count, float&) override {
      Stored.insert(Stored.end(), S, S + Count);
      return true;
    }
  };
  auto Mic = WhiteNoise(22050 * 3, 4000, 5);
  std::vector<int16_t> Block(1024);
  auto Capture = [&](TCleanVoice* Clean, int OnFromBlock, int OnToBlock) {
    TSink Sink;
    TSoundInDevice In(&Sink, false, nullptr);
    In.SetCleanVoice(Clean);
    for (size_t B = 0; (B + 1) * 1024 <= Mic.size(); ++B) {
      if (Clean)
        Clean->SetNoiseSuppression(int(B) >= OnFromBlock && int(B) < OnToBlock);
      FloatsToSmallInts(Mic.data() + B * 1024, Block.data(), 1024);
      In.ProcessInput(Block.data(), 1024);
    }
    return Sink.Stored;
  };
  auto Plain = Capture(nullptr, 0, 0);
  TCleanVoice Off;
  auto WithStage = Capture(&Off, 0, 0);
  ASSERT_EQ(Plain.size(), WithStage.size());
  EXPECT_EQ(0, std::memcmp(Plain.data(), WithStage.data(), Plain.size() * sizeof(float)));

  // On for blocks 10..19: from block 21 on (after the block that fades back)
  // every sample is the plain path's again.
  TCleanVoice Toggled;
  auto After = Capture(&Toggled, 10, 20);
  size_t From = size_t(21 * 1024 * 4 / 11 + 4);
  ASSERT_EQ(Plain.size(), After.size());
  EXPECT_NE(0, std::memcmp(Plain.data(), After.data(), From * sizeof(float)));
  EXPECT_EQ(0, std::memcmp(Plain.data() + From, After.data() + From,
                           (Plain.size() - From) * sizeof(float)));
}

TEST(CleanVoice, WithoutAReferenceEchoCancellationLeavesTheMicrophoneAlone) {
  // Nothing ever played; then played for a while and stopped: one second
  // after the last played sample the microphone passes untouched (one frame
  // late).
  auto In = WhiteNoise(8000 * 6, 3000, 9);
  for (bool PlayFirst : {false, true}) {
    TCleanVoice Clean;
    Clean.SetEchoCancel(true);
    std::vector<float> Out = In;
    std::vector<int16_t> Played(1024);
    for (size_t At = 0; At < Out.size(); At += 372) {
      int32_t N = int32_t(std::min<size_t>(372, Out.size() - At));
      Clean.Process(Out.data() + At, N);
      bool Playing = PlayFirst && At < 8000 * 2;
      for (size_t I = 0; I < Played.size(); ++I)
        Played[I] = Playing ? int16_t((I * 7919) % 4000 - 2000) : 0;
      Clean.AddPlayed(Played.data(), 1023);
    }
    // (The first block fades in from the microphone as it was.)
    size_t From = PlayFirst ? 8000 * 3 + 800 : 372;
    for (size_t I = From; I < Out.size(); ++I)
      ASSERT_EQ(Out[I], In[I - 80]) << "sample " << I << (PlayFirst ? " after playing" : "");
  }
}

TEST(CleanVoice, LibraryThatFailsIsLoggedOnceAndPassesThrough) {
  auto& Log = test::TLogCapture::Install();
  int Tries = 0;
  TCleanVoice Clean([&]() -> std::unique_ptr<TCleanEngine> {
    ++Tries;
    throw std::runtime_error("no state");
  });
  Clean.SetEchoCancel(true);
  Clean.SetNoiseSuppression(true);
  auto In = WhiteNoise(8000, 1000, 1);
  auto Out = RunStage(Clean, In);
  EXPECT_EQ(Out, In);
  EXPECT_FALSE(Clean.Usable());
  EXPECT_EQ(Tries, 1);
  EXPECT_EQ(Log.CountContaining("microphone passes through: no state"), 1u);

  // Failing when a new device stream starts, after working before: the block
  // that fades back and then every sample as it came.
  int Made = 0;
  TCleanVoice Later([&]() -> std::unique_ptr<TCleanEngine> {
    if (Made++ > 0)
      throw std::runtime_error("no state again");
    return CreateCleanEngine(TCleanLibrary::WebRtc);
  });
  Later.SetNoiseSuppression(true);
  auto Noise = WhiteNoise(8000 * 2, 1000, 2);
  auto Cleaned = RunStage(Later, std::vector<float>(Noise.begin(), Noise.begin() + 8000));
  EXPECT_NE(Cleaned, std::vector<float>(Noise.begin(), Noise.begin() + 8000));
  Later.Restart();
  std::vector<float> Rest(Noise.begin() + 8000, Noise.end());
  auto After = RunStage(Later, Rest);
  EXPECT_FALSE(Later.Usable());
  EXPECT_TRUE(std::equal(After.begin() + 372, After.end(), Rest.begin() + 372));
  EXPECT_EQ(Log.CountContaining("microphone passes through: no state again"), 1u);
}

TEST(CleanVoice, SwitchingWhileTalkingMakesNoClick) {
  // A steady tone at the microphone; every switch change must keep the
  // waveform continuous: no step larger than the tone's own steepest one and a
  // small margin.
  constexpr double Amp = 8000, Hz = 300;
  constexpr size_t Len = 8000 * 6;
  std::vector<float> In(Len);
  for (size_t I = 0; I < Len; ++I)
    In[I] = float(Amp * std::sin(2 * Pi * Hz * double(I) / 8000.0));
  const float MaxStep = float(Amp * 2 * Pi * Hz / 8000.0) * 1.2f;
  TCleanVoice Clean;
  std::vector<float> Out = In;
  static constexpr struct {
    bool Echo, Noise;
  } Steps[] = {{false, true},  {false, false}, {true, false}, {true, true},
               {false, false}, {true, true},   {false, true}, {false, false}};
  // Something is played throughout, so that the canceller works too.
  std::vector<int16_t> Played(1024);
  size_t Block = 0;
  for (size_t At = 0; At < Len; At += 372, ++Block) {
    auto& S = Steps[(Block / 4) % std::size(Steps)];
    Clean.SetEchoCancel(S.Echo);
    Clean.SetNoiseSuppression(S.Noise);
    Clean.Process(Out.data() + At, int32_t(std::min<size_t>(372, Len - At)));
    for (size_t I = 0; I < Played.size(); ++I)
      Played[I] = int16_t(2000 * std::sin(2 * Pi * 700.0 * double(Block * 1024 + I) / 22050.0));
    Clean.AddPlayed(Played.data(), 1024);
  }
  for (size_t I = 1; I < Len; ++I)
    ASSERT_LE(std::abs(Out[I] - Out[I - 1]), MaxStep) << "at sample " << I;
}

// The I/O thread plays and captures while another thread flips the switches.
TEST(CleanVoice, SwitchesChangeSafelyWhileTheIoThreadRuns) {
  struct TLoop : TSoundClient {
    std::mutex Lock;
    std::condition_variable Changed;
    int64_t Stored = 0;
    bool snd_GetSoundData(float* B, int32_t Count) override {
      for (int32_t I = 0; I < Count; ++I)
        B[I] = float((I * 37) % 2000 - 1000);
      return true;
    }
    bool snd_StoreSoundData(float*, int32_t Count, float&) override {
      std::lock_guard G(Lock);
      Stored += Count;
      Changed.notify_all();
      return true;
    }
  } Client;
  TCleanVoice Clean;
  TSoundOutDevice Out(&Client, 0.7f, nullptr);
  TSoundInDevice In(&Client, false, nullptr);
  Out.SetEchoReference(&Clean);
  In.SetCleanVoice(&Clean);
  std::atomic<bool> Stop{false};
  std::thread Io([&] {
    std::vector<int16_t> Block(1024);
    while (!Stop.load()) {
      In.ProcessInput(Block.data(), 1024);
      Out.ProduceOutput(Block.data(), 1024);
    }
  });
  for (int I = 0; I < 400; ++I) {
    Clean.SetEchoCancel(I % 3 != 0);
    Clean.SetNoiseSuppression(I % 2 == 0);
    if (I % 50 == 0)
      Clean.Restart();
    // Each change gets at least one block of the I/O thread.
    std::unique_lock G(Client.Lock);
    int64_t Seen = Client.Stored;
    ASSERT_TRUE(
        Client.Changed.wait_for(G, std::chrono::seconds(10), [&] { return Client.Stored > Seen; }));
  }
  Stop = true;
  Io.join();
  EXPECT_GT(Client.Stored, 400 * 300);
  EXPECT_TRUE(Clean.Usable());
}

} // namespace
} // namespace orlavonix

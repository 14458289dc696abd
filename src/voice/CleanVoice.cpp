#include "voice/CleanVoice.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

#include <speex/speex_echo.h>
#include <speex/speex_preprocess.h>
#include <webrtc/common.h>
#include <webrtc/modules/audio_processing/include/audio_processing.h>

#include "base/Format.h"
#include "protocol/logdebug.h"
#include "voice/SoundUtils.h"

namespace orlavonix {

namespace {

constexpr int32_t Frame = TCleanEngine::FrameSize;
constexpr int32_t Rate = 8000;
// Echo paths up to 300 ms beyond the device's own delay, plus the room's tail.
constexpr int32_t SpeexTail = 4096;
// Crossfade when the stage is switched on or off, so that the one-frame lag
// does not jump.
constexpr int32_t FadeLength = 400;

class TWebRtcEngine : public TCleanEngine {
public:
  TWebRtcEngine() : FStream(Rate, 1, false) {
    webrtc::Config Echo;
    // Long filter and its own delay estimation: the room and the device add
    // delays the program cannot know.
    Echo.Set<webrtc::ExtendedFilter>(new webrtc::ExtendedFilter(true));
    Echo.Set<webrtc::DelayAgnostic>(new webrtc::DelayAgnostic(true));
    FEcho.reset(webrtc::AudioProcessing::Create(Echo));
    FNoise.reset(webrtc::AudioProcessing::Create());
    if (!FEcho || !FNoise)
      throw std::runtime_error("audio processing state not created");
    webrtc::ProcessingConfig Config{{FStream, FStream, FStream, FStream}};
    if (FEcho->Initialize(Config) != 0 || FNoise->Initialize(Config) != 0)
      throw std::runtime_error("audio processing did not initialise");
    FEcho->high_pass_filter()->Enable(false);
    FEcho->echo_cancellation()->enable_drift_compensation(false);
    FEcho->echo_cancellation()->set_suppression_level(webrtc::EchoCancellation::kHighSuppression);
    if (FEcho->echo_cancellation()->Enable(true) != 0)
      throw std::runtime_error("echo cancellation not enabled");
    FNoise->high_pass_filter()->Enable(false);
    FNoise->noise_suppression()->set_level(webrtc::NoiseSuppression::kVeryHigh);
    if (FNoise->noise_suppression()->Enable(true) != 0)
      throw std::runtime_error("noise suppression not enabled");
  }

  void Cancel(float* Near, const float* Far) override {
    float Buf[Frame];
    float* Ch[1] = {Buf};
    for (int32_t I = 0; I < Frame; ++I)
      Buf[I] = Far[I] / 32768.0f;
    FEcho->ProcessReverseStream(Ch, FStream, FStream, Ch);
    for (int32_t I = 0; I < Frame; ++I)
      Buf[I] = Near[I] / 32768.0f;
    // The stage pairs the streams for the device's delay; the rest is the room's.
    FEcho->set_stream_delay_ms(0);
    FEcho->ProcessStream(Ch, FStream, FStream, Ch);
    for (int32_t I = 0; I < Frame; ++I)
      Near[I] = Buf[I] * 32768.0f;
  }

  void Suppress(float* Near) override {
    float Buf[Frame];
    float* Ch[1] = {Buf};
    for (int32_t I = 0; I < Frame; ++I)
      Buf[I] = Near[I] / 32768.0f;
    FNoise->ProcessStream(Ch, FStream, FStream, Ch);
    for (int32_t I = 0; I < Frame; ++I)
      Near[I] = Buf[I] * 32768.0f;
  }

private:
  webrtc::StreamConfig FStream;
  std::unique_ptr<webrtc::AudioProcessing> FEcho;
  std::unique_ptr<webrtc::AudioProcessing> FNoise;
};

class TSpeexEngine : public TCleanEngine {
public:
  TSpeexEngine() {
    FEcho = speex_echo_state_init(Frame, SpeexTail);
    FPre = speex_preprocess_state_init(Frame, Rate);
    FDenoise = speex_preprocess_state_init(Frame, Rate);
    if (!FEcho || !FPre || !FDenoise) {
      Free();
      throw std::runtime_error("preprocessor or echo state not created");
    }
    int R = Rate;
    speex_echo_ctl(FEcho, SPEEX_ECHO_SET_SAMPLING_RATE, &R);
    // The preprocessor after the canceller takes the residual echo only.
    int Off = 0;
    speex_preprocess_ctl(FPre, SPEEX_PREPROCESS_SET_DENOISE, &Off);
    speex_preprocess_ctl(FPre, SPEEX_PREPROCESS_SET_ECHO_STATE, FEcho);
  }
  ~TSpeexEngine() override { Free(); }

  void Cancel(float* Near, const float* Far) override {
    spx_int16_t In[Frame], Ref[Frame], Out[Frame];
    FloatsToSmallInts(Near, In, Frame);
    FloatsToSmallInts(Far, Ref, Frame);
    speex_echo_cancellation(FEcho, In, Ref, Out);
    speex_preprocess_run(FPre, Out);
    SmallIntsToFloats(Out, Near, Frame);
  }

  void Suppress(float* Near) override {
    spx_int16_t In[Frame];
    FloatsToSmallInts(Near, In, Frame);
    speex_preprocess_run(FDenoise, In);
    SmallIntsToFloats(In, Near, Frame);
  }

private:
  void Free() {
    if (FDenoise)
      speex_preprocess_state_destroy(FDenoise);
    if (FPre)
      speex_preprocess_state_destroy(FPre);
    if (FEcho)
      speex_echo_state_destroy(FEcho);
    FDenoise = nullptr;
    FPre = nullptr;
    FEcho = nullptr;
  }
  SpeexEchoState* FEcho = nullptr;
  SpeexPreprocessState* FPre = nullptr;
  SpeexPreprocessState* FDenoise = nullptr;
};

} // namespace

// One library's canceller with another's suppressor.
class TPairedEngine : public TCleanEngine {
public:
  TPairedEngine(std::unique_ptr<TCleanEngine> Echo, std::unique_ptr<TCleanEngine> Noise)
      : FEcho(std::move(Echo)), FNoise(std::move(Noise)) {}
  void Cancel(float* Near, const float* Far) override { FEcho->Cancel(Near, Far); }
  void Suppress(float* Near) override { FNoise->Suppress(Near); }

private:
  std::unique_ptr<TCleanEngine> FEcho;
  std::unique_ptr<TCleanEngine> FNoise;
};

std::unique_ptr<TCleanEngine> CreateCleanEngine(TCleanLibrary Library) {
  return CreateCleanEngine(Library, Library);
}

std::unique_ptr<TCleanEngine> CreateCleanEngine(TCleanLibrary Echo, TCleanLibrary Noise) {
  auto Make = [](TCleanLibrary L) -> std::unique_ptr<TCleanEngine> {
    if (L == TCleanLibrary::Speex)
      return std::make_unique<TSpeexEngine>();
    return std::make_unique<TWebRtcEngine>();
  };
  if (Echo == Noise)
    return Make(Echo);
  return std::make_unique<TPairedEngine>(Make(Echo), Make(Noise));
}

TCleanVoice::TCleanVoice()
    : TCleanVoice([] { return CreateCleanEngine(DefaultEchoLibrary, DefaultNoiseLibrary); }) {}

TCleanVoice::TCleanVoice(TCleanEngineMaker Maker)
    : FMaker(std::move(Maker)), FHistory(Frame, 0.0f) {
  InitDownsampler(FRefDownsampler);
}

TCleanVoice::~TCleanVoice() = default;

void TCleanVoice::SetPlaybackDelay(int32_t Samples) {
  FPlaybackDelay.store(std::clamp(Samples, 0, MaxReferenceBacklog), std::memory_order_relaxed);
}

void TCleanVoice::SetDeviceDelay(int32_t Samples) {
  FDeviceDelay.store(Samples < 0 ? -1 : std::min(Samples, MaxReferenceBacklog),
                     std::memory_order_relaxed);
}

int32_t TCleanVoice::PairedFor(int32_t Told) {
  return std::max(0, Told - PairingLead);
}

int32_t TCleanVoice::PairingDelay() {
  std::lock_guard G(FRefLock);
  return FPairBlock + FPairKnown;
}

// Positive: the reference comes that much later; negative: sooner.
void TCleanVoice::ShiftReference(int32_t Samples) {
  if (Samples > 0) {
    int32_t Paid = std::min(Samples, FRefDebt);
    FRefDebt -= Paid;
    FRef.insert(FRef.begin(), static_cast<size_t>(Samples - Paid), 0.0f);
  } else if (Samples < 0) {
    int32_t Drop = std::min<int32_t>(-Samples, static_cast<int32_t>(FRef.size()));
    FRef.erase(FRef.begin(), FRef.begin() + Drop);
    FRefDebt += -Samples - Drop;
  }
}

void TCleanVoice::AddPlayed(const int16_t* Block, int32_t Count) {
  if (!FWantEcho.load(std::memory_order_relaxed) || Count <= 0 || !Block)
    return;
  std::lock_guard G(FRefLock);
  if (!FRefOn)
    return; // the capture side has not started pairing yet
  size_t Have = FRefFloat.size();
  FRefFloat.resize(Have + static_cast<size_t>(Count));
  SmallIntsToFloats(Block, FRefFloat.data() + Have, Count);
  int32_t Consumed = static_cast<int32_t>(FRefFloat.size());
  FRef8k.resize(static_cast<size_t>(Consumed) / 11 * 4 + 4);
  int32_t Made = Downsample(FRefDownsampler, Consumed, FRefFloat.data(), FRef8k.data());
  FRefFloat.erase(FRefFloat.begin(), FRefFloat.begin() + Consumed);
  // A device that plays smaller blocks than it was opened with (a driver
  // that chose its own) is heard sooner: pair for the block it really plays.
  int32_t BlockDelay = Count * 4 / 11;
  if (BlockDelay < FPairBlock) {
    ShiftReference(BlockDelay - FPairBlock);
    FPairBlock = BlockDelay;
  }
  int32_t Skip = std::min(FRefDebt, Made);
  FRefDebt -= Skip;
  FRef.insert(FRef.end(), FRef8k.begin() + Skip, FRef8k.begin() + Made);
  // A device that played without the microphone keeping up: keep the newest.
  int32_t Limit = FPairBlock + FPairKnown + MaxReferenceBacklog;
  if (static_cast<int32_t>(FRef.size()) > Limit)
    FRef.erase(FRef.begin(), FRef.end() - Limit);
}

void TCleanVoice::TakeReference(float* Far, bool& Played) {
  std::lock_guard G(FRefLock);
  // The device's queues changed: the reference follows before this frame.
  int32_t Told = FDeviceDelay.load(std::memory_order_relaxed);
  if (Told != FPairTold) {
    int32_t Known = PairedFor(Told);
    // Noted when a device first tells and when its figure moves, even when the
    // pairing stays.
    FPairNote =
        FPairNote ||
        (Told >= 0 && (FPairTold < 0 || std::abs(Told - FNotedTold) >= DeviceDelayStep / 2));
    if (std::abs(Known - FPairKnown) >= DeviceDelayStep) {
      ShiftReference(Known - FPairKnown);
      FPairKnown = Known;
      FPairNote = true;
    }
    FPairTold = Told;
  }
  int32_t Have = std::min<int32_t>(Frame, static_cast<int32_t>(FRef.size()));
  std::copy(FRef.begin(), FRef.begin() + Have, Far);
  std::fill(Far + Have, Far + Frame, 0.0f);
  FRef.erase(FRef.begin(), FRef.begin() + Have);
  // Paired with silence now; the late samples are dropped when they come so
  // that the pairing delay stays the same.
  FRefDebt += Frame - Have;
  Played = false;
  for (int32_t I = 0; I < Have && !Played; ++I)
    Played = Far[I] != 0.0f;
}

void TCleanVoice::ResetStreams() {
  FIn.clear();
  FOut.assign(FHistory.begin(), FHistory.end());
  FSilentReference = EchoMemory;
  FEchoMix = FNoiseMix = 0.0f;
  ResetReference();
}

void TCleanVoice::ResetReference() {
  std::lock_guard G(FRefLock);
  FPairBlock = FPlaybackDelay.load(std::memory_order_relaxed);
  FPairTold = FDeviceDelay.load(std::memory_order_relaxed);
  FPairKnown = PairedFor(FPairTold);
  FRef.assign(static_cast<size_t>(FPairBlock) + static_cast<size_t>(FPairKnown), 0.0f);
  FPairNote = FPairTold >= 0;
  FRefDebt = 0;
  FRefFloat.clear();
  InitDownsampler(FRefDownsampler);
}

bool TCleanVoice::EnsureEngine() {
  if (FFailed.load(std::memory_order_relaxed))
    return false;
  if (FEngine)
    return true;
  try {
    FEngine = FMaker ? FMaker() : nullptr;
    if (!FEngine)
      throw std::runtime_error("no library");
  } catch (const std::exception& E) {
    FFailed.store(true, std::memory_order_relaxed);
    LogFmt(lkError, "TCleanVoice.Process",
           "Echo cancellation and noise suppression unavailable, microphone passes through: %1",
           E.what());
    return false;
  }
  return true;
}

void TCleanVoice::RunFrames(bool Echo, bool Noise) {
  if (!FEngine) { // the library failed: frames pass as they are
    Echo = Noise = false;
    FEchoMix = FNoiseMix = 0.0f;
  }
  float Far[Frame], Done[Frame];
  size_t At = 0;
  constexpr float Step = 1.0f / FadeLength;
  while (FIn.size() - At >= static_cast<size_t>(Frame)) {
    float* Near = FIn.data() + At;
    bool UseFar = false;
    if (Echo || FEchoMix > 0.0f) {
      bool Played = false;
      TakeReference(Far, Played);
      FSilentReference = Played ? 0 : std::min(FSilentReference + Frame, EchoMemory);
      // Nothing played for long enough: nothing to cancel, leave the frame be.
      UseFar = FSilentReference < EchoMemory;
    }
    // Each switch fades its stage in and out over a few frames, so that
    // switching while talking does not click.
    if (UseFar) {
      std::copy(Near, Near + Frame, Done);
      FEngine->Cancel(Done, Far);
      float Target = Echo ? 1.0f : 0.0f;
      for (int32_t I = 0; I < Frame; ++I) {
        FEchoMix += std::clamp(Target - FEchoMix, -Step, Step);
        Near[I] += (Done[I] - Near[I]) * FEchoMix;
      }
    } else {
      // Untouched now: when played sound comes back, the canceller fades in.
      FEchoMix = 0.0f;
    }
    // The suppressor runs on every frame while the stage is on, even switched
    // off, so that switching it back on does not start from stale frames.
    if (FEngine) {
      std::copy(Near, Near + Frame, Done);
      FEngine->Suppress(Done);
      float Target = Noise ? 1.0f : 0.0f;
      for (int32_t I = 0; I < Frame; ++I) {
        FNoiseMix += std::clamp(Target - FNoiseMix, -Step, Step);
        Near[I] += (Done[I] - Near[I]) * FNoiseMix;
      }
    }
    FOut.insert(FOut.end(), Near, Near + Frame);
    At += Frame;
  }
  FIn.erase(FIn.begin(), FIn.begin() + static_cast<long>(At));
}

void TCleanVoice::NotePairing() {
  int32_t Block = 0, Known = 0, Told = 0;
  {
    std::lock_guard G(FRefLock);
    if (!FPairNote)
      return;
    FPairNote = false;
    Block = FPairBlock;
    Known = FPairKnown;
    Told = std::max(0, FPairTold);
    FNotedTold = FPairTold;
  }
  LogFmt(lkDebug, "TCleanVoice.Process",
         "Echo path %1 ms, %2 ms of it known from the device beyond the block; paired at %3 ms",
         Format("%.1f", (Block + Told) / 8.0), Format("%.1f", Told / 8.0),
         Format("%.1f", (Block + Known) / 8.0));
}

void TCleanVoice::Remember(const float* Samples, int32_t Count) {
  if (Count >= Frame) {
    std::copy(Samples + Count - Frame, Samples + Count, FHistory.begin());
  } else if (Count > 0) {
    std::copy(FHistory.begin() + Count, FHistory.end(), FHistory.begin());
    std::copy(Samples, Samples + Count, FHistory.end() - Count);
  }
}

void TCleanVoice::Process(float* Samples, int32_t Count) {
  if (Count <= 0)
    return;
  if (FRestart.exchange(false, std::memory_order_relaxed)) {
    FEngine.reset();
    if (FActive)
      ResetReference();
    FEchoMix = FNoiseMix = 0.0f;
  }
  bool Echo = FWantEcho.load(std::memory_order_relaxed);
  bool Noise = FWantNoise.load(std::memory_order_relaxed);
  bool Active = (Echo || Noise) && EnsureEngine();
  if (!Active && !FActive) {
    Remember(Samples, Count);
    return;
  }
  bool Starting = Active && !FActive;
  bool Stopping = !Active && FActive;
  if (Starting)
    ResetStreams();
  else if (Echo && !FLastEcho)
    ResetReference();
  if (Starting || (Echo && !FLastEcho)) {
    std::lock_guard G(FRefLock);
    FRefOn = Echo;
  }
  if (!Echo && FLastEcho) {
    std::lock_guard G(FRefLock);
    FRefOn = false;
    FRef.clear();
    FRefFloat.clear();
  }
  // Switching off finishes this block with the switches it had.
  bool RunEcho = Stopping ? FLastEcho : Echo;
  bool RunNoise = Stopping ? FLastNoise : Noise;

  FIn.insert(FIn.end(), Samples, Samples + Count);
  RunFrames(RunEcho, RunNoise);
  NotePairing();
  FScratch.assign(FOut.begin(), FOut.begin() + Count);
  FOut.erase(FOut.begin(), FOut.begin() + Count);

  if (Starting || Stopping) {
    int32_t Fade = std::min(Count, FadeLength);
    for (int32_t I = 0; I < Count; ++I) {
      float W = I < Fade ? static_cast<float>(I + 1) / static_cast<float>(Fade + 1) : 1.0f;
      float Cleaned = FScratch[static_cast<size_t>(I)];
      float Raw = Samples[I];
      // Towards the cleaned stream when starting, towards the raw one when stopping.
      FScratch[static_cast<size_t>(I)] =
          Starting ? Raw + (Cleaned - Raw) * W : Cleaned + (Raw - Cleaned) * W;
    }
  }
  Remember(Samples, Count);
  std::copy(FScratch.begin(), FScratch.end(), Samples);

  FActive = Active;
  FLastEcho = Active && Echo;
  FLastNoise = Active && Noise;
  if (Stopping) {
    std::lock_guard G(FRefLock);
    FRefOn = false;
    FRef.clear();
  }
}

} // namespace orlavonix

#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "voice/resample.h"

namespace orlavonix {

// Where a playback device reports what it was given to play (after mixing,
// volume and event sounds), 16-bit at 22050 Hz. Any device kind can feed one.
class TEchoReference {
public:
  virtual void AddPlayed(const int16_t* Block, int32_t Count) = 0;

protected:
  ~TEchoReference() = default;
};

// One library's echo canceller and noise suppressor on 10 ms frames at
// 8000 Hz, samples on the 16-bit scale.
class TCleanEngine {
public:
  static constexpr int32_t FrameSize = 80;
  virtual ~TCleanEngine() = default;
  // Removes from Near the echo of Far, the played frame paired with it.
  virtual void Cancel(float* Near, const float* Far) = 0;
  // Removes steady noise from Near.
  virtual void Suppress(float* Near) = 0;
};

enum class TCleanLibrary { WebRtc, Speex };

// Raises an exception when the library cannot create its state.
std::unique_ptr<TCleanEngine> CreateCleanEngine(TCleanLibrary Library);
// The canceller of one library with the suppressor of another.
std::unique_ptr<TCleanEngine> CreateCleanEngine(TCleanLibrary Echo, TCleanLibrary Noise);

using TCleanEngineMaker = std::function<std::unique_ptr<TCleanEngine>()>;

// The clean-up stage of the capture path: echo cancellation against what the
// output device played, then noise suppression. With both switches off it
// leaves every sample as it is. Process runs on the sound I/O thread; the
// switches may change from any thread; AddPlayed may come from any thread.
class TCleanVoice : public TEchoReference {
public:
  // Chosen by the measured figures (docs/BENCHMARKS.md).
  static constexpr TCleanLibrary DefaultEchoLibrary = TCleanLibrary::WebRtc;
  static constexpr TCleanLibrary DefaultNoiseLibrary = TCleanLibrary::WebRtc;
  // Echo that has not been played within this long cannot be in the microphone
  // any more: after it, echo cancellation passes frames untouched.
  static constexpr int32_t EchoMemory = 8000;
  // Played samples kept beyond the pairing delay before the oldest are dropped.
  static constexpr int32_t MaxReferenceBacklog = 8000;

  TCleanVoice();
  explicit TCleanVoice(TCleanEngineMaker Maker);
  ~TCleanVoice();
  TCleanVoice(const TCleanVoice&) = delete;
  TCleanVoice& operator=(const TCleanVoice&) = delete;

  void SetEchoCancel(bool On) { FWantEcho.store(On, std::memory_order_relaxed); }
  void SetNoiseSuppression(bool On) { FWantNoise.store(On, std::memory_order_relaxed); }
  bool EchoCancel() const { return FWantEcho.load(std::memory_order_relaxed); }
  bool NoiseSuppression() const { return FWantNoise.load(std::memory_order_relaxed); }

  // Samples at 8000 Hz by which a played block is surely late at the
  // microphone (one device block); the canceller finds the rest. Takes effect
  // when pairing starts; lowered by itself when the device plays smaller blocks.
  void SetPlaybackDelay(int32_t Samples);
  int32_t PlaybackDelay() const { return FPlaybackDelay.load(std::memory_order_relaxed); }
  // The echo path the device can see, samples at 8000 Hz: what it has queued
  // ahead of the block it plays and behind the block it captured (-1: it
  // cannot tell). The stage pairs that much later on top of the device block,
  // so the canceller's filter is left with the room alone. Any thread.
  void SetDeviceDelay(int32_t Samples);
  int32_t DeviceDelay() const { return FDeviceDelay.load(std::memory_order_relaxed); }
  // The pairing delay in use on the I/O thread, in samples at 8000 Hz: the
  // device block, and what the device tells less the lead.
  int32_t PairingDelay();
  // A known delay this close to the one in use does not move the pairing:
  // every move makes the canceller adapt again.
  static constexpr int32_t DeviceDelayStep = 2 * TCleanEngine::FrameSize;
  // The reference is paired this much sooner than the device tells: a figure a
  // little too high would put the echo before its reference, where the
  // canceller cannot reach it (an echo paired exactly lost 20 dB end to end).
  static constexpr int32_t PairingLead = 2 * TCleanEngine::FrameSize;
  // A new device stream: the next Process starts from fresh library state,
  // and the delay the last device knew is forgotten.
  void Restart() {
    FDeviceDelay.store(-1, std::memory_order_relaxed);
    FRestart.store(true, std::memory_order_relaxed);
  }

  void AddPlayed(const int16_t* Block, int32_t Count) override;
  // Count samples at 8000 Hz, cleaned in place. Switched on it lags by one
  // frame (10 ms).
  void Process(float* Samples, int32_t Count);

  // False once the library failed to create its state (then it passes through).
  bool Usable() const { return !FFailed.load(std::memory_order_relaxed); }

private:
  static constexpr int32_t Frame = TCleanEngine::FrameSize;
  bool EnsureEngine();
  void ResetStreams();
  void ResetReference();
  void TakeReference(float* Far, bool& Played);
  void ShiftReference(int32_t Samples);
  void NotePairing();
  static int32_t PairedFor(int32_t Told);
  void RunFrames(bool Echo, bool Noise);
  void Remember(const float* Samples, int32_t Count);

  TCleanEngineMaker FMaker;
  std::unique_ptr<TCleanEngine> FEngine;
  std::atomic<bool> FWantEcho{false};
  std::atomic<bool> FWantNoise{false};
  std::atomic<bool> FRestart{false};
  std::atomic<bool> FFailed{false};
  std::atomic<int32_t> FPlaybackDelay{0};
  std::atomic<int32_t> FDeviceDelay{-1};

  // I/O thread only.
  bool FActive = false;
  bool FLastEcho = false;
  bool FLastNoise = false;
  std::vector<float> FIn;      // input waiting for a whole frame
  std::vector<float> FOut;     // processed output, one frame ahead of its use
  std::vector<float> FHistory; // the last frame of input, to start the lag from
  std::vector<float> FScratch;
  int32_t FSilentReference = EchoMemory;
  float FEchoMix = 0.0f;
  float FNoiseMix = 0.0f;

  // The played stream at 8000 Hz; guarded by FRefLock.
  std::mutex FRefLock;
  std::vector<float> FRef;
  int32_t FRefDebt = 0;    // paired before they arrived: drop this many on arrival
  int32_t FPairBlock = 0;  // the pairing delay in use for the device block, in samples
  int32_t FPairKnown = 0;  // and for what the device knows beyond it
  int32_t FPairTold = -1;  // the device's figure last seen
  int32_t FNotedTold = -1; // and last logged
  bool FPairNote = false;  // the pairing moved: log it outside the lock
  bool FRefOn = false;
  std::vector<float> FRefFloat;
  std::vector<float> FRef8k;
  TDownsampler FRefDownsampler;
};

} // namespace orlavonix

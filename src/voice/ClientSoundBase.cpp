/*
 * Plays and captures voice for the I/O thread, which calls ProduceOutput and ProcessInput once per
 * block. ProduceOutput pulls 8000 Hz voice from the client, upsamples it into a 22050 Hz backlog,
 * and adds queued event sounds; each finished block goes to the recorder and the echo reference.
 * ProcessInput turns 22050 Hz samples into floats, decimates them to 8000 Hz, then high-passes,
 * cleans and meters them before offering them to the client. TVoiceMixer sums each player's runs
 * for one round (Begin, then Collect or AddSource, then Mix). TSoundBase forwards event-sound
 * calls to the output device when there is one.
 */
#include "voice/ClientSoundBase.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "protocol/logdebug.h"
#include "voice/PlayerSoundData.h"
#include "voice/SoundUtils.h"

namespace orlavonix {

namespace {
// Largest block handled in one pass; longer blocks are processed in pieces so
// that the fixed buffers always suffice.
constexpr int32_t MaxOutBlock = 4096;
// Both limits split long calls in ProduceOutput and ProcessInput, so no single pass overruns a
// member array.
constexpr int32_t MaxInBlock = 11000;
} // namespace

TSoundOutDevice::TSoundOutDevice(TSoundClient* Client, float SoundsVolume, TSoundRecorder* Recorder)
    : TSoundDevice(Client, Recorder), FSoundsVolume(SoundsVolume) {
  InitUpsampler(FUpsampler);
}

void TSoundOutDevice::ProduceOutput(int16_t* Block, int32_t Count) {
  while (Count > 0) {
    int32_t N = std::min(Count, MaxOutBlock);
    ProduceBlock(Block, N);
    Block += N;
    Count -= N;
  }
}

void TSoundOutDevice::ProduceBlock(int16_t* Block, int32_t N) {
  // Ask for just enough voice that the 22 kHz backlog settles at a few dozen
  // samples; the 11/4 interpolator runs slightly slower than the card.
  double Want = ((2.0 * N - F22kbufsize) / 2.75625 + 24.0) / 2.0;
  int32_t Ask = static_cast<int32_t>(std::nearbyint(Want));
  int32_t Room8k = Buffer8kSize - F8kCount;
  // Free 22 kHz space turned into 8 kHz samples, rounding down, minus what is already pending;
  // with an empty backlog 11026 / 22 * 8 = 4008.
  int32_t Room22k = (Buffer22kSize - F22kbufsize) / 22 * 8 - F8kCount;
  // The inner max(0, …) keeps the upper bound at or above the lower one, as std::clamp requires,
  // when either room is negative.
  Ask = std::clamp(Ask, 0, std::max(0, std::min(Room8k, Room22k)));
  if (Ask > 0) {
    float* Dest = F8kBuffer + F8kCount;
    // Silence stands in when there is no client or it wrote nothing, so the 8 kHz stream keeps its
    // pace.
    if (!FClient || !FClient->snd_GetSoundData(Dest, Ask))
      std::fill(Dest, Dest + Ask, 0.0f);
    F8kCount += Ask;
  }

  int32_t Consumed = F8kCount;
  // Consumed starts as everything buffered; whatever it holds after Upsample is dropped from the
  // front below, and the rest waits for the next block.
  int32_t Produced = Upsample(FUpsampler, Consumed, F8kBuffer, FUpsampled);
  std::memmove(F8kBuffer, F8kBuffer + Consumed,
               static_cast<size_t>(F8kCount - Consumed) * sizeof(float));
  F8kCount -= Consumed;
  FloatsToSmallInts(FUpsampled, F22kBuffer + F22kbufsize, Produced);
  F22kbufsize += Produced;

  // On underrun the backlog is padded with zeros so N samples always exist to copy out.
  if (N > F22kbufsize) {
    LogFmt(lkDebug, "TSoundOutDevice.UpsampleMixAndOutput", "22k buffer: %1, Samples: %2 ",
           F22kbufsize, N);
    std::fill(F22kBuffer + F22kbufsize, F22kBuffer + N, int16_t(0));
    F22kbufsize = N;
  }

  bool AnySound = false;
  {
    std::lock_guard G(FSoundQueueLock);
    // Events are summed in int32 so overlapping sounds cannot wrap before the final clamp; a sound
    // plays from where it stopped, at most N samples per block, and is removed once finished.
    if (!FSoundQueue.empty()) {
      AnySound = true;
      std::fill(FEventMix, FEventMix + N, 0);
      for (auto It = FSoundQueue.begin(); It != FSoundQueue.end();) {
        int32_t Take = std::min(N, It->Total - It->Played);
        const int16_t* Src = It->Samples + It->Played;
        for (int32_t I = 0; I < Take; ++I)
          FEventMix[I] += Src[I];
        It->Played += Take;
        if (It->Played >= It->Total)
          It = FSoundQueue.erase(It);
        else
          ++It;
      }
    }
  }
  if (AnySound) {
    float Volume = SoundsVolume();
    for (int32_t I = 0; I < N; ++I) {
      // Event samples are scaled, rounded and added to the voice, then clamped to 16 bits: 30000
      // at volume 0.7 is 21000, plus a voice sample of 20000 gives 41000, output as 32767.
      float Event = std::nearbyint(static_cast<float>(FEventMix[I]) * Volume);
      float Sum = Event + static_cast<float>(F22kBuffer[I]);
      Block[I] = static_cast<int16_t>(std::clamp(Sum, -32768.0f, 32767.0f));
    }
  } else {
    std::memcpy(Block, F22kBuffer, static_cast<size_t>(N) * sizeof(int16_t));
  }

  // Only the N played samples leave the backlog; the rest stays in front for the next block.
  std::memmove(F22kBuffer, F22kBuffer + N, static_cast<size_t>(F22kbufsize - N) * sizeof(int16_t));
  F22kbufsize -= N;
  if (F22kbufsize > 5000)
    LogFmt(lkDebug, "TSoundOutDevice.UpsampleMixAndOutput", "F22kbufsize= %1", F22kbufsize);
  // The recorder and echo reference both get the block as played, event sounds included.
  if (FRecorder)
    FRecorder->AddOutput(Block, N);
  if (FEchoReference)
    FEchoReference->AddPlayed(Block, N);
}

void TSoundOutDevice::QueueSound(const int16_t* Samples, int32_t Count) {
  if (!Samples || Count <= 0)
    return;
  std::lock_guard G(FSoundQueueLock);
  // Only the pointer is kept, which is why the caller must keep the samples alive until played.
  FSoundQueue.push_back({Samples, Count, 0});
}

void TSoundOutDevice::ClearSounds() {
  std::lock_guard G(FSoundQueueLock);
  FSoundQueue.clear();
}

bool TSoundOutDevice::IsPlayingSounds() {
  std::lock_guard G(FSoundQueueLock);
  return !FSoundQueue.empty();
}

TSoundInDevice::TSoundInDevice(TSoundClient* Client, bool Flag, TSoundRecorder* Recorder)
    : TSoundDevice(Client, Recorder), FFlag(Flag) {
  InitDownsampler(FDownsampler);
}

void TSoundInDevice::ProcessInput(const int16_t* Block, int32_t Count) {
  while (Count > 0) {
    int32_t N = std::min(Count, MaxInBlock);
    ProcessChunk(Block, N);
    Block += N;
    Count -= N;
  }
}

void TSoundInDevice::ProcessChunk(const int16_t* Block, int32_t N) {
  // The raw copy is kept for the recorder; the float copy is appended after the decimator's
  // leftover from earlier chunks.
  std::memcpy(FRawInput, Block, static_cast<size_t>(N) * sizeof(int16_t));
  FRawCount = N;
  SmallIntsToFloats(Block, FFloatInput + FFloatCount, N);
  FFloatCount += N;

  int32_t Consumed = FFloatCount;
  F8kOutputCount = Downsample(FDownsampler, Consumed, FFloatInput, F8kOutput);
  std::memmove(FFloatInput, FFloatInput + Consumed,
               static_cast<size_t>(FFloatCount - Consumed) * sizeof(float));
  FFloatCount -= Consumed;

  // The meter and the client see the signal after both the high-pass and the clean-up.
  HighPass(F8kOutput, F8kOutputCount);
  if (FClean)
    FClean->Process(F8kOutput, F8kOutputCount);
  if (FMeter)
    FMeter->Add(F8kOutput, F8kOutputCount);

  float Level = 0.0f;
  // Nothing reaches the client while capture is stopped; Level then stays 0.
  bool Sent =
      FClient && !FCaptureStopped && FClient->snd_StoreSoundData(F8kOutput, F8kOutputCount, Level);
  if (FRecorder)
    FRecorder->AddInput(Sent ? FRawInput : nullptr, FRawCount, Level);
}

void TSoundInDevice::SetCaptureRunning(bool Running) {
  // An unchanged state returns early, so snd_CaptureStopped is called once per stop.
  if (FCaptureStopped == !Running)
    return;
  FCaptureStopped = !Running;
  if (!Running && FClient)
    FClient->snd_CaptureStopped();
}

void TInputMeter::Add(const float* Samples, int32_t Count) {
  if (Count <= 0)
    return;
  double Sum = 0;
  for (int32_t I = 0; I < Count; ++I)
    Sum += std::fabs(Samples[I]);
  // Mean absolute amplitude of the block; the loop raises FLoudest only while Mean is larger, and
  // a failed exchange reloads Seen. Blocks of 100, 300 and 200 leave 300 until Take.
  const auto Mean = static_cast<float>(Sum / Count);
  float Seen = FLoudest.load(std::memory_order_relaxed);
  while (Mean > Seen && !FLoudest.compare_exchange_weak(Seen, Mean, std::memory_order_relaxed)) {
  }
  FBlocks.fetch_add(1, std::memory_order_relaxed);
}

void HighPassFilter(float* X, float* Y, float* Samples, int32_t Count) {
  // X[k] holds x[n-1-k], Y[k] holds y[n-1-k].
  for (int32_t I = 0; I < Count; ++I) {
    float In = Samples[I];
    // The input terms are x[n] - 5x[n-1] + 10x[n-2] - 10x[n-3] + 5x[n-4] - x[n-5], the fifth
    // difference; the Y terms feed back earlier outputs.
    float Out = (In - X[4]) + 5.0f * (X[3] - X[0]) + 10.0f * (X[1] - X[2]) + 0.6887935776f * Y[4] -
                3.7169785064f * Y[3] + 8.0128310802f * Y[2] - 8.629688886f * Y[1] +
                4.6450223865f * Y[0];
    for (int K = 5; K > 0; --K) {
      X[K] = X[K - 1];
      Y[K] = Y[K - 1];
    }
    X[0] = In;
    Y[0] = Out;
    Samples[I] = Out;
  }
}

void TSoundInDevice::HighPass(float* Samples, int32_t Count) {
  HighPassFilter(FHighPassX, FHighPassY, Samples, Count);
}

bool TTalkingList::IsTalking(uint32_t Id) const {
  return std::find(FIds.begin(), FIds.end(), Id) != FIds.end();
}

bool TTalkingList::Start(uint32_t Id) {
  if (IsTalking(Id))
    return false;
  // Capacity grows by a fixed 16 rather than by the vector's own growth rule.
  if (FIds.size() == FIds.capacity())
    FIds.reserve(FIds.capacity() + 16);
  FIds.push_back(Id);
  return true;
}

bool TTalkingList::Stop(uint32_t Id) {
  for (size_t I = FIds.size(); I-- > 0;)
    if (FIds[I] == Id) {
      // The last id moves into the gap, so a Stop can change the order of the ids that remain.
      FIds[I] = FIds.back();
      FIds.pop_back();
      return true;
    }
  return false;
}

void TTalkingList::Clear() {
  // Swapping with an empty vector also frees the storage, which clear() would keep.
  std::vector<uint32_t>().swap(FIds);
}

std::string TTalkingList::Text() const {
  std::string S;
  for (auto Id : FIds)
    S += std::to_string(Id) + ";";
  return S;
}

int32_t ClampPlayerVolume(int64_t Percent) {
  // Clamping in int64 comes before the narrowing: 250 becomes 200, giving a gain of 2.0, and -5
  // becomes 0.
  return static_cast<int32_t>(std::clamp<int64_t>(Percent, PlayerVolumeMin, PlayerVolumeMax));
}

float PlayerVolumeGain(int32_t Percent) {
  return static_cast<float>(ClampPlayerVolume(Percent)) / 100.0f;
}

void TVoiceMixer::Begin(int32_t Count) {
  // Resets the source count but keeps FSources allocated for reuse in later rounds.
  FSamples = Count;
  FCount = 0;
}

bool TVoiceMixer::Collect(TPlayerSoundData& Buffer, uint32_t Id, float Gain) {
  const float* First = nullptr;
  const float* Second = nullptr;
  int32_t FirstCount = 0, SecondCount = 0;
  if (!Buffer.GetSoundDataBufferPointer(FSamples, First, FirstCount, Second, SecondCount))
    return false;
  AddSource(Id, First, FirstCount, Second, SecondCount, Gain);
  return true;
}

void TVoiceMixer::AddSource(uint32_t Id, const float* First, int32_t FirstCount,
                            const float* Second, int32_t SecondCount, float Gain) {
  // Runs never reach past the round, whatever the caller hands in.
  FirstCount = std::clamp(FirstCount, 0, FSamples);
  SecondCount = std::clamp(SecondCount, 0, FSamples - FirstCount);
  // Grows by 16 slots only when full; slots from earlier rounds are overwritten.
  if (FCount == static_cast<int32_t>(FSources.size()))
    FSources.resize(FSources.size() + 16);
  FSources[static_cast<size_t>(FCount++)] = {Id, First, FirstCount, Second, SecondCount, Gain};
}

bool TVoiceMixer::Contains(uint32_t Id) const {
  for (int32_t I = 0; I < FCount; ++I)
    if (FSources[static_cast<size_t>(I)].Id == Id)
      return true;
  return false;
}

namespace {
// A gain of 1 takes the plain path: a player left at 100% sounds bit for bit
// as before.
void AddRun(float* Out, const float* Src, int32_t Count, float Gain) {
  if (Gain == 1.0f)
    for (int32_t I = 0; I < Count; ++I)
      Out[I] += Src[I];
  else
    for (int32_t I = 0; I < Count; ++I)
      Out[I] += Src[I] * Gain;
}
} // namespace

bool TVoiceMixer::Mix(float* Out, float Volume) const {
  if (FCount == 0)
    return false;
  // Sum source by source over whole runs: the inner loops stay simple.
  std::fill(Out, Out + FSamples, 0.0f);
  for (int32_t K = 0; K < FCount; ++K) {
    const TSource& S = FSources[static_cast<size_t>(K)];
    AddRun(Out, S.First, S.FirstCount, S.Gain);
    // The second run starts right after the first; samples past both runs get nothing from that
    // source.
    AddRun(Out + S.FirstCount, S.Second, S.SecondCount, S.Gain);
  }
  for (int32_t I = 0; I < FSamples; ++I)
    Out[I] *= Volume;
  return true;
}

bool TSoundBase::IsPlayingSounds() {
  // False when no output device is open.
  return FOut && FOut->IsPlayingSounds();
}

void TSoundBase::PlaySound(const int16_t* Samples, int32_t Count) {
  if (FOut)
    FOut->QueueSound(Samples, Count);
}

void TSoundBase::ClearSounds() {
  if (FOut)
    FOut->ClearSounds();
}

void TSoundBase::SetSoundsVolume(float Gain) {
  // Kept here as well as forwarded, so SoundsVolume answers even without an output device.
  FSoundsVolume = Gain;
  if (FOut)
    FOut->SetSoundsVolume(Gain);
}

} // namespace orlavonix

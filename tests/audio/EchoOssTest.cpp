// The sound-card thread with the engine's devices and the clean-up stage,
// against a card whose microphone hears what was written to it: the block
// order of the thread and the stage's pairing must line up for the canceller.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <mutex>
#include <vector>

#include "audio/OSS.h"
#include "audio/OSSioThread.h"
#include "audio/SoundBackends.h"
#include "audio/soundcard.h"
#include "support/LogCapture.h"
#include "support/Speech.h"

namespace orlavonix {
namespace {

using namespace std::chrono_literals;

// A duplex card in a room: each sample read is half the sample written Lag
// samples before it (nothing before the first write).
class TRoomCard : public TOssSystem {
public:
  TRoomCard(size_t Lag, int BlockAnswer) : FLag(Lag), FBlockAnswer(BlockAnswer) {}
  int Open(const char*, int) override { return 7; }
  int Ioctl(int, unsigned long Request, int* Arg) override {
    if (Request == soundcard::DspGetCaps)
      *Arg = 0x3300 | 0x01;
    if (Request == soundcard::DspGetBlkSize)
      *Arg = FBlockAnswer;
    return 0;
  }
  long Read(int, void* Buffer, size_t Bytes) override {
    std::lock_guard G(FLock);
    auto* P = static_cast<int16_t*>(Buffer);
    for (size_t I = 0; I < Bytes / 2; ++I, ++FRead)
      P[I] = FRead >= FLag && FRead - FLag < FPlayed.size() ? int16_t(FPlayed[FRead - FLag] / 2)
                                                            : int16_t(0);
    return static_cast<long>(Bytes / 2 * 2);
  }
  long Write(int, const void* Buffer, size_t Bytes) override {
    std::lock_guard G(FLock);
    auto* P = static_cast<const int16_t*>(Buffer);
    FPlayed.insert(FPlayed.end(), P, P + Bytes / 2);
    return static_cast<long>(Bytes / 2 * 2);
  }
  int PollIn(int, int) override { return 1; }
  int Close(int) override { return 0; }
  std::string SystemName() override { return "Linux"; }

private:
  std::mutex FLock;
  size_t FLag;
  int FBlockAnswer;
  size_t FRead = 0;
  std::vector<int16_t> FPlayed;
};

// The far end's speech to play; what the microphone path hands on is kept.
class TFarEnd : public TSoundClient {
public:
  explicit TFarEnd(const std::vector<float>& Speech) : FSpeech(Speech) {}
  bool snd_GetSoundData(float* Buffer, int32_t Count) override {
    for (int32_t I = 0; I < Count; ++I)
      Buffer[I] = FSpeech[FAt++ % FSpeech.size()];
    return true;
  }
  bool snd_StoreSoundData(float* Samples, int32_t Count, float&) override {
    std::lock_guard G(Lock);
    Sent.insert(Sent.end(), Samples, Samples + Count);
    return true;
  }
  std::mutex Lock;
  std::vector<float> Sent;

private:
  const std::vector<float>& FSpeech;
  size_t FAt = 0;
};

// The engine's devices for the sound card, wired to the stage as the backend
// factory wires them.
class TCleanDevices : public TSoundDeviceFactory {
public:
  TCleanDevices(TSoundClient* Client, TCleanVoice* Clean) : FClient(Client), FClean(Clean) {}
  std::unique_ptr<TCaptureSink> CreateInput(TThread&) override {
    auto D = std::make_unique<TOSSIn>(FClient, false, nullptr);
    D->SetCleanVoice(FClean);
    return D;
  }
  std::unique_ptr<TPlaybackSource> CreateOutput(TThread& Owner) override {
    auto D = std::make_unique<TOssOut>(FClient, 0.7f, nullptr, &Owner);
    D->SetEchoReference(FClean);
    return D;
  }

private:
  TSoundClient* FClient;
  TCleanVoice* FClean;
};

// Opened with Requested bytes per block, the driver answering Driver: the
// thread plays the driver's blocks, which the stage must pair for.
struct TCardCase {
  int Requested, Driver;
};
class OssEcho : public testing::TestWithParam<TCardCase> {};

TEST_P(OssEcho, TheCardsEchoFallsWithBothSwitchesOn) {
  test::TLogCapture::Install();
  static const std::vector<float> Speech = test::SpokenSentences(8000);
  ASSERT_GT(Speech.size(), 8000u) << "espeak-ng and sox are needed for the far end's speech";
  const TCardCase Case = GetParam();
  constexpr size_t Seconds = 12;
  auto Heard = [&](bool On) {
    // The card plays a block one block after it is written, then the room
    // adds 20 ms.
    TRoomCard Card(size_t(Case.Driver / 2 + 441), Case.Driver);
    TFarEnd Far(Speech);
    TCleanVoice Clean;
    Clean.SetPlaybackDelay(Case.Requested / 2 * 4 / 11); // as the engine sets it
    Clean.SetEchoCancel(On);
    Clean.SetNoiseSuppression(On);
    TCleanDevices Devices(&Far, &Clean);
    {
      TOSSioThread Thread("/dev/dsp", Case.Requested, Devices, Card);
      EXPECT_TRUE(test::WaitUntil(
          [&] {
            std::lock_guard G(Far.Lock);
            return Far.Sent.size() >= Seconds * 8000;
          },
          60s));
    }
    EXPECT_TRUE(Clean.Usable());
    std::lock_guard G(Far.Lock);
    double Sum = 0;
    for (size_t I = (Seconds - 4) * 8000; I < Seconds * 8000; ++I)
      Sum += double(Far.Sent[I]) * Far.Sent[I];
    return std::sqrt(Sum / (4 * 8000));
  };
  double Off = Heard(false), On = Heard(true);
  ASSERT_GT(Off, 300.0);
  EXPECT_GE(20 * std::log10(Off / On), 25.0) << "echo RMS " << Off << ", left " << On;
}

INSTANTIATE_TEST_SUITE_P(Blocks, OssEcho,
                         testing::Values(TCardCase{2048, 2048}, TCardCase{4096, 1024}),
                         [](const auto& I) {
                           return std::to_string(I.param.Requested) + "asked" +
                                  std::to_string(I.param.Driver) + "played";
                         });

} // namespace
} // namespace orlavonix

// Echo cancellation on desktop sound: the capture stream records what the
// playback stream plays, as a laptop's microphone hears its speakers, and the
// far end's speech must come back much lower with cancellation on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "audio/DesktopSession.h"
#include "audio/SoundBackends.h"
#include "support/LogCapture.h"
#include "support/Speech.h"
#include "voice/LinuxSound.h"

namespace orlavonix {
namespace {

// Plays the far end's speech; keeps what the microphone path hands on.
class TFarEnd : public TSoundClient {
public:
  explicit TFarEnd(const std::vector<float>& Speech) : FSpeech(Speech) {}
  bool snd_GetSoundData(float* Buffer, int32_t Count) override {
    for (int32_t I = 0; I < Count; ++I)
      Buffer[I] = FSpeech[FAt++ % FSpeech.size()];
    return true;
  }
  bool snd_StoreSoundData(float* Samples, int32_t Count, float& Level) override {
    std::lock_guard G(FLock);
    FSent.insert(FSent.end(), Samples, Samples + Count);
    Level = 1;
    return true;
  }
  std::vector<float> Sent() {
    std::lock_guard G(FLock);
    return FSent;
  }

private:
  const std::vector<float>& FSpeech;
  size_t FAt = 0;
  std::mutex FLock;
  std::vector<float> FSent;
};

TEST_F(DesktopSound, TheRoomsEchoFallsWithCancellationOn) {
  auto& Log = test::TLogCapture::Install();
  static const std::vector<float> Speech = test::SpokenSentences(8000);
  ASSERT_GT(Speech.size(), 8000u) << "espeak-ng and sox are needed for the far end's speech";
  // The room: the microphone hears the speaker itself, through the server's
  // own buffering and on the speaker's clock, as with a laptop's card.
  constexpr size_t Seconds = 14;
  auto Heard = [&](bool On) {
    TFarEnd Far(Speech);
    {
      TLinuxSound Sound(&Far, nullptr, CreateSoundBackend);
      Sound.CleanVoice().SetEchoCancel(On);
      Sound.CleanVoice().SetNoiseSuppression(On);
      Sound.SetBufferSize(2048);
      EXPECT_TRUE(Sound.OpenDevice(2, "speaker.monitor,speaker", false));
      EXPECT_TRUE(test::WaitUntil([&] { return Far.Sent().size() >= Seconds * 8000; }, 60s))
          << "capture stalled at " << Far.Sent().size() << " samples";
      EXPECT_TRUE(Sound.CleanVoice().Usable());
    }
    // The level of each of the last six seconds.
    auto Sent = Far.Sent();
    std::vector<double> Seconds6;
    for (size_t S = Seconds - 6; S < Seconds; ++S) {
      double Sum = 0;
      for (size_t I = S * 8000; I < (S + 1) * 8000 && I < Sent.size(); ++I)
        Sum += double(Sent[I]) * Sent[I];
      Seconds6.push_back(std::sqrt(Sum / 8000));
    }
    return Seconds6;
  };
  // The echo's level in the typical second: a thread stall on a busy machine shifts the echo
  // path by a block, and the canceller takes a second or two to follow; that second is not
  // what the far end hears the rest of the time.
  auto Median = [](std::vector<double> V) {
    std::sort(V.begin(), V.end());
    return (V[V.size() / 2 - 1] + V[V.size() / 2]) / 2;
  };
  const auto OffSeconds = Heard(false), OnSeconds = Heard(true);
  const double Off = Median(OffSeconds), On = Median(OnSeconds);
  // What the device said meanwhile (a lost server, dropped backlogs) tells why, if it fails.
  std::string DeviceLines;
  for (const std::string& L : Log.Joined())
    if (L.find("TDesktopioThread") != std::string::npos)
      DeviceLines += "\n  " + L;
  ASSERT_GT(Off, 300.0) << "the room carried no echo back; by second:"
                        << ::testing::PrintToString(OffSeconds) << DeviceLines;
  const double Drop = 20 * std::log10(Off / std::max(On, 1e-3));
  std::printf("echo RMS (median second) %.1f off, %.1f on: %.1f dB lower; on by second:", Off, On,
              Drop);
  for (double S : OnSeconds)
    std::printf(" %.1f", S);
  std::printf("\n");
  EXPECT_GE(Drop, 25.0);
}

} // namespace
} // namespace orlavonix

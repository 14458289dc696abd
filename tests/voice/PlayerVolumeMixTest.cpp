// Each player's own volume in the mixer: scaled in the float sum, clipped only where the
// output turns the sum into 16 bits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "VoiceTestUtil.h"
#include "voice/ClientSoundBase.h"
#include "voice/SoundUtils.h"

namespace orlavonix {
namespace {

TEST(PlayerVolume, PercentIsClampedAndHundredIsExactlyOne) {
  struct {
    int64_t Percent;
    int32_t Clamped;
    float Gain;
  } Cases[] = {{std::numeric_limits<int64_t>::min(), 0, 0.0f},
               {-1, 0, 0.0f},
               {0, 0, 0.0f},
               {50, 50, 0.5f},
               {100, 100, 1.0f},
               {200, 200, 2.0f},
               {201, 200, 2.0f},
               {std::numeric_limits<int64_t>::max(), 200, 2.0f}};
  for (const auto& C : Cases) {
    EXPECT_EQ(ClampPlayerVolume(C.Percent), C.Clamped) << C.Percent;
    EXPECT_EQ(PlayerVolumeGain(ClampPlayerVolume(C.Percent)), C.Gain) << C.Percent;
  }
  EXPECT_EQ(PlayerVolumeGain(-7), 0.0f);
  EXPECT_EQ(PlayerVolumeGain(1000), 2.0f);
}

// One source of a round: a constant level, handed over as two runs as a receive buffer
// whose ring wraps does.
struct TSourceSpec {
  float Level;
  int32_t Percent;
};

std::vector<float> MixConstant(const std::vector<TSourceSpec>& Sources, float Volume, int32_t Count,
                               bool& Any) {
  std::vector<std::vector<float>> Data;
  Data.reserve(Sources.size());
  TVoiceMixer M;
  M.Begin(Count);
  uint32_t Id = 1;
  for (const auto& S : Sources) {
    Data.emplace_back(static_cast<size_t>(Count), S.Level);
    const int32_t First = Count / 3;
    M.AddSource(Id++, Data.back().data(), First, Data.back().data() + First, Count - First,
                PlayerVolumeGain(S.Percent));
  }
  std::vector<float> Out(static_cast<size_t>(Count), -12345.0f);
  Any = M.Mix(Out.data(), Volume);
  return Out;
}

TEST(PlayerVolume, MixerScalesEachPlayerAloneAndKeepsTheFullRange) {
  struct {
    const char* Name;
    std::vector<TSourceSpec> Sources;
    float Volume;
    float Expected; // every sample of the round
  } Cases[] = {
      {"silence stays silence at 200%", {{0.0f, 200}}, 1.0f, 0.0f},
      {"silence stays silence at 0%", {{0.0f, 0}}, 1.0f, 0.0f},
      {"100% is the voice as it was", {{1234.5f, 100}}, 1.0f, 1234.5f},
      {"50% halves", {{1000.0f, 50}}, 1.0f, 500.0f},
      {"200% doubles", {{1000.0f, 200}}, 1.0f, 2000.0f},
      {"0% silences the player", {{1000.0f, 0}}, 1.0f, 0.0f},
      {"a loud frame at 200% is not clipped in the mixer", {{30000.0f, 200}}, 1.0f, 60000.0f},
      {"other players untouched", {{1000.0f, 50}, {300.0f, 100}}, 1.0f, 800.0f},
      {"a silenced player leaves the other", {{1000.0f, 0}, {-300.0f, 100}}, 1.0f, -300.0f},
      {"the overall volume comes on top", {{1000.0f, 200}, {100.0f, 100}}, 0.5f, 1050.0f},
      // Clipped per player, the first would stop at 32767 and the sum be 17767.
      {"scaled before the sum, not clipped per player",
       {{20000.0f, 200}, {-15000.0f, 100}},
       1.0f,
       25000.0f},
  };
  for (const auto& C : Cases) {
    bool Any = false;
    auto Out = MixConstant(C.Sources, C.Volume, 300, Any);
    EXPECT_TRUE(Any) << C.Name;
    for (size_t I = 0; I < Out.size(); ++I)
      ASSERT_EQ(Out[I], C.Expected) << C.Name << " sample " << I;
  }
  bool Any = true;
  MixConstant({}, 1.0f, 300, Any);
  EXPECT_FALSE(Any);
}

TEST(PlayerVolume, RunsLongerThanTheRoundAreCut) {
  std::vector<float> A(100, 10.0f), B(100, 20.0f);
  TVoiceMixer M;
  M.Begin(50);
  M.AddSource(1, A.data(), 80, B.data(), 80, 2.0f);
  std::vector<float> Out(60, -1.0f);
  ASSERT_TRUE(M.Mix(Out.data(), 1.0f));
  for (int I = 0; I < 50; ++I)
    ASSERT_EQ(Out[size_t(I)], 20.0f) << I;
  EXPECT_EQ(Out[50], -1.0f); // nothing written past the round
}

// The protocol object's mixing round reduced to the mixer over fixed voices, behind the
// output device that converts to 16 bits at the very end.
class TMixingClient : public TSoundClient {
public:
  struct TVoice {
    std::vector<float> Samples;
    int32_t Percent;
  };
  std::vector<TVoice> Voices;
  size_t Pos = 0;

  bool snd_GetSoundData(float* Buffer, int32_t Count) override {
    FMixer.Begin(Count);
    uint32_t Id = 1;
    for (auto& V : Voices) {
      const float* At = V.Samples.data() + Pos % V.Samples.size();
      // Whole periods fit the table: the run never passes its end.
      FMixer.AddSource(Id++, At, Count, nullptr, 0, PlayerVolumeGain(V.Percent));
    }
    Pos += static_cast<size_t>(Count);
    return FMixer.Mix(Buffer, 1.0f);
  }
  bool snd_StoreSoundData(float*, int32_t, float& Level) override {
    Level = 0;
    return false;
  }

private:
  TVoiceMixer FMixer;
};

std::vector<int16_t> PlayOut(std::vector<TMixingClient::TVoice> Voices) {
  TMixingClient Client;
  Client.Voices = std::move(Voices);
  TSoundOutDevice Out(&Client, 1.0f, nullptr);
  std::vector<int16_t> All, Block(1024);
  for (int I = 0; I < 8; ++I) {
    Out.ProduceOutput(Block.data(), 1024);
    All.insert(All.end(), Block.begin(), Block.end());
  }
  return All;
}

TEST(PlayerVolume, LoudPlayerAt200ClipsAtTheOutputExactlyAsTwoLoudPlayersDo) {
  // 8000 samples of a loud 500 Hz tone, then 8000 more, so that runs never wrap.
  auto Loud = test::Tone(500, 30000, 16000);
  auto Quiet = test::Tone(700, 3000, 16000);
  auto Doubled = PlayOut({{Loud, 200}});
  auto Summed = PlayOut({{Loud, 100}, {Loud, 100}});
  ASSERT_EQ(Doubled.size(), Summed.size());
  EXPECT_EQ(Doubled, Summed);
  // It really clips there, on both sides, and only there.
  EXPECT_EQ(*std::max_element(Doubled.begin(), Doubled.end()), 32767);
  EXPECT_EQ(*std::min_element(Doubled.begin(), Doubled.end()), -32768);
  auto Clipped = std::count_if(Doubled.begin(), Doubled.end(),
                               [](int16_t S) { return S == 32767 || S == -32768; });
  EXPECT_GT(Clipped, int64_t(Doubled.size() / 4));
  auto Single = PlayOut({{Loud, 100}});
  EXPECT_LT(*std::max_element(Single.begin(), Single.end()), 32767);

  // Another player beside a turned-down one is heard as before: the output is the sum of
  // the two heard alone (each output sample is rounded once, each part separately).
  auto Both = PlayOut({{Quiet, 200}, {Loud, 50}});
  auto QuietAlone = PlayOut({{Quiet, 200}});
  auto LoudHalf = PlayOut({{Loud, 50}});
  auto LoudFull = PlayOut({{Loud, 100}});
  for (size_t I = 0; I < Both.size(); ++I)
    ASSERT_NEAR(Both[I], QuietAlone[I] + LoudHalf[I], 1) << I;
  // 50% of the loud player is half of it at 100%.
  for (size_t I = 0; I < LoudHalf.size(); ++I)
    ASSERT_NEAR(LoudHalf[I], LoudFull[I] / 2.0, 1.0) << I;
  double Level =
      test::Rms(std::vector<float>(LoudHalf.begin(), LoudHalf.end()).data(), LoudHalf.size());
  EXPECT_NEAR(test::LevelDb(Level, 15000 / std::sqrt(2.0)), 0.0, 0.5);
}

} // namespace
} // namespace orlavonix

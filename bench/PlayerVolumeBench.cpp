// One mixing round of TVoiceMixer with every player at 100% (the plain sum) against every
// player turned down, side by side: what a per-player volume costs the sound thread.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "voice/ClientSoundBase.h"

namespace orlavonix {
namespace {

// About one device block of 1050 samples at 22050 Hz, at 8000 Hz.
constexpr int32_t RoundSamples = 381;

void BM_MixRound(benchmark::State& State) {
  const int Speakers = int(State.range(0));
  const float Gain = PlayerVolumeGain(int32_t(State.range(1)));
  // Each speaker's ring split into two runs, as a wrapping receive buffer hands them over.
  std::vector<std::vector<float>> Rings(static_cast<size_t>(Speakers),
                                        std::vector<float>(RoundSamples));
  for (size_t S = 0; S < Rings.size(); ++S)
    for (size_t I = 0; I < Rings[S].size(); ++I)
      Rings[S][I] = float(8000.0 * std::sin(0.01 * double(I * (S + 1))));
  std::vector<float> Out(RoundSamples);
  TVoiceMixer M;
  for (auto _ : State) {
    M.Begin(RoundSamples);
    for (int S = 0; S < Speakers; ++S) {
      const float* R = Rings[size_t(S)].data();
      M.AddSource(uint32_t(S + 1), R + 100, RoundSamples - 100, R, 100, Gain);
    }
    benchmark::DoNotOptimize(M.Mix(Out.data(), 0.8f));
    benchmark::DoNotOptimize(Out.data());
  }
  State.counters["speakers"] = Speakers;
  State.counters["percent"] = double(State.range(1));
}
BENCHMARK(BM_MixRound)->ArgsProduct({{1, 8, 32}, {100, 50}});

} // namespace
} // namespace orlavonix

BENCHMARK_MAIN();

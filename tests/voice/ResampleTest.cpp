/*
 * Checks the rational resamplers that turn 8 input samples into 22 and 11 input samples into 4,
 * through three entry points: the dispatching one, the scalar path and the SSE path. Each call
 * takes a state set up by InitUpsampler or InitDownsampler and an in/out count. The count enters
 * as the number of samples available and leaves as the number consumed, and the call returns the
 * number of samples written. The tests pin block granularity, the impulse and step responses
 * against the kernel tables, independence from how the stream is split, bit-for-bit agreement
 * between variants and closeness to the defining convolution sums.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <random>
#include <vector>

#include "voice/resample.h"

namespace orlavonix {
namespace {

using UpFn = int32_t (*)(TUpsampler&, int32_t&, const float*, float*);
using DownFn = int32_t (*)(TDownsampler&, int32_t&, const float*, float*);

// One row per resampler entry point, so every test can loop over all three with the same inputs;
// Name labels the failures.
struct TVariant {
  const char* Name;
  UpFn Up;
  DownFn Down;
};
const TVariant Variants[] = {{"dispatch", &Upsample, &Downsample},
                             {"scalar", &UpsampleScalar, &DownsampleScalar},
                             {"sse", &UpsampleSSE, &DownsampleSSE}};

// Only whole blocks are consumed: 8 input samples for every 22 upsampled, and 11 for every 4
// downsampled. For example, 15 samples given to the upsampler consume 8 and write 22, leaving 7
// for the caller. 33 samples given to the downsampler consume three blocks and write 12.
TEST(Resampler, ConsumesWholeBlocksOnly) {
  struct {
    bool Up;
    int32_t Given, Consumed, Produced;
  } Cases[] = {{true, 7, 0, 0},    {true, 8, 8, 22},   {true, 15, 8, 22},  {true, 16, 16, 44},
               {true, 0, 0, 0},    {false, 10, 0, 0},  {false, 11, 11, 4}, {false, 22, 22, 8},
               {false, 32, 22, 8}, {false, 33, 33, 12}};
  // All-zero input, since only the counts are checked here; it is 16-byte aligned like the other
  // SSE inputs in these tests.
  alignas(16) float In[64] = {};
  float Out[256];
  for (auto& V : Variants)
    for (auto& C : Cases) {
      // Count is both input and output, so it is copied fresh for each case, and a new state per
      // case keeps the cases independent.
      int32_t Count = C.Given;
      int32_t N;
      if (C.Up) {
        TUpsampler S;
        InitUpsampler(S);
        N = V.Up(S, Count, In, Out);
      } else {
        TDownsampler S;
        InitDownsampler(S);
        N = V.Down(S, Count, In, Out);
      }
      EXPECT_EQ(Count, C.Consumed) << V.Name << " " << C.Given;
      EXPECT_EQ(N, C.Produced) << V.Name << " " << C.Given;
    }
}

// An impulse through the upsampler gives y[j] = h_up[4j], so the output lists every fourth kernel
// tap: Out[1] is UpsampleKernel[4] and Out[5] is UpsampleKernel[20], and the test expects zeros
// from j = 11 on. The 88 inputs make 11 blocks, which give 242 outputs.
TEST(Resampler, ImpulseResponsesAreTheKernelPhases) {
  for (auto& V : Variants) {
    alignas(16) float In[88] = {};
    In[0] = 1.0f;
    float Out[242];
    TUpsampler U;
    InitUpsampler(U);
    int32_t Count = 88;
    ASSERT_EQ(V.Up(U, Count, In, Out), 242);
    for (int J = 0; J < 242; ++J)
      EXPECT_EQ(Out[J], J <= 10 ? UpsampleKernel[4 * J] : 0.0f) << V.Name << " up " << J;
    // Spot values for two taps tie the table itself to known numbers.
    EXPECT_FLOAT_EQ(Out[1], -0.0287f);
    EXPECT_FLOAT_EQ(Out[5], 0.9292f);

    // Decimator: y[j] = h_down[11j + 1 - 4n]; an impulse at n gives taps 11j+1-4n.
    for (int N = 0; N < 11; ++N) {
      // There is one impulse per position within the first block. The 66 inputs are six blocks,
      // giving 24 outputs. For n = 1 and j = 0 the index is 11·0 + 1 − 4 = −3, so that output is
      // zero.
      float DIn[66] = {};
      DIn[N] = 1.0f;
      float DOut[24];
      TDownsampler D;
      InitDownsampler(D);
      int32_t DCount = 66;
      ASSERT_EQ(V.Down(D, DCount, DIn, DOut), 24);
      for (int J = 0; J < 24; ++J) {
        int K = 11 * J + 1 - 4 * N;
        float Want = (K >= 0 && K < DownsampleTaps) ? DownsampleKernel[K] : 0.0f;
        EXPECT_EQ(DOut[J], Want) << V.Name << " down n=" << N << " j=" << J;
      }
    }
  }
}

// A constant input of 1 settles at the sum of each kernel phase. For the upsampler this lies
// between 0.9996 and 1.0073 after the first 22 outputs; for the decimator it is near 0.8515 after
// the first 8, a DC gain of about 0.85. The 880 ones make 2420 and 320 outputs.
TEST(Resampler, ConstantInputSettlesAtThePhaseSums) {
  alignas(16) float Ones[880];
  std::fill(std::begin(Ones), std::end(Ones), 1.0f);
  float Out[2420];
  TUpsampler U;
  InitUpsampler(U);
  int32_t Count = 880;
  Upsample(U, Count, Ones, Out);
  for (int J = 22; J < 2420; ++J) {
    EXPECT_GE(Out[J], 0.9996f) << J;
    EXPECT_LE(Out[J], 1.0073f) << J;
  }
  TDownsampler D;
  InitDownsampler(D);
  Count = 880;
  // Out is reused, and only its first 320 entries are written by this call.
  Downsample(D, Count, Ones, Out);
  for (int J = 8; J < 320; ++J) {
    EXPECT_GE(Out[J], 0.8505f) << J;
    EXPECT_LE(Out[J], 0.8525f) << J;
  }
}

// Deterministic noise across the 16-bit sample range, the same sequence for each seed.
std::vector<float> Noise(size_t N, unsigned Seed) {
  std::mt19937 Gen(Seed);
  std::uniform_real_distribution<float> Dist(-32768.0f, 32767.0f);
  std::vector<float> V(N);
  for (auto& X : V)
    X = Dist(Gen);
  return V;
}

// Feeds the stream in pieces of the given lengths, carrying the unconsumed
// rest over the way the sound devices do.
template <typename State, typename Fn>
std::vector<float> RunSplit(Fn F, const std::vector<float>& In, const std::vector<int>& Pieces,
                            void (*Init)(State&)) {
  State S;
  Init(S);
  std::vector<float> Out;
  std::vector<float> PendingStore(In.size() + 16), Buf(In.size() * 3 + 64);
  float* Pending = PendingStore.data();
  int32_t PendingCount = 0;
  size_t Pos = 0, P = 0;
  while (Pos < In.size()) {
    // Piece lengths cycle through the list, and the last piece is clipped to what is left of the
    // input.
    size_t Take = std::min(In.size() - Pos, size_t(Pieces[P++ % Pieces.size()]));
    // Pending holds the carried-over tail followed by the new piece, which never exceeds the input
    // length.
    std::memcpy(Pending + PendingCount, In.data() + Pos, Take * sizeof(float));
    PendingCount += int32_t(Take);
    Pos += Take;
    int32_t Count = PendingCount;
    // Count comes back as the number of samples consumed; the unconsumed rest is moved to the
    // front for the next round.
    int32_t N = F(S, Count, Pending, Buf.data());
    Out.insert(Out.end(), Buf.begin(), Buf.begin() + N);
    std::memmove(Pending, Pending + Count, size_t(PendingCount - Count) * sizeof(float));
    PendingCount -= Count;
  }
  return Out;
}

// The 3520 samples are a multiple of both 8 and 11, so a whole run yields exactly 9680 upsampled
// and 1280 downsampled values. The splits cover one piece, single samples, uneven pieces and exact
// block sizes, and every split must reproduce the output of a single call.
TEST(Resampler, SplittingTheStreamChangesNothingAndVariantsAgreeBitForBit) {
  auto In = Noise(88 * 40, 7);
  const std::vector<std::vector<int>> Splits = {{int(In.size())}, {1}, {7, 13, 1, 100}, {8}, {11},
                                                {3, 250}};
  for (auto& V : Variants) {
    auto WholeUp = RunSplit<TUpsampler>(V.Up, In, Splits[0], &InitUpsampler);
    auto WholeDown = RunSplit<TDownsampler>(V.Down, In, Splits[0], &InitDownsampler);
    ASSERT_EQ(WholeUp.size(), In.size() / 8 * 22);
    ASSERT_EQ(WholeDown.size(), In.size() / 11 * 4);
    for (auto& Split : Splits) {
      EXPECT_EQ(RunSplit<TUpsampler>(V.Up, In, Split, &InitUpsampler), WholeUp) << V.Name;
      EXPECT_EQ(RunSplit<TDownsampler>(V.Down, In, Split, &InitDownsampler), WholeDown) << V.Name;
    }
    auto RefUp = RunSplit<TUpsampler>(&UpsampleScalar, In, Splits[0], &InitUpsampler);
    auto RefDown = RunSplit<TDownsampler>(&DownsampleScalar, In, Splits[0], &InitDownsampler);
    // memcmp requires identical bits, which float equality would not require for zeros of opposite
    // sign.
    EXPECT_EQ(0, std::memcmp(WholeUp.data(), RefUp.data(), RefUp.size() * sizeof(float))) << V.Name;
    EXPECT_EQ(0, std::memcmp(WholeDown.data(), RefDown.data(), RefDown.size() * sizeof(float)))
        << V.Name;
  }
  // This machine is x86-64, where the SSE path must be the one in use.
#if defined(__x86_64__)
  EXPECT_TRUE(ResamplerUsesSSE());
#endif
}

// Zeros of both signs, tiny and huge values, where a vector path that skips or
// reorders terms would show in the bits of the sums.
TEST(Resampler, VariantsAgreeBitForBitOnZerosAndExtremes) {
  const float Specials[] = {0.0f, -0.0f, 1e-40f, -1e-40f, 1e30f, -1e30f, 1.0f, -1.0f, 32767.0f};
  std::mt19937 Gen(11);
  for (int Round = 0; Round < 20; ++Round) {
    SCOPED_TRACE(Round);
    std::vector<float> In(8 * 37);
    for (auto& X : In)
      X = Gen() % 3 == 0 ? 0.0f : Specials[Gen() % std::size(Specials)];
    // Whole-buffer calls and chunks of 4, 5 and 9 blocks are all multiples of 8, so each call
    // consumes its whole chunk and the shorter last chunk still ends on a block boundary.
    for (int32_t Take : {int32_t(In.size()), 8 * 4, 8 * 5, 8 * 9}) {
      // The buffer is static and aligned, so each chunk start, a multiple of 8 floats, stays
      // 16-byte aligned.
      alignas(16) static float Buf[8 * 37];
      std::memcpy(Buf, In.data(), In.size() * sizeof(float));
      TUpsampler A, B;
      InitUpsampler(A);
      InitUpsampler(B);
      // The two buffers are prefilled with different values, so any output slot a variant leaves
      // unwritten shows up in the comparison.
      std::vector<float> Sse(In.size() / 8 * 22, 1.0f), Scalar(In.size() / 8 * 22, 2.0f);
      for (int32_t Pos = 0; Pos + 8 <= int32_t(In.size());) {
        int32_t N = std::min(Take, int32_t(In.size()) - Pos), M = N;
        // Output goes to Pos/8*22, the slot that the chunk's first block maps to; N and M come
        // back as consumed counts, and N advances Pos.
        int32_t Out = UpsampleSSE(A, N, Buf + Pos, Sse.data() + Pos / 8 * 22);
        ASSERT_EQ(UpsampleScalar(B, M, Buf + Pos, Scalar.data() + Pos / 8 * 22), Out);
        Pos += N;
      }
      EXPECT_EQ(0, std::memcmp(Sse.data(), Scalar.data(), Sse.size() * sizeof(float))) << Take;
    }
  }
}

// The outputs are compared with the convolution evaluated in double: upsampled y[j] = Σ
// x[n]·h_up[4j − 11n] and decimated y[j] = Σ x[n]·h_down[11j + 1 − 4n], over the indices inside
// each kernel. The 0.02 tolerance is small next to the 16-bit scale of the noise.
TEST(Resampler, MatchesTheDefiningSum) {
  auto In = Noise(88 * 4, 3);
  TUpsampler U;
  InitUpsampler(U);
  std::vector<float> Out(In.size() / 8 * 22);
  int32_t Count = int32_t(In.size());
  Upsample(U, Count, In.data(), Out.data());
  for (size_t J = 0; J < Out.size(); ++J) {
    double Want = 0;
    for (long N = 0; N < long(In.size()); ++N) {
      long K = 4 * long(J) - 11 * N;
      if (K >= 0 && K < UpsampleTaps)
        Want += double(In[size_t(N)]) * UpsampleKernel[K];
    }
    EXPECT_NEAR(Out[J], Want, 0.02) << J;
  }
  TDownsampler D;
  InitDownsampler(D);
  std::vector<float> DOut(In.size() / 11 * 4);
  Count = int32_t(In.size());
  Downsample(D, Count, In.data(), DOut.data());
  for (size_t J = 0; J < DOut.size(); ++J) {
    double Want = 0;
    for (long N = 0; N < long(In.size()); ++N) {
      long K = 11 * long(J) + 1 - 4 * N;
      if (K >= 0 && K < DownsampleTaps)
        Want += double(In[size_t(N)]) * DownsampleKernel[K];
    }
    EXPECT_NEAR(DOut[J], Want, 0.02) << J;
  }
}

} // namespace
} // namespace orlavonix

#include "voice/resample.h"

#include <array>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <xmmintrin.h>
#define ORLAVONIX_HAVE_SSE 1
#endif

namespace orlavonix {

namespace {

constexpr std::array<float, UpsampleTaps> MakeUp() {
  constexpr float Half[23] = {0,        -0.0028f, -0.0084f, -0.0171f, -0.0287f, -0.0421f,
                              -0.0554f, -0.0657f, -0.0693f, -0.0622f, -0.0402f, 0,
                              0.0608f,  0.1426f,  0.2440f,  0.3610f,  0.4879f,  0.6168f,
                              0.7392f,  0.8460f,  0.9292f,  0.9819f,  1.0f};
  std::array<float, UpsampleTaps> H{};
  for (int K = 0; K <= 22; ++K)
    H[K] = Half[K];
  for (int K = 23; K < UpsampleTaps; ++K)
    H[K] = Half[44 - K];
  return H;
}

constexpr std::array<float, DownsampleTaps> MakeDown() {
  constexpr float Half[13] = {0,       0,       0.0032f, 0.0124f, 0.0308f, 0.0607f, 0.1028f,
                              0.1553f, 0.2136f, 0.2709f, 0.3195f, 0.3521f, 0.3636f};
  std::array<float, DownsampleTaps> H{};
  for (int K = 0; K <= 12; ++K)
    H[K] = Half[K];
  for (int K = 13; K < DownsampleTaps; ++K)
    H[K] = Half[24 - K];
  return H;
}

constexpr auto UpK = MakeUp();
constexpr auto DownK = MakeDown();

// Per output of a block, the terms it sums: an index into the block's inputs
// extended by the history in front, and the kernel tap.
//  up:   output r (0..21) of 8 inputs, y = sum x[m] h_up[4r - 11m], 4 terms
//  down: output r (0..3) of 11 inputs, y = sum x[m] h_down[11r + 1 - 4m], 6 terms
constexpr int UpOut = 22, UpIn = 8, UpHist = 3, UpTerms = 4;
constexpr int DownOut = 4, DownIn = 11, DownHist = 5, DownTerms = 6;

struct TUpPlan {
  int Index[UpOut][UpTerms]{};
  float Coef[UpOut][UpTerms]{};
  // Per extended input e, its tap for each of 24 outputs (the last two unused).
  alignas(16) float Column[UpHist + UpIn][24]{};
};

constexpr int FloorDiv(int A, int B) {
  return A >= 0 ? A / B : -((-A + B - 1) / B);
}

constexpr TUpPlan MakeUpPlan() {
  TUpPlan P{};
  for (int R = 0; R < UpOut; ++R)
    for (int T = 0; T < UpTerms; ++T) {
      int M = FloorDiv(4 * R - 43 + 10, 11) + T; // from ceil((4r-43)/11) upwards
      P.Index[R][T] = M + UpHist;
      P.Coef[R][T] = UpK[static_cast<size_t>(4 * R - 11 * M)];
      P.Column[M + UpHist][R] = P.Coef[R][T];
    }
  return P;
}

struct TDownPlan {
  int Index[DownOut][DownTerms]{};
  float Coef[DownOut][DownTerms]{};
  alignas(16) float Column[DownHist + DownIn][4]{};
};

constexpr TDownPlan MakeDownPlan() {
  TDownPlan P{};
  for (int R = 0; R < DownOut; ++R)
    for (int T = 0; T < DownTerms; ++T) {
      int M = FloorDiv(11 * R + 1 - 23 + 3, 4) + T; // from ceil((11r+1-23)/4) upwards
      P.Index[R][T] = M + DownHist;
      P.Coef[R][T] = DownK[static_cast<size_t>(11 * R + 1 - 4 * M)];
      P.Column[M + DownHist][R] = P.Coef[R][T];
    }
  return P;
}

constexpr TUpPlan UpPlan = MakeUpPlan();

// The vector interpolator works on four blocks at once, one block per lane,
// so each of the 22 outputs is one vector sum of its terms in the scalar
// order. Terms with a zero tap are left out (a sum that starts at +0 never
// changes by adding a zero), and mirrored taps of the symmetric kernel that
// meet the same input share one product.
constexpr int UpMaxProducts = UpOut * UpTerms;
struct TUpShared {
  int Products = 0;
  int ProductIndex[UpMaxProducts]{}; // extended input of each product
  float ProductCoef[UpMaxProducts]{};
  int Terms[UpOut]{};
  int Term[UpOut][UpTerms]{}; // product of each term, in the scalar order
};

constexpr TUpShared MakeUpShared() {
  TUpShared S{};
  for (int R = 0; R < UpOut; ++R)
    for (int T = 0; T < UpTerms; ++T) {
      int Idx = UpPlan.Index[R][T];
      float C = UpPlan.Coef[R][T];
      if (C == 0.0f)
        continue;
      int P = 0;
      while (P < S.Products && !(S.ProductIndex[P] == Idx && S.ProductCoef[P] == C))
        ++P;
      if (P == S.Products) {
        S.ProductIndex[P] = Idx;
        S.ProductCoef[P] = C;
        ++S.Products;
      }
      S.Term[R][S.Terms[R]++] = P;
    }
  return S;
}

constexpr TUpShared UpShared = MakeUpShared();
constexpr TDownPlan DownPlan = MakeDownPlan();

template <int Hist, int In> inline void Extend(float* Ext, const float* History, const float* X) {
  std::memcpy(Ext, History, Hist * sizeof(float));
  std::memcpy(Ext + Hist, X, In * sizeof(float));
}

} // namespace

const float UpsampleKernel[UpsampleTaps] = {
    UpK[0],  UpK[1],  UpK[2],  UpK[3],  UpK[4],  UpK[5],  UpK[6],  UpK[7],  UpK[8],
    UpK[9],  UpK[10], UpK[11], UpK[12], UpK[13], UpK[14], UpK[15], UpK[16], UpK[17],
    UpK[18], UpK[19], UpK[20], UpK[21], UpK[22], UpK[23], UpK[24], UpK[25], UpK[26],
    UpK[27], UpK[28], UpK[29], UpK[30], UpK[31], UpK[32], UpK[33], UpK[34], UpK[35],
    UpK[36], UpK[37], UpK[38], UpK[39], UpK[40], UpK[41], UpK[42], UpK[43]};
const float DownsampleKernel[DownsampleTaps] = {
    DownK[0],  DownK[1],  DownK[2],  DownK[3],  DownK[4],  DownK[5],  DownK[6],  DownK[7],
    DownK[8],  DownK[9],  DownK[10], DownK[11], DownK[12], DownK[13], DownK[14], DownK[15],
    DownK[16], DownK[17], DownK[18], DownK[19], DownK[20], DownK[21], DownK[22], DownK[23]};

void InitUpsampler(TUpsampler& State) {
  State = TUpsampler{};
}
void InitDownsampler(TDownsampler& State) {
  State = TDownsampler{};
}

// Both variants start each output at +0 and add its products in the order of
// their inputs. The SSE decimator also adds the zero products of inputs that
// do not reach an output, and the SSE interpolator leaves out the products of
// zero taps; adding a zero to a sum that starts at +0 changes no bit, so the
// results are identical for all finite inputs.

int32_t UpsampleScalar(TUpsampler& State, int32_t& Count, const float* Input, float* Output) {
  int32_t Blocks = Count / UpIn;
  Count = Blocks * UpIn;
  float Ext[UpHist + UpIn];
  for (int32_t B = 0; B < Blocks; ++B) {
    Extend<UpHist, UpIn>(Ext, State.History, Input + B * UpIn);
    float* Y = Output + B * UpOut;
    for (int R = 0; R < UpOut; ++R) {
      float Acc = 0.0f;
      for (int T = 0; T < UpTerms; ++T)
        Acc += UpPlan.Coef[R][T] * Ext[UpPlan.Index[R][T]];
      Y[R] = Acc;
    }
    std::memcpy(State.History, Ext + UpIn, UpHist * sizeof(float));
  }
  return Blocks * UpOut;
}

int32_t DownsampleScalar(TDownsampler& State, int32_t& Count, const float* Input, float* Output) {
  int32_t Blocks = Count / DownIn;
  Count = Blocks * DownIn;
  float Ext[DownHist + DownIn];
  for (int32_t B = 0; B < Blocks; ++B) {
    Extend<DownHist, DownIn>(Ext, State.History, Input + B * DownIn);
    float* Y = Output + B * DownOut;
    for (int R = 0; R < DownOut; ++R) {
      float Acc = 0.0f;
      for (int T = 0; T < DownTerms; ++T)
        Acc += DownPlan.Coef[R][T] * Ext[DownPlan.Index[R][T]];
      Y[R] = Acc;
    }
    std::memcpy(State.History, Ext + DownIn, DownHist * sizeof(float));
  }
  return Blocks * DownOut;
}

#ifdef ORLAVONIX_HAVE_SSE

int32_t UpsampleSSE(TUpsampler& State, int32_t& Count, const float* Input, float* Output) {
  int32_t Blocks = Count / UpIn;
  Count = Blocks * UpIn;
  int32_t B = 0;
  for (; B + 4 <= Blocks; B += 4) {
    const float* In = Input + B * UpIn;
    // X[e]: extended input e of the four blocks, block B + i in lane i.
    __m128 X[UpHist + UpIn];
    for (int Half = 0; Half < 2; ++Half) {
      __m128 R0 = _mm_load_ps(In + 0 * UpIn + 4 * Half);
      __m128 R1 = _mm_load_ps(In + 1 * UpIn + 4 * Half);
      __m128 R2 = _mm_load_ps(In + 2 * UpIn + 4 * Half);
      __m128 R3 = _mm_load_ps(In + 3 * UpIn + 4 * Half);
      _MM_TRANSPOSE4_PS(R0, R1, R2, R3);
      X[UpHist + 4 * Half + 0] = R0;
      X[UpHist + 4 * Half + 1] = R1;
      X[UpHist + 4 * Half + 2] = R2;
      X[UpHist + 4 * Half + 3] = R3;
    }
    // A block's history is the end of the block before it: the lanes move
    // up by one and lane 0 takes the end of the previous group.
    for (int H = 0; H < UpHist; ++H) {
      float Before = B == 0 ? State.History[H] : In[H - UpHist];
      __m128 T = X[H + UpIn];
      X[H] = _mm_move_ss(_mm_shuffle_ps(T, T, _MM_SHUFFLE(2, 1, 0, 3)), _mm_set_ss(Before));
    }
    __m128 P[UpShared.Products];
#pragma GCC unroll 88
    for (int K = 0; K < UpShared.Products; ++K)
      P[K] = _mm_mul_ps(X[UpShared.ProductIndex[K]], _mm_set1_ps(UpShared.ProductCoef[K]));
    __m128 Y[24];
#pragma GCC unroll 22
    for (int R = 0; R < UpOut; ++R) {
      __m128 Acc = _mm_setzero_ps();
#pragma GCC unroll 4
      for (int T = 0; T < UpShared.Terms[R]; ++T)
        Acc = _mm_add_ps(Acc, P[UpShared.Term[R][T]]);
      Y[R] = Acc;
    }
    Y[22] = Y[23] = _mm_setzero_ps();
    // Back to one block per row: outputs 0..19 four at a time, then 20 and 21.
    float* Out = Output + B * UpOut;
    for (int R = 0; R < 20; R += 4) {
      __m128 O0 = Y[R], O1 = Y[R + 1], O2 = Y[R + 2], O3 = Y[R + 3];
      _MM_TRANSPOSE4_PS(O0, O1, O2, O3);
      _mm_storeu_ps(Out + 0 * UpOut + R, O0);
      _mm_storeu_ps(Out + 1 * UpOut + R, O1);
      _mm_storeu_ps(Out + 2 * UpOut + R, O2);
      _mm_storeu_ps(Out + 3 * UpOut + R, O3);
    }
    alignas(16) float Tail[2][4];
    _mm_store_ps(Tail[0], Y[20]);
    _mm_store_ps(Tail[1], Y[21]);
    for (int I = 0; I < 4; ++I) {
      Out[I * UpOut + 20] = Tail[0][I];
      Out[I * UpOut + 21] = Tail[1][I];
    }
  }
  if (B > 0)
    std::memcpy(State.History, Input + B * UpIn - UpHist, UpHist * sizeof(float));
  // The last blocks that do not fill a group take the scalar road, whose sums
  // are the same to the bit.
  int32_t Rest = (Blocks - B) * UpIn;
  UpsampleScalar(State, Rest, Input + B * UpIn, Output + B * UpOut);
  return Blocks * UpOut;
}

int32_t DownsampleSSE(TDownsampler& State, int32_t& Count, const float* Input, float* Output) {
  int32_t Blocks = Count / DownIn;
  Count = Blocks * DownIn;
  float Ext[DownHist + DownIn];
  for (int32_t B = 0; B < Blocks; ++B) {
    Extend<DownHist, DownIn>(Ext, State.History, Input + B * DownIn);
    __m128 Acc = _mm_setzero_ps();
    for (int E = 0; E < DownHist + DownIn; ++E)
      Acc = _mm_add_ps(Acc, _mm_mul_ps(_mm_set1_ps(Ext[E]), _mm_load_ps(DownPlan.Column[E])));
    _mm_storeu_ps(Output + B * DownOut, Acc);
    std::memcpy(State.History, Ext + DownIn, DownHist * sizeof(float));
  }
  return Blocks * DownOut;
}

bool ProcessorHasSSE() {
  static const bool Has = [] {
    unsigned A = 0, B = 0, C = 0, D = 0;
    if (!__get_cpuid(1, &A, &B, &C, &D))
      return false;
    return (D & (1u << 24)) != 0 && (D & (1u << 25)) != 0; // FXSR, then SSE
  }();
  return Has;
}

#else

int32_t UpsampleSSE(TUpsampler& State, int32_t& Count, const float* Input, float* Output) {
  return UpsampleScalar(State, Count, Input, Output);
}
int32_t DownsampleSSE(TDownsampler& State, int32_t& Count, const float* Input, float* Output) {
  return DownsampleScalar(State, Count, Input, Output);
}
bool ProcessorHasSSE() {
  return false;
}

#endif

bool ResamplerUsesSSE() {
  return ProcessorHasSSE();
}

int32_t Upsample(TUpsampler& State, int32_t& Count, const float* Input, float* Output) {
  static const auto Fn = ResamplerUsesSSE() ? &UpsampleSSE : &UpsampleScalar;
  return Fn(State, Count, Input, Output);
}

int32_t Downsample(TDownsampler& State, int32_t& Count, const float* Input, float* Output) {
  static const auto Fn = ResamplerUsesSSE() ? &DownsampleSSE : &DownsampleScalar;
  return Fn(State, Count, Input, Output);
}

} // namespace orlavonix

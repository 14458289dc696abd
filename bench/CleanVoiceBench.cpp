// The microphone clean-up on generated material, for each library choice side
// by side: echo through a simulated room, near-end loss while both talk, noise
// in the pauses at three signal-to-noise ratios, voice activation on noise,
// processing cost and added delay. Speech comes from espeak-ng (two voices),
// noise from code. Everything runs through the real capture path: the output
// device, the room, the input device (decimation, high-pass, the stage) and the
// level normaliser with push-to-talk held. Prints one line per figure.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "voice/CleanVoice.h"
#include "voice/ClientSoundBase.h"
#include "voice/SoundUtils.h"
#include "voice/resample.h"

using namespace orlavonix;

namespace {

constexpr double SpeechDbfs = -26.0;

double Db(double R) {
  return 20.0 * std::log10(std::max(R, 1e-12));
}

double Rms(const std::vector<float>& S, size_t From, size_t To) {
  double Sum = 0;
  for (size_t I = From; I < To && I < S.size(); ++I)
    Sum += double(S[I]) * S[I];
  return std::sqrt(Sum / double(std::max<size_t>(1, std::min(To, S.size()) - From)));
}

double ThreadCpu() {
  timespec T{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &T);
  return double(T.tv_sec) + double(T.tv_nsec) * 1e-9;
}

// Sentences spoken by espeak-ng at 22050 Hz.
std::vector<float> Speak(const std::string& Voice, const std::string& Text) {
  std::string Cmd = "espeak-ng -v " + Voice + " -s 160 --stdout \"" + Text +
                    "\" | sox -t wav - -t raw -e signed -b 16 -c 1 -r 22050 -";
  FILE* P = popen(Cmd.c_str(), "r");
  if (!P) {
    std::perror("espeak-ng");
    std::exit(2);
  }
  std::vector<float> S;
  int16_t Buf[4096];
  size_t N;
  while ((N = std::fread(Buf, 2, 4096, P)) > 0)
    S.insert(S.end(), Buf, Buf + N);
  if (pclose(P) != 0 || S.size() < 22050) {
    std::fprintf(stderr, "espeak-ng or sox failed for voice %s\n", Voice.c_str());
    std::exit(2);
  }
  return S;
}

// Scales so that the active parts (20 ms frames within 40 dB of the loudest)
// are at the given level.
void ScaleActive(std::vector<float>& S, double Dbfs) {
  constexpr size_t F = 441;
  double Peak = 0;
  for (size_t A = 0; A + F <= S.size(); A += F)
    Peak = std::max(Peak, Rms(S, A, A + F));
  double Sum = 0;
  size_t Cnt = 0;
  for (size_t A = 0; A + F <= S.size(); A += F)
    if (double R = Rms(S, A, A + F); R > Peak / 100) {
      Sum += R * R;
      ++Cnt;
    }
  double Gain = 32768.0 * std::pow(10.0, Dbfs / 20.0) / std::sqrt(Sum / double(Cnt));
  for (auto& X : S)
    X = float(X * Gain);
}

std::vector<float> SpeechOf(const std::string& Voice, const std::vector<std::string>& Lines,
                            double Seconds) {
  std::vector<float> S;
  for (size_t I = 0; S.size() < size_t(Seconds * 22050); ++I) {
    auto Part = Speak(Voice, Lines[I % Lines.size()]);
    S.insert(S.end(), Part.begin(), Part.end());
    S.insert(S.end(), 22050 / 3, 0.0f); // a pause between sentences
  }
  S.resize(size_t(Seconds * 22050));
  ScaleActive(S, SpeechDbfs);
  return S;
}

// Noises at 22050 Hz with unit RMS.
std::vector<float> Noise(const std::string& Kind, size_t Count, unsigned Seed) {
  std::mt19937 Gen(Seed);
  std::normal_distribution<double> W(0, 1);
  std::vector<float> S(Count);
  double B0 = 0, B1 = 0, B2 = 0, Brown = 0;
  double Click = 0;
  std::uniform_real_distribution<double> U(0, 1);
  for (size_t I = 0; I < Count; ++I) {
    double T = double(I) / 22050.0, X = 0;
    if (Kind == "pink") { // Kellet's economy filter
      double Wh = W(Gen);
      B0 = 0.99765 * B0 + Wh * 0.0990460;
      B1 = 0.96300 * B1 + Wh * 0.2965164;
      B2 = 0.57000 * B2 + Wh * 1.0526913;
      X = B0 + B1 + B2 + Wh * 0.1848;
    } else if (Kind == "brown") {
      Brown = 0.998 * Brown + W(Gen) * 0.1;
      X = Brown;
    } else if (Kind == "hum") { // 50 Hz mains and its harmonics
      for (int K = 1; K <= 9; ++K)
        X += std::sin(2 * std::numbers::pi * 50 * K * T + K) / K;
      X += 0.05 * W(Gen);
    } else if (Kind == "keys") { // keyboard clicks, about six a second
      if (U(Gen) < 6.0 / 22050)
        Click = 1.0;
      X = Click * W(Gen);
      Click *= 0.995;
      X += 0.02 * W(Gen);
    } else if (Kind == "fan") { // pink noise with a blade tone
      double Wh = W(Gen);
      B0 = 0.99765 * B0 + Wh * 0.0990460;
      B1 = 0.96300 * B1 + Wh * 0.2965164;
      X = B0 + B1 + 0.5 * std::sin(2 * std::numbers::pi * 180 * T);
    }
    S[I] = float(X);
  }
  double R = Rms(S, 0, S.size());
  for (auto& X : S)
    X = float(X / R);
  return S;
}

// The engine's blocks around a room: far speech is what the client mixes,
// the loudspeaker's output echoes into the microphone with the near speech.
class TPath : public TSoundClient {
public:
  // QueueMs: what the device keeps queued around its blocks (playback ahead,
  // capture behind), on top of the room's DelayMs; TellMs: what the device
  // tells the stage of it (-1: nothing, the stage pairs the one block).
  TPath(TCleanEngineMaker Maker, int32_t BlockBytes, int32_t DelayMs, double QueueMs = 0,
        double TellMs = -1)
      : Clean(std::move(Maker)), FN(BlockBytes / 2),
        FDelay(DelayMs * 22050 / 1000 + int32_t(std::lround(QueueMs * 22.05))),
        FOut(this, 0.7f, nullptr), FIn(this, false, nullptr) {
    FOut.SetEchoReference(&Clean);
    FIn.SetCleanVoice(&Clean);
    Clean.SetPlaybackDelay(FN * 4 / 11);
    if (TellMs >= 0)
      Clean.SetDeviceDelay(int32_t(std::lround(TellMs * 8)));
    FAir.assign(size_t(FN), 0);
  }

  // Runs until the near signal (22050 Hz) is used up; Far at 8000 Hz.
  void Run(const std::vector<float>& Near, const std::vector<float>& Far8k) {
    FFar = &Far8k;
    std::vector<int16_t> Mic(static_cast<size_t>(FN)), Play(static_cast<size_t>(FN));
    for (size_t At = 0; At + size_t(FN) <= Near.size(); At += size_t(FN)) {
      for (int32_t J = 0; J < FN; ++J)
        Mic[size_t(J)] = FloatToSmallInt(Echo(int64_t(At) + J) + Near[At + size_t(J)]);
      double T0 = ThreadCpu();
      FIn.ProcessInput(Mic.data(), FN);
      FOut.ProduceOutput(Play.data(), FN);
      CpuSeconds += ThreadCpu() - T0;
      FAir.insert(FAir.end(), Play.begin(), Play.end());
    }
  }

  bool snd_GetSoundData(float* Buffer, int32_t Count) override {
    if (!FFar || FFarAt >= FFar->size())
      return false;
    for (int32_t I = 0; I < Count; ++I, ++FFarAt)
      Buffer[I] = FFarAt < FFar->size() ? (*FFar)[FFarAt] : 0.0f;
    return true;
  }
  // As the transmit path does with push-to-talk held: the normaliser, then out.
  bool snd_StoreSoundData(float* Samples, int32_t Count, float& Level) override {
    Level = Normalise ? FNormalizer.Process(Samples, Count) : 1.0f;
    Heard.insert(Heard.end(), Samples, Samples + Count);
    return true;
  }

  TCleanVoice Clean;
  bool Normalise = true;
  std::vector<float> Heard; // at 8000 Hz, what the other side gets
  double CpuSeconds = 0;

private:
  float Echo(int64_t T) const {
    static constexpr struct {
      int32_t Lag;
      float Gain;
    } Taps[] = {{0, 0.5f}, {90, 0.25f}, {330, -0.12f}, {880, 0.06f}, {1800, -0.03f}};
    float Sum = 0;
    for (auto& Tap : Taps) {
      int64_t I = T - FDelay - Tap.Lag;
      if (I >= 0 && I < int64_t(FAir.size()))
        Sum += Tap.Gain * FAir[size_t(I)];
    }
    return Sum;
  }
  int32_t FN, FDelay;
  std::vector<int16_t> FAir;
  const std::vector<float>* FFar = nullptr;
  size_t FFarAt = 0;
  TVoiceNormalizer FNormalizer;
  TSoundOutDevice FOut;
  TSoundInDevice FIn;
};

std::vector<float> To8k(const std::vector<float>& S) {
  TDownsampler D;
  InitDownsampler(D);
  std::vector<float> In = S, Out(S.size() / 11 * 4 + 8);
  int32_t Count = int32_t(In.size());
  Out.resize(size_t(Downsample(D, Count, In.data(), Out.data())));
  return Out;
}

struct TChoice {
  const char* Name;
  TCleanLibrary Echo, Noise;
};

const std::vector<TChoice> Choices = {
    {"speexdsp", TCleanLibrary::Speex, TCleanLibrary::Speex},
    {"webrtc", TCleanLibrary::WebRtc, TCleanLibrary::WebRtc},
    {"mixed (speexdsp echo, webrtc noise)", TCleanLibrary::Speex, TCleanLibrary::WebRtc},
};

TCleanEngineMaker MakerOf(const TChoice& C) {
  return [C] { return CreateCleanEngine(C.Echo, C.Noise); };
}

// Runs one scenario; Echo and Noise are the switches.
std::vector<float> Heard(const TChoice& C, bool Echo, bool Noise, const std::vector<float>& Near,
                         const std::vector<float>& Far8k, int32_t DelayMs, double* Cpu = nullptr,
                         int32_t Block = 2048, bool Normalise = true) {
  TPath P(MakerOf(C), Block, DelayMs);
  P.Normalise = Normalise;
  P.Clean.SetEchoCancel(Echo);
  P.Clean.SetNoiseSuppression(Noise);
  P.Run(Near, Far8k);
  if (Cpu)
    *Cpu = P.CpuSeconds;
  return P.Heard;
}

// 20 ms frames of the clean near speech (8 kHz) that are active or pauses.
std::vector<bool> Activity(const std::vector<float>& Clean8k) {
  std::vector<bool> A;
  for (size_t At = 0; At + 160 <= Clean8k.size(); At += 160)
    A.push_back(Db(Rms(Clean8k, At, At + 160) / 32768) > SpeechDbfs - 20);
  return A;
}

// RMS over the frames from FromSec on whose activity equals Want; frames next
// to a change are left out.
double RmsWhere(const std::vector<float>& S, const std::vector<bool>& A, bool Want,
                double FromSec) {
  double Sum = 0;
  size_t N = 0;
  for (size_t F = size_t(FromSec * 50) + 1; F + 1 < A.size(); ++F) {
    if (A[F] != Want || A[F - 1] != Want || A[F + 1] != Want)
      continue;
    for (size_t I = F * 160; I < F * 160 + 160 && I < S.size(); ++I)
      Sum += double(S[I]) * S[I];
    N += 160;
  }
  return std::sqrt(Sum / double(std::max<size_t>(N, 1)));
}

} // namespace

int main(int argc, char** argv) {
  bool Quick = argc > 1 && std::string(argv[1]) == "--quick";
  const double Seconds = Quick ? 12 : 24;
  const std::vector<std::string> LinesA = {
      "The weather is fine today and we will meet at the harbour.",
      "Please check the settings before you connect to the server.",
      "Seven boats sailed out at dawn and came back before noon.",
      "Nobody answered the phone so I left a short message."};
  const std::vector<std::string> LinesB = {
      "Can you hear me clearly now, or is there still an echo?",
      "I think the new channel works much better than the old one.",
      "Our team meets every Thursday evening after work.",
      "Turn the volume down a little, it is far too loud."};
  auto NearA = SpeechOf("en-us", LinesA, Seconds);
  auto FarB = SpeechOf("en+f3", LinesB, Seconds);
  auto FarB8k = To8k(FarB);
  auto NearA8k = To8k(NearA);
  std::vector<float> Silence(NearA.size(), 0.0f), None8k;
  std::printf("material: %.0f s of speech per voice at %.0f dBFS\n", Seconds, SpeechDbfs);

  // Echo: far end talks, near end silent; residual after 3 s against no
  // cancelling, as heard (after the normaliser) and of the stage alone.
  for (const auto& C : Choices)
    for (int32_t Delay : {20, 120, 300}) {
      auto Reduction = [&](bool Ns, bool Normalise) {
        auto Off = Heard(C, false, false, Silence, FarB8k, Delay, nullptr, 2048, Normalise);
        auto On = Heard(C, true, Ns, Silence, FarB8k, Delay, nullptr, 2048, Normalise);
        return Db(Rms(Off, 24000, Off.size()) / Rms(On, 24000, On.size()));
      };
      std::printf("echo %-36s delay %3d ms: heard -%5.1f dB (+noise suppression -%5.1f dB); "
                  "stage alone -%5.1f dB (+noise suppression -%5.1f dB)\n",
                  C.Name, Delay, Reduction(false, true), Reduction(true, true),
                  Reduction(false, false), Reduction(true, false));
    }

  // A long delay is found only after some 16 s: 300 ms again, measured from
  // 20 s on, with the far end's speech twice over.
  {
    std::vector<float> Far2 = FarB8k, Silence2(Silence.size() * 2, 0.0f);
    Far2.insert(Far2.end(), FarB8k.begin(), FarB8k.end());
    for (const auto& C : Choices) {
      auto Reduction = [&](bool Ns, bool Normalise) {
        auto Off = Heard(C, false, false, Silence2, Far2, 300, nullptr, 2048, Normalise);
        auto On = Heard(C, true, Ns, Silence2, Far2, 300, nullptr, 2048, Normalise);
        return Db(Rms(Off, 160000, Off.size()) / Rms(On, 160000, On.size()));
      };
      std::printf("echo %-36s delay 300 ms from 20 s: heard -%5.1f dB (+noise suppression "
                  "-%5.1f dB); stage alone -%5.1f dB (+noise suppression -%5.1f dB)\n",
                  C.Name, Reduction(false, true), Reduction(true, true), Reduction(false, false),
                  Reduction(true, false));
    }
  }

  // The device's own queues on top of the room, 2048-byte blocks (46.4 ms),
  // beyond the block the stage always pairs, and what each device kind tells
  // of them (tests/e2e/test_echo_path_delay.py): the network port's peer turns
  // a played block round with its next microphone block, up to a block the
  // port cannot see (the end-to-end echo test's peer: a whole block), and the
  // ring adds nothing here; desktop sound tells its streams' latencies; the
  // OSS emulation tells about one block where its design keeps two fragments
  // queued. Today the stage pairs the one device block and the canceller has
  // to find the rest; now it also pairs what the device told (less its lead).
  // Echo cancellation alone, as heard, from 3 s on (24 s of far-end speech) and
  // from 20 s on (48 s).
  {
    struct TDevice {
      const char* Name;
      double QueueMs, TellMs;
    };
    const TDevice Devices[] = {
        {"network port", 46.4, 0.3}, {"desktop sound", 49.2, 49.2}, {"OSS emulation", 92.9, 48.7}};
    std::vector<float> Far2 = FarB8k, Silence2(Silence.size() * 2, 0.0f);
    Far2.insert(Far2.end(), FarB8k.begin(), FarB8k.end());
    auto Run = [&](const std::vector<float>& Near, const std::vector<float>& Far, int32_t Room,
                   const TDevice& D, bool Echo, bool Tell) {
      TPath P(MakerOf(Choices[1]), 2048, Room, D.QueueMs, Tell ? D.TellMs : -1);
      P.Clean.SetEchoCancel(Echo);
      P.Run(Near, Far);
      return P.Heard;
    };
    for (const auto& D : Devices)
      for (int32_t Room : {20, 120, 200, 300}) {
        std::printf("echo webrtc %-13s room %3d ms:", D.Name, Room);
        for (int Long = 0; Long < 2; ++Long) {
          const auto& Near = Long ? Silence2 : Silence;
          const auto& Far = Long ? Far2 : FarB8k;
          size_t From = Long ? 160000 : 24000;
          auto Off = Run(Near, Far, Room, D, false, false);
          auto Today = Run(Near, Far, Room, D, true, false);
          auto Now = Run(Near, Far, Room, D, true, true);
          double R = Rms(Off, From, Off.size());
          std::printf(" from %2d s today -%5.1f dB, told -%5.1f dB;", Long ? 20 : 3,
                      Db(R / Rms(Today, From, Today.size())), Db(R / Rms(Now, From, Now.size())));
        }
        std::printf("\n");
      }
  }

  // Echo with every block size at 120 ms, as heard, both switches on.
  for (const auto& C : Choices)
    for (int32_t Block : {1024, 2048, 4096}) {
      auto Off = Heard(C, false, false, Silence, FarB8k, 120, nullptr, Block);
      auto On = Heard(C, true, true, Silence, FarB8k, 120, nullptr, Block);
      std::printf("echo %-36s block %4d bytes, 120 ms: heard -%5.1f dB\n", C.Name, Block,
                  Db(Rms(Off, 24000, Off.size()) / Rms(On, 24000, On.size())));
    }

  // Double talk: both talk; near-end speech level heard against the near end alone.
  for (const auto& C : Choices) {
    std::vector<float> Both(NearA.size());
    auto Alone = Heard(C, false, false, NearA, None8k, 120);
    auto Talk = Heard(C, true, false, NearA, FarB8k, 120);
    auto A = Activity(NearA8k);
    double Loss = Db(RmsWhere(Alone, A, true, 3) / RmsWhere(Talk, A, true, 3));
    std::printf("double talk %-31s near-end speech loss %5.1f dB\n", C.Name, Loss);
  }

  // Noise: near speech in noise; noise in pauses and speech level, on vs off.
  auto A = Activity(NearA8k);
  for (const char* Kind : {"pink", "brown", "hum", "fan", "keys"})
    for (double Snr : {0.0, 5.0, 10.0}) {
      auto N = Noise(Kind, NearA.size(), 17);
      double NoiseRms = 32768.0 * std::pow(10.0, (SpeechDbfs - Snr) / 20.0);
      std::vector<float> Noisy(NearA.size());
      for (size_t I = 0; I < Noisy.size(); ++I)
        Noisy[I] = NearA[I] + float(N[I] * NoiseRms);
      auto CleanRef = Heard(Choices[0], false, false, NearA, None8k, 120);
      for (const auto& C : Choices) {
        auto Off = Heard(C, false, false, Noisy, None8k, 120);
        auto On = Heard(C, false, true, Noisy, None8k, 120);
        double Drop = Db(RmsWhere(Off, A, false, 3) / RmsWhere(On, A, false, 3));
        double Speech = Db(RmsWhere(On, A, true, 3) / RmsWhere(CleanRef, A, true, 3));
        std::printf("noise %-5s %4.0f dB SNR %-38s pauses -%5.1f dB, speech %+5.1f dB\n", Kind, Snr,
                    C.Name, Drop, Speech);
      }
    }

  // Voice activation on the noise alone at the 0 dB level, at the protocol
  // object's level (300) and the settings dialog's design value (750).
  for (const char* Kind : {"pink", "brown", "hum", "fan", "keys"}) {
    auto N = Noise(Kind, NearA.size(), 23);
    double NoiseRms = 32768.0 * std::pow(10.0, SpeechDbfs / 20.0);
    for (auto& X : N)
      X = float(X * NoiseRms);
    for (int Level : {300, 750}) {
      auto Count = [&](const std::vector<float>& S) {
        TVox Vox(Level);
        int Yes = 0, All = 0;
        for (size_t At = 8000 * 3; At + 372 <= S.size(); At += 372, ++All)
          Yes += Vox.Check(S.data() + At, 372);
        return 100.0 * Yes / All;
      };
      // Voice activation sees the block before the normaliser.
      auto Raw = Heard(Choices[1], false, false, N, None8k, 120);
      std::printf("vox %-5s level %d: accepts %5.1f %% of blocks off", Kind, Level, Count(Raw));
      for (const auto& C : Choices) {
        TPath P(MakerOf(C), 2048, 120);
        P.Clean.SetNoiseSuppression(true);
        // Voice activation is before the normaliser: take the stage's output.
        struct TTap : TSoundClient {
          std::vector<float> S;
          bool snd_GetSoundData(float*, int32_t) override { return false; }
          bool snd_StoreSoundData(float* X, int32_t Cn, float&) override {
            S.insert(S.end(), X, X + Cn);
            return true;
          }
        } Tap;
        TSoundInDevice In(&Tap, false, nullptr);
        In.SetCleanVoice(&P.Clean);
        std::vector<int16_t> B(1024);
        for (size_t At = 0; At + 1024 <= N.size(); At += 1024) {
          FloatsToSmallInts(N.data() + At, B.data(), 1024);
          In.ProcessInput(B.data(), 1024);
        }
        std::printf(", %s %5.1f %%", C.Name, Count(Tap.S));
      }
      std::printf("\n");
    }
  }

  // Cost: processing time of the stage per second of audio (both switches on,
  // far and near talking), against the whole path with both off.
  for (const auto& C : Choices) {
    double On = 0, Off = 0;
    Heard(C, true, true, NearA, FarB8k, 120, &On);
    Heard(C, false, false, NearA, FarB8k, 120, &Off);
    std::printf("cost %-38s stage %.3f %% of one core (path with stage %.3f %%, without %.3f %%)\n",
                C.Name, 100.0 * (On - Off) / Seconds, 100.0 * On / Seconds, 100.0 * Off / Seconds);
  }

  // Added delay: the lag that best lines the suppressed output up with the
  // unsuppressed one.
  {
    auto Off = Heard(Choices[1], false, false, NearA, None8k, 120);
    auto On = Heard(Choices[1], false, true, NearA, None8k, 120);
    int Best = 0;
    double BestC = -1;
    for (int Lag = 0; Lag < 400; ++Lag) {
      double Cc = 0;
      for (size_t I = 24000; I + size_t(Lag) < On.size() && I < 24000 + 40000; ++I)
        Cc += double(Off[I]) * On[I + size_t(Lag)];
      if (Cc > BestC) {
        BestC = Cc;
        Best = Lag;
      }
    }
    std::printf("delay added by the stage: %d samples = %.1f ms\n", Best, Best / 8.0);
  }
  return 0;
}

// The world around two clients on a sound server, for latency figures: plays
// a click into the speaker's microphone sink when asked (a line "CLICK" on
// standard input), and watches two sources, the microphone sink's monitor
// (the mouth: where the client's capture finds the click) and the listener's
// speaker monitor (the ear). For each sound that starts after a quiet spell
// it prints "MOUTH t" or "EAR t", t the monotonic time in seconds of the
// sound's onset (first sample at a fifth of the event's peak). Both sources
// are read through streams with the same small fragments, so their own delay
// is the same and drops out of the difference.
//
//   sound_world MIC_SINK MOUTH_SOURCE EAR_SOURCE
#include <pulse/error.h>
#include <pulse/simple.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int Rate = 22050;
constexpr int Chunk = 128; // samples per read and write: 5.8 ms
std::atomic<bool> Stop{false};
std::atomic<int> ClicksWanted{0};
std::mutex OutLock;

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

pa_sample_spec SampleFormat() {
  pa_sample_spec S{};
  S.format = PA_SAMPLE_S16LE;
  S.rate = Rate;
  S.channels = 1;
  return S;
}

void Play(const std::string& Sink) {
  pa_buffer_attr A{};
  A.maxlength = static_cast<uint32_t>(-1);
  A.tlength = 4 * Chunk * 2;
  A.prebuf = static_cast<uint32_t>(-1);
  A.minreq = Chunk * 2;
  A.fragsize = static_cast<uint32_t>(-1);
  auto S = SampleFormat();
  int Err = 0;
  pa_simple* P = pa_simple_new(nullptr, "sound-world", PA_STREAM_PLAYBACK, Sink.c_str(), "mouth",
                               &S, nullptr, &A, &Err);
  if (!P) {
    std::fprintf(stderr, "sound_world: play to %s: %s\n", Sink.c_str(), pa_strerror(Err));
    std::exit(1);
  }
  // A 5 ms tone burst at 1 kHz, as in the console client's baseline.
  std::vector<int16_t> Click(Rate / 200);
  for (size_t I = 0; I < Click.size(); ++I)
    Click[I] =
        int16_t(std::lround(20000 * std::sin(2 * std::numbers::pi * 1000 * double(I) / Rate)));
  std::vector<int16_t> Block(Chunk);
  size_t ClickPos = Click.size();
  while (!Stop) {
    if (ClickPos >= Click.size() && ClicksWanted.load() > 0) {
      --ClicksWanted;
      ClickPos = 0;
    }
    for (int I = 0; I < Chunk; ++I)
      Block[size_t(I)] = ClickPos < Click.size() ? Click[ClickPos++] : 0;
    if (pa_simple_write(P, Block.data(), Block.size() * 2, &Err) < 0) {
      std::fprintf(stderr, "sound_world: play: %s\n", pa_strerror(Err));
      std::exit(1);
    }
  }
  pa_simple_free(P);
}

void Watch(const std::string& Source, const char* Label) {
  pa_buffer_attr A{};
  A.maxlength = static_cast<uint32_t>(-1);
  A.fragsize = Chunk * 2;
  A.tlength = A.prebuf = A.minreq = static_cast<uint32_t>(-1);
  auto S = SampleFormat();
  int Err = 0;
  pa_simple* R = pa_simple_new(nullptr, "sound-world", PA_STREAM_RECORD, Source.c_str(), Label, &S,
                               nullptr, &A, &Err);
  if (!R) {
    std::fprintf(stderr, "sound_world: record %s: %s\n", Source.c_str(), pa_strerror(Err));
    std::exit(1);
  }
  const int Floor = 600, Gap = Rate / 4, Span = Rate / 20;
  std::vector<int16_t> Block(Chunk);
  int64_t Quiet = Gap;                           // samples since the last loud one
  std::vector<std::pair<double, int16_t>> Event; // the first 50 ms of a sound
  while (!Stop) {
    if (pa_simple_read(R, Block.data(), Block.size() * 2, &Err) < 0) {
      std::fprintf(stderr, "sound_world: record: %s\n", pa_strerror(Err));
      std::exit(1);
    }
    double End = Now();
    for (int I = 0; I < Chunk; ++I) {
      int16_t X = Block[size_t(I)];
      double T = End - double(Chunk - I) / Rate;
      bool Loud = std::abs(int(X)) > Floor;
      if (!Event.empty()) {
        Event.push_back({T, X});
        if (int(Event.size()) >= Span) {
          int Peak = 0;
          for (auto& E : Event)
            Peak = std::max(Peak, std::abs(int(E.second)));
          for (auto& E : Event)
            if (std::abs(int(E.second)) >= Peak / 5) {
              std::lock_guard<std::mutex> G(OutLock);
              std::printf("%s %.6f %d\n", Label, E.first, Peak);
              std::fflush(stdout);
              break;
            }
          Event.clear();
        }
      } else if (Loud && Quiet >= Gap) {
        Event.push_back({T, X});
      }
      Quiet = Loud ? 0 : Quiet + 1;
    }
  }
  pa_simple_free(R);
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: sound_world MIC_SINK MOUTH_SOURCE EAR_SOURCE\n");
    return 2;
  }
  std::thread Player(Play, std::string(argv[1]));
  std::thread Mouth(Watch, std::string(argv[2]), "MOUTH");
  std::thread Ear(Watch, std::string(argv[3]), "EAR");
  {
    std::lock_guard<std::mutex> G(OutLock);
    std::printf("READY\n");
    std::fflush(stdout);
  }
  for (std::string Line; std::getline(std::cin, Line);)
    if (Line == "CLICK")
      ++ClicksWanted;
  Stop = true;
  Player.join();
  Mouth.join();
  Ear.join();
  return 0;
}

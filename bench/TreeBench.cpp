// The channel tree and the message log at login scale, on the offscreen platform.
#include <algorithm>
#include <chrono>
#include <ctime>
#include <random>

#include <QApplication>
#include <QWidget>
#include <benchmark/benchmark.h>

#include "app/ChannelTree.h"
#include "app/MessageLog.h"
#include "protocol/ClientProtocolTypes.h"

using namespace orlavonix;

namespace {

double ThreadCpuUs() {
  timespec T{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &T);
  return static_cast<double>(T.tv_sec) * 1e6 + static_cast<double>(T.tv_nsec) / 1e3;
}

// A login of Channels channels (one top-level channel per five, four sub-channels each)
// and Players players in random channels with random ranks, then the login's end.
void BM_TreeLogin(benchmark::State& State) {
  const int Channels = static_cast<int>(State.range(0));
  const int Players = static_cast<int>(State.range(1));
  QWidget Host;
  Host.resize(485, 538);
  TChannelTree Tree(&Host);
  Tree.Widget()->setGeometry(0, 0, 241, 380);
  Host.show();
  double WorstEventUs = 0, WorstEventCpuUs = 0;
  for (auto _ : State) {
    std::mt19937 Rng(8);
    Tree.SetServerNode("bench");
    // Wall time counts what a user waits; thread CPU time shows the share that is ours
    // when other work on the machine preempts us.
    auto Timed = [&WorstEventUs, &WorstEventCpuUs](auto&& Step) {
      const auto T0 = std::chrono::steady_clock::now();
      const double C0 = ThreadCpuUs();
      Step();
      const double Us =
          std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - T0).count();
      WorstEventUs = std::max(WorstEventUs, Us);
      WorstEventCpuUs = std::max(WorstEventCpuUs, ThreadCpuUs() - C0);
    };
    for (int I = 0; I < Channels; ++I) {
      TChannelView C;
      C.Id = static_cast<uint32_t>(I + 1);
      C.ParentId = I % 5 == 0 ? -1 : (I / 5) * 5 + 1;
      C.Order = static_cast<uint16_t>(Rng() % 4);
      C.Flags = static_cast<uint16_t>(Rng() % 32);
      C.Name = "Channel " + std::to_string(Rng() % 1000);
      Timed([&] { Tree.AddChannel(C); });
    }
    for (int I = 0; I < Players; ++I) {
      TPlayerView P;
      P.Id = static_cast<uint32_t>(I + 1);
      P.ChannelId = static_cast<uint32_t>(Rng() % static_cast<uint32_t>(Channels) + 1);
      P.PlayerPrivileges = static_cast<uint16_t>(Rng() % 8 == 0 ? Bit(ppServerAdmin) : 0);
      P.ChannelPrivileges = static_cast<uint16_t>(Rng() % 4);
      P.Nick = "player" + std::to_string(Rng() % 100000);
      Timed([&] { Tree.AddPlayer(P, false); });
    }
    Tree.SetOwnChannel(1, -1);
    Timed([&] { Tree.LoginComplete(false); });
    QApplication::processEvents();
  }
  State.counters["worst_event_us"] = WorstEventUs;
  State.counters["worst_event_cpu_us"] = WorstEventCpuUs;
  State.counters["nodes"] = static_cast<double>(Channels + Players);
}
BENCHMARK(BM_TreeLogin)->Args({600, 5000})->Unit(benchmark::kMillisecond)->Iterations(5);

// One talk start and stop in a full tree: the most frequent tree change.
void BM_TreeTalking(benchmark::State& State) {
  QWidget Host;
  TChannelTree Tree(&Host);
  Host.show();
  Tree.SetServerNode("bench");
  for (uint32_t I = 1; I <= 600; ++I) {
    TChannelView C;
    C.Id = I;
    C.Name = "c" + std::to_string(I);
    Tree.AddChannel(C);
  }
  for (uint32_t I = 1; I <= 5000; ++I) {
    TPlayerView P;
    P.Id = I;
    P.ChannelId = I % 600 + 1;
    P.Nick = "p" + std::to_string(I);
    Tree.AddPlayer(P, false);
  }
  Tree.LoginComplete(false);
  uint32_t Id = 1;
  for (auto _ : State) {
    Tree.SetTalking(Id, true, false);
    Tree.SetTalking(Id, false, false);
    Id = Id % 5000 + 1;
  }
}
BENCHMARK(BM_TreeTalking)->Unit(benchmark::kMicrosecond);

// One line added to a log that already holds range(0) lines.
void BM_MessageLogAdd(benchmark::State& State) {
  QWidget Host;
  TMessageLog Log(&Host);
  Log.View()->resize(485, 120);
  Host.show();
  Log.SetClock([] { return std::string("12:00:00"); });
  Log.Clear();
  for (int I = 0; I < State.range(0); ++I)
    Log.AddMessage(clGreen, false, "player" + std::to_string(I) + " joined channel");
  for (auto _ : State)
    Log.AddMessage(clBlue, false, "a line of the log & <more>");
}
BENCHMARK(BM_MessageLogAdd)->Arg(100)->Arg(2000)->Unit(benchmark::kMicrosecond)->Iterations(50);

// The desktop turns dark and light again with range(0) lines in the log (the default bound
// keeps 5000): every line is shown again in the other look.
void BM_MessageLogLookSwitch(benchmark::State& State) {
  QWidget Host;
  TMessageLog Log(&Host);
  Log.View()->resize(485, 120);
  Host.show();
  Log.SetClock([] { return std::string("12:00:00"); });
  Log.Clear();
  for (int I = 0; I < State.range(0); ++I)
    Log.AddMessage(I % 2 ? clGreen : clBlue, false,
                   "player" + std::to_string(I) + " joined channel");
  bool Dark = false;
  for (auto _ : State) {
    Dark = !Dark;
    Log.View()->SetDark(Dark);
  }
}
BENCHMARK(BM_MessageLogLookSwitch)
    ->Arg(100)
    ->Arg(5000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(6);

} // namespace

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication App(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

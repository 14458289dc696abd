// The window logging in to a server with 600 channels and 5000 players: time from Connect
// until the tree is complete and sorted, and the longest stall of the event loop after
// Connect has returned (Connect itself waits for the login reply), measured by a 10 ms
// timer. Prints one JSON line per run and the medians.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QTreeWidget>

#include "app/ChannelTree.h"
#include "app/MainWindow.h"
#include "protocol/logdebug.h"
#include "support/TestServerProcess.h"

using namespace orlavonix;

int main(int argc, char** argv) {
  QApplication App(argc, argv);
  // The number of logins to time comes from the first argument, 5 when none is given.
  int Runs = argc > 1 ? std::atoi(argv[1]) : 5;
  // One server process with a generated tree of 600 channels and 5000 players serves every run;
  // max_users leaves room above the generated players.
  testing::TTestServerProcess Server(
      {}, R"({"generate": {"channels": 600, "players": 5000}, "server": {"max_users": 6000}})");
  if (!Server.Start(60000)) {
    std::fprintf(stderr, "server: %s\n", Server.Error().c_str());
    return 1;
  }
  // mkdtemp replaces the six X with a unique name and creates the directory. Every run's form
  // keeps its data there, and the directory is removed after the last run.
  char Template[] = "/tmp/orlavonix-bench-XXXXXX";
  if (!mkdtemp(Template))
    return 1;
  std::vector<double> Times, Stalls;
  for (int Run = 0; Run < Runs; ++Run) {
    TMainFormOptions O;
    O.DataDir = std::string(Template) + "/";
    O.KeySampler = false;
    O.UpdateCheck = false;
    O.LogFile = false;
    TMainForm Form(O, nullptr, nullptr);
    Form.show();
    QElapsedTimer Gap;
    qint64 Longest = 0;
    QTimer Tick;
    Tick.setInterval(10);
    // Each tick stores the time since the previous tick and restarts the clock. Longest is
    // therefore the widest gap between ticks in milliseconds: the 10 ms interval plus however long
    // the event loop could not run the timer.
    QObject::connect(&Tick, &QTimer::timeout, [&] { Longest = std::max(Longest, Gap.restart()); });
    TConnectInfo& Info = Form.ConnectInfo();
    Info.Clear();
    Info.SetServerAddress("127.0.0.1:" + std::to_string(Server.UdpPort()));
    Info.SetNickname("bench" + std::to_string(Run));
    Info.Anonymous = 1;
    auto Start = std::chrono::steady_clock::now();
    if (!Form.Connect(true)) {
      std::fprintf(stderr, "connect failed\n");
      return 1;
    }
    double ConnectMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - Start).count();
    // Both start only after Connect has returned, so its blocking wait for the login reply counts
    // in login_to_tree_ms but not in the stall.
    Gap.start();
    Tick.start();
    auto Deadline = Start + std::chrono::seconds(60);
    // Each pass waits up to 50 ms for events. The loop ends when the status line reports the
    // login, or 60 seconds after Connect began; on timeout the counts below show how far the tree
    // got.
    while (!Form.StatusText(0).startsWith("Connected as") &&
           std::chrono::steady_clock::now() < Deadline)
      QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    double Ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - Start).count();
    Tick.stop();
    int Players = Form.Tree().PlayerNodes().Count();
    int Channels = Form.Tree().ChannelNodes().Count();
    std::printf("{\"run\":%d,\"login_to_tree_ms\":%.1f,\"connect_call_ms\":%.1f,"
                "\"longest_stall_ms\":%lld,\"channels\":%d,\"players\":%d}\n",
                Run, Ms, ConnectMs, static_cast<long long>(Longest), Channels, Players);
    std::fflush(stdout);
    Times.push_back(Ms);
    Stalls.push_back(static_cast<double>(Longest));
    Form.close();
  }
  // Sorting lets the middle element serve as the median (the upper of the two for an even count)
  // and the last one as the worst stall.
  std::sort(Times.begin(), Times.end());
  std::sort(Stalls.begin(), Stalls.end());
  std::printf("{\"median_login_to_tree_ms\":%.1f,\"median_longest_stall_ms\":%.0f,"
              "\"worst_stall_ms\":%.0f}\n",
              Times[Times.size() / 2], Stalls[Stalls.size() / 2], Stalls.back());
  Server.Stop();
  std::filesystem::remove_all(Template);
  return 0;
}

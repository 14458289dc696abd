// orlavonix-cli: a headless client for scripts, bots, tests and benchmarks.
#include <csignal>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "audio/DesktopSound.h"
#include "base/Exceptions.h"
#include "cli/CliOptions.h"
#include "cli/ConsoleClient.h"
#include "cli/JsonLine.h"
#include "config/ServerLink.h"
#include "protocol/logdebug.h"

using namespace orlavonix;

// The exit status is 2 for bad arguments and 0 for help or a finished device listing. It is 1 when
// listing fails or the client throws; otherwise it is what Run returns.
int main(int argc, char** argv) {
  std::vector<std::string> Args(argv + 1, argv + argc);
  TCliOptions Options;
  try {
    Options = ParseCliOptions(Args);
  } catch (const std::invalid_argument& E) {
    std::fprintf(stderr, "orlavonix-cli: %s\n%s", E.what(), CliUsage());
    return 2;
  }
  if (Options.Help) {
    std::fputs(CliUsage(), stdout);
    return 0;
  }
  if (Options.ListDevices) {
    std::string Error;
    auto Devices = ListDesktopSoundDevices(Error);
    if (!Error.empty()) {
      std::fprintf(stderr, "orlavonix-cli: cannot list the desktop's sound devices: %s\n",
                   Error.c_str());
      return 1;
    }
    // Prints one JSON object per device, each on its own line; device texts are in the system's
    // own bytes.
    for (auto& D : Devices)
      std::puts(TJsonLine()
                    .Add("device", D.IsSource ? "source" : "sink")
                    .AddLocal("name", D.Name)
                    .AddLocal("description", D.Description)
                    .AddBool("monitor", D.IsMonitor)
                    .Str()
                    .c_str());
    return 0;
  }
  // With SIGPIPE ignored, writing to a closed output pipe fails with an error instead of ending
  // the process.
  std::signal(SIGPIPE, SIG_IGN);
  if (Options.Debug) {
    // Without a log file option, the log goes to the user data directory.
    std::string File = Options.LogFile.empty() ? UserDataDir() + "ZQClient.log" : Options.LogFile;
    auto Log = std::make_unique<TClientLogFile>(File, LogSet({lkDebug, lkWarning, lkError}),
                                                LogSet({llAll}));
    Log->Open();
    Log->WriteHeader();
    SetGlobalLog(std::move(Log));
  }
  int Status;
  try {
    TConsoleClient Client(Options, stdout, stderr);
    // Descriptor 0 is standard input.
    Status = Client.Run(0);
  } catch (const std::exception& E) {
    std::fprintf(stderr, "orlavonix-cli: %s\n", E.what());
    Status = 1;
  }
  // Runs after the client's scope has ended, so the client is destroyed before the global log is
  // cleared.
  SetGlobalLog(nullptr);
  return Status;
}

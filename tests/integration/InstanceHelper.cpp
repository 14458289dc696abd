// A stand-in for the program's start-up around the single-instance lock and
// the command socket, driven by the two-process tests. The lock and socket
// paths come from ORLAVONIX_TEST_LOCK and ORLAVONIX_TEST_SOCKET, or, with
// ORLAVONIX_TEST_TMP, are the program's per-user paths with that folder in
// place of /tmp (and $XDG_RUNTIME_DIR as set), so that tests never touch the
// paths of a real running copy.
//
//   serve            own the lock, serve the socket, print "GOT <request>"
//                    for each request, reply "OK", end on "QUIT"
//   start ARGS...    what a program start does: print "OWNER" when this copy
//                    owns the lock, else forward ARGS to the running copy
//   request TEXT     send one request, print "REPLY <text>" or "NOREPLY"
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "integration/SocketCom.h"
#include "integration/SyncCall.h"
#include "integration/UiLoop.h"

using namespace orlavonix;

int main(int argc, char** argv) {
  const char* LockPath = std::getenv("ORLAVONIX_TEST_LOCK");
  const char* SocketPath = std::getenv("ORLAVONIX_TEST_SOCKET");
  const char* Tmp = std::getenv("ORLAVONIX_TEST_TMP");
  TInstancePaths Paths;
  if (Tmp && *Tmp)
    Paths = UserInstancePaths(::geteuid(), std::getenv("XDG_RUNTIME_DIR"), Tmp);
  else if (LockPath && SocketPath)
    Paths = TInstancePaths{LockPath, SocketPath, {{SocketPath, false}}};
  else
    return 2;
  if (argc < 2)
    return 2;
  std::string Mode = argv[1];
  std::vector<std::string> Args(argv + 2, argv + argc);

  if (Mode == "request") {
    auto A = AskRunningInstance(Args.empty() ? "" : Args[0], Paths.Lookup);
    if (A.Outcome == TRequestOutcome::Replied)
      std::printf("REPLY %s\n", A.Reply.c_str());
    else
      std::printf("NOREPLY\n");
    for (const auto& Note : A.Notes)
      std::fprintf(stderr, "NOTE %s\n", Note.c_str());
    return 0;
  }

  TInstanceLock Lock(Paths);
  if (Mode == "start") {
    if (CheckSingleInstance(Lock, Args)) {
      std::printf("OWNER\n");
      return 5;
    }
    return 0;
  }
  if (Mode != "serve")
    return 2;
  if (!Lock.OwnsLock()) {
    std::printf("NOT OWNER\n");
    return 3;
  }
  TUiLoop Loop;
  TSyncCallRoad Road([&] { Loop.Post([&] { Road.RunPending(); }); });
  TThread::SetSyncDispatcher(Road.Dispatcher());
  bool Quit = false;
  {
    TSocketCom Server(
        [&](const std::string& Command) {
          std::printf("GOT %s\n", Command.c_str());
          std::fflush(stdout);
          if (Command == "QUIT")
            Quit = true;
          return std::string("OK");
        },
        Paths.SocketPath);
    if (!Server.WaitListening(std::chrono::seconds(10))) {
      std::printf("NOLISTEN\n");
      return 4;
    }
    std::printf("READY\n");
    std::fflush(stdout);
    Loop.RunUntil([&] { return Quit; }, std::chrono::seconds(120));
    Road.Shutdown();
  }
  TThread::SetSyncDispatcher(nullptr);
  return Quit ? 0 : 6;
}

#pragma once

// Child processes of the desktop tests (X server, tray host, message bus): started with
// pipes, read line by line with a bound, stopped by their own pid.

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <QApplication>
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orlavonix::test {

inline pid_t Spawn(const std::vector<std::string>& Args, int* StdinWrite, int* StdoutRead) {
  int In[2] = {-1, -1}, Out[2] = {-1, -1};
  if (StdinWrite && ::pipe(In) != 0)
    return -1;
  if (StdoutRead && ::pipe(Out) != 0)
    return -1;
  pid_t Pid = ::fork();
  if (Pid == 0) {
    if (StdinWrite) {
      ::dup2(In[0], STDIN_FILENO);
      ::close(In[1]);
    }
    if (StdoutRead) {
      ::dup2(Out[1], STDOUT_FILENO);
      ::close(Out[0]);
    }
    std::vector<char*> Argv;
    for (const auto& A : Args)
      Argv.push_back(const_cast<char*>(A.c_str()));
    Argv.push_back(nullptr);
    ::execvp(Argv[0], Argv.data());
    ::_exit(127);
  }
  if (StdinWrite) {
    ::close(In[0]);
    *StdinWrite = In[1];
  }
  if (StdoutRead) {
    ::close(Out[1]);
    *StdoutRead = Out[0];
  }
  return Pid;
}

// One line without its end, or what came before the time ran out or the pipe closed.
inline std::string ReadLine(int Fd, std::chrono::milliseconds Timeout) {
  std::string Line;
  const auto Deadline = std::chrono::steady_clock::now() + Timeout;
  while (std::chrono::steady_clock::now() < Deadline) {
    pollfd P{Fd, POLLIN, 0};
    if (::poll(&P, 1, 50) != 1)
      continue;
    char C;
    if (::read(Fd, &C, 1) != 1)
      break;
    if (C == '\n')
      return Line;
    Line += C;
  }
  return Line;
}

inline void Stop(pid_t Pid) {
  if (Pid <= 0)
    return;
  ::kill(Pid, SIGTERM);
  ::waitpid(Pid, nullptr, 0);
}

// The main of a test program whose window talks D-Bus: a private bus of its own (its address in
// DBUS_SESSION_BUS_ADDRESS; Setup may point more variables at it), the offscreen platform unless
// one is named, and the tests in a QApplication. Listing the tests starts nothing.
inline int RunOnPrivateBus(int argc, char** argv, const char* What,
                           const std::function<void(const std::string&)>& Setup = {}) {
  testing::InitGoogleTest(&argc, argv);
  for (int I = 1; I < argc; ++I)
    if (std::string(argv[I]).rfind("--gtest_list_tests", 0) == 0)
      return RUN_ALL_TESTS();
  int AddressOut = -1;
  pid_t Daemon =
      Spawn({"dbus-daemon", "--session", "--nofork", "--print-address=1"}, nullptr, &AddressOut);
  const std::string Address = ReadLine(AddressOut, std::chrono::seconds(20));
  if (Daemon <= 0 || Address.empty()) {
    std::fprintf(stderr, "%s: dbus-daemon did not start (scripts/install-deps)\n", What);
    Stop(Daemon);
    return 1;
  }
  ::setenv("DBUS_SESSION_BUS_ADDRESS", Address.c_str(), 1);
  if (Setup)
    Setup(Address);
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  int Status;
  {
    QApplication App(argc, argv);
    Status = RUN_ALL_TESTS();
  }
  Stop(Daemon);
  return Status;
}

} // namespace orlavonix::test

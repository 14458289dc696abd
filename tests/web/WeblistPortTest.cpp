// The product's own port: the list service runs on 127.0.0.1:45648 and the
// download finds it through the default service with the host taken from
// the environment.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "ScriptProcess.h"
#include "web/WeblistRetrieve.h"

using namespace orlavonix;
using namespace std::chrono;

namespace {
bool WriteFile(const char* Path, const std::string& Text) {
  int Fd = open(Path, O_WRONLY | O_CLOEXEC);
  if (Fd < 0)
    return false;
  bool Ok = write(Fd, Text.data(), Text.size()) == static_cast<ssize_t>(Text.size());
  close(Fd);
  return Ok;
}

// 45648 lies in Linux's range of ephemeral ports, so while other tests run beside this one, any
// of their outgoing connections may hold it (seen once in seven loaded runs). The test takes a
// network of its own, whose loopback nobody else uses; the list service it starts inherits it.
std::string TakeOwnNetwork() {
  if (unshare(CLONE_NEWNET) != 0) {
    // Without root: a user namespace of our own grants the right, with our ids mapped.
    const uid_t Uid = getuid();
    const gid_t Gid = getgid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0)
      return std::string("cannot make a network namespace: ") + std::strerror(errno);
    if (!WriteFile("/proc/self/setgroups", "deny") ||
        !WriteFile("/proc/self/uid_map", std::to_string(Uid) + " " + std::to_string(Uid) + " 1") ||
        !WriteFile("/proc/self/gid_map", std::to_string(Gid) + " " + std::to_string(Gid) + " 1"))
      return std::string("cannot map the user namespace's ids: ") + std::strerror(errno);
  }
  int S = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (S < 0)
    return std::string("no socket: ") + std::strerror(errno);
  ifreq R{};
  std::strncpy(R.ifr_name, "lo", IFNAMSIZ - 1);
  bool Up = ioctl(S, SIOCGIFFLAGS, &R) == 0;
  R.ifr_flags = static_cast<short>(R.ifr_flags | IFF_UP | IFF_RUNNING);
  Up = Up && ioctl(S, SIOCSIFFLAGS, &R) == 0;
  const int Err = errno;
  close(S);
  return Up ? std::string() : std::string("cannot bring up loopback: ") + std::strerror(Err);
}
} // namespace

TEST(WeblistPort, DefaultServiceOnTheProductPort) {
  const std::string NoNetwork = TakeOwnNetwork();
  ASSERT_EQ(NoNetwork, "");
  orlavonix::test::TScriptProcess Service("list_service.py", {"--port", "45648"});
  try {
    ASSERT_EQ(Service.WaitReady(), 45648);
  } catch (const std::exception& E) {
    FAIL() << "cannot run the list service on 127.0.0.1:45648 (is the port taken?): " << E.what();
  }
  ::setenv(WeblistHostVariable, "127.0.0.1", 1);
  TWeblistService S = DefaultWeblistService();
  EXPECT_EQ(S.Host, "127.0.0.1");
  EXPECT_EQ(S.Port, 45648);

  TWeblistThread T(TWeblistFilter{});
  auto Deadline = steady_clock::now() + seconds(20);
  while (!T.Done()) {
    ASSERT_LT(steady_clock::now(), Deadline);
    std::this_thread::sleep_for(milliseconds(2)); // bounded polling
  }
  EXPECT_TRUE(T.Success());
  EXPECT_NE(T.TakeList(), nullptr);
  auto Line = Service.ReadLine(5000);
  ASSERT_TRUE(Line);
  EXPECT_EQ(*Line, "REQUEST 0b0100000000000000000000");
}

/*
 * Exercises a Unix-domain command server and the single-instance lock from two sides: a server run
 * inside the test process, and a helper program started as separate processes. In the in-process
 * fixture the test thread runs a UI loop, and the handler checks that every command arrives on
 * that thread while clients send from a second thread. The raw-socket cases hand-build frames, a
 * four-byte little-endian length followed by the body, to check that each malformed frame gets the
 * connection closed without a reply and that serving goes on. The process tests drive the helper
 * through its output lines (READY, GOT, REPLY OK, NOREPLY, OWNER) and, as root, a second uid, to
 * check how lock and socket paths keep users apart.
 */
#include <atomic>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>

#include "../config/ConfigTestSupport.h"
#include "base/Bytes.h"
#include "integration/SocketCom.h"
#include "integration/SyncCall.h"
#include "integration/UiLoop.h"
#include "support/ChildProcess.h"

using namespace orlavonix;
using namespace orlavonix::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Numeric uid that the root-only process tests switch to for the second user; the per-user lock
// and socket names expected below end in this same number.
constexpr uid_t NobodyId = 65534;

// Opens a Unix stream socket and connects it to Path, returning the descriptor, or -1 when the
// connect fails, for example when no server listens there.
int ConnectTo(const fs::path& Path) {
  int S = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un A{};
  A.sun_family = AF_UNIX;
  // A is zero-filled, and copying at most sizeof sun_path - 1 bytes leaves the last byte zero, so
  // the path stays terminated; a longer path is cut short rather than overrunning the field.
  std::strncpy(A.sun_path, Path.c_str(), sizeof A.sun_path - 1);
  if (::connect(S, reinterpret_cast<sockaddr*>(&A), sizeof A) != 0) {
    ::close(S);
    return -1;
  }
  return S;
}

// Whether the server closed the connection without sending a byte.
bool ClosedWithoutReply(int S) {
  pollfd P{S, POLLIN, 0};
  // Waits up to five seconds for the socket to become readable; a timeout or a poll error counts
  // as not closed.
  if (::poll(&P, 1, 5000) != 1)
    return false;
  char C;
  // recv returning 0 means an orderly close with nothing sent; a received byte, which would be a
  // reply, and an error both give false.
  return ::recv(S, &C, 1, 0) == 0;
}

// Builds the four-byte little-endian length prefix of a request frame, e.g. Length(6) gives {6, 0,
// 0, 0}.
std::vector<uint8_t> Length(uint32_t N) {
  std::vector<uint8_t> B(4);
  PutLE<uint32_t>(B.data(), N);
  return B;
}
// Appends B's bytes to the frame; B keeps its explicit size, so the zero bytes inside the six-byte
// strings used below are kept.
std::vector<uint8_t> Cat(std::vector<uint8_t> A, std::string_view B) {
  A.insert(A.end(), B.begin(), B.end());
  return A;
}

// A server in this process: the test thread is the user-interface thread.
class SocketComServer : public ::testing::Test {
protected:
  // The road's dispatcher is set before the server exists and cleared only after TearDown destroys
  // it, so it spans the server's whole life. WaitListening must succeed within ten seconds, and
  // the ASSERT stops the test when it does not.
  void SetUp() override {
    TThread::SetSyncDispatcher(Road.Dispatcher());
    Server = std::make_unique<TSocketCom>(
        [this](const std::string& C) {
          // Each command is recorded and answered on the UI thread. The reply repeats at most the
          // first 100 characters, so GET_VERSION gets "reply to GET_VERSION" and a near-maximum
          // request still gets a short reply.
          EXPECT_TRUE(Road.IsUiThread());
          Commands.push_back(C);
          return "reply to " + C.substr(0, 100);
        },
        SocketPath.string());
    ASSERT_TRUE(Server->WaitListening(10s));
  }
  void TearDown() override {
    // Teardown undoes SetUp in reverse: the road stops first, then the server goes, and only then
    // is the global dispatcher cleared.
    Road.Shutdown();
    Server.reset();
    TThread::SetSyncDispatcher(nullptr);
  }
  // Sends a request from another thread while this thread serves.
  std::optional<std::string> Request(const std::string& Text) {
    // SendSocketRequest blocks on the client thread while this thread runs Loop, which is where
    // the road executes the handler.
    std::optional<std::string> Reply;
    std::atomic<bool> Done{false};
    std::thread Client([&] {
      Reply = SendSocketRequest(Text, SocketPath);
      Done = true;
      Loop.Post([] {}); // lets the loop look at Done again
    });
    // RunUntil gives up after 20 seconds, which fails the EXPECT, but join still waits for the
    // client thread to finish before Reply is read.
    EXPECT_TRUE(Loop.RunUntil([&] { return Done.load(); }, 20s));
    Client.join();
    return Reply;
  }

  TTempDir Dir;
  fs::path SocketPath = Dir / "cmd.sock";
  TUiLoop Loop;
  // Whenever the road has work, it wakes the loop by posting RunPending. Pending synchronous calls
  // therefore run on whichever thread is running Loop, here the test thread.
  TSyncCallRoad Road{[this] { Loop.Post([this] { Road.RunPending(); }); }};
  std::unique_ptr<TSocketCom> Server;
  std::vector<std::string> Commands;
};

TEST_F(SocketComServer, AnswersRequestsOnTheUiThreadAndOnlyItsOwnerMayConnect) {
  struct stat St {};
  ASSERT_EQ(::stat(SocketPath.c_str(), &St), 0);
  EXPECT_TRUE(S_ISSOCK(St.st_mode));
  // The socket file must be owner read/write only (0600), the permission half of letting only its
  // owner connect.
  EXPECT_EQ(St.st_mode & 0777, 0600u);

  EXPECT_EQ(Request("GET_VERSION"), "reply to GET_VERSION");
  // An empty request is valid and is answered like any other.
  EXPECT_EQ(Request(""), "reply to ");
  // One character under SocketComMaxBody is the largest text accepted; the bad-frame cases below
  // also require a terminating zero inside the announced length.
  std::string Big(SocketComMaxBody - 1, 'x');
  EXPECT_EQ(Request(Big), "reply to " + Big.substr(0, 100)) << "the largest request that fits";
  ASSERT_EQ(Commands.size(), 3u);
  EXPECT_EQ(Commands[0], "GET_VERSION");
  EXPECT_EQ(Commands[1], "");
  // EXPECT_TRUE with == reports only the message on failure, not two strings of nearly
  // SocketComMaxBody characters.
  EXPECT_TRUE(Commands[2] == Big) << "the large request arrived whole";
}

TEST_F(SocketComServer, BadRequestsAreClosedWithoutReplyAndServingGoesOn) {
  struct TCase {
    const char* What;
    std::vector<uint8_t> Bytes;
  };
  // Each case is one frame that breaks a rule: too short, too long, above the size limit, a zero
  // length, a body without its final zero byte, or a zero before the end. E.g. Length(3) followed
  // by six bytes announces three but sends six.
  const std::vector<TCase> Cases = {
      {"nothing", {}},
      {"two length bytes", {4, 0}},
      {"length only", Length(6)},
      {"fewer bytes than announced", Cat(Length(10), std::string("abcde\0", 6))},
      {"more bytes than announced", Cat(Length(3), std::string("abcde\0", 6))},
      {"announces more than fits", Cat(Length(70000), std::string(100, 'a'))},
      {"zero length", Cat(Length(0), std::string("a\0", 2))},
      {"not terminated", Cat(Length(5), "abcde")},
      {"zero inside the text", Cat(Length(6), std::string("ab\0de\0", 6))},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.What);
    int S = ConnectTo(SocketPath);
    ASSERT_GE(S, 0);
    // The nothing case sends no bytes, so the server must close an idle connection on its own
    // within the five-second poll. MSG_NOSIGNAL turns a write to an already closed socket into an
    // error instead of SIGPIPE.
    if (!C.Bytes.empty()) {
      ASSERT_EQ(::send(S, C.Bytes.data(), C.Bytes.size(), MSG_NOSIGNAL),
                static_cast<ssize_t>(C.Bytes.size()));
    }
    EXPECT_TRUE(ClosedWithoutReply(S));
    ::close(S);
  }
  // A request split so that its body arrives after the server's wait.
  int S = ConnectTo(SocketPath);
  ASSERT_GE(S, 0);
  // Only the four length bytes are sent and the body never follows, so the close must come from
  // the server's wait running out.
  auto L = Length(6);
  ASSERT_EQ(::send(S, L.data(), 4, MSG_NOSIGNAL), 4);
  EXPECT_TRUE(ClosedWithoutReply(S)) << "slow body";
  ::close(S);

  // Queued loop work runs first, so a bad frame that had been dispatched would show up in Commands
  // before the empty check.
  Loop.ProcessPending();
  EXPECT_TRUE(Commands.empty());
  // A good request after all the refusals shows the server still serves.
  EXPECT_EQ(Request("FOREGROUND"), "reply to FOREGROUND");
}

// Destruction order matters here. Second, which does not own the lock, goes first and must leave
// the file; First's destructor then removes it.
TEST(InstanceLock, OneOwnerStaleSocketRemovedLockFileDeletedAtEnd) {
  TTempDir Dir;
  auto LockPath = Dir / "lock", SocketPath = Dir / "sock";
  // Three plain bytes at the socket path stand for a left-over socket; the owner must delete it
  // even though it is not a socket.
  WriteFileBytes(SocketPath, {1, 2, 3});
  {
    TInstanceLock First(LockPath, SocketPath);
    EXPECT_TRUE(First.OwnsLock());
    EXPECT_FALSE(fs::exists(SocketPath)) << "a left-over socket file is removed";
    TInstanceLock Second(LockPath, SocketPath);
    EXPECT_FALSE(Second.OwnsLock());
    EXPECT_TRUE(fs::exists(LockPath));
  }
  EXPECT_FALSE(fs::exists(LockPath)) << "the owner deletes the lock file";
}

// A symlink at the lock path must not be taken: ownership is refused, the target keeps its bytes
// and the link stays.
TEST(InstanceLock, ALinkOrPipeAtTheLockPathIsNeverFollowed) {
  TTempDir Dir;
  auto Target = Dir / "target", LockPath = Dir / "lock";
  WriteFileBytes(Target, {'k', 'e', 'e', 'p'});
  fs::create_symlink(Target, LockPath);
  {
    TInstanceLock L(LockPath, Dir / "sock");
    EXPECT_FALSE(L.OwnsLock());
  }
  EXPECT_EQ(ReadFileBytes(Target), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
  EXPECT_TRUE(fs::is_symlink(LockPath));

  auto Fifo = Dir / "fifo";
  // Opening a FIFO for reading normally waits for a writer, so the constructor returning at all
  // shows it did not wait, and it still refuses ownership.
  ASSERT_EQ(::mkfifo(Fifo.c_str(), 0666), 0);
  TInstanceLock L(Fifo, Dir / "sock"); // must not block
  EXPECT_FALSE(L.OwnsLock());
}

TEST(SocketRequest, NoRunningCopyIsSilent) {
  TTempDir Dir;
  // With no server at the path, SendSocketRequest returns an empty result, and
  // SendToRunningInstance returns without throwing.
  EXPECT_FALSE(SendSocketRequest("FOREGROUND", (Dir / "none").string()));
  SendToRunningInstance("CONNECT x", (Dir / "none").string());
}

// Separate processes, as on a real machine: a first copy owns the lock and
// serves the socket; later copies forward their start-up parameters.
class TwoProcesses : public ::testing::Test {
protected:
  // The directory becomes 0711 so another uid can reach the helper without listing the directory,
  // and the helper copy becomes 0705 so any uid may run it. Run is created empty for the lock and
  // socket.
  void SetUp() override {
    // The helper is copied where any user may run it.
    fs::permissions(Dir.Path(),
                    fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    fs::copy_file(ORLAVONIX_INSTANCE_HELPER, Helper);
    fs::permissions(Helper, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    fs::create_directory(Run);
  }
  std::vector<std::string> Env() const {
    // Per-user mode points the helper's temporary directory at Run and empties XDG_RUNTIME_DIR, so
    // names are derived per uid. Otherwise both fixed paths are given, and every user shares them.
    if (FPerUser) // the program's per-user paths, with Run in place of /tmp
      return {"ORLAVONIX_TEST_TMP=" + Run.string(), "XDG_RUNTIME_DIR="};
    return {"ORLAVONIX_TEST_LOCK=" + (Run / "lock").string(),
            "ORLAVONIX_TEST_SOCKET=" + (Run / "sock").string()};
  }
  std::unique_ptr<TChildProcess> Spawn(std::vector<std::string> Args,
                                       std::optional<uid_t> As = std::nullopt) {
    Args.insert(Args.begin(), Helper.string());
    // The same optional uid is passed twice to TChildProcess; nullopt keeps the test's own user.
    return std::make_unique<TChildProcess>(Args, Env(), As, As);
  }
  std::unique_ptr<TChildProcess> StartServer(std::optional<uid_t> As = std::nullopt) {
    auto S = Spawn({"serve"}, As);
    // The helper prints READY once it serves. A wrong first line fails the test, but the process
    // is still returned so it can be stopped and reaped.
    auto Ready = S->ReadLine(20s);
    EXPECT_EQ(Ready, "READY");
    return S;
  }
  void StopServer(TChildProcess& S, std::optional<uid_t> As = std::nullopt) {
    // QUIT is sent as the given uid, else as FServerUid, else as the current user. The server must
    // echo it and exit with status 0.
    auto Q = Spawn({"request", "QUIT"}, As ? As : FServerUid);
    EXPECT_EQ(Q->ReadLine(10s), "REPLY OK");
    EXPECT_EQ(S.ReadLine(10s), "GOT QUIT");
    EXPECT_EQ(S.Wait(20s), 0);
  }
  static bool RunningAsRoot() { return ::getuid() == 0; }

  TTempDir Dir;
  fs::path Helper = Dir / "instance_helper";
  fs::path Run = Dir / "run";
  std::optional<uid_t> FServerUid;
  bool FPerUser = false;
};

TEST_F(TwoProcesses, ASecondCopyForwardsItsParametersAndEnds) {
  auto Server = StartServer();
  // The forwarding copy's last line names the lock file to delete, built here from the fixed lock
  // path.
  const std::string LockLine =
      "If orlavonix is not running, delete the file \"" + (Run / "lock").string() + "\"";
  struct TCase {
    std::vector<std::string> Args;
    const char* Forwarded; // null: nothing is sent
  } Cases[] = {
      {{"-x", "a", "b"}, "CONNECT a b"},
      {{}, "FOREGROUND"},
      {{"-x"}, nullptr},
      {{"orlavonix://h", "?nickname=n"}, "CONNECT orlavonix://h ?nickname=n"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(testing::PrintToString(C.Args));
    std::vector<std::string> Args = {"start"};
    Args.insert(Args.end(), C.Args.begin(), C.Args.end());
    auto Second = Spawn(Args);
    EXPECT_EQ(Second->ReadAllLines(10s),
              (std::vector<std::string>{"orlavonix is already running, redirecting startupinfo",
                                        LockLine}));
    EXPECT_EQ(Second->Wait(10s), 0);
    // The server handles requests in order, so a marker request shows
    // whether the second copy sent anything before it.
    auto Marker = Spawn({"request", "FOREGROUND marker"});
    EXPECT_EQ(Marker->ReadLine(10s), "REPLY OK");
    // A bare -x forwards nothing, so for that case only the marker line follows.
    if (C.Forwarded) {
      EXPECT_EQ(Server->ReadLine(10s), std::string("GOT ") + C.Forwarded);
    }
    EXPECT_EQ(Server->ReadLine(10s), "GOT FOREGROUND marker");
  }
  StopServer(*Server);
  // After QUIT the owner has removed both files, so the next start finds no other copy.
  EXPECT_FALSE(fs::exists(Run / "lock"));
  EXPECT_FALSE(fs::exists(Run / "sock"));
  // With no copy running, the next start owns the lock.
  auto Alone = Spawn({"start", "-x", "a"});
  EXPECT_EQ(Alone->ReadLine(10s), "OWNER");
  // The test expects status 5 from a start that became owner, against 0 from one that forwarded.
  EXPECT_EQ(Alone->Wait(10s), 5);
}

TEST_F(TwoProcesses, ACopyOfAnotherUserIsRefusedWhereBothShareOnePath) {
  if (!RunningAsRoot())
    GTEST_SKIP() << "needs root to run a process as another user";
  // World-writable with the sticky bit, as /tmp is: nobody can create files here but cannot remove
  // root's.
  fs::permissions(Run, fs::perms::all | fs::perms::sticky_bit); // like /tmp
  auto Server = StartServer();
  // One pair of paths shared by both users, as the old fixed paths were: the other user's copy
  // cannot take the lock, so it forwards; the socket lets only its owner connect.
  auto Other = Spawn({"start", "-x", "c", "d"}, NobodyId);
  auto Lines = Other->ReadAllLines(10s);
  // Only the first line's text is checked below.
  ASSERT_EQ(Lines.size(), 2u);
  EXPECT_EQ(Lines[0], "orlavonix is already running, redirecting startupinfo");
  EXPECT_EQ(Other->Wait(10s), 0);
  auto Direct = Spawn({"request", "CONNECT e"}, NobodyId);
  // The socket is owner-only, so nobody's direct request gets no reply.
  EXPECT_EQ(Direct->ReadLine(10s), "NOREPLY");
  auto Marker = Spawn({"request", "FOREGROUND marker"});
  EXPECT_EQ(Marker->ReadLine(10s), "REPLY OK");
  // The server's next line being the marker shows that neither nobody's forwarded CONNECT c d nor
  // CONNECT e reached the handler.
  EXPECT_EQ(Server->ReadLine(10s), "GOT FOREGROUND marker") << "nothing of the other user ran";
  StopServer(*Server);
}

// With the per-user paths, two users each run a copy, and a start of each reaches that user's
// copy only.
TEST_F(TwoProcesses, EachUserRunsACopyOfTheirOwn) {
  ASSERT_TRUE(RunningAsRoot()) << "this test runs a second user (uid 65534) and needs root";
  fs::permissions(Run, fs::perms::all | fs::perms::sticky_bit); // like /tmp
  // FPerUser is set before any Spawn, since Env is read again on every spawn.
  FPerUser = true;
  auto Mine = StartServer();
  auto Theirs = StartServer(NobodyId);
  // Per-user names end in the uid: 0 for root and 65534 for nobody. The socket names lack the
  // .lock_ prefix.
  const std::string RootLock = (Run / ".lock_orlavonixclient-0").string();
  const std::string NobodyLock = (Run / ".lock_orlavonixclient-65534").string();
  EXPECT_TRUE(fs::exists(RootLock));
  EXPECT_TRUE(fs::exists(NobodyLock));
  EXPECT_TRUE(fs::exists(Run / ".orlavonixclient-0"));
  EXPECT_TRUE(fs::exists(Run / ".orlavonixclient-65534"));

  auto Second = Spawn({"start", "-x", "mine"});
  EXPECT_EQ(Second->ReadAllLines(10s),
            (std::vector<std::string>{"orlavonix is already running, redirecting startupinfo",
                                      "If orlavonix is not running, delete the file \"" + RootLock +
                                          "\""}));
  // The forward reaches only root's copy; nobody's copy gets its own CONNECT below.
  EXPECT_EQ(Mine->ReadLine(10s), "GOT CONNECT mine");
  auto OtherSecond = Spawn({"start", "-x", "theirs"}, NobodyId);
  EXPECT_EQ(OtherSecond->ReadAllLines(10s),
            (std::vector<std::string>{"orlavonix is already running, redirecting startupinfo",
                                      "If orlavonix is not running, delete the file \"" +
                                          NobodyLock + "\""}));
  EXPECT_EQ(Theirs->ReadLine(10s), "GOT CONNECT theirs");

  // Requests in both directions reach their own user's copy; markers show nothing else came.
  EXPECT_EQ(Spawn({"request", "FOREGROUND root"})->ReadLine(10s), "REPLY OK");
  EXPECT_EQ(Spawn({"request", "FOREGROUND nobody"}, NobodyId)->ReadLine(10s), "REPLY OK");
  EXPECT_EQ(Mine->ReadLine(10s), "GOT FOREGROUND root");
  EXPECT_EQ(Theirs->ReadLine(10s), "GOT FOREGROUND nobody");
  // Each server is stopped as its own uid, since the socket lets only its owner connect.
  StopServer(*Theirs, NobodyId);
  StopServer(*Mine);
  EXPECT_FALSE(fs::exists(RootLock));
  EXPECT_FALSE(fs::exists(NobodyLock));
}

TEST_F(TwoProcesses, APeerOfAnotherUserIsRefusedEvenWhenItCanOpenTheSocket) {
  if (!RunningAsRoot())
    GTEST_SKIP() << "needs root to run a process as another user";
  // The server runs as nobody; root passes the file permissions but not the
  // peer check.
  ASSERT_EQ(::chown(Run.c_str(), NobodyId, NobodyId), 0);
  // FServerUid makes StopServer send QUIT as nobody.
  FServerUid = NobodyId;
  auto Server = StartServer(NobodyId);
  auto Root = Spawn({"request", "CONNECT evil"});
  // Root can open the socket despite its mode but is refused by the peer check, so its request
  // gets no reply.
  EXPECT_EQ(Root->ReadLine(10s), "NOREPLY");
  auto Own = Spawn({"request", "FOREGROUND marker"}, NobodyId);
  EXPECT_EQ(Own->ReadLine(10s), "REPLY OK");
  // The marker being the next line shows that root's CONNECT evil never reached the handler.
  EXPECT_EQ(Server->ReadLine(10s), "GOT FOREGROUND marker");
  StopServer(*Server);
}

} // namespace

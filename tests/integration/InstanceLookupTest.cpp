// Every user has a lock and a command socket of their own, and one lookup order finds the
// running copy of the user who asks. These tests
// run in this process, with a folder of their own in place of /tmp and of $XDG_RUNTIME_DIR;
// listeners of another user are forked under uid 65534, which needs root.
#include <algorithm>
#include <filesystem>
#include <grp.h>
#include <gtest/gtest.h>
#include <map>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "../config/ConfigTestSupport.h"
#include "base/Bytes.h"
#include "integration/SocketCom.h"
#include "support/ChildProcess.h"

using namespace orlavonix;
using namespace orlavonix::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr uid_t OtherId = 65534;

bool RunningAsRoot() {
  return ::geteuid() == 0;
}

// A process listening on a socket path, optionally as another user. It answers every request
// with "OK" and the path, and writes each request it received to a pipe the test reads, so a
// test sees whether anything was ever sent to it.
class TListener {
public:
  TListener(const fs::path& Path, std::optional<uid_t> As) : FPath(Path) {
    int Ready[2], Report[2];
    if (::pipe2(Ready, O_CLOEXEC) != 0 || ::pipe2(Report, O_CLOEXEC) != 0)
      return;
    FPid = ::fork();
    if (FPid == 0) {
      ::close(Ready[0]);
      ::close(Report[0]);
      Serve(As, Ready[1], Report[1]);
      ::_exit(0);
    }
    ::close(Ready[1]);
    ::close(Report[1]);
    FReport = Report[0];
    pollfd P{Ready[0], POLLIN, 0};
    char C = 0;
    FReady = ::poll(&P, 1, 10000) == 1 && ::read(Ready[0], &C, 1) == 1 && C == 'r';
    ::close(Ready[0]);
  }
  ~TListener() {
    if (FPid > 0) {
      ::kill(FPid, SIGKILL);
      WaitChild(FPid, 10s);
    }
    if (FReport >= 0)
      ::close(FReport);
  }
  TListener(const TListener&) = delete;
  TListener& operator=(const TListener&) = delete;

  bool Ready() const { return FReady; }
  // Everything received so far, one request a line.
  std::string Received() {
    std::string S;
    pollfd P{FReport, POLLIN, 0};
    char Buf[256];
    while (::poll(&P, 1, 0) == 1) {
      ssize_t N = ::read(FReport, Buf, sizeof Buf);
      if (N <= 0)
        break;
      S.append(Buf, static_cast<size_t>(N));
    }
    return S;
  }

private:
  void Serve(std::optional<uid_t> As, int Ready, int Report) {
    if (As && (::setgroups(0, nullptr) != 0 || ::setgid(*As) != 0 || ::setuid(*As) != 0))
      ::_exit(120);
    int L = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un A{};
    A.sun_family = AF_UNIX;
    std::strncpy(A.sun_path, FPath.c_str(), sizeof A.sun_path - 1);
    if (L < 0 || ::bind(L, reinterpret_cast<sockaddr*>(&A), sizeof A) != 0 || ::listen(L, 8) != 0)
      ::_exit(121);
    (void)!::write(Ready, "r", 1);
    for (;;) {
      int C = ::accept(L, nullptr, nullptr);
      if (C < 0)
        continue;
      uint8_t Len[4];
      if (::recv(C, Len, 4, MSG_WAITALL) == 4) {
        uint32_t N = GetLE<uint32_t>(Len);
        std::string Body(N, '\0');
        if (N > 0 && N < 4096 && ::recv(C, Body.data(), N, MSG_WAITALL) == ssize_t(N)) {
          Body.back() = '\n';
          (void)!::write(Report, Body.data(), Body.size());
          std::string Reply = "OK " + FPath.string();
          PutLE<uint32_t>(Len, static_cast<uint32_t>(Reply.size() + 1));
          (void)!::send(C, Len, 4, MSG_NOSIGNAL);
          (void)!::send(C, Reply.c_str(), Reply.size() + 1, MSG_NOSIGNAL);
        }
      }
      ::close(C);
    }
  }

  fs::path FPath;
  pid_t FPid = -1;
  int FReport = -1;
  bool FReady = false;
};

// A socket file left behind by a copy that is gone: bound, then closed without listening on.
void LeaveStaleSocket(const fs::path& Path) {
  int S = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un A{};
  A.sun_family = AF_UNIX;
  std::strncpy(A.sun_path, Path.c_str(), sizeof A.sun_path - 1);
  ASSERT_EQ(::bind(S, reinterpret_cast<sockaddr*>(&A), sizeof A), 0);
  ::close(S);
}

// A temporary folder with "tmp" (mode 1777, as /tmp) and "run" (0700, as $XDG_RUNTIME_DIR)
// inside; another user may pass through it.
class TFolders {
public:
  TFolders() {
    fs::permissions(Dir.Path(),
                    fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    fs::create_directory(Tmp);
    fs::permissions(Tmp, fs::perms::all | fs::perms::sticky_bit);
    fs::create_directory(Run);
    fs::permissions(Run, fs::perms::owner_all);
  }
  TTempDir Dir;
  fs::path Tmp = Dir / "tmp";
  fs::path Run = Dir / "run";
};

std::string Id(uid_t Uid) {
  return std::to_string(Uid);
}

TEST(InstancePaths, TheLockIsPerUserAndTheSocketUnderTheRuntimeFolderWhenUsable) {
  TFolders F;
  const uid_t Me = ::geteuid();
  const std::string Tmp = F.Tmp.string(), Run = F.Run.string();
  const std::string Lock = Tmp + "/.lock_orlavonixclient-" + Id(Me);
  const std::string UserTmp = Tmp + "/.orlavonixclient-" + Id(Me);
  const std::string Fixed = Tmp + "/.orlavonixclient";
  const std::string InRun = Run + "/.orlavonixclient";

  fs::path Open = F.Dir / "open", File = F.Dir / "file", Long = F.Dir / std::string(90, 'l');
  fs::create_directory(Open);
  fs::permissions(Open, fs::perms::all);
  WriteFileBytes(File, {1});
  fs::create_directory(Long);
  fs::permissions(Long, fs::perms::owner_all);

  struct TCase {
    const char* What;
    std::optional<std::string> Xdg; // nothing: unset
    uid_t Uid;
    bool UsesRun;
  } Cases[] = {
      {"unset", std::nullopt, Me, false},
      {"empty", "", Me, false},
      {"set and usable", Run, Me, true},
      {"set with a trailing slash", Run + "/", Me, true},
      {"relative", "run", Me, false},
      {"missing", (F.Dir / "missing").string(), Me, false},
      {"not a folder", File.string(), Me, false},
      {"others may write to it", Open.string(), Me, false},
      {"belongs to another user", Run, Me + 1, false},
      {"the socket's path would not fit an address", Long.string(), Me, false},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.What);
    auto P = UserInstancePaths(C.Uid, C.Xdg ? C.Xdg->c_str() : nullptr, Tmp);
    const std::string U = Id(C.Uid);
    EXPECT_EQ(P.LockPath, Tmp + "/.lock_orlavonixclient-" + U) << "whatever the runtime folder";
    std::vector<std::string> Order;
    for (const auto& Place : P.Lookup)
      Order.push_back(Place.Path + (Place.PerUser ? " per user" : ""));
    if (C.UsesRun) {
      EXPECT_EQ(P.SocketPath, InRun);
      EXPECT_EQ(Order,
                (std::vector<std::string>{InRun + " per user",
                                          Tmp + "/.orlavonixclient-" + U + " per user", Fixed}));
    } else {
      EXPECT_EQ(P.SocketPath, Tmp + "/.orlavonixclient-" + U);
      EXPECT_EQ(Order,
                (std::vector<std::string>{Tmp + "/.orlavonixclient-" + U + " per user", Fixed}));
    }
  }
  EXPECT_EQ(UserInstancePaths(Me, Run.c_str(), Tmp).LockPath, Lock);
  EXPECT_EQ(UserInstancePaths(Me, nullptr, Tmp).SocketPath, UserTmp);

  // The tests' folder keeps everything in one place.
  auto T = FolderInstancePaths("/x/y");
  EXPECT_EQ(T.LockPath, "/x/y/.lock_orlavonixclient");
  EXPECT_EQ(T.SocketPath, "/x/y/.orlavonixclient");
  ASSERT_EQ(T.Lookup.size(), 1u);
  EXPECT_EQ(T.Lookup[0].Path, "/x/y/.orlavonixclient");
  EXPECT_TRUE(T.Lookup[0].PerUser);
  // And this process's own: the effective user.
  EXPECT_EQ(UserInstancePaths().LockPath, "/tmp/.lock_orlavonixclient-" + Id(Me));
}

// What is at one place of the lookup.
enum class TAt {
  Nothing,
  Mine,              // a listener of this user
  Stale,             // a socket file of a copy that is gone
  TheirListener,     // a listener of another user (its socket file is theirs)
  TheirListenerMine, // a listener of another user on a socket file that is this user's
  TheirFile,         // a plain file of another user
  LinkToMine,        // a symbolic link to a listener of this user elsewhere
};

bool NeedsRoot(TAt A) {
  return A == TAt::TheirListener || A == TAt::TheirListenerMine || A == TAt::TheirFile;
}

TEST(InstanceLookup, OrderOwnerChecksAndRefusals) {
  struct TCase {
    const char* What;
    bool Xdg;
    TAt AtRun, AtUserTmp, AtFixed;
    TRequestOutcome Outcome;
    const char* AnsweredBy;         // "run", "tmp", "fixed" or ""
    std::vector<const char*> Notes; // one fragment of each note, in order
  } Cases[] = {
      {"XDG set: its socket comes first",
       true,
       TAt::Mine,
       TAt::Mine,
       TAt::Mine,
       TRequestOutcome::Replied,
       "run",
       {}},
      {"XDG unset: the runtime folder is not looked at",
       false,
       TAt::Mine,
       TAt::Mine,
       TAt::Mine,
       TRequestOutcome::Replied,
       "tmp",
       {}},
      {"XDG set, the copy listens in /tmp (started without it)",
       true,
       TAt::Nothing,
       TAt::Mine,
       TAt::Nothing,
       TRequestOutcome::Replied,
       "tmp",
       {}},
      {"XDG unset, per-user socket present",
       false,
       TAt::Nothing,
       TAt::Mine,
       TAt::Nothing,
       TRequestOutcome::Replied,
       "tmp",
       {}},
      {"only the fixed path, owned by the user",
       false,
       TAt::Nothing,
       TAt::Nothing,
       TAt::Mine,
       TRequestOutcome::Replied,
       "fixed",
       {}},
      {"only the fixed path, XDG set",
       true,
       TAt::Nothing,
       TAt::Nothing,
       TAt::Mine,
       TRequestOutcome::Replied,
       "fixed",
       {}},
      {"sockets of copies that are gone are passed over",
       true,
       TAt::Stale,
       TAt::Stale,
       TAt::Mine,
       TRequestOutcome::Replied,
       "fixed",
       {}},
      {"a per-user socket of another user is refused unconnected",
       false,
       TAt::Nothing,
       TAt::TheirListener,
       TAt::Nothing,
       TRequestOutcome::NotRunning,
       "",
       {"belongs to another user (uid 65534)"}},
      {"... and the lookup goes on",
       false,
       TAt::Nothing,
       TAt::TheirListener,
       TAt::Mine,
       TRequestOutcome::Replied,
       "fixed",
       {"belongs to another user (uid 65534)"}},
      {"another user's copy on the fixed path is refused (SO_PEERCRED)",
       false,
       TAt::Nothing,
       TAt::Nothing,
       TAt::TheirListener,
       TRequestOutcome::NotRunning,
       "",
       {"served by a program of another user (uid 65534)"}},
      {"another user's listener on a socket file of ours is refused (SO_PEERCRED)",
       true,
       TAt::TheirListenerMine,
       TAt::Nothing,
       TAt::Nothing,
       TRequestOutcome::NotRunning,
       "",
       {"served by a program of another user (uid 65534)"}},
      {"a per-user plain file of another user is reported, never followed",
       false,
       TAt::Nothing,
       TAt::TheirFile,
       TAt::Mine,
       TRequestOutcome::Replied,
       "fixed",
       {"belongs to another user (uid 65534)"}},
      {"a link at a per-user place is never followed",
       false,
       TAt::Nothing,
       TAt::LinkToMine,
       TAt::Nothing,
       TRequestOutcome::NotRunning,
       "",
       {"is not a socket"}},
      {"nothing present, XDG set",
       true,
       TAt::Nothing,
       TAt::Nothing,
       TAt::Nothing,
       TRequestOutcome::NotRunning,
       "",
       {}},
      {"nothing present, XDG unset",
       false,
       TAt::Nothing,
       TAt::Nothing,
       TAt::Nothing,
       TRequestOutcome::NotRunning,
       "",
       {}},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.What);
    if (!RunningAsRoot() &&
        (NeedsRoot(C.AtRun) || NeedsRoot(C.AtUserTmp) || NeedsRoot(C.AtFixed))) {
      ADD_FAILURE() << "needs root: forks a listener under uid 65534";
      continue;
    }
    TFolders F;
    const uid_t Me = ::geteuid();
    auto Paths = UserInstancePaths(Me, C.Xdg ? F.Run.c_str() : nullptr, F.Tmp.string());
    const std::map<std::string, fs::path> Where = {{"run", F.Run / ".orlavonixclient"},
                                                   {"tmp", F.Tmp / (".orlavonixclient-" + Id(Me))},
                                                   {"fixed", F.Tmp / ".orlavonixclient"}};
    std::vector<std::unique_ptr<TListener>> Listeners;
    std::vector<TListener*> Theirs;
    auto Put = [&](TAt At, const fs::path& Path) {
      switch (At) {
      case TAt::Nothing:
        break;
      case TAt::Mine:
        Listeners.push_back(std::make_unique<TListener>(Path, std::nullopt));
        ASSERT_TRUE(Listeners.back()->Ready());
        break;
      case TAt::Stale:
        LeaveStaleSocket(Path);
        break;
      case TAt::TheirListener:
      case TAt::TheirListenerMine: {
        fs::path Where = Path;
        if (At == TAt::TheirListenerMine) {
          // Bound where the other user may, then moved and made ours.
          Where = F.Tmp / "theirs";
        }
        Listeners.push_back(std::make_unique<TListener>(Where, OtherId));
        ASSERT_TRUE(Listeners.back()->Ready());
        Theirs.push_back(Listeners.back().get());
        if (At == TAt::TheirListenerMine) {
          fs::rename(Where, Path);
          ASSERT_EQ(::lchown(Path.c_str(), Me, ::getegid()), 0);
        }
        break;
      }
      case TAt::TheirFile:
        WriteFileBytes(Path, {1});
        ASSERT_EQ(::chown(Path.c_str(), OtherId, OtherId), 0);
        break;
      case TAt::LinkToMine: {
        fs::path Elsewhere = F.Dir / "elsewhere";
        Listeners.push_back(std::make_unique<TListener>(Elsewhere, std::nullopt));
        ASSERT_TRUE(Listeners.back()->Ready());
        Theirs.push_back(Listeners.back().get()); // must never be reached through the link
        fs::create_symlink(Elsewhere, Path);
        break;
      }
      }
    };
    Put(C.AtRun, Where.at("run"));
    Put(C.AtUserTmp, Where.at("tmp"));
    Put(C.AtFixed, Where.at("fixed"));
    if (testing::Test::HasFatalFailure())
      return;

    auto A = AskRunningInstance("FOREGROUND", Paths.Lookup, 5s);
    EXPECT_EQ(A.Outcome, C.Outcome);
    if (*C.AnsweredBy) {
      EXPECT_EQ(A.SocketPath, Where.at(C.AnsweredBy).string());
      EXPECT_EQ(A.Reply, "OK " + Where.at(C.AnsweredBy).string());
    } else {
      EXPECT_EQ(A.SocketPath, "");
    }
    EXPECT_EQ(A.Notes.size(), C.Notes.size()) << testing::PrintToString(A.Notes);
    for (size_t I = 0; I < std::min(A.Notes.size(), C.Notes.size()); ++I)
      EXPECT_NE(A.Notes[I].find(C.Notes[I]), std::string::npos) << A.Notes[I];
    for (auto* L : Theirs)
      EXPECT_EQ(L->Received(), "") << "nothing is ever sent to a refused place";
  }
}

// The lock does not depend on $XDG_RUNTIME_DIR, and a copy killed without cleaning up (its
// lock file and socket file left behind) never blocks the next start.
TEST(InstanceLookup, OneLockWithOrWithoutTheRuntimeFolderAndAKilledCopyBlocksNothing) {
  TFolders F;
  const uid_t Me = ::geteuid();
  auto WithXdg = UserInstancePaths(Me, F.Run.c_str(), F.Tmp.string());
  auto WithoutXdg = UserInstancePaths(Me, nullptr, F.Tmp.string());
  int P[2];
  ASSERT_EQ(::pipe(P), 0);
  pid_t Pid = ::fork();
  if (Pid == 0) {
    TInstanceLock L(WithXdg);
    LeaveStaleSocket(WithXdg.SocketPath);
    char C = L.OwnsLock() ? 'y' : 'n';
    (void)!::write(P[1], &C, 1);
    ::pause();
    ::_exit(0);
  }
  ::close(P[1]);
  char C = 0;
  ASSERT_EQ(::read(P[0], &C, 1), 1);
  ::close(P[0]);
  EXPECT_EQ(C, 'y');
  EXPECT_TRUE(fs::exists(WithXdg.SocketPath));
  {
    TInstanceLock While(WithoutXdg);
    EXPECT_EQ(While.State(), TLockState::Held) << "the same lock without the runtime folder";
  }
  ::kill(Pid, SIGKILL);
  ASSERT_TRUE(WaitChild(Pid, 10s));
  EXPECT_TRUE(fs::exists(WithXdg.LockPath)) << "left behind by the killed copy";
  EXPECT_EQ(AskRunningInstance("FOREGROUND", WithXdg.Lookup).Outcome, TRequestOutcome::NotRunning);
  TInstanceLock Next(WithXdg);
  EXPECT_TRUE(Next.OwnsLock());
  EXPECT_FALSE(fs::exists(WithXdg.SocketPath)) << "the stale socket file is removed";
  struct stat St {};
  ASSERT_EQ(::stat(WithXdg.LockPath.c_str(), &St), 0);
  EXPECT_EQ(St.st_mode & 0777, 0200u) << "no other user may open the lock file";
}

TEST(InstanceLookup, ALockFileOfAnotherUserIsNeverUsed) {
  ASSERT_TRUE(RunningAsRoot()) << "needs root: makes files of uid 65534 and runs as it";
  TFolders F;
  // The administrator removes a lock file someone put at its name and takes its own.
  auto Root = UserInstancePaths(0, nullptr, F.Tmp.string());
  WriteFileBytes(Root.LockPath, {});
  ASSERT_EQ(::chown(Root.LockPath.c_str(), OtherId, OtherId), 0);
  ::chmod(Root.LockPath.c_str(), 0222);
  TInstanceLock L(Root);
  EXPECT_TRUE(L.OwnsLock());
  struct stat St {};
  ASSERT_EQ(::stat(Root.LockPath.c_str(), &St), 0);
  EXPECT_EQ(St.st_uid, 0u);
  // Another user cannot remove the administrator's file in a sticky folder: the lock is not
  // used and the copy reports it. Nor can it open (and so hold) the lock file of ours.
  auto Other = UserInstancePaths(OtherId, nullptr, F.Tmp.string());
  WriteFileBytes(Other.LockPath, {});
  ::chmod(Other.LockPath.c_str(), 0222);
  int Code = RunInChild([&] {
    if (::setgroups(0, nullptr) != 0 || ::setgid(OtherId) != 0 || ::setuid(OtherId) != 0)
      return 10;
    TInstanceLock L(Other);
    if (L.State() != TLockState::ForeignFile)
      return 11;
    if (L.Notes().size() != 1 ||
        L.Notes()[0] !=
            "the file \"" + Other.LockPath + "\" belongs to another user (uid 0) and is not used")
      return 12;
    TInstanceLock Ours(Root);
    return Ours.State() == TLockState::ForeignFile ? 0 : 13;
  });
  EXPECT_EQ(Code, 0);
  EXPECT_TRUE(fs::exists(Other.LockPath)) << "left where it is";
}

} // namespace

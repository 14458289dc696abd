/*
 * Works out where one user's copy keeps its single-instance lock and its command socket, takes
 * that lock, and carries text requests over a Unix-domain stream socket between copies. A starting
 * copy builds a TInstanceLock from the paths. If it does not own the lock, CheckSingleInstance
 * turns the arguments into a request and AskRunningInstance tries each lookup place in order. The
 * copy that owns the lock runs a TSocketCom thread: it binds and listens, accepts one connection
 * at a time, and runs each request on the user-interface thread. Requests and replies use the same
 * frame: a 4-byte little-endian length that counts the terminating zero, then the text and that
 * zero.
 */
#include "integration/SocketCom.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <system_error>
#include <unistd.h>

#include "base/Bytes.h"
#include "base/Format.h"
#include "protocol/logdebug.h"

namespace orlavonix {

namespace {

// The accept loop checks Terminated() at least this often, which bounds how long the destructor
// waits for an idle server.
constexpr int AcceptPollMs = 250;
// A connected peer gets this long for the length to arrive, and again this long for the body.
constexpr int RequestPollMs = 100;
// Turned into an SO_SNDTIMEO of 1 s 0 µs so that a peer that stops reading cannot hold the server
// inside a send.
constexpr int ReplySendTimeoutMs = 1000;

// Closes a descriptor on every path out of a scope.
class TFd {
public:
  // Takes ownership of Fd; -1 means no descriptor.
  explicit TFd(int Fd = -1) : FFd(Fd) {}
  ~TFd() {
    if (FFd >= 0)
      ::close(FFd);
  }
  // Not copyable, so each descriptor is closed exactly once.
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  int Get() const { return FFd; }
  bool Valid() const { return FFd >= 0; }

private:
  int FFd;
};

// The zero fill keeps sun_path terminated. A path must be at least one byte shorter than sun_path;
// a longer one returns false and the address must not be used.
bool FillAddress(const std::string& Path, sockaddr_un& Addr) {
  std::memset(&Addr, 0, sizeof Addr);
  Addr.sun_family = AF_UNIX;
  if (Path.size() >= sizeof Addr.sun_path)
    return false;
  std::memcpy(Addr.sun_path, Path.data(), Path.size());
  return true;
}

// Waits for exactly "readable"; false on time-out, error or hang-up alone.
bool WaitReadable(int Fd, int TimeoutMs) {
  // Only POLLIN is requested, so a bare POLLHUP or POLLERR in revents returns false.
  pollfd P{Fd, POLLIN, 0};
  int R;
  // An interrupted poll starts again with the full time-out.
  do
    R = ::poll(&P, 1, TimeoutMs);
  while (R < 0 && errno == EINTR);
  return R == 1 && (P.revents & POLLIN);
}

// Retries only on EINTR. With MSG_WAITALL the count can still be short on end of stream or error,
// so callers compare it with the size they want.
ssize_t RecvOnce(int Fd, void* Buf, size_t N, int Flags = 0) {
  ssize_t R;
  do
    R = ::recv(Fd, Buf, N, Flags);
  while (R < 0 && errno == EINTR);
  return R;
}

// MSG_NOSIGNAL makes a closed peer give EPIPE instead of raising SIGPIPE. A short write is
// returned as it is, and callers treat anything below the full length as failure.
ssize_t SendOnce(int Fd, const void* Buf, size_t N) {
  ssize_t R;
  do
    R = ::send(Fd, Buf, N, MSG_NOSIGNAL);
  while (R < 0 && errno == EINTR);
  return R;
}

// Reads errno when it throws, so call it right after the call that failed.
[[noreturn]] void RaiseSystemError(const char* What) {
  throw std::system_error(errno, std::generic_category(), What);
}

} // namespace

// --- paths -------------------------------------------------------------------

bool RuntimeDirUsable(const std::string& Dir, uid_t Uid) {
  // An unset variable arrives as "" and is rejected here, as is a relative path.
  if (Dir.empty() || Dir[0] != '/')
    return false;
  // The whole socket path must fit the address, or binding there could never work.
  if ((Dir + "/" + InstanceSocketName).size() >= sizeof(sockaddr_un::sun_path))
    return false;
  struct stat St {};
  // The folder must exist, be a directory and belong to Uid.
  if (::stat(Dir.c_str(), &St) != 0 || !S_ISDIR(St.st_mode) || St.st_uid != Uid)
    return false;
  // Nobody else may put a file there (the XDG rule is 0700).
  if (St.st_mode & (S_IWGRP | S_IWOTH))
    return false;
  // The owner needs write permission to create the socket and search permission to reach it.
  return (St.st_mode & S_IWUSR) && (St.st_mode & S_IXUSR);
}

// Example: Uid 1000 and "/run/user/1000/" trim to "/run/user/1000". If that folder is usable, the
// socket is "/run/user/1000/.orlavonixclient" and the lookup is that path, then
// "/tmp/.orlavonixclient-1000", then "/tmp/.orlavonixclient". The lock is
// "/tmp/.lock_orlavonixclient-1000" in both cases.
TInstancePaths UserInstancePaths(uid_t Uid, const char* XdgRuntimeDir, const std::string& TmpDir) {
  const std::string Id = std::to_string(Uid);
  TInstancePaths P;
  P.LockPath = TmpDir + "/" + InstanceLockName + "-" + Id;
  const std::string TmpSocket = TmpDir + "/" + InstanceSocketName + "-" + Id;
  std::string Runtime = XdgRuntimeDir ? XdgRuntimeDir : "";
  // Size above 1 keeps a bare "/" intact.
  while (Runtime.size() > 1 && Runtime.back() == '/')
    Runtime.pop_back();
  if (RuntimeDirUsable(Runtime, Uid)) {
    P.SocketPath = Runtime + "/" + InstanceSocketName;
    P.Lookup.push_back({P.SocketPath, true});
  } else {
    P.SocketPath = TmpSocket;
  }
  P.Lookup.push_back({TmpSocket, true});
  // The shared name is not per user: a file of another user there is skipped without a note, but
  // the peer check in ConnectToOwnCopy still applies.
  P.Lookup.push_back({TmpDir + "/" + InstanceSocketName, false});
  return P;
}

// Takes TmpDir from its default, "/tmp".
TInstancePaths UserInstancePaths() {
  return UserInstancePaths(::geteuid(), std::getenv("XDG_RUNTIME_DIR"));
}

// Only the folder's own socket is looked up, as a per-user place.
TInstancePaths FolderInstancePaths(const std::string& Dir) {
  TInstancePaths P;
  P.LockPath = Dir + "/" + InstanceLockName;
  P.SocketPath = Dir + "/" + InstanceSocketName;
  P.Lookup.push_back({P.SocketPath, true});
  return P;
}

// --- lock --------------------------------------------------------------

namespace {

// What is appended right after "is not used", so it is either empty or starts with ": ".
std::string ForeignFileNote(const std::string& Path, uid_t Owner, const char* What) {
  return Format("the file \"%s\" belongs to another user (uid %u) and is not used%s", Path,
                static_cast<unsigned>(Owner), What);
}

} // namespace

// Acquire runs here, so the state is final once the object exists; FState stays Unusable unless
// Acquire sets it.
TInstanceLock::TInstanceLock(std::string LockPath, std::string SocketPath,
                             std::vector<TSocketPlace> Lookup)
    : FLockPath(std::move(LockPath)), FSocketPath(std::move(SocketPath)),
      FLookup(std::move(Lookup)) {
  // With no lookup given, requests try SocketPath alone, as a shared place.
  if (FLookup.empty())
    FLookup.push_back({FSocketPath, false});
  Acquire();
}

TInstanceLock::TInstanceLock(const TInstancePaths& Paths)
    : TInstanceLock(Paths.LockPath, Paths.SocketPath, Paths.Lookup) {}

// Runs at most two rounds. The second happens only after a lock file of another user was removed,
// and then a file of our own is created.
void TInstanceLock::Acquire() {
  const uid_t Me = ::geteuid();
  for (int Attempt = 0;; ++Attempt) {
    // The path lies in a folder every user can write to: never follow a symbolic link placed
    // there, and never block on a pipe put in its way. Only the owner may open the file, so
    // no other user can hold its lock.
    FFd = ::open(FLockPath.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0200);
    struct stat St {};
    // When the open failed, lstat looks at the entry itself, not at what a link points to, to
    // learn who owns it.
    const bool Found = FFd >= 0 ? ::fstat(FFd, &St) == 0 : ::lstat(FLockPath.c_str(), &St) == 0;
    // A descriptor is kept only for a regular file of our own.
    if (FFd >= 0 && (!Found || !S_ISREG(St.st_mode) || St.st_uid != Me)) {
      ::close(FFd);
      FFd = -1;
    }
    // Nothing found or a file of our own ends the loop: with a descriptor we go on to flock,
    // without one the state stays Unusable.
    if (!Found || St.st_uid == Me) {
      if (FFd < 0)
        return; // a link, a pipe, no access: Unusable
      break;
    }
    // Put there by someone else: never used. Removing it works only where we may (as the
    // administrator); then the next round makes a file of our own.
    if (Attempt == 0 && ::unlink(FLockPath.c_str()) == 0)
      continue;
    FState = TLockState::ForeignFile;
    FNotes.push_back(ForeignFileNote(FLockPath, St.st_uid, ""));
    return;
  }
  // LOCK_NB never waits: EWOULDBLOCK means a running copy holds the lock (Held); any other error
  // means Unusable.
  if (::flock(FFd, LOCK_EX | LOCK_NB) != 0) {
    FState = errno == EWOULDBLOCK ? TLockState::Held : TLockState::Unusable;
    ::close(FFd);
    FFd = -1;
    return;
  }
  // A left-over socket file is removed where we may; one of another user that stays (in a
  // sticky folder) keeps the server from listening there, and is reported.
  ::unlink(FSocketPath.c_str());
  struct stat St {};
  if (::lstat(FSocketPath.c_str(), &St) == 0 && St.st_uid != Me)
    FNotes.push_back(
        ForeignFileNote(FSocketPath, St.st_uid, ": the command socket cannot be opened"));
  // Owned is set only after the lock is held.
  FState = TLockState::Owned;
}

// Every state except Owned has closed its descriptor in Acquire, so only the owner gets past this
// check.
TInstanceLock::~TInstanceLock() {
  if (FFd < 0)
    return;
  // The lock file is deleted while still locked and only then closed.
  if (FState == TLockState::Owned) {
    ::flock(FFd, LOCK_UN);
    ::unlink(FLockPath.c_str());
  }
  ::close(FFd);
}

namespace {

// Each note goes on one line with the program prefix, and the stream is flushed so it appears
// before anything else printed later.
void ReportNotes(const std::vector<std::string>& Notes, std::FILE* Err) {
  for (const auto& N : Notes)
    std::fprintf(Err, "orlavonix: %s\n", N.c_str());
  std::fflush(Err);
}

// Only the notes are shown; whether the running copy replied does not matter.
void Forward(const TInstanceLock& Lock, const std::string& Text, std::FILE* Err) {
  ReportNotes(AskRunningInstance(Text, Lock.Lookup()).Notes, Err);
}

} // namespace

// Example: Args {"-min", "host:port", "x"} skip one option and send "CONNECT host:port x". When
// every argument starts with '-', nothing is sent. An empty argument ends the option skip and
// counts as a parameter.
bool CheckSingleInstance(const TInstanceLock& Lock, const std::vector<std::string>& Args,
                         std::FILE* Out, std::FILE* Err) {
  if (Lock.OwnsLock())
    return true;
  std::fprintf(Out, "orlavonix is already running, redirecting startupinfo\n");
  std::fprintf(Out, "If orlavonix is not running, delete the file \"%s\"\n",
               Lock.LockPath().c_str());
  std::fflush(Out);
  // Start-up without parameters asks the running copy to come to the foreground.
  if (Args.empty()) {
    Forward(Lock, "FOREGROUND", Err);
    return false;
  }
  size_t I = 0;
  while (I < Args.size() && !Args[I].empty() && Args[I][0] == '-')
    ++I;
  std::string Link;
  for (size_t J = I; J < Args.size(); ++J) {
    if (J > I)
      Link += ' ';
    Link += Args[J];
  }
  if (!Link.empty())
    Forward(Lock, "CONNECT " + Link, Err);
  return false;
}

// --- requesting side ---------------------------------------------------------

namespace {

// Connects to the place when it holds a socket of this user's copy; notes why not otherwise.
int ConnectToOwnCopy(const TSocketPlace& Place, std::vector<std::string>& Notes) {
  // The checks run in order: address fits, lstat without following links, owner for per-user
  // places, socket type, connect, owner of the peer. On success the caller owns the descriptor.
  const uid_t Me = ::geteuid();
  sockaddr_un Addr;
  if (!FillAddress(Place.Path, Addr))
    return -1;
  struct stat St {};
  if (::lstat(Place.Path.c_str(), &St) != 0)
    return -1; // nothing there
  // A shared place of another user is not refused here; the peer check decides.
  if (St.st_uid != Me && Place.PerUser) {
    Notes.push_back(ForeignFileNote(Place.Path, St.st_uid, ""));
    return -1;
  }
  if (!S_ISSOCK(St.st_mode)) {
    if (Place.PerUser)
      Notes.push_back(Format("\"%s\" is not a socket and is not used", Place.Path));
    return -1;
  }
  int S = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (S < 0)
    return -1;
  if (::connect(S, reinterpret_cast<sockaddr*>(&Addr), sizeof Addr) != 0) {
    ::close(S); // a socket file left behind by a copy that is gone
    return -1;
  }
  ucred Peer{};
  socklen_t PeerLen = sizeof Peer;
  // SO_PEERCRED gives the credentials of the listening process, so a socket file of our own served
  // by another user's process is refused too.
  if (::getsockopt(S, SOL_SOCKET, SO_PEERCRED, &Peer, &PeerLen) != 0 || Peer.uid != Me) {
    Notes.push_back(Format("\"%s\" is served by a program of another user (uid %u) and is not "
                           "used",
                           Place.Path, static_cast<unsigned>(Peer.uid)));
    ::close(S);
    return -1;
  }
  return S;
}

} // namespace

// Only the first place that passes ConnectToOwnCopy gets the request. From then on any failure
// returns NoReply with that SocketPath, and later places are not tried.
TRequestAnswer AskRunningInstance(const std::string& Text, const std::vector<TSocketPlace>& Lookup,
                                  std::chrono::milliseconds ReplyTimeout) {
  TRequestAnswer A;
  for (const auto& Place : Lookup) {
    TFd S(ConnectToOwnCopy(Place, A.Notes));
    if (!S.Valid())
      continue;
    A.Outcome = TRequestOutcome::NoReply;
    A.SocketPath = Place.Path;
    uint8_t Len[4];
    // The length counts the terminating zero: "FOREGROUND" is sent as 11.
    PutLE<uint32_t>(Len, static_cast<uint32_t>(Text.size() + 1));
    if (SendOnce(S.Get(), Len, 4) != 4)
      return A;
    if (SendOnce(S.Get(), Text.c_str(), Text.size() + 1) != static_cast<ssize_t>(Text.size() + 1))
      return A;
    // The time-out covers only the wait for the first reply byte.
    if (!WaitReadable(S.Get(), static_cast<int>(ReplyTimeout.count())))
      return A;
    if (RecvOnce(S.Get(), Len, 4, MSG_WAITALL) != 4)
      return A;
    uint32_t L = GetLE<uint32_t>(Len);
    // Zero and anything above SocketComMaxBody + 1 (65536) are rejected before the allocation.
    if (L == 0 || L > SocketComMaxBody + 1)
      return A;
    std::vector<char> Body(L);
    if (RecvOnce(S.Get(), Body.data(), L, MSG_WAITALL) != static_cast<ssize_t>(L))
      return A;
    A.Outcome = TRequestOutcome::Replied;
    // strnlen drops the terminating zero, and anything after an earlier zero.
    A.Reply.assign(Body.data(), ::strnlen(Body.data(), L));
    return A;
  }
  return A;
}

TRequestAnswer AskRunningInstance(const std::string& Text, const std::string& SocketPath,
                                  std::chrono::milliseconds ReplyTimeout) {
  // A single shared place: a foreign owner is not reported, but the peer check still runs.
  return AskRunningInstance(Text, std::vector<TSocketPlace>{{SocketPath, false}}, ReplyTimeout);
}

std::optional<std::string> SendSocketRequest(const std::string& Text, const std::string& SocketPath,
                                             std::chrono::milliseconds ReplyTimeout) {
  // Replied is the only outcome that gives a value; NotRunning and NoReply both give nullopt.
  auto A = AskRunningInstance(Text, SocketPath, ReplyTimeout);
  if (A.Outcome != TRequestOutcome::Replied)
    return std::nullopt;
  return std::move(A.Reply);
}

void SendToRunningInstance(const std::string& Text, const std::string& SocketPath) {
  (void)SendSocketRequest(Text, SocketPath);
}

// --- serving side ------------------------------------------------------------

TSocketCom::TSocketCom(TCommandHandler DoCommand, std::string SocketPath)
    : FDoCommand(std::move(DoCommand)), FSocketPath(std::move(SocketPath)),
      FBuffer(SocketComMaxBody + 1) {
  // Start is the last step, so the thread begins only after every member is set, FBuffer included
  // (65536 bytes).
  Start();
}

TSocketCom::~TSocketCom() {
  // Terminate only raises the flag; the accept loop notices it within one poll interval.
  Terminate();
  WaitFor();
}

// notify_all comes after the lock is released, so a woken waiter does not block on the mutex at
// once.
void TSocketCom::SetState(int State) {
  {
    std::lock_guard<std::mutex> G(FStateLock);
    FState = State;
  }
  FStateSignal.notify_all();
}

// False when the time-out ends while still starting (0) and also when the server ended (2).
bool TSocketCom::WaitListening(std::chrono::milliseconds Timeout) {
  std::unique_lock<std::mutex> G(FStateLock);
  // A state set before this call is seen at once through the predicate, so no wake-up is lost.
  FStateSignal.wait_for(G, Timeout, [&] { return FState != 0; });
  return FState == 1;
}

void TSocketCom::Execute() {
  // Sets state 2 on every way out of Execute, exceptions included, so WaitListening wakes whenever
  // the server gives up.
  struct TEnd {
    TSocketCom* Self;
    ~TEnd() { Self->SetState(2); }
  } End{this};
  try {
    sockaddr_un Addr;
    if (!FillAddress(FSocketPath, Addr))
      throw std::system_error(ENAMETOOLONG, std::generic_category(), "socket path");
    TFd Listen(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!Listen.Valid())
      RaiseSystemError("socket");
    // A left-over file goes where we may remove it; one of another user that stays is never
    // used.
    ::unlink(FSocketPath.c_str());
    struct stat St {};
    if (::lstat(FSocketPath.c_str(), &St) == 0 && St.st_uid != ::geteuid())
      throw std::system_error(EEXIST, std::generic_category(),
                              Format("\"%s\" belongs to another user (uid %u)", FSocketPath,
                                     static_cast<unsigned>(St.st_uid)));
    if (::bind(Listen.Get(), reinterpret_cast<sockaddr*>(&Addr), sizeof Addr) != 0)
      RaiseSystemError("bind");
    // Only the owner may connect. Nobody can connect before listen, so the
    // socket is never reachable with wider permissions.
    if (::chmod(FSocketPath.c_str(), 0600) != 0) {
      ::unlink(FSocketPath.c_str());
      RaiseSystemError("chmod");
    }
    // A non-blocking listening socket keeps accept4 from hanging when poll reported a connection
    // that is gone again.
    int Flags = ::fcntl(Listen.Get(), F_GETFL);
    ::fcntl(Listen.Get(), F_SETFL, Flags | O_NONBLOCK);
    // Backlog 0: one connection is served at a time.
    if (::listen(Listen.Get(), 0) != 0) {
      ::unlink(FSocketPath.c_str());
      RaiseSystemError("listen");
    }
    SetState(1);

    while (!Terminated()) {
      // Each empty poll of 250 ms rechecks Terminated.
      while (!Terminated() && !WaitReadable(Listen.Get(), AcceptPollMs)) {
      }
      if (Terminated())
        break;
      // The accepted socket does not inherit O_NONBLOCK on Linux, so the reads in ServeConnection
      // block after poll reports data.
      TFd Conn(::accept4(Listen.Get(), nullptr, nullptr, SOCK_CLOEXEC));
      // A failed accept is skipped and the loop goes on.
      if (!Conn.Valid())
        continue;
      // An error in one request is logged and the server keeps listening.
      try {
        ServeConnection(Conn.Get());
      } catch (const std::exception& E) {
        LogException("TSocketCom.DoCommand", E);
      }
    }
    ::unlink(FSocketPath.c_str());
  } catch (const std::exception& E) {
    // Errors while setting up end the thread; TEnd still reports state 2.
    LogException("TSocketCom.Execute", E);
  }
}

void TSocketCom::ServeConnection(int Conn) {
  // A peer of another user is refused, whatever the file permissions said.
  ucred Peer{};
  socklen_t PeerLen = sizeof Peer;
  // A peer of another user is refused, and so is a peer whose credentials cannot be read.
  if (::getsockopt(Conn, SOL_SOCKET, SO_PEERCRED, &Peer, &PeerLen) != 0 || Peer.uid != ::geteuid())
    return;

  if (!WaitReadable(Conn, RequestPollMs))
    return;
  uint8_t Len[4];
  // The length must arrive in one read of 4 bytes; this read does not use MSG_WAITALL.
  if (RecvOnce(Conn, Len, 4) != 4)
    return;
  uint32_t N = GetLE<uint32_t>(Len);
  if (!WaitReadable(Conn, RequestPollMs))
    return;
  // The body must come in one read whose size equals N exactly. Example: "FOREGROUND" gives N 11,
  // 11 bytes read, FBuffer[10] is zero. N 0 never matches, since Got must be positive.
  ssize_t Got = RecvOnce(Conn, FBuffer.data(), SocketComMaxBody);
  if (Got <= 0 || static_cast<uint32_t>(Got) != N)
    return;
  // The body is the text and its one terminating zero; anything else is
  // not a request.
  if (FBuffer[N - 1] != 0 || std::memchr(FBuffer.data(), 0, N - 1) != nullptr)
    return;
  FCommand.assign(FBuffer.data(), N - 1);
  // Once termination is requested, no new work goes to the user-interface thread.
  if (Terminated())
    return;
  FReply.clear();
  // Synchronize blocks this thread until the handler has run on the user-interface thread;
  // FCommand and FReply carry the data across.
  TThread::Synchronize([this] { FReply = FDoCommand(FCommand); });

  // 1000 ms becomes tv_sec 1 and tv_usec 0.
  timeval Tv{ReplySendTimeoutMs / 1000, suseconds_t{ReplySendTimeoutMs % 1000} * 1000};
  ::setsockopt(Conn, SOL_SOCKET, SO_SNDTIMEO, &Tv, sizeof Tv);
  // The reply uses the same frame as the request: a length counting the zero, then the text and
  // its zero.
  PutLE<uint32_t>(Len, static_cast<uint32_t>(FReply.size() + 1));
  if (SendOnce(Conn, Len, 4) != 4)
    return;
  (void)SendOnce(Conn, FReply.c_str(), FReply.size() + 1);
}

} // namespace orlavonix

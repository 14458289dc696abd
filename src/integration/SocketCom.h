#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "base/Thread.h"

namespace orlavonix {

// The old fixed paths, shared by every user of the machine: with them a second user could
// never run a copy. The lock and the socket are per user now (UserInstancePaths); the fixed
// socket path stays last in the lookup order only, for a copy of an older version that still
// listens there.
inline constexpr const char* InstanceLockPath = "/tmp/.lock_orlavonixclient";
inline constexpr const char* InstanceSocketPath = "/tmp/.orlavonixclient";
// The file names inside a folder of the user's own ($XDG_RUNTIME_DIR, a test folder).
inline constexpr const char* InstanceLockName = ".lock_orlavonixclient";
inline constexpr const char* InstanceSocketName = ".orlavonixclient";
// Largest request or reply body, terminating zero included.
constexpr size_t SocketComMaxBody = 65535;

// One place where a running copy's socket may be.
struct TSocketPlace {
  std::string Path;
  // A name of this user's own ("-UID" in /tmp, or inside $XDG_RUNTIME_DIR): a file there that
  // belongs to another user is reported and never followed.
  bool PerUser = false;
};

// Where one user's copy keeps its lock and socket, and where requests look for it.
struct TInstancePaths {
  std::string LockPath;
  std::string SocketPath;           // where the copy that owns the lock listens
  std::vector<TSocketPlace> Lookup; // where requests look for the running copy, in order
};

// Whether $XDG_RUNTIME_DIR may hold the socket: an absolute path to a directory that belongs
// to Uid, that nobody else may write to, and in which the socket's path fits an address.
bool RuntimeDirUsable(const std::string& Dir, uid_t Uid);
// The paths of user Uid. The lock is always TmpDir/.lock_orlavonixclient-UID, so a user never
// runs two copies whether or not $XDG_RUNTIME_DIR is set in a given context. The socket is
// XdgRuntimeDir/.orlavonixclient when that folder is set and usable, else
// TmpDir/.orlavonixclient-UID. Lookup order: the one under XdgRuntimeDir (when usable), then
// TmpDir/.orlavonixclient-UID, then TmpDir/.orlavonixclient (the old fixed path).
TInstancePaths UserInstancePaths(uid_t Uid, const char* XdgRuntimeDir,
                                 const std::string& TmpDir = "/tmp");
// The same for this process: its effective user and its $XDG_RUNTIME_DIR.
TInstancePaths UserInstancePaths();
// Everything in one folder of the caller's own (tests): Dir/.lock_orlavonixclient,
// Dir/.orlavonixclient, and that socket alone in the lookup.
TInstancePaths FolderInstancePaths(const std::string& Dir);

enum class TLockState {
  Owned,       // this copy holds the lock
  Held,        // a running copy holds it
  ForeignFile, // the lock file belongs to another user: not used (and not removable by us)
  Unusable,    // the file cannot be opened or locked (a link, a pipe, no access)
};

// The single-instance lock: a whole-file advisory lock on the lock file, held for the life of
// the owner. Taking it removes a socket file left behind by a copy that died without cleaning
// up. A lock left by a copy that is gone never blocks: the system releases it with the copy.
class TInstanceLock {
public:
  // Lookup empty: requests look at SocketPath alone.
  explicit TInstanceLock(std::string LockPath, std::string SocketPath,
                         std::vector<TSocketPlace> Lookup = {});
  explicit TInstanceLock(const TInstancePaths& Paths);
  // When owned: releases the lock, closes the file and deletes it.
  ~TInstanceLock();
  TInstanceLock(const TInstanceLock&) = delete;
  TInstanceLock& operator=(const TInstanceLock&) = delete;

  bool OwnsLock() const { return FState == TLockState::Owned; }
  TLockState State() const { return FState; }
  const std::string& LockPath() const { return FLockPath; }
  const std::string& SocketPath() const { return FSocketPath; }
  const std::vector<TSocketPlace>& Lookup() const { return FLookup; }
  // What was found in the way (a file of another user), one sentence each, for the user.
  const std::vector<std::string>& Notes() const { return FNotes; }

private:
  void Acquire();

  std::string FLockPath;
  std::string FSocketPath;
  std::vector<TSocketPlace> FLookup;
  std::vector<std::string> FNotes;
  int FFd = -1;
  TLockState FState = TLockState::Unusable;
};

// Whether this copy owns the lock. When not, tells the user on Out (naming the lock file
// used) and hands the start-up parameters (arguments without the program name) to the running
// copy, looked for in the lock's lookup order: "FOREGROUND" without parameters, otherwise
// "CONNECT " and the non-option arguments joined with blanks (nothing when all are options).
// Places refused on the way are reported on Err.
bool CheckSingleInstance(const TInstanceLock& Lock, const std::vector<std::string>& Args,
                         std::FILE* Out = stdout, std::FILE* Err = stderr);

// How one request to the running copy ended.
enum class TRequestOutcome {
  Replied,
  NotRunning, // no place of the lookup accepted the connection from a copy of this user
  NoReply,    // accepted, but no whole reply within the time-out
};
struct TRequestAnswer {
  TRequestOutcome Outcome = TRequestOutcome::NotRunning;
  std::string Reply;
  std::string SocketPath;         // the place that accepted
  std::vector<std::string> Notes; // places refused on the way, one sentence each
};
// Looks for the running copy in the lookup order and sends it one request. A place is taken
// only when its file is a socket (a link is never followed), belongs to this user when the
// place is per user, accepts the connection, and the listening process belongs to this user
// (SO_PEERCRED); otherwise the next place is tried. Never raises.
TRequestAnswer
AskRunningInstance(const std::string& Text, const std::vector<TSocketPlace>& Lookup,
                   std::chrono::milliseconds ReplyTimeout = std::chrono::milliseconds(1000));
// The same with one place.
TRequestAnswer
AskRunningInstance(const std::string& Text, const std::string& SocketPath,
                   std::chrono::milliseconds ReplyTimeout = std::chrono::milliseconds(1000));

// One request to the running copy: its reply, or nothing on any failure or
// when no reply came within the time-out. Never raises.
std::optional<std::string>
SendSocketRequest(const std::string& Text, const std::string& SocketPath,
                  std::chrono::milliseconds ReplyTimeout = std::chrono::milliseconds(1000));
// The same with the reply dropped.
void SendToRunningInstance(const std::string& Text, const std::string& SocketPath);

// The local command socket: serves one connection at a time, one request
// per connection. Each request runs through TThread::Synchronize on the
// user-interface thread while this thread waits. The socket file may only be
// used by its owner, and a peer of another user is refused. A file of another
// user at the path that cannot be removed is never used: the server then ends
// (logged).
class TSocketCom : public TThread {
public:
  // Runs on the user-interface thread: the reply to a request text.
  using TCommandHandler = std::function<std::string(const std::string& Command)>;

  explicit TSocketCom(TCommandHandler DoCommand, std::string SocketPath);
  // Stops the thread and waits for it: at most one poll interval plus a
  // request in progress. The synchronous road must still serve (or be shut
  // down) while this waits.
  ~TSocketCom() override;

  // Waits until the socket listens (true) or the server gave up (false).
  bool WaitListening(std::chrono::milliseconds Timeout);

protected:
  void Execute() override;

private:
  void ServeConnection(int Conn);
  void SetState(int State);

  TCommandHandler FDoCommand;
  std::string FSocketPath;
  std::vector<char> FBuffer;
  std::string FCommand;
  std::string FReply;
  std::mutex FStateLock;
  std::condition_variable FStateSignal;
  int FState = 0; // 0 starting, 1 listening, 2 ended
};

} // namespace orlavonix

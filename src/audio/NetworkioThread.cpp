/*
 * Serves the sound devices over one TCP connection at a time. A thread listens on the port parsed
 * from a name such as "5000:L", accepts one peer and trades fixed-size blocks of 16-bit samples
 * with it. Received bytes fill a ring of three input blocks, and produced blocks wait in a ring of
 * three output blocks to be sent. TBlockPacer's stopwatch sets when each block step comes: a whole
 * input block goes to the capture device and the playback device produces one block. When the peer
 * fails or closes, the rings are reset and the thread waits for the next peer.
 */
#include "audio/NetworkioThread.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "base/Exceptions.h"
#include "base/Format.h"
#include "protocol/logdebug.h"

namespace orlavonix {

namespace {
constexpr const char* FormatError = "Wrong device format (port:B / port:L)";
constexpr const char* CtxExecute = "TNetworkioThread.execute";
constexpr const char* CtxWait = "TNetworkioThread.waitForConnection";
// The stopwatch reports at most this many milliseconds.
constexpr int32_t ClockRange = 5000;
// Re-basing happens no later than this, leaving room for a late step.
constexpr int32_t RebaseLimitMs = 4000;
} // namespace

// The name is uppercased, so ":b" and ":l" work too, and ":B" is looked for first. The port is the
// digits before the marker, and anything after the marker is ignored: "5000:l" gives port 5000,
// little-endian, while ":L" or "50x:L" raise FormatError.
TNetworkDeviceName ParseNetworkDeviceName(const std::string& Name) {
  std::string Upper = Name;
  std::transform(Upper.begin(), Upper.end(), Upper.begin(),
                 [](unsigned char C) { return static_cast<char>(std::toupper(C)); });
  TNetworkDeviceName Result;
  size_t At = Upper.find(":B");
  if (At != std::string::npos) {
    Result.LittleEndian = false;
  } else {
    At = Upper.find(":L");
    if (At == std::string::npos)
      throw Exception(FormatError);
    Result.LittleEndian = true;
  }
  const char* First = Upper.data();
  const char* Last = First + At;
  auto [Ptr, Ec] = std::from_chars(First, Last, Result.Port);
  if (At == 0 || Ec != std::errc() || Ptr != Last)
    throw Exception(FormatError);
  return Result;
}

// Swaps the two bytes of each 16-bit sample when the wire is big-endian. The same call serves
// received and outgoing blocks, and an odd last byte is left as it is.
void ConvertByteOrder(void* Block, size_t Bytes, bool LittleEndian) {
  if (LittleEndian)
    return;
  auto* P = static_cast<uint8_t*>(Block);
  for (size_t I = 0; I + 1 < Bytes; I += 2)
    std::swap(P[I], P[I + 1]);
}

// Picks the largest block count, at most 64, whose due time stays within RebaseLimitMs. With
// 4410-byte blocks, due every 100 ms, rebasing comes after block 40.
TBlockPacer::TBlockPacer(int BlockSize, TPerformanceTime& Clock)
    : FBlockSize(BlockSize), FClock(Clock) {
  FRebaseAt = 64;
  while (FRebaseAt > 1 && DueOf(FRebaseAt) > RebaseLimitMs)
    --FRebaseAt;
}

// Milliseconds from the restart until K blocks are due, at 44100 bytes a second and rounded. For
// example, K=1 with 1024-byte blocks gives 23.
int32_t TBlockPacer::DueOf(int32_t K) const {
  return static_cast<int32_t>(std::nearbyint(K * 1000.0 * FBlockSize / 44100.0));
}

void TBlockPacer::Begin() {
  FClock.Restart();
  FBlock = 1;
  FDue = DueOf(FBlock);
}

// Returns the milliseconds until the current block is due; zero or less means it is due or late. A
// negative stopwatch reading restarts the clock and counts this block's due time again from now.
int32_t TBlockPacer::TimeToNext() {
  int32_t Elapsed = FClock.ElapsedMs(ClockRange, false);
  if (Elapsed < 0) {
    FClock.Restart();
    FDue = DueOf(FBlock);
    Elapsed = 0;
  }
  return FDue - Elapsed;
}

// Due times are counted from the restart, so a late step is caught up by later ones. At a rebase
// the lateness carries into the new base, capped at one block: 3 ms late makes the next block due
// at DueOf(1) - 3, and lateness beyond one block is dropped.
void TBlockPacer::BlockStep(int32_t TimeLeft) {
  int32_t Offset = 0;
  if (FBlock >= FRebaseAt) {
    FClock.Restart();
    Offset = std::min(-TimeLeft, DueOf(1));
    FBlock = 1;
  } else {
    ++FBlock;
  }
  FDue = DueOf(FBlock) - Offset;
}

// The byte count is made even and at least 2, so blocks hold whole samples (1023 becomes 1022). A
// bad name raises before Start, so no thread runs.
TNetworkioThread::TNetworkioThread(const std::string& DeviceName, int BlockSize,
                                   TSoundDeviceFactory& Devices, const TClock* Clock)
    : FBlockSize(std::max(2, BlockSize & ~1)), FClockSource(Clock), FDevices(Devices) {
  FDeviceName = DeviceName;
  std::transform(FDeviceName.begin(), FDeviceName.end(), FDeviceName.begin(),
                 [](unsigned char C) { return static_cast<char>(std::toupper(C)); });
  TNetworkDeviceName Parsed = ParseNetworkDeviceName(DeviceName);
  FPort = Parsed.Port;
  FLittleEndian = Parsed.LittleEndian;
  Start();
}

TNetworkioThread::~TNetworkioThread() {
  Terminate();
  WaitFor();
}

// Returns 0, or the errno of the step that failed. Listens on every IPv4 address with a backlog of
// one. The socket is non-blocking, so accept4 after poll cannot stall. FBoundPort gets the port
// actually bound, which the system picks when FPort is 0.
int TNetworkioThread::OpenSocket() {
  int S = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (S < 0)
    return errno;
  int One = 1;
  (void)::setsockopt(S, SOL_SOCKET, SO_REUSEADDR, &One, sizeof One);
  sockaddr_in A{};
  A.sin_family = AF_INET;
  A.sin_addr.s_addr = htonl(INADDR_ANY);
  A.sin_port = htons(static_cast<uint16_t>(FPort & 0xFFFF));
  int Err = 0;
  int Flags = 0;
  if (::bind(S, reinterpret_cast<sockaddr*>(&A), sizeof A) != 0 || ::listen(S, 1) != 0 ||
      (Flags = ::fcntl(S, F_GETFL)) < 0 || ::fcntl(S, F_SETFL, Flags | O_NONBLOCK) < 0)
    Err = errno;
  if (Err != 0) {
    ::close(S);
    return Err;
  }
  sockaddr_in Bound{};
  socklen_t Len = sizeof Bound;
  if (::getsockname(S, reinterpret_cast<sockaddr*>(&Bound), &Len) == 0)
    FBoundPort.store(ntohs(Bound.sin_port), std::memory_order_release);
  FListenSocket = S;
  return 0;
}

// The buffers hold three blocks of FBlockSize bytes each; 1024 bytes give 1536 samples.
// FInitialized is released last, so a reader that sees it also sees the devices.
void TNetworkioThread::Initialize() {
  int Err = OpenSocket();
  if (Err != 0)
    throw Exception(
        Format("Opening network socket failed with error: %d (%s)", Err, ErrnoText(Err)));
  FClock = NewPerformanceTime(FClockSource);
  FPacer = std::make_unique<TBlockPacer>(FBlockSize, *FClock);
  FInBuffer.assign(3 * FBlockSize / 2, 0);
  FOutBuffer.assign(3 * FBlockSize / 2, 0);
  FIn = FDevices.CreateInput(*this);
  FOut = FDevices.CreateOutput(*this);
  FInitialized.store(true, std::memory_order_release);
}

// Polls every 100 ms so Terminate is noticed. EINTR and failed accepts just keep waiting, and
// other poll errors raise to Execute. The peer's socket must be non-blocking for ExchangePass, so
// a peer that cannot be set so is closed.
void TNetworkioThread::WaitForConnection() {
  FConnected.store(false, std::memory_order_release);
  while (!Terminated()) {
    pollfd P{FListenSocket, POLLIN, 0};
    int R = ::poll(&P, 1, 100);
    if (R < 0) {
      if (errno != EINTR)
        throw Exception("TNetworkioThread.waitForConnection Poll error");
      continue;
    }
    if (R == 0)
      continue;
    int S = ::accept4(FListenSocket, nullptr, nullptr, SOCK_CLOEXEC);
    if (S < 0)
      continue;
    int Flags = ::fcntl(S, F_GETFL);
    if (Flags < 0) {
      LogError(CtxWait, Format("Error nr: %d during fcntl(get)", errno));
      ::close(S);
      continue;
    }
    if (::fcntl(S, F_SETFL, Flags | O_NONBLOCK) < 0) {
      LogError(CtxWait, Format("Error nr: %d during fcntl(set)", errno));
      ::close(S);
      continue;
    }
    FSocket = S;
    FConnected.store(true, std::memory_order_release);
    return;
  }
}

// Does nothing without a peer, which lets Execute call it before every wait.
void TNetworkioThread::CloseConnection() {
  if (!FConnected.load(std::memory_order_acquire))
    return;
  LogDebug("TNetworkioThread.CloseConnection", "Closed connection");
  FConnected.store(false, std::memory_order_release);
  // Until the next peer, the user says nothing.
  if (FIn)
    FIn->CaptureRunning(false);
  ::shutdown(FSocket, SHUT_RDWR);
  ::close(FSocket);
  FSocket = -1;
}

void TNetworkioThread::ResetRings() {
  // A new peer starts on a block boundary with nothing left from the last one.
  FInRead = FInCount = FOutRead = FOutCount = 0;
  FInFill = FOutSent = 0;
  FPeerDone = false;
  FTaken = FPlayed = 0;
  FLeastPath = INT64_MAX;
  FToldPath = -1;
  FPathSteps = 0;
}

// The peer's microphone stream reaches the capture device in order, one block
// per step: so a played block's echo comes back at least as many blocks later
// as the peer had handed over (taken, and whole in the ring) beyond what was
// played when it was made; one of them is the block the stage pairs anyway.
// Within that bound the ring's wait tells where in the block the peer's pace
// lies (the time the block taken now waited since it was whole), as the
// latency benchmark measures it. The least over a second is told.
void TNetworkioThread::FollowEchoPath() {
  // FInRead is the block the coming step takes. Its wait is turned into samples at 22050 a second,
  // matching the other figures.
  if (FInCount > 0) {
    const int64_t Block = FBlockSize / 2;
    const int64_t Ahead = FTaken + FInCount - FPlayed;
    const auto Waited = std::chrono::steady_clock::now() - FInArrived[FInRead];
    const int64_t Wait =
        std::chrono::duration_cast<std::chrono::microseconds>(Waited).count() * 22050 / 1000000;
    FLeastPath = std::min({FLeastPath, Ahead * Block, Wait + (FTaken - FPlayed) * Block});
  }
  // Reports once per second's worth of blocks, for example 43 steps for 1024-byte blocks. A window
  // whose ring was always empty reports nothing.
  if (++FPathSteps < std::max(1, 2 * 22050 / FBlockSize))
    return;
  if (FLeastPath != INT64_MAX && FIn) {
    // Beyond the block the stage pairs; whole milliseconds are enough.
    int64_t Beyond = std::max<int64_t>(0, FLeastPath - FBlockSize / 2) / 22 * 22;
    if (Beyond != FToldPath)
      FIn->EchoPathKnown(static_cast<int32_t>(Beyond));
    FToldPath = Beyond;
  }
  FLeastPath = INT64_MAX;
  FPathSteps = 0;
}

// When Initialize fails, the factory is told and Terminate skips the loop, but Cleanup still runs.
// Any exception ends only the current connection; the next turn closes it and waits again.
void TNetworkioThread::Execute() {
  try {
    Initialize();
  } catch (const std::exception& E) {
    LogException("TNetworkioThread.Initialize", E);
    FDevices.DeviceState(false, E.what());
    Terminate();
  }
  while (!Terminated()) {
    try {
      CloseConnection();
      WaitForConnection();
      if (Terminated())
        break;
      LogDebug(CtxExecute, "Connection opend");
      ResetRings();
      if (FIn)
        FIn->CaptureRunning(true);
      FPacer->Begin();
      while (!Terminated() && ExchangePass()) {
      }
    } catch (const std::exception& E) {
      LogException(CtxExecute, E);
    }
  }
  Cleanup();
}

// A due step is the only work of its pass, so I/O never delays it; otherwise poll waits until the
// step is due. Input is asked for only while the ring has room and the peer still sends, and
// output only while a block is queued; with neither, poll just sleeps.
bool TNetworkioThread::ExchangePass() {
  int32_t TimeLeft = FPacer->TimeToNext();
  if (TimeLeft <= 0) {
    BlockStep(TimeLeft);
    return true;
  }
  short Events = 0;
  if (FInCount < 3 && !FPeerDone)
    Events |= POLLIN;
  if (FOutCount > 0)
    Events |= POLLOUT;
  pollfd P{FSocket, Events, 0};
  int R = Events ? ::poll(&P, 1, TimeLeft) : ::poll(nullptr, 0, TimeLeft);
  if (Terminated())
    return false;
  if (R < 0) {
    if (errno == EINTR)
      return true;
    LogError(CtxExecute, Format("Error %d during poll", errno));
    return false;
  }
  if (R == 0)
    return true;
  if (P.revents & (POLLERR | POLLHUP | POLLNVAL)) {
    LogError(CtxExecute,
             "Error during poll on descriptor. Probaly the other side closed connection.");
    return false;
  }
  auto* InBytes = reinterpret_cast<uint8_t*>(FInBuffer.data());
  auto* OutBytes = reinterpret_cast<uint8_t*>(FOutBuffer.data());
  if (P.revents & POLLIN) {
    // Bytes go into the slot after the whole blocks, never past its end, so a block counts only
    // when whole: reads of 600 and 424 bytes complete one 1024-byte block.
    int Slot = (FInRead + FInCount) % 3;
    ssize_t N = ::recv(FSocket, InBytes + Slot * FBlockSize + FInFill,
                       static_cast<size_t>(FBlockSize - FInFill), 0);
    if (N < 0) {
      if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        LogError(CtxExecute, Format("Error %d during receive", errno));
        return false;
      }
    } else if (N == 0) {
      // The peer has finished sending; it may still read what is played.
      FPeerDone = true;
    } else {
      FInFill += static_cast<int>(N);
      if (FInFill == FBlockSize) {
        FInFill = 0;
        FInArrived[Slot] = std::chrono::steady_clock::now();
        ConvertByteOrder(InBytes + Slot * FBlockSize, static_cast<size_t>(FBlockSize),
                         FLittleEndian);
        ++FInCount;
      }
    }
  }
  if (P.revents & POLLOUT) {
    // A partial send resumes at FOutSent on the next pass. MSG_NOSIGNAL turns a closed peer into
    // an error return rather than a signal.
    ssize_t N = ::send(FSocket, OutBytes + FOutRead * FBlockSize + FOutSent,
                       static_cast<size_t>(FBlockSize - FOutSent), MSG_NOSIGNAL);
    if (N < 0) {
      if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        LogError(CtxExecute, Format("Error %d during send", errno));
        return false;
      }
    } else {
      FOutSent += static_cast<int>(N);
      if (FOutSent == FBlockSize) {
        FOutSent = 0;
        --FOutCount;
        FOutRead = (FOutRead + 1) % 3;
      }
    }
  }
  return true;
}

// When no input block is whole, the capture device gets nothing this step. When three blocks wait
// unsent, none is produced and FPlayed stays. FollowEchoPath runs before the take, so it sees the
// block about to be handed over.
void TNetworkioThread::BlockStep(int32_t TimeLeft) {
  FPacer->BlockStep(TimeLeft);
  FollowEchoPath();
  const int Samples = FBlockSize / 2;
  if (FInCount > 0) {
    if (FIn)
      FIn->ProcessInput(FInBuffer.data() + FInRead * Samples, Samples);
    --FInCount;
    ++FTaken;
    FInRead = (FInRead + 1) % 3;
  } else {
    LogDebug(CtxExecute, "inbuffer empty!");
  }
  if (FOutCount < 3) {
    int Slot = (FOutRead + FOutCount) % 3;
    int16_t* Block = FOutBuffer.data() + Slot * Samples;
    if (FOut)
      FOut->ProduceOutput(Block, Samples);
    ConvertByteOrder(Block, static_cast<size_t>(FBlockSize), FLittleEndian);
    ++FOutCount;
    ++FPlayed;
  } else {
    LogDebug(CtxExecute, "outbuffer full!");
  }
}

// Exceptions are logged rather than passed on. The devices go before the buffers they use, and the
// listener closes last.
void TNetworkioThread::Cleanup() {
  try {
    CloseConnection();
    FIn.reset();
    FOut.reset();
    FInBuffer.clear();
    FOutBuffer.clear();
    FPacer.reset();
    FClock.reset();
    if (FListenSocket >= 0) {
      ::close(FListenSocket);
      FListenSocket = -1;
    }
  } catch (const std::exception& E) {
    LogException("TNetworkioThread.Cleanup", E);
  }
}

} // namespace orlavonix

#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "audio/SoundDeviceLink.h"
#include "base/Thread.h"

namespace orlavonix {

// The longest source or sink name the settings can hold (string[255]).
inline constexpr size_t MaxDesktopDeviceName = 255;

// "default", or "SOURCE,SINK" where an empty part means the server's default.
struct TDesktopDeviceName {
  std::string Source; // empty: the default source
  std::string Sink;   // empty: the default sink
};
// Raises the general exception with a clear text for any other form and for
// a source or sink longer than 255 bytes; names are never cut.
TDesktopDeviceName ParseDesktopDeviceName(const std::string& Name);
// The device name the engine is opened with; "default" when both are empty.
std::string DesktopDeviceName(const std::string& Source, const std::string& Sink);

// One capture and one playback stream on the desktop's sound server, opened
// through its client library, so it works with the server itself and with the
// compatible server of the newer sound system.
class TDesktopSoundStreams {
public:
  virtual ~TDesktopSoundStreams() = default;
  // Each returns false and sets Error when the stream failed.
  virtual bool Read(int16_t* Samples, int Count, std::string& Error) = 0;
  virtual bool Write(const int16_t* Samples, int Count, std::string& Error) = 0;
  // After a failed Read or Write: the server dropped a stream while the
  // connection stands (its device went), rather than the server going away or
  // stalling.
  virtual bool Dropped() const { return false; }
  // Bytes the server holds for a stream: for capture, what was recorded and
  // not yet read, for playback, what it still plays before a sample written
  // now; false when it cannot tell yet.
  virtual bool Queued(bool /*Capture*/, size_t& /*Bytes*/) { return false; }
};

// A line for the user about the device in use ("Desktop sound: ... goes on on
// speaker"); called on the I/O thread, so it must never wait for anything.
using TDesktopNote = std::function<void(const std::string& Text)>;

// Opens both streams at 22050 Hz mono 16-bit with buffers of about one block
// for capture and two for playback; nullptr with Error set when the server is
// not there or refuses.
//
// A named source or sink is followed while the streams live: when the server
// moves a stream away from it (the device went), Note says which device is now
// used; when a device of the chosen name appears again, the stream is moved
// back to it (and Note says so). This runs in the calling thread's own loop,
// inside Read and Write. With Fallback, a named device that is not there is
// replaced by the server's default (and Note says so) instead of failing.
std::unique_ptr<TDesktopSoundStreams> OpenDesktopSoundStreams(const TDesktopDeviceName& Name,
                                                              int BlockBytes, std::string& Error,
                                                              TDesktopNote Note = {},
                                                              bool Fallback = false);

// The desktop sound device: captures a block from the source, hands it to the
// capture device, lets the playback device produce one block and plays it on
// the sink; the capture stream sets the pace. When the server goes away or
// refuses a stream, it logs that once, keeps the block pace with its own clock
// (silence to the capture device, the produced output dropped), tries to
// reopen the streams about once a second (at once when the server dropped a
// stream and stays), and carries on when they open. A named device that went away while the server
// stays is followed as OpenDesktopSoundStreams describes: the sound goes on on the default device
// (moved by the server, or reopened there by this thread) and comes back to the
// named one when it returns; each change is logged and handed to Note.
class TDesktopioThread : public TThread {
public:
  // Parses the name (raising its error) and starts at once. Devices must
  // outlive the thread.
  TDesktopioThread(const std::string& DeviceName, int BlockSize, TSoundDeviceFactory& Devices,
                   TDesktopNote Note = {});
  ~TDesktopioThread() override;

  bool Initialized() const { return FInitialized.load(std::memory_order_acquire); }
  TCaptureSink* InputDevice() const { return FIn.get(); }
  TPlaybackSource* OutputDevice() const { return FOut.get(); }
  // Both streams are open (false while waiting for the server).
  bool StreamsOpen() const { return FStreamsOpen.load(std::memory_order_acquire); }
  // Times the streams were lost and later reopened.
  int32_t Resumed() const { return FResumed.load(std::memory_order_acquire); }
  const TDesktopDeviceName& Name() const { return FName; }

protected:
  void Execute() override;

private:
  bool Initialize();
  void StreamPass();
  void QuietPass();
  // Hands one produced block to the sink, or drops it while the server is gone.
  // Every block the device plays passes here.
  void PlayBlock();
  void LoseStreams(const std::string& Reason, bool Dropped);
  void FollowEchoPath(size_t Bytes);
  void Cleanup();
  void Notice(const std::string& Text);

  TDesktopDeviceName FName;
  int FBlockSize;
  TSoundDeviceFactory& FDevices;
  TDesktopNote FNote;
  std::unique_ptr<TDesktopSoundStreams> FStreams;
  std::unique_ptr<TCaptureSink> FIn;
  std::unique_ptr<TPlaybackSource> FOut;
  std::vector<int16_t> FInBuffer;
  std::vector<int16_t> FOutBuffer;
  std::atomic<bool> FInitialized{false};
  std::atomic<bool> FStreamsOpen{false};
  std::atomic<int32_t> FResumed{0};
  // The streams' queues around each pass over the last second, and the figure told.
  size_t FCaptureQueued = 0;
  bool FCaptureKnown = false;
  std::vector<size_t> FQueuedSeen;
  size_t FToldQueued = SIZE_MAX;
  std::chrono::steady_clock::time_point FNextBlock;
  std::chrono::steady_clock::time_point FNextRetry;
  // Only the I/O thread uses these: whether the loss was told, and why it came.
  bool FReportedLost = false;
  std::string FLostReason;
};

// A source or a sink of the desktop's sound server.
struct TDesktopSoundDevice {
  bool IsSource = false;
  std::string Name;
  std::string Description;
  bool IsMonitor = false; // a source that records what a sink plays
};
// Every source and sink with its description, sources first; empty with
// Error set when no server answers within TimeoutMs. Never starts a server.
std::vector<TDesktopSoundDevice> ListDesktopSoundDevices(std::string& Error, int TimeoutMs = 2000);
// Whether a sound server answers within TimeoutMs; never starts one.
bool DesktopSoundServerAnswers(int TimeoutMs = 2000);

// Follows the server's sources and sinks while it lives: a thread with a main
// loop of its own subscribes to the server's device events and takes the lists
// again after each. Changed is called on that thread when the lists (or the
// reason there are none) differ from the last ones, and the first time; it
// must never wait: it only asks the user interface to fetch the lists with
// Devices. Without a server it tries again every second (never starting one),
// and Devices reports the reason.
class TDesktopDeviceWatch : public TThread {
public:
  using TChanged = std::function<void()>;
  explicit TDesktopDeviceWatch(TChanged Changed);
  ~TDesktopDeviceWatch() override;
  // The newest lists, in the order of ListDesktopSoundDevices; empty with
  // Error set while no server answers.
  std::vector<TDesktopSoundDevice> Devices(std::string& Error) const;
  // Lists handed out so far (each one is followed by a call of Changed).
  int32_t Lists() const { return FLists.load(std::memory_order_acquire); }

protected:
  void Execute() override;

private:
  void Publish(std::vector<TDesktopSoundDevice> Devices, const std::string& Error);
  bool Watch(); // one connection's life; false when it could not connect
  void Pause(std::chrono::milliseconds Wait);

  TChanged FChanged;
  struct TLoop;
  std::unique_ptr<TLoop> FLoop; // made before the thread starts, so Wake is always safe
  mutable std::mutex FLock;
  std::vector<TDesktopSoundDevice> FDevices;
  std::string FError = "not asked yet";
  std::atomic<int32_t> FLists{0};
};

} // namespace orlavonix

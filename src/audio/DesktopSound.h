#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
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
};

// Opens both streams at 22050 Hz mono 16-bit with buffers of about one block
// for capture and two for playback; nullptr with Error set when the server is
// not there or refuses.
std::unique_ptr<TDesktopSoundStreams> OpenDesktopSoundStreams(const TDesktopDeviceName& Name,
                                                              int BlockBytes, std::string& Error);

// The desktop sound device: captures a block from the source, hands it to the
// capture device, lets the playback device produce one block and plays it on
// the sink; the capture stream sets the pace. When the server goes away or
// refuses a stream, it logs that once, keeps the block pace with its own clock
// (silence to the capture device, the produced output dropped), tries to
// reopen the streams about once a second and carries on when they open.
class TDesktopioThread : public TThread {
public:
  // Parses the name (raising its error) and starts at once. Devices must
  // outlive the thread.
  TDesktopioThread(const std::string& DeviceName, int BlockSize, TSoundDeviceFactory& Devices);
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
  void LoseStreams(const std::string& Reason);
  void Cleanup();

  TDesktopDeviceName FName;
  int FBlockSize;
  TSoundDeviceFactory& FDevices;
  std::unique_ptr<TDesktopSoundStreams> FStreams;
  std::unique_ptr<TCaptureSink> FIn;
  std::unique_ptr<TPlaybackSource> FOut;
  std::vector<int16_t> FInBuffer;
  std::vector<int16_t> FOutBuffer;
  std::atomic<bool> FInitialized{false};
  std::atomic<bool> FStreamsOpen{false};
  std::atomic<int32_t> FResumed{0};
  std::chrono::steady_clock::time_point FNextBlock;
  std::chrono::steady_clock::time_point FNextRetry;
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

} // namespace orlavonix

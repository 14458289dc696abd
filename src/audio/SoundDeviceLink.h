#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace orlavonix {

class TThread;

// What a backend I/O thread hands its blocks to. The sound engine's input and
// output devices implement these; tests put in their own.
class TCaptureSink {
public:
  virtual ~TCaptureSink() = default;
  // One captured block of Count 16-bit samples at 22050 Hz.
  virtual void ProcessInput(const int16_t* Block, int Count) = 0;
  // The device stopped delivering real sound (false) or delivers again (true).
  virtual void CaptureRunning(bool /*Running*/) {}
  // The echo path the device sees, in samples at 22050 Hz: what it has queued
  // ahead of the block it is about to play plus what waits behind the block
  // it just captured. Told when it changes; a device that cannot tell never
  // calls it.
  virtual void EchoPathKnown(int32_t /*Samples*/) {}
};

class TPlaybackSource {
public:
  virtual ~TPlaybackSource() = default;
  // Fills Block with the next Count 16-bit samples to play.
  virtual void ProduceOutput(int16_t* Block, int Count) = 0;
};

// Makes the device pair of one backend thread. The thread owns what it gets
// and frees it when it ends; Owner is the thread itself, so that the engine
// can find the thread that owns an output device.
class TSoundDeviceFactory {
public:
  virtual ~TSoundDeviceFactory() = default;
  virtual std::unique_ptr<TCaptureSink> CreateInput(TThread& Owner) = 0;
  virtual std::unique_ptr<TPlaybackSource> CreateOutput(TThread& Owner) = 0;
  // The device failed to open (at the start), was lost with nothing to fall back on, or
  // works again. Called on the I/O thread; it must never wait.
  virtual void DeviceState(bool /*Working*/, const std::string& /*Reason*/) {}
};

// The largest block the engine's devices take, in bytes.
inline constexpr int MaxSoundBlockBytes = 4096;

} // namespace orlavonix

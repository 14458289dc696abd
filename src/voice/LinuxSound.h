#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "voice/ClientSoundBase.h"
#include "voice/SilentClock.h"

namespace orlavonix {

// The Linux sound engine: one backend I/O thread at a time, made by the
// factory the program passes in (kind 0 OSS, kind 1 network device). When a device
// fails to open, a silent clock takes its place on the receive side.
class TLinuxSound : public TSoundBase {
public:
  TLinuxSound(TSoundClient* Client, TSoundRecorder* Recorder, TSoundBackendFactory Factory);
  ~TLinuxSound() override;

  // 1024 and 2048 as given, anything else 4096; used at the next OpenDevice.
  void SetBufferSize(int32_t Size);
  int32_t BufferSize() const { return FBufferSize; }
  // Closes the current backend, then opens Kind (-1 closes only). False when
  // the kind is unknown or the thread did not initialise within about 1 s.
  bool OpenDevice(int32_t Kind, const std::string& Name, bool Flag) override;
  // Given to every backend opened later (TSoundBackendParams::DeviceNote).
  void SetDeviceNote(std::function<void(const std::string& Text)> Note) {
    FDeviceNote = std::move(Note);
  }
  // Told when a device fails to open (on the caller's thread, before OpenDevice returns),
  // is lost with nothing to fall back on, or works again (on the backend's I/O thread).
  using TDeviceStateHook = std::function<void(bool Working, const std::string& Reason)>;
  void SetDeviceState(TDeviceStateHook Hook);
  bool ReportsDeviceState() {
    std::lock_guard<std::mutex> G(FStateLock);
    return static_cast<bool>(FStateHook);
  }
  // The device the last open of a kind asked for, kept whatever became of it (a name the
  // backend could not read leaves the engine's names empty).
  const std::string& RequestedName() const { return FRequestedName; }
  // Whether the silent clock runs in place of a device.
  bool SilentClockRuns() const { return FSilentClock != nullptr; }

private:
  void CloseBackend();
  void BackendState(bool Working, const std::string& Reason);
  void Report(bool Working, const std::string& Reason);

  int32_t FBufferSize = 4096;
  TSoundBackendFactory FFactory;
  std::function<void(const std::string& Text)> FDeviceNote;
  std::unique_ptr<TSoundIOThread> FThread;
  std::unique_ptr<TSilentClock> FSilentClock;
  std::mutex FStateLock; // the hook and the reason an open failed
  TDeviceStateHook FStateHook;
  std::string FRequestedName;
  bool FOpening = false;
  std::string FOpenFailure;
};

} // namespace orlavonix

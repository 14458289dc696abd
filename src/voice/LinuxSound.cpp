#include "voice/LinuxSound.h"

#include <chrono>
#include <thread>

namespace orlavonix {

TLinuxSound::TLinuxSound(TSoundClient* Client, TSoundRecorder* Recorder,
                         TSoundBackendFactory Factory)
    : TSoundBase(Client, Recorder), FFactory(std::move(Factory)) {}

TLinuxSound::~TLinuxSound() {
  OpenDevice(-1, "", false);
}

void TLinuxSound::SetBufferSize(int32_t Size) {
  FBufferSize = (Size == 1024 || Size == 2048) ? Size : 4096;
}

void TLinuxSound::SetDeviceState(TDeviceStateHook Hook) {
  std::lock_guard<std::mutex> G(FStateLock);
  FStateHook = std::move(Hook);
}

void TLinuxSound::BackendState(bool Working, const std::string& Reason) {
  {
    std::lock_guard<std::mutex> G(FStateLock);
    // While OpenDevice waits, a failure is its result, told once when it returns.
    if (FOpening) {
      if (!Working)
        FOpenFailure = Reason;
      return;
    }
  }
  Report(Working, Reason);
}

void TLinuxSound::Report(bool Working, const std::string& Reason) {
  TDeviceStateHook Hook;
  {
    std::lock_guard<std::mutex> G(FStateLock);
    Hook = FStateHook;
  }
  if (Hook)
    Hook(Working, Reason);
}

void TLinuxSound::CloseBackend() {
  FSilentClock.reset();
  FIn = nullptr;
  FOut = nullptr;
  FThread.reset(); // stops the thread, which frees both devices
  FInKind = FOutKind = -1;
  FInName.clear();
  FOutName.clear();
}

bool TLinuxSound::OpenDevice(int32_t Kind, const std::string& Name, bool Flag) {
  CloseBackend();
  if (Kind < 0)
    return false;
  FRequestedName = Name;
  TSoundBackendParams P;
  P.Name = Name;
  P.Flag = Flag;
  P.SoundsVolume = FSoundsVolume;
  P.Recorder = FRecorder;
  P.Client = FClient;
  P.BufferSize = FBufferSize;
  P.Clean = &FClean;
  P.Meter = &FMeter;
  P.DeviceNote = FDeviceNote;
  P.DeviceState = [this](bool Working, const std::string& Reason) {
    BackendState(Working, Reason);
  };
  {
    std::lock_guard<std::mutex> G(FStateLock);
    FOpening = true;
    FOpenFailure.clear();
  }
  // The block being played is heard one block after the capture that precedes it.
  FClean.SetPlaybackDelay(FBufferSize / 2 * 4 / 11);
  FClean.Restart();
  std::unique_ptr<TSoundIOThread> Thread;
  try {
    Thread = FFactory ? FFactory(Kind, P) : nullptr;
  } catch (const std::exception& E) {
    // A name the backend cannot read: no device, as for any failure, and the error goes on.
    {
      std::lock_guard<std::mutex> G(FStateLock);
      FOpening = false;
    }
    FSilentClock = std::make_unique<TSilentClock>(FClient);
    Report(false, E.what());
    throw;
  }
  const bool Known = Thread != nullptr;
  for (int I = 0; Known && I < 100 && !Thread->Initialized() && !Thread->Finished(); ++I)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const bool Ok = Known && Thread->Initialized();
  if (Ok) {
    FThread = std::move(Thread);
    FIn = FThread->InputDevice();
    FOut = FThread->OutputDevice();
  } else {
    Thread.reset();
  }
  // An unknown kind leaves no trace; a device that failed is still shown as chosen.
  if (Known) {
    FInKind = FOutKind = Kind;
    FInName = FOutName = Name;
  }
  std::string Failure;
  {
    std::lock_guard<std::mutex> G(FStateLock);
    FOpening = false;
    Failure = FOpenFailure;
  }
  // A kind nobody makes is the caller's own "no device" (tests drive the client themselves
  // then): no word, and no clock.
  if (!Known)
    return false;
  if (!Ok) {
    if (Failure.empty())
      Failure = "the device did not start within a second";
    FSilentClock = std::make_unique<TSilentClock>(FClient);
  }
  Report(Ok, Failure);
  return Ok;
}

} // namespace orlavonix

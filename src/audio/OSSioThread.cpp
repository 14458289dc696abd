#include "audio/OSSioThread.h"

#include <algorithm>
#include <thread>

#include "audio/soundcard.h"
#include "base/Format.h"
#include "protocol/logdebug.h"

namespace orlavonix {

TOSSioThread::TOSSioThread(std::string DeviceName, int BlockSize, TSoundDeviceFactory& Devices,
                           TOssSystem& Sys)
    : FDeviceName(std::move(DeviceName)), FBlockSize(BlockSize), FDevices(Devices), FSys(Sys) {
  Start();
}

TOSSioThread::~TOSSioThread() {
  Terminate();
  WaitFor();
}

namespace {

// How long passes must keep failing before the device counts as lost.
constexpr auto LostAfter = std::chrono::seconds(1);

} // namespace

void TOSSioThread::Execute() {
  if (Initialize()) {
    while (!Terminated()) {
      try {
        Pass();
        PassWorked();
      } catch (const std::exception& E) {
        LogException("TOSSioThread.execute", E);
        try {
          PassFailed(E.what());
        } catch (const std::exception& Inner) {
          LogException("TOSSioThread.execute", Inner);
        }
      }
    }
  }
  Cleanup();
}

void TOSSioThread::PassWorked() {
  if (!FFailingSince)
    return;
  FFailingSince.reset();
  if (FReportedLost) {
    FReportedLost = false;
    FDevices.DeviceState(true, std::string());
  }
}

void TOSSioThread::PassFailed(const std::string& Reason) {
  const auto Now = std::chrono::steady_clock::now();
  if (!FFailingSince)
    FFailingSince = Now;
  if (!FReportedLost && Now - *FFailingSince >= LostAfter) {
    FReportedLost = true;
    FDevices.DeviceState(false, Reason);
  }
  // The failing device paces nothing: one block period per pass, so the loop neither spins
  // nor lets voices pile up in the receive buffers.
  if (!FProduced && FOut)
    FOut->ProduceOutput(FOutBuffer.data(), FBlockSize / 2);
  const auto Period = std::chrono::microseconds(int64_t(FBlockSize / 2) * 1000000 / 22050);
  std::this_thread::sleep_for(Period);
}

bool TOSSioThread::Initialize() {
  try {
    FHandle = OpenSoundDevice(FDeviceName, 2, FSys);
    int Revision = 0, Caps = 0;
    GetDeviceCaps(FHandle, Revision, Caps, FSys);
    FDuplex = ((Caps << 8) & soundcard::CapDuplex) != 0;
    SetFragmentSize(FHandle, 3, FBlockSize, FSys);
    SetSoundFormat(FHandle, 22050, 16, 1, FSys);
    int DriverBlock = 0;
    GetSoundBufferSize(FHandle, DriverBlock, FSys);
    // The driver's block size is taken when the engine's devices can handle it;
    // some emulations report many times the request, which would overrun them.
    if (DriverBlock >= 2 && DriverBlock <= MaxSoundBlockBytes && DriverBlock % 2 == 0)
      FBlockSize = DriverBlock;
    else
      LogFmt(lkWarning, "TOSSioThread.Initialize", "Driver block size %1 not usable, using %2",
             DriverBlock, FBlockSize);
    if (FDuplex)
      FInBuffer.assign(FBlockSize / 2, 0);
    FOutBuffer.assign(FBlockSize / 2, 0);
    if (FDuplex)
      FIn = FDevices.CreateInput(*this);
    FOut = FDevices.CreateOutput(*this);
    FInitialized.store(true, std::memory_order_release);
    return true;
  } catch (const std::exception& E) {
    LogException("TOSSioThread.Initialize", E);
    FDevices.DeviceState(false, E.what());
    Terminate();
    return false;
  }
}

// What is queued on both sides of the device when a block passes; the least
// over a second, so that a read that came a little late is not a change.
void TOSSioThread::FollowEchoPath(int32_t Samples) {
  FLeastQueued = std::min(FLeastQueued, Samples);
  if (++FQueuedPasses < std::max(1, 2 * 22050 / FBlockSize))
    return;
  if (FLeastQueued != FToldQueued && FIn)
    FIn->EchoPathKnown(FLeastQueued);
  FToldQueued = FLeastQueued;
  FLeastQueued = INT32_MAX;
  FQueuedPasses = 0;
}

void TOSSioThread::Pass() {
  const int Samples = FBlockSize / 2;
  FProduced = false;
  int Waiting = 0;
  if (FDuplex) {
    size_t Got = 0;
    try {
      Got = InputSound(FHandle, FInBuffer.data(), static_cast<size_t>(Samples) * 2, FSys,
                       [this] { return Terminated(); });
    } catch (...) {
      // Whatever the user was saying has ended; nothing is made up in its place.
      if (!FCaptureStopped && FIn)
        FIn->CaptureRunning(false);
      FCaptureStopped = true;
      throw;
    }
    if (Terminated())
      return;
    if (FCaptureStopped && FIn)
      FIn->CaptureRunning(true);
    FCaptureStopped = false;
    // A device that ended early leaves silence rather than the last block.
    std::fill(FInBuffer.begin() + static_cast<long>(Got / 2), FInBuffer.end(), int16_t(0));
    if (FIn)
      FIn->ProcessInput(FInBuffer.data(), Samples);
    FQueuesKnown = FQueuesKnown && CaptureWaiting(FHandle, Waiting, FSys);
  }
  int Queued = 0;
  FQueuesKnown = FQueuesKnown && PlaybackQueued(FHandle, Queued, FSys);
  if (FDuplex && FQueuesKnown)
    FollowEchoPath((Waiting + Queued) / 2);
  FOut->ProduceOutput(FOutBuffer.data(), Samples);
  FProduced = true;
  OutputSound(FHandle, FOutBuffer.data(), static_cast<size_t>(Samples) * 2, FSys);
}

void TOSSioThread::Cleanup() {
  try {
    FIn.reset();
    FOut.reset();
    FInBuffer.clear();
    FOutBuffer.clear();
    if (FHandle != 0) {
      int H = FHandle;
      FHandle = 0;
      CloseDevice(H, FSys);
    }
  } catch (const std::exception& E) {
    LogException("TOSSioThread.Cleanup", E);
  }
}

} // namespace orlavonix

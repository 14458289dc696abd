#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "voice/ClientSoundBase.h"

namespace orlavonix {

// Takes the mixed voice from the client at the device's pace and drops it, for when no
// device runs: the receive buffers keep draining and the talking events keep coming, so
// the window still shows who talks.
class TSilentClock {
public:
  static constexpr int32_t SamplesPerTick = 800; // 100 ms at 8000 Hz

  explicit TSilentClock(TSoundClient* Client);
  ~TSilentClock();
  TSilentClock(const TSilentClock&) = delete;
  TSilentClock& operator=(const TSilentClock&) = delete;

private:
  void Run();

  TSoundClient* FClient;
  std::mutex FLock;
  std::condition_variable FWake;
  bool FStop = false;
  std::thread FThread;
};

} // namespace orlavonix

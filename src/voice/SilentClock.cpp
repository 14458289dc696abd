/*
 * A thread pulls SamplesPerTick samples from the client every 100 ms and drops them. The
 * destructor sets FStop under the lock, wakes the thread and joins it.
 */
#include "voice/SilentClock.h"

#include <chrono>
#include <vector>

#include "protocol/logdebug.h"

namespace orlavonix {

TSilentClock::TSilentClock(TSoundClient* Client) : FClient(Client) {
  FThread = std::thread([this] { Run(); });
}

TSilentClock::~TSilentClock() {
  {
    std::lock_guard<std::mutex> G(FLock);
    FStop = true;
  }
  FWake.notify_all();
  FThread.join();
}

void TSilentClock::Run() {
  using namespace std::chrono;
  constexpr auto Tick = milliseconds(SamplesPerTick * 1000 / 8000);
  std::vector<float> Drop(SamplesPerTick);
  auto Next = steady_clock::now() + Tick;
  std::unique_lock<std::mutex> G(FLock);
  // True only once FStop is set; each timeout runs one tick.
  while (!FWake.wait_until(G, Next, [this] { return FStop; })) {
    G.unlock();
    try {
      if (FClient)
        FClient->snd_GetSoundData(Drop.data(), SamplesPerTick);
    } catch (const std::exception& E) {
      LogException("TSilentClock.Run", E);
    }
    Next += Tick;
    // After a stall (a suspended machine) the pace starts again from now.
    if (const auto Now = steady_clock::now(); Next < Now - Tick * 4)
      Next = Now + Tick;
    G.lock();
  }
}

} // namespace orlavonix

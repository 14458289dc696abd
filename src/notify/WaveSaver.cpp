/*
 * Records a mix of two 16-bit sample streams to a file on a background thread. AddInput
 * (gain-scaled and clipped) and AddOutput fill two rings of fixed-size blocks under FLock. Execute
 * wakes every 100 ms and drives FState through wsStarting → wsRecording → wsStopping → wsIdle. It
 * writes the header, then mixes block pairs, then rewrites the header with the final sizes and
 * resets the rings.
 */
#include "notify/WaveSaver.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "base/Exceptions.h"
#include "protocol/logdebug.h"

namespace orlavonix {

namespace {
// Rounds under the current rounding mode, then saturates: sample 20000 at gain 2.0 gives 40000,
// stored as 32767.
int16_t Clip(float V) {
  V = std::nearbyint(V);
  return static_cast<int16_t>(std::clamp(V, -32768.0f, 32767.0f));
}
} // namespace

TWaveSaver::TWaveSaver() {
  Start();
}

// FStopping is set under the lock so the wait predicate in Execute stops waiting at once. WaitFor
// then blocks until Execute has returned, including any final FinishFile.
TWaveSaver::~TWaveSaver() {
  {
    std::lock_guard<std::mutex> G(FLock);
    FStopping = true;
  }
  Terminate();
  FWake.notify_all();
  WaitFor();
}

void TWaveSaver::StartRecording(std::unique_ptr<TFileStream> Stream) {
  std::lock_guard<std::mutex> G(FLock);
  if (FState != wsIdle)
    throw Exception("Already recording");
  FStream = std::move(Stream);
  FState = wsStarting;
}

void TWaveSaver::StopRecording() {
  std::lock_guard<std::mutex> G(FLock);
  // A stop before the thread has written the header still ends the recording.
  if (FState == wsRecording || FState == wsStarting)
    FState = wsStopping;
}

uint8_t TWaveSaver::State() {
  std::lock_guard<std::mutex> G(FLock);
  return FState;
}

// Samples go into the open block at Head+Count, and each block that fills raises Count and
// restarts Fill. A null Samples writes silence. Anything arriving while not recording, or after
// all RingBlocks are full, is dropped.
void TWaveSaver::Add(TRing& Ring, const int16_t* Samples, int32_t Count, float Gain, bool Scale) {
  std::lock_guard<std::mutex> G(FLock);
  if (FState != wsRecording)
    return;
  while (Count > 0 && Ring.Count < RingBlocks) {
    TBlock& Block = Ring.Blocks[(Ring.Head + Ring.Count) % RingBlocks];
    int32_t K = std::min(Count, BlockSamples - Ring.Fill);
    int16_t* To = Block.data() + Ring.Fill;
    if (!Samples)
      std::fill(To, To + K, int16_t(0));
    else if (Scale)
      for (int32_t I = 0; I < K; ++I)
        To[I] = Clip(static_cast<float>(Samples[I]) * Gain);
    else
      std::copy(Samples, Samples + K, To);
    if (Samples)
      Samples += K;
    Count -= K;
    Ring.Fill += K;
    if (Ring.Fill == BlockSamples) {
      Ring.Fill = 0;
      ++Ring.Count;
    }
  }
}

void TWaveSaver::AddInput(const int16_t* Samples, int32_t Count, float Gain) {
  Add(FMic, Samples, Count, Gain, true);
}

void TWaveSaver::AddOutput(const int16_t* Samples, int32_t Count) {
  Add(FOut, Samples, Count, 1.0f, false);
}

// Each pass does one step for the state read at that moment, so at most one block pair is written
// per pass. Errors are logged and the loop goes on.
void TWaveSaver::Execute() {
  while (!Terminated()) {
    {
      std::unique_lock<std::mutex> G(FLock);
      FWake.wait_for(G, std::chrono::milliseconds(100), [this] { return FStopping; });
    }
    if (Terminated())
      break;
    try {
      switch (State()) {
      case wsStarting:
        WriteHeader();
        {
          std::lock_guard<std::mutex> G(FLock);
          // The check stops a StopRecording made during WriteHeader, or the wsStopping set by a
          // failed header write, from being overwritten.
          if (FState == wsStarting)
            FState = wsRecording;
        }
        break;
      case wsRecording:
        WriteBlock();
        break;
      case wsStopping:
        FinishFile();
        break;
      }
    } catch (const std::exception& E) {
      LogException("TWaveSaver.Execute", E);
    }
  }
  // A recording still open when the program ends is finished properly.
  if (State() != wsIdle)
    FinishFile();
}

void TWaveSaver::WriteHeader() {
  int64_t Length = FStream->Size() - 8;
  auto Header = RecordingHeader(static_cast<uint32_t>(std::max<int64_t>(Length, 0)),
                                static_cast<uint32_t>(FDataBytes));
  if (!FStream->Seek(0) || !FStream->Write(Header.data(), Header.size())) {
    std::lock_guard<std::mutex> G(FLock);
    FState = wsStopping;
  }
}

// Mixes only when output holds at least two full blocks and mic at least one, and consumes one of
// each. The sum is clamped in 32 bits: 30000 + 10000 gives 32767.
void TWaveSaver::WriteBlock() {
  const int16_t *Out, *Mic;
  {
    std::lock_guard<std::mutex> G(FLock);
    if (FOut.Count < 2 || FMic.Count < 1)
      return;
    Out = FOut.Blocks[FOut.Head].data();
    Mic = FMic.Blocks[FMic.Head].data();
  }
  // Both blocks are full, so the engine does not touch them now.
  for (int32_t I = 0; I < BlockSamples; ++I)
    FMixBlock[I] = static_cast<int16_t>(std::clamp(int32_t(Out[I]) + Mic[I], -32768, 32767));
  if (!FStream->Write(FMixBlock.data(), BlockBytes)) {
    // Leave a file that holds exactly the blocks its header describes.
    FStream->Truncate(44 + FDataBytes);
    FinishFile();
    return;
  }
  FDataBytes += BlockBytes;
  std::lock_guard<std::mutex> G(FLock);
  FOut.Head = (FOut.Head + 1) % RingBlocks;
  --FOut.Count;
  FMic.Head = (FMic.Head + 1) % RingBlocks;
  --FMic.Count;
}

// The header gets the final sizes and the stream is released. The rings and byte count are then
// cleared, so the next StartRecording begins empty.
void TWaveSaver::FinishFile() {
  {
    std::lock_guard<std::mutex> G(FLock);
    FState = wsStopping;
  }
  if (FStream) {
    // Stopped before the thread got to it: the header is not there yet to measure from.
    if (FStream->Size() < 44)
      WriteHeader();
    WriteHeader();
    FStream->SeekEnd();
    FStream.reset();
  }
  std::lock_guard<std::mutex> G(FLock);
  FMic = TRing{};
  FOut = TRing{};
  FDataBytes = 0;
  FState = wsIdle;
}

} // namespace orlavonix

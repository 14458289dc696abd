#include "audio/DesktopSound.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/stream.h>
#include <pulse/subscribe.h>
#include <thread>
#include <utility>

#include "base/Exceptions.h"
#include "base/Format.h"
#include "protocol/logdebug.h"

namespace orlavonix {

namespace {
constexpr const char* CtxExecute = "TDesktopioThread.execute";
constexpr const char* AppName = "Orlavonix";
constexpr auto RetryEvery = std::chrono::seconds(1);

std::chrono::microseconds BlockPeriod(int BlockBytes) {
  return std::chrono::microseconds(static_cast<int64_t>(BlockBytes) * 1000000 / 44100);
}

// One round of a private main loop, waiting for events at most until the
// deadline; false when the deadline has passed or the loop failed.
bool RunLoopOnce(pa_mainloop* Loop, std::chrono::steady_clock::time_point Deadline) {
  auto Left = std::chrono::duration_cast<std::chrono::microseconds>(
      Deadline - std::chrono::steady_clock::now());
  return Left.count() > 0 && pa_mainloop_prepare(Loop, static_cast<int>(Left.count())) >= 0 &&
         pa_mainloop_poll(Loop) >= 0 && pa_mainloop_dispatch(Loop) >= 0;
}

// How long a stream may go without any progress before it counts as lost: a
// server that stopped answering would otherwise hold the thread for good.
constexpr auto StallLimit = std::chrono::seconds(2);
constexpr auto OpenLimit = std::chrono::seconds(5);

// Both streams on one connection, driven by a main loop of this thread's own,
// so that the capture side can tell exactly how much sound is waiting.
class TServerStreams : public TDesktopSoundStreams {
public:
  TServerStreams(int BlockBytes, TDesktopDeviceName Chosen, TDesktopNote Note)
      : FBlockBytes(static_cast<size_t>(BlockBytes)),
        FReadsPerSecond(static_cast<int>(44100 / static_cast<size_t>(BlockBytes)) + 1),
        FChosen(std::move(Chosen)), FNote(std::move(Note)) {}

  ~TServerStreams() override {
    for (pa_stream* S : {FRecord, FPlay})
      if (S) {
        pa_stream_set_moved_callback(S, nullptr, nullptr);
        pa_stream_disconnect(S);
        pa_stream_unref(S);
      }
    if (FContext) {
      pa_context_set_subscribe_callback(FContext, nullptr, nullptr);
      pa_context_disconnect(FContext);
      pa_context_unref(FContext);
    }
    if (FLoop)
      pa_mainloop_free(FLoop);
  }
  TServerStreams(const TServerStreams&) = delete;
  TServerStreams& operator=(const TServerStreams&) = delete;

  bool Open(bool Fallback, std::string& Error) {
    FLoop = pa_mainloop_new();
    FContext = FLoop ? pa_context_new(pa_mainloop_get_api(FLoop), AppName) : nullptr;
    if (!FContext) {
      Error = "the sound server library could not start";
      return false;
    }
    const auto Deadline = std::chrono::steady_clock::now() + OpenLimit;
    if (pa_context_connect(FContext, nullptr, PA_CONTEXT_NOFLAGS, nullptr) < 0) {
      Error = pa_strerror(pa_context_errno(FContext));
      return false;
    }
    while (pa_context_get_state(FContext) != PA_CONTEXT_READY)
      if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(FContext))) {
        Error = pa_strerror(pa_context_errno(FContext));
        return false;
      } else if (!Iterate(Deadline, Error, true)) {
        return false;
      }

    const auto Block = static_cast<uint32_t>(FBlockBytes);
    // The capture stream delivers a block as soon as one is there, and the
    // playback queue holds at most two: the device's whole share of the delay.
    pa_buffer_attr In{};
    In.maxlength = 4 * Block;
    In.fragsize = Block;
    In.tlength = In.prebuf = In.minreq = static_cast<uint32_t>(-1);
    pa_buffer_attr Out{};
    Out.maxlength = 4 * Block;
    Out.tlength = 2 * Block;
    Out.prebuf = 2 * Block;
    Out.minreq = Block;
    Out.fragsize = static_cast<uint32_t>(-1);
    if (!Connect(In, Out, Fallback, Deadline, Error))
      return false;
    // A named device is followed: the server may move a stream away from it,
    // and a device of that name that appears again takes the stream back.
    for (pa_stream* S : {FRecord, FPlay})
      pa_stream_set_moved_callback(S, &TServerStreams::OnMoved, this);
    if (!FChosen.Source.empty() || !FChosen.Sink.empty()) {
      pa_context_set_subscribe_callback(FContext, &TServerStreams::OnServerEvent, this);
      const auto Mask = static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK |
                                                            PA_SUBSCRIPTION_MASK_SOURCE);
      if (pa_operation* Op = pa_context_subscribe(FContext, Mask, nullptr, nullptr))
        pa_operation_unref(Op);
    }
    // One block of silence ahead, so that the queue swings between one and two
    // blocks instead of running dry each time a capture block comes late.
    std::vector<int16_t> Silence(FBlockBytes / 2, 0);
    return Write(Silence.data(), static_cast<int>(Silence.size()), Error);
  }

  bool Read(int16_t* Samples, int Count, std::string& Error) override {
    const size_t Want = static_cast<size_t>(Count) * 2;
    const auto Deadline = std::chrono::steady_clock::now() + StallLimit;
    if (!Collect(Error))
      return false;
    while (FCaptured.size() < Want)
      if (!Iterate(Deadline, Error) || !Collect(Error))
        return false;
    std::memcpy(Samples, FCaptured.data(), Want);
    FCaptured.erase(FCaptured.begin(), FCaptured.begin() + static_cast<ptrdiff_t>(Want));
    DropBacklog(Want);
    return true;
  }

  // Never waits: the capture stream alone sets the pace. A sink that takes its
  // sound in pieces of several blocks leaves the queue full for a moment, and
  // waiting for room then would leave the capture side behind; the queue may
  // hold up to four blocks for such moments.
  // A stream the server dropped while the connection stands: its device went.
  bool Dropped() const override {
    if (pa_context_get_state(FContext) != PA_CONTEXT_READY)
      return false;
    for (pa_stream* S : {FRecord, FPlay})
      if (S && !PA_STREAM_IS_GOOD(pa_stream_get_state(S)))
        return true;
    return false;
  }

  bool Queued(bool Capture, size_t& Bytes) override {
    pa_usec_t Usec = 0;
    int Negative = 0;
    if (pa_stream_get_latency(Capture ? FRecord : FPlay, &Usec, &Negative) < 0)
      return false;
    Bytes = Negative ? 0
                     : static_cast<size_t>(pa_usec_to_bytes(
                           Usec, pa_stream_get_sample_spec(Capture ? FRecord : FPlay)));
    if (Capture)
      Bytes += FCaptured.size();
    return true;
  }

  bool Write(const int16_t* Samples, int Count, std::string& Error) override {
    if (pa_stream_write(FPlay, Samples, static_cast<size_t>(Count) * 2, nullptr, 0,
                        PA_SEEK_RELATIVE) < 0)
      return Failed("playback", Error);
    return Standing(Error);
  }

private:
  // One block is read per block played, so a backlog left by a stall (a busy
  // machine) would stay for good and delay every word after it. A source that
  // hands out its sound in pieces of several blocks leaves blocks waiting too,
  // but only for a moment; so only what waited after every read of the last
  // second counts as backlog, and the oldest of it goes.
  void DropBacklog(size_t Block) {
    FLeastWaiting = std::min(FLeastWaiting, FCaptured.size() / Block);
    if (++FReads < FReadsPerSecond)
      return;
    if (FLeastWaiting > 0) {
      FCaptured.erase(FCaptured.begin(),
                      FCaptured.begin() + static_cast<ptrdiff_t>(FLeastWaiting * Block));
      LogDebug(CtxExecute,
               Format("Capture backlog: %d blocks dropped", static_cast<int>(FLeastWaiting)));
    }
    FReads = 0;
    FLeastWaiting = SIZE_MAX;
  }

  bool Failed(const char* What, std::string& Error) {
    Error = Format("%s: %s", What, pa_strerror(pa_context_errno(FContext)));
    return false;
  }

  // Waits for the next event, at most until the deadline, and checks that
  // the connection and both streams still stand.
  bool Iterate(std::chrono::steady_clock::time_point Deadline, std::string& Error,
               bool Opening = false) {
    if (!RunLoopOnce(FLoop, Deadline)) {
      Error = std::chrono::steady_clock::now() >= Deadline
                  ? "the sound server did not answer for two seconds"
                  : "the sound server connection's loop failed";
      return false;
    }
    // While opening, the caller tells which stream failed and why.
    return Opening || Standing(Error);
  }

  bool Standing(std::string& Error) {
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(FContext)))
      return Failed("connection", Error);
    if (FRecord && !PA_STREAM_IS_GOOD(pa_stream_get_state(FRecord)))
      return Failed("capture", Error);
    if (FPlay && !PA_STREAM_IS_GOOD(pa_stream_get_state(FPlay)))
      return Failed("playback", Error);
    return true;
  }

  // Moves whatever the capture stream holds into FCaptured, without waiting.
  bool Collect(std::string& Error) {
    for (int Round = 0; Round < 16 && pa_mainloop_iterate(FLoop, 0, nullptr) > 0; ++Round) {
    }
    if (!Standing(Error))
      return false;
    for (;;) {
      size_t Ready = pa_stream_readable_size(FRecord);
      if (Ready == static_cast<size_t>(-1))
        return Failed("capture", Error);
      if (Ready == 0)
        break;
      const void* Data = nullptr;
      size_t Length = 0;
      if (pa_stream_peek(FRecord, &Data, &Length) < 0)
        return Failed("capture", Error);
      if (Length == 0)
        break;
      // A hole in the stream is heard as silence.
      if (Data)
        FCaptured.insert(FCaptured.end(), static_cast<const uint8_t*>(Data),
                         static_cast<const uint8_t*>(Data) + Length);
      else
        FCaptured.insert(FCaptured.end(), Length, 0);
      pa_stream_drop(FRecord);
    }
    // The server keeps at most four blocks for us; more here means the reads
    // stopped for a while, and only the newest sound is worth keeping.
    const size_t Limit = 8 * FBlockBytes;
    if (FCaptured.size() > Limit)
      FCaptured.erase(FCaptured.begin(),
                      FCaptured.begin() + static_cast<ptrdiff_t>(FCaptured.size() - Limit));
    return true;
  }

  static const char* Kind(bool Capture) { return Capture ? "capture" : "playback"; }

  // Makes the capture or the playback stream and connects it to Device (the
  // server's default when empty); false when the library refused at once.
  bool StartStream(bool Capture, const std::string& Device, const pa_buffer_attr& Attr) {
    pa_sample_spec SampleFormat{};
    SampleFormat.format = PA_SAMPLE_S16LE;
    SampleFormat.rate = 22050;
    SampleFormat.channels = 1;
    // The timing is kept up to date so that the echo path can be told.
    const auto Flags = static_cast<pa_stream_flags_t>(
        PA_STREAM_ADJUST_LATENCY | PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE);
    pa_stream*& S = Capture ? FRecord : FPlay;
    S = pa_stream_new(FContext, Capture ? "Voice capture" : "Voice playback", &SampleFormat,
                      nullptr);
    const char* Name = Device.empty() ? nullptr : Device.c_str();
    return S &&
           (Capture ? pa_stream_connect_record(S, Name, &Attr, Flags)
                    : pa_stream_connect_playback(S, Name, &Attr, Flags, nullptr, nullptr)) >= 0;
  }

  // Connects both streams to the chosen devices and waits until they stand;
  // with Fallback, a chosen device that is not there gives way to the
  // server's default.
  bool Connect(const pa_buffer_attr& In, const pa_buffer_attr& Out, bool Fallback,
               std::chrono::steady_clock::time_point Deadline, std::string& Error) {
    std::string Devices[2] = {FChosen.Source, FChosen.Sink};
    bool Start[2] = {true, true};
    for (;;) {
      for (int Capture = 1; Capture >= 0; --Capture)
        if (Start[Capture == 0] &&
            !StartStream(Capture == 1, Devices[Capture == 0], Capture == 1 ? In : Out)) {
          Error = Failure(Capture == 1, Devices[Capture == 0]);
          return false;
        }
      Start[0] = Start[1] = false;
      bool Again = false;
      for (;;) {
        const pa_stream_state_t States[2] = {pa_stream_get_state(FRecord),
                                             pa_stream_get_state(FPlay)};
        for (int I = 0; I < 2; ++I)
          if (!PA_STREAM_IS_GOOD(States[I])) {
            const int Code = pa_context_errno(FContext);
            Error = Failure(I == 0, Devices[I]);
            if (!Fallback || Devices[I].empty() || Code != PA_ERR_NOENTITY ||
                !PA_CONTEXT_IS_GOOD(pa_context_get_state(FContext)))
              return false;
            pa_stream*& S = I == 0 ? FRecord : FPlay;
            pa_stream_unref(S);
            S = nullptr;
            Devices[I].clear(); // once more on the default device
            Start[I] = Again = true;
          }
        if (Again || (States[0] == PA_STREAM_READY && States[1] == PA_STREAM_READY))
          break;
        if (!Iterate(Deadline, Error, true))
          return false;
      }
      if (!Again)
        break;
    }
    for (int I = 0; I < 2; ++I) {
      const char* Now = pa_stream_get_device_name(I == 0 ? FRecord : FPlay);
      (I == 0 ? FRecordDevice : FPlayDevice) = Now ? Now : "";
      const std::string& Chosen = I == 0 ? FChosen.Source : FChosen.Sink;
      if (!Chosen.empty() && Devices[I].empty())
        Say(Format("Desktop sound: %s goes on on %s (%s is gone)", Kind(I == 0),
                   (I == 0 ? FRecordDevice : FPlayDevice).c_str(), Chosen.c_str()));
    }
    return true;
  }

  std::string Failure(bool Capture, const std::string& Device) {
    const std::string Text =
        Device.empty() ? std::string(Capture ? "the default source" : "the default sink") : Device;
    return Format("%s %s: %s", Capture ? "capture from" : "playback to", Text.c_str(),
                  pa_strerror(pa_context_errno(FContext)));
  }

  void Say(const std::string& Text) const {
    LogDebug(CtxExecute, Text);
    if (FNote)
      FNote(Text);
  }

  // The server moved a stream: the device it played to or recorded from went
  // away, somebody moved it, or it came back to the chosen device.
  static void OnMoved(pa_stream* S, void* User) {
    auto* Self = static_cast<TServerStreams*>(User);
    Self->Moved(S == Self->FRecord);
  }
  void Moved(bool Capture) {
    const char* Name = pa_stream_get_device_name(Capture ? FRecord : FPlay);
    const std::string Now = Name ? Name : "";
    std::string& Last = Capture ? FRecordDevice : FPlayDevice;
    if (Now == Last)
      return;
    Last = Now;
    const std::string& Chosen = Capture ? FChosen.Source : FChosen.Sink;
    if (Chosen.empty())
      LogDebug(CtxExecute, Format("Desktop sound: %s now on %s", Kind(Capture), Now.c_str()));
    else if (Now == Chosen)
      Say(Format("Desktop sound: %s is back on %s", Kind(Capture), Chosen.c_str()));
    else
      Say(Format("Desktop sound: %s goes on on %s (%s is gone)", Kind(Capture), Now.c_str(),
                 Chosen.c_str()));
  }

  // A device appeared: when the chosen one is back, the stream goes to it. A
  // device of another name makes the move fail, which changes nothing.
  static void OnServerEvent(pa_context* C, pa_subscription_event_type_t Type, uint32_t,
                            void* User) {
    auto* Self = static_cast<TServerStreams*>(User);
    if ((Type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) != PA_SUBSCRIPTION_EVENT_NEW)
      return;
    const unsigned Facility = Type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    pa_operation* Op = nullptr;
    const TDesktopDeviceName& Chosen = Self->FChosen;
    if (Facility == PA_SUBSCRIPTION_EVENT_SINK && !Chosen.Sink.empty() &&
        Self->FPlayDevice != Chosen.Sink)
      Op = pa_context_move_sink_input_by_name(C, pa_stream_get_index(Self->FPlay),
                                              Chosen.Sink.c_str(), nullptr, nullptr);
    else if (Facility == PA_SUBSCRIPTION_EVENT_SOURCE && !Chosen.Source.empty() &&
             Self->FRecordDevice != Chosen.Source)
      Op = pa_context_move_source_output_by_name(C, pa_stream_get_index(Self->FRecord),
                                                 Chosen.Source.c_str(), nullptr, nullptr);
    if (Op)
      pa_operation_unref(Op);
  }

  size_t FBlockBytes;
  pa_mainloop* FLoop = nullptr;
  pa_context* FContext = nullptr;
  pa_stream* FRecord = nullptr;
  pa_stream* FPlay = nullptr;
  std::vector<uint8_t> FCaptured; // captured bytes not handed out yet, oldest first
  int FReadsPerSecond;
  int FReads = 0;
  size_t FLeastWaiting = SIZE_MAX; // whole blocks left after a read, least of this second
  TDesktopDeviceName FChosen;      // empty parts: the server's defaults
  TDesktopNote FNote;
  std::string FRecordDevice, FPlayDevice; // where the streams are now
};

} // namespace

TDesktopDeviceName ParseDesktopDeviceName(const std::string& Name) {
  TDesktopDeviceName D;
  if (Name.empty() || Name == "default")
    return D;
  size_t Comma = Name.find(',');
  if (Comma == std::string::npos || Name.find(',', Comma + 1) != std::string::npos)
    throw Exception("Desktop sound device: give \"default\" or SOURCE,SINK with one comma");
  D.Source = Name.substr(0, Comma);
  D.Sink = Name.substr(Comma + 1);
  if (D.Source == "default")
    D.Source.clear();
  if (D.Sink == "default")
    D.Sink.clear();
  for (const std::string* Part : {&D.Source, &D.Sink})
    if (Part->size() > MaxDesktopDeviceName)
      throw Exception(Format("Desktop sound device name longer than %d bytes (%d): %s...",
                             static_cast<int>(MaxDesktopDeviceName), static_cast<int>(Part->size()),
                             Part->substr(0, 40).c_str()));
  return D;
}

std::string DesktopDeviceName(const std::string& Source, const std::string& Sink) {
  if (Source.empty() && Sink.empty())
    return "default";
  return (Source.empty() ? "default" : Source) + "," + (Sink.empty() ? "default" : Sink);
}

std::unique_ptr<TDesktopSoundStreams> OpenDesktopSoundStreams(const TDesktopDeviceName& Name,
                                                              int BlockBytes, std::string& Error,
                                                              TDesktopNote Note, bool Fallback) {
  auto S = std::make_unique<TServerStreams>(BlockBytes, Name, std::move(Note));
  if (!S->Open(Fallback, Error))
    return nullptr;
  return S;
}

TDesktopioThread::TDesktopioThread(const std::string& DeviceName, int BlockSize,
                                   TSoundDeviceFactory& Devices, TDesktopNote Note)
    : FName(ParseDesktopDeviceName(DeviceName)), FBlockSize(std::max(2, BlockSize & ~1)),
      FDevices(Devices), FNote(std::move(Note)) {
  Start();
}

void TDesktopioThread::Notice(const std::string& Text) {
  if (FNote)
    FNote(Text);
}

TDesktopioThread::~TDesktopioThread() {
  Terminate();
  WaitFor();
}

bool TDesktopioThread::Initialize() {
  try {
    std::string Error;
    FStreams = OpenDesktopSoundStreams(FName, FBlockSize, Error,
                                       [this](const std::string& Text) { Notice(Text); });
    if (!FStreams)
      throw Exception(Format("Desktop sound: %s", Error.c_str()));
    FInBuffer.assign(static_cast<size_t>(FBlockSize / 2), 0);
    FOutBuffer.assign(static_cast<size_t>(FBlockSize / 2), 0);
    FIn = FDevices.CreateInput(*this);
    FOut = FDevices.CreateOutput(*this);
    FStreamsOpen.store(true, std::memory_order_release);
    FInitialized.store(true, std::memory_order_release);
    return true;
  } catch (const std::exception& E) {
    LogException("TDesktopioThread.Initialize", E);
    FDevices.DeviceState(false, E.what());
    FStreams.reset();
    Terminate();
    return false;
  }
}

void TDesktopioThread::Execute() {
  if (Initialize()) {
    while (!Terminated()) {
      try {
        if (FStreams)
          StreamPass();
        else
          QuietPass();
      } catch (const std::exception& E) {
        LogException(CtxExecute, E);
      }
    }
  }
  Cleanup();
}

void TDesktopioThread::StreamPass() {
  const int Samples = FBlockSize / 2;
  std::string Error;
  if (!FStreams->Read(FInBuffer.data(), Samples, Error)) {
    LoseStreams(Error, FStreams->Dropped());
    return;
  }
  if (Terminated())
    return;
  if (FIn)
    FIn->ProcessInput(FInBuffer.data(), Samples);
  FCaptureKnown = FStreams->Queued(true, FCaptureQueued);
  PlayBlock();
}

// What the server holds on both sides when a block passes. The figures are
// the server's estimates and dip now and then when a sink or source moves its
// sound in pieces, so the middle one over a second is told.
void TDesktopioThread::FollowEchoPath(size_t Bytes) {
  FQueuedSeen.push_back(Bytes);
  if (static_cast<int32_t>(FQueuedSeen.size()) < std::max(1, 2 * 22050 / FBlockSize))
    return;
  auto Middle = FQueuedSeen.begin() + static_cast<ptrdiff_t>(FQueuedSeen.size() / 2);
  std::nth_element(FQueuedSeen.begin(), Middle, FQueuedSeen.end());
  if (*Middle != FToldQueued && FIn)
    FIn->EchoPathKnown(static_cast<int32_t>(std::min<size_t>(*Middle / 2, INT32_MAX)));
  FToldQueued = *Middle;
  FQueuedSeen.clear();
}

void TDesktopioThread::QuietPass() {
  const int Samples = FBlockSize / 2;
  // The wait is at most one block period, so terminating stays quick.
  std::this_thread::sleep_until(FNextBlock);
  if (Terminated())
    return;
  FNextBlock += BlockPeriod(FBlockSize);
  auto Now = std::chrono::steady_clock::now();
  // After a long stall (a suspended machine) the pace restarts from now
  // rather than catching up in a burst.
  if (FNextBlock < Now - BlockPeriod(FBlockSize) * 4)
    FNextBlock = Now + BlockPeriod(FBlockSize);
  std::fill(FInBuffer.begin(), FInBuffer.end(), int16_t(0));
  if (FIn)
    FIn->ProcessInput(FInBuffer.data(), Samples);
  PlayBlock();
  if (Now >= FNextRetry && !FStreams) {
    std::string Error;
    // A named device that went while the server stayed: the default one until it returns.
    FStreams = OpenDesktopSoundStreams(
        FName, FBlockSize, Error, [this](const std::string& Text) { Notice(Text); }, true);
    if (FStreams) {
      LogDebug(CtxExecute, "Sound server is back, streams reopened");
      FStreamsOpen.store(true, std::memory_order_release);
      FResumed.fetch_add(1, std::memory_order_acq_rel);
      if (FIn)
        FIn->CaptureRunning(true);
      if (FReportedLost) {
        FReportedLost = false;
        FDevices.DeviceState(true, std::string());
      }
    } else {
      FNextRetry = Now + RetryEvery;
      // A device that went without another to take its place.
      if (!FReportedLost) {
        FReportedLost = true;
        FDevices.DeviceState(false, FLostReason);
      }
    }
  }
}

void TDesktopioThread::PlayBlock() {
  const int Samples = FBlockSize / 2;
  if (FOut)
    FOut->ProduceOutput(FOutBuffer.data(), Samples);
  if (!FStreams)
    return; // nobody to play to: the mix is consumed so that voices do not pile up
  size_t PlayQueued = 0;
  if (FCaptureKnown && FStreams->Queued(false, PlayQueued))
    FollowEchoPath(FCaptureQueued + PlayQueued);
  FCaptureKnown = false;
  std::string Error;
  if (!FStreams->Write(FOutBuffer.data(), Samples, Error))
    LoseStreams(Error, FStreams->Dropped());
}

void TDesktopioThread::LoseStreams(const std::string& Reason, bool Dropped) {
  LogError(CtxExecute, Format("Sound server lost (%s); going on in silence, retrying every second",
                              Reason.c_str()));
  FStreamsOpen.store(false, std::memory_order_release);
  // Nothing the quiet pace makes up may go out as the user's voice.
  if (FIn)
    FIn->CaptureRunning(false);
  FLostReason = Reason;
  // A server that died has nothing to fall back on; a dropped stream may find the default
  // device at once, and is told of only when that fails too.
  if (!Dropped && !FReportedLost) {
    FReportedLost = true;
    FDevices.DeviceState(false, Reason);
  }
  // Freeing a connection whose server died can block for good inside the
  // client library (its shared-memory import waits for blocks that are never
  // handed back), so the dead streams go on a thread of their own and this
  // one keeps its pace. A server that only dropped a stream is there to take
  // the connection's end at once, before the new one starts.
  if (Dropped)
    FStreams.reset();
  else
    std::thread([Dead = std::move(FStreams)]() mutable { Dead.reset(); }).detach();
  auto Now = std::chrono::steady_clock::now();
  FNextBlock = Now + BlockPeriod(FBlockSize);
  // When only a device went (the server dropped a stream and stays), at once: the
  // default device takes over; otherwise after a second, so that a server that stalls
  // gets time to recover.
  FNextRetry = Dropped ? Now : Now + RetryEvery;
}

void TDesktopioThread::Cleanup() {
  try {
    FStreams.reset();
    FStreamsOpen.store(false, std::memory_order_release);
    FIn.reset();
    FOut.reset();
  } catch (const std::exception& E) {
    LogException("TDesktopioThread.Cleanup", E);
  }
}

namespace {

// A short-lived connection to the sound server on a private main loop, each
// wait bounded by one deadline. Never starts a server.
class TServerQuery {
public:
  explicit TServerQuery(int TimeoutMs)
      : FDeadline(std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs)) {
    FLoop = pa_mainloop_new();
    if (FLoop)
      FContext = pa_context_new(pa_mainloop_get_api(FLoop), AppName);
  }
  ~TServerQuery() {
    if (FContext) {
      pa_context_disconnect(FContext);
      pa_context_unref(FContext);
    }
    if (FLoop)
      pa_mainloop_free(FLoop);
  }
  TServerQuery(const TServerQuery&) = delete;
  TServerQuery& operator=(const TServerQuery&) = delete;

  bool Connect(std::string& Error) {
    if (!FContext) {
      Error = "the sound server library could not start";
      return false;
    }
    if (pa_context_connect(FContext, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
      Error = pa_strerror(pa_context_errno(FContext));
      return false;
    }
    for (;;) {
      pa_context_state_t State = pa_context_get_state(FContext);
      if (State == PA_CONTEXT_READY)
        return true;
      if (!PA_CONTEXT_IS_GOOD(State)) {
        Error = pa_strerror(pa_context_errno(FContext));
        return false;
      }
      if (!Iterate()) {
        Error = "no answer from the sound server";
        return false;
      }
    }
  }
  // Runs the loop until the operation is done; false on the deadline.
  bool Finish(pa_operation* Op) {
    if (!Op)
      return false;
    bool Done = true;
    while (pa_operation_get_state(Op) == PA_OPERATION_RUNNING)
      if (!Iterate()) {
        Done = false;
        break;
      }
    pa_operation_unref(Op);
    return Done;
  }
  pa_context* Context() { return FContext; }

private:
  bool Iterate() { return RunLoopOnce(FLoop, FDeadline); }

  std::chrono::steady_clock::time_point FDeadline;
  pa_mainloop* FLoop = nullptr;
  pa_context* FContext = nullptr;
};

} // namespace

std::vector<TDesktopSoundDevice> ListDesktopSoundDevices(std::string& Error, int TimeoutMs) {
  std::vector<TDesktopSoundDevice> Sources, Sinks;
  TServerQuery Q(TimeoutMs);
  if (!Q.Connect(Error))
    return {};
  auto OnSource = [](pa_context*, const pa_source_info* I, int Eol, void* User) {
    if (Eol == 0 && I)
      static_cast<std::vector<TDesktopSoundDevice>*>(User)->push_back(
          {true, I->name ? I->name : "", I->description ? I->description : "",
           I->monitor_of_sink != PA_INVALID_INDEX});
  };
  auto OnSink = [](pa_context*, const pa_sink_info* I, int Eol, void* User) {
    if (Eol == 0 && I)
      static_cast<std::vector<TDesktopSoundDevice>*>(User)->push_back(
          {false, I->name ? I->name : "", I->description ? I->description : "", false});
  };
  if (!Q.Finish(pa_context_get_source_info_list(Q.Context(), OnSource, &Sources)) ||
      !Q.Finish(pa_context_get_sink_info_list(Q.Context(), OnSink, &Sinks))) {
    Error = "the sound server did not list its devices in time";
    return {};
  }
  Sources.insert(Sources.end(), Sinks.begin(), Sinks.end());
  return Sources;
}

bool DesktopSoundServerAnswers(int TimeoutMs) {
  TServerQuery Q(TimeoutMs);
  std::string Error;
  return Q.Connect(Error);
}

// ---- TDesktopDeviceWatch ----

struct TDesktopDeviceWatch::TLoop {
  TLoop() : Loop(pa_mainloop_new()) {}
  ~TLoop() {
    if (Loop)
      pa_mainloop_free(Loop);
  }
  TLoop(const TLoop&) = delete;
  TLoop& operator=(const TLoop&) = delete;
  pa_mainloop* Loop;
};

namespace {
constexpr auto WatchRetry = std::chrono::seconds(1);

// One connection of the watch: the subscription and the list being taken.
struct TWatchState {
  pa_context* Context = nullptr;
  bool Dirty = true;   // an event came since the last list was asked for
  int Pending = 0;     // list operations still running
  bool Failed = false; // an operation failed: the connection is in doubt
  std::vector<TDesktopSoundDevice> Sources, Sinks;

  static void OnEvent(pa_context*, pa_subscription_event_type_t, uint32_t, void* User) {
    static_cast<TWatchState*>(User)->Dirty = true;
  }
  static void OnSource(pa_context*, const pa_source_info* I, int Eol, void* User) {
    auto* W = static_cast<TWatchState*>(User);
    if (Eol != 0) {
      W->Failed = W->Failed || Eol < 0;
      --W->Pending;
    } else if (I) {
      W->Sources.push_back({true, I->name ? I->name : "", I->description ? I->description : "",
                            I->monitor_of_sink != PA_INVALID_INDEX});
    }
  }
  static void OnSink(pa_context*, const pa_sink_info* I, int Eol, void* User) {
    auto* W = static_cast<TWatchState*>(User);
    if (Eol != 0) {
      W->Failed = W->Failed || Eol < 0;
      --W->Pending;
    } else if (I) {
      W->Sinks.push_back(
          {false, I->name ? I->name : "", I->description ? I->description : "", false});
    }
  }
  // Asks for both lists; false when the server refused the request.
  bool Ask() {
    Dirty = false;
    Sources.clear();
    Sinks.clear();
    pa_operation* A = pa_context_get_source_info_list(Context, &TWatchState::OnSource, this);
    pa_operation* B = pa_context_get_sink_info_list(Context, &TWatchState::OnSink, this);
    for (pa_operation* Op : {A, B})
      if (Op) {
        ++Pending;
        pa_operation_unref(Op);
      }
    return A && B;
  }
};
} // namespace

TDesktopDeviceWatch::TDesktopDeviceWatch(TChanged Changed)
    : FChanged(std::move(Changed)), FLoop(std::make_unique<TLoop>()) {
  Start();
}

TDesktopDeviceWatch::~TDesktopDeviceWatch() {
  Terminate();
  if (FLoop->Loop)
    pa_mainloop_wakeup(FLoop->Loop); // safe from any thread
  WaitFor();
}

std::vector<TDesktopSoundDevice> TDesktopDeviceWatch::Devices(std::string& Error) const {
  std::lock_guard<std::mutex> G(FLock);
  Error = FError;
  return FDevices;
}

void TDesktopDeviceWatch::Publish(std::vector<TDesktopSoundDevice> Devices,
                                  const std::string& Error) {
  auto Same = [](const TDesktopSoundDevice& A, const TDesktopSoundDevice& B) {
    return A.IsSource == B.IsSource && A.Name == B.Name && A.Description == B.Description &&
           A.IsMonitor == B.IsMonitor;
  };
  {
    std::lock_guard<std::mutex> G(FLock);
    // Most events change nothing the lists show (a device starts or stops playing, a
    // volume moves); the dialog is told only of what it would show differently.
    if (FLists.load(std::memory_order_acquire) > 0 && Error == FError &&
        std::equal(Devices.begin(), Devices.end(), FDevices.begin(), FDevices.end(), Same))
      return;
    FDevices = std::move(Devices);
    FError = Error;
  }
  FLists.fetch_add(1, std::memory_order_acq_rel);
  if (FChanged)
    FChanged();
}

void TDesktopDeviceWatch::Pause(std::chrono::milliseconds Wait) {
  // The loop's poll with nothing registered: a plain wait that Wake ends early.
  if (!Terminated() && pa_mainloop_prepare(FLoop->Loop, static_cast<int>(Wait.count()) * 1000) >= 0)
    if (pa_mainloop_poll(FLoop->Loop) >= 0)
      pa_mainloop_dispatch(FLoop->Loop);
}

bool TDesktopDeviceWatch::Watch() {
  TWatchState W;
  W.Context = pa_context_new(pa_mainloop_get_api(FLoop->Loop), AppName);
  if (!W.Context) {
    Publish({}, "the sound server library could not start");
    return false;
  }
  std::string Error;
  bool Listed = false;
  if (pa_context_connect(W.Context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
    Error = pa_strerror(pa_context_errno(W.Context));
  const auto Deadline = std::chrono::steady_clock::now() + OpenLimit;
  while (Error.empty() && !Terminated() && pa_context_get_state(W.Context) != PA_CONTEXT_READY)
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(W.Context)))
      Error = pa_strerror(pa_context_errno(W.Context));
    else if (!RunLoopOnce(FLoop->Loop, Deadline) && !Terminated())
      Error = "no answer from the sound server";
  if (Error.empty() && !Terminated()) {
    pa_context_set_subscribe_callback(W.Context, &TWatchState::OnEvent, &W);
    const auto Mask = static_cast<pa_subscription_mask_t>(
        PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SERVER);
    if (pa_operation* Op = pa_context_subscribe(W.Context, Mask, nullptr, nullptr))
      pa_operation_unref(Op);
    // Events only set a mark; a new list is asked for once the last one is in,
    // so a burst of events (a card with many ports) costs one or two lists.
    bool Published = false;
    while (!Terminated() && PA_CONTEXT_IS_GOOD(pa_context_get_state(W.Context)) && !W.Failed) {
      if (W.Pending == 0 && W.Dirty) {
        if (!W.Ask())
          break;
        Published = false;
      } else if (W.Pending == 0 && !Published) {
        std::vector<TDesktopSoundDevice> All = std::move(W.Sources);
        All.insert(All.end(), W.Sinks.begin(), W.Sinks.end());
        Publish(std::move(All), std::string());
        Published = Listed = true;
      }
      if (pa_mainloop_iterate(FLoop->Loop, 1, nullptr) < 0)
        break;
    }
    if (!Terminated())
      Error = "the sound server went away";
  }
  pa_context_set_subscribe_callback(W.Context, nullptr, nullptr);
  pa_context_disconnect(W.Context);
  pa_context_unref(W.Context);
  if (!Error.empty() && !Terminated())
    Publish({}, Error);
  return Listed;
}

void TDesktopDeviceWatch::Execute() {
  if (!FLoop->Loop) {
    Publish({}, "the sound server library could not start");
    return;
  }
  while (!Terminated()) {
    try {
      Watch();
    } catch (const std::exception& E) {
      LogException("TDesktopDeviceWatch.Execute", E);
    }
    Pause(std::chrono::duration_cast<std::chrono::milliseconds>(WatchRetry));
  }
}

} // namespace orlavonix

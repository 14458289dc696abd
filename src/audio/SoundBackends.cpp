/*
 * Builds the I/O thread for a backend kind together with the engine devices it drives. TBackend
 * constructs a TEngineDevices factory from the parameters, then the thread, and hands that factory
 * to the thread, which calls CreateInput and CreateOutput on it. The factory keeps raw pointers to
 * the devices it made, and TBackend returns those pointers as engine device types once the thread
 * reports it is initialised.
 */
#include "audio/SoundBackends.h"

namespace orlavonix {

namespace {

// Devices of the engine's kind for one backend thread, made with the values
// the engine opened the backend with.
template <typename TIn, typename TOut> class TEngineDevices : public TSoundDeviceFactory {
public:
  explicit TEngineDevices(const TSoundBackendParams& P) : FParams(P) {}
  std::unique_ptr<TCaptureSink> CreateInput(TThread&) override {
    auto D = std::make_unique<TIn>(FParams.Client, FParams.Flag, FParams.Recorder);
    D->SetCleanVoice(FParams.Clean);
    D->SetInputMeter(FParams.Meter);
    // Ownership passes to the thread; this pointer only lets TBackend return the device as its
    // engine type.
    FIn = D.get();
    return D;
  }
  std::unique_ptr<TPlaybackSource> CreateOutput(TThread& Owner) override {
    auto D = std::make_unique<TOut>(FParams.Client, FParams.SoundsVolume, FParams.Recorder, &Owner);
    D->SetEchoReference(FParams.Clean);
    FOut = D.get();
    return D;
  }
  void DeviceState(bool Working, const std::string& Reason) override {
    if (FParams.DeviceState)
      FParams.DeviceState(Working, Reason);
  }
  TIn* FIn = nullptr;
  TOut* FOut = nullptr;

private:
  TSoundBackendParams FParams;
};

// Holds the devices' maker and the thread that owns the devices; freeing it
// stops the thread (which frees the devices) before the maker goes.
template <typename TThreadType, typename TIn, typename TOut>
class TBackend : public TSoundIOThread {
public:
  template <typename... A>
  explicit TBackend(const TSoundBackendParams& P, A&&... Args)
      : FDevices(P), FThread(MakeThread(std::forward<A>(Args)...)) {}
  // Resetting the thread first frees it, and with it the devices that FIn and FOut point to, while
  // FDevices is still alive.
  ~TBackend() override { FThread.reset(); }
  bool Initialized() const override { return FThread->Initialized(); }
  bool Finished() const override { return FThread->Finished(); }
  TSoundInDevice* InputDevice() const override {
    // The thread's own input may be absent (an OSS card that cannot record while playing), in
    // which case no engine input device is returned.
    return Initialized() && FThread->InputDevice() ? FDevices.FIn : nullptr;
  }
  TSoundOutDevice* OutputDevice() const override { return Initialized() ? FDevices.FOut : nullptr; }
  TThreadType& Thread() { return *FThread; }

private:
  template <typename... A> std::unique_ptr<TThreadType> MakeThread(A&&... Args) {
    // The factory always goes last, after the thread's own arguments.
    return std::make_unique<TThreadType>(std::forward<A>(Args)..., FDevices);
  }
  // Desktop sound takes its note hook after the devices.
  std::unique_ptr<TThreadType> MakeThread(const std::string& Name, int32_t Size,
                                          const TDesktopNote& Note) {
    return std::make_unique<TThreadType>(Name, Size, FDevices, Note);
  }

  // Must be declared before FThread, because members are built in declaration order and MakeThread
  // passes FDevices to the thread's constructor.
  TEngineDevices<TIn, TOut> FDevices;
  std::unique_ptr<TThreadType> FThread;
};

} // namespace

std::unique_ptr<TSoundIOThread> CreateSoundBackend(int32_t Kind, const TSoundBackendParams& P) {
  switch (Kind) {
  case 0:
    return std::make_unique<TBackend<TOSSioThread, TOSSIn, TOssOut>>(P, P.Name, P.BufferSize);
  case 1:
    return std::make_unique<TBackend<TNetworkioThread, TNetworkIn, TNetworkOut>>(P, P.Name,
                                                                                 P.BufferSize);
  case 2:
    return std::make_unique<TBackend<TDesktopioThread, TDesktopIn, TDesktopOut>>(
        P, P.Name, P.BufferSize, P.DeviceNote);
  default:
    return nullptr;
  }
}

} // namespace orlavonix

#include "app/DesktopComforts.h"

#include <memory>

#include <QTimer>

#include "app/ClientRoutines.h"
#include "app/MainWindow.h"
#include "keys/LinuxKeyPress.h"

namespace orlavonix {

bool GlobalKeysUnavailable(bool HasSampler, bool Sampling, bool Ended, bool WaylandSession) {
  return !HasSampler || (Ended && !Sampling) || WaylandSession;
}

std::string GlobalKeysNotice() {
  return "Global keys cannot be read on this desktop, so key bindings and push-to-talk keys stay "
         "silent. Bind a desktop shortcut to \"orlavonix --talk toggle\" instead (also --talk on, "
         "--talk off and --mute-mic toggle); the manual shows how.";
}

namespace {
// The sampler opens its display on its own thread: give it a few seconds to start or give up.
constexpr int WatchIntervalMs = 100;
constexpr int WatchTicks = 50;

TkbSamplerThread* SamplerOf(TMainForm& Form) {
  if (!Form.KeyPress())
    return nullptr;
  auto* X = dynamic_cast<TXLibKeyInterceptor*>(Form.KeyPress()->Interceptor());
  return X ? X->Sampler() : nullptr;
}
} // namespace

void WatchGlobalKeys(TMainForm& Form) {
  const bool Wayland = TSamplerOptions::FromEnvironment().WaylandSession;
  auto* Timer = new QTimer(&Form);
  Timer->setInterval(WatchIntervalMs);
  auto Ticks = std::make_shared<int>(WatchTicks);
  QObject::connect(Timer, &QTimer::timeout, &Form, [&Form, Timer, Ticks, Wayland] {
    if (!Form.KeyPress() || Form.Closing()) {
      Timer->deleteLater();
      Timer->stop();
      return;
    }
    TkbSamplerThread* S = SamplerOf(Form);
    const bool Sampling = S && S->Sampling();
    const bool Ended = S && S->Finished();
    if (S && !Sampling && !Ended && --*Ticks > 0)
      return;
    Timer->stop();
    Timer->deleteLater();
    if (GlobalKeysUnavailable(S != nullptr, Sampling, Ended, Wayland))
      Form.AddMessage(clBlue, false, GlobalKeysNotice());
  });
  Timer->start();
}

} // namespace orlavonix

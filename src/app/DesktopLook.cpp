/*
 * Keeps the window's light or dark look in step with the stored scheme option and, once
 * FollowDesktop has run, with the desktop's preference. The ApplyDark hook is called only when
 * that choice changes. Announcements go through a speech queue built on first use. Its speaking
 * callback drives the SpeechAudible hook, which a single-shot timer holds true for SpeechTailMs
 * after speech ends. SetOptions stores the options and applies them again.
 */
#include "app/DesktopLook.h"

#include "app/DesktopAppearance.h"
#include "protocol/TimeTools.h"

namespace orlavonix {

TDesktopLook::TDesktopLook(TConfigFile& Config, THooks Hooks, QObject* Parent)
    : QObject(Parent), FConfig(Config), FHooks(std::move(Hooks)),
      FOptions(LoadLookOptions(Config)) {
  FTail.setSingleShot(true);
  FTail.setInterval(SpeechTailMs);
  // Only the tail timer sets the audible state back to false. A new utterance that starts within
  // the tail stops the timer and keeps the gate shut without a gap.
  connect(&FTail, &QTimer::timeout, this, [this] {
    if (FHooks.SpeechAudible)
      FHooks.SpeechAudible(false);
  });
  Apply();
}

TDesktopLook::~TDesktopLook() {
  // The queue's engine goes after it; no hook runs while the window is being torn down.
  FQueue.reset();
  FEngine.reset();
}

void TDesktopLook::FollowDesktop(TDesktopPortal& Portal) {
  FAppearance = std::make_unique<TDesktopAppearance>(Portal);
  connect(FAppearance.get(), &TDesktopAppearance::SchemeChanged, this, [this] { Apply(); });
  FAppearance->Start();
}

void TDesktopLook::SetOptions(const TLookOptions& Options) {
  FOptions = Options;
  SaveLookOptions(FConfig, FOptions);
  if (FOptions.Speech == TSpeechMode::Off && FQueue)
    FQueue->Clear();
  Apply();
}

void TDesktopLook::Apply() {
  const bool Dark = DarkWanted(FOptions.Scheme,
                               FAppearance ? FAppearance->Scheme() : TDesktopScheme::NoPreference);
  // The light look is the window as built: nothing to do until it changes.
  if (FApplied && Dark == FDark)
    return;
  if (!FApplied && !Dark) {
    FApplied = true;
    return;
  }
  // A dark result on the first call, or any later change, records the choice and passes it to
  // ApplyDark.
  FApplied = true;
  FDark = Dark;
  if (FHooks.ApplyDark)
    FHooks.ApplyDark(Dark);
}

void TDesktopLook::SetSpeechEngine(std::unique_ptr<TSpeechEngine> Engine, const TClock& Clock) {
  // The old queue goes before its engine is replaced, because the queue was built on a reference
  // to that engine.
  FQueue.reset();
  FEngine = std::move(Engine);
  FQueue = std::make_unique<TSpeechQueue>(*FEngine, Clock);
  FQueue->OnSpeaking = [this](bool On) { Speaking(On); };
}

void TDesktopLook::Announce(const QString& Text) {
  const bool Active = FHooks.WindowActive && FHooks.WindowActive();
  if (Text.isEmpty() || !SpeechWanted(FOptions.Speech, Active))
    return;
  if (!FQueue)
    SetSpeechEngine(std::make_unique<TDesktopSpeechEngine>(), SystemClock());
  FQueue->Add(Text);
}

void TDesktopLook::Speaking(bool On) {
  if (On) {
    FTail.stop();
    if (FHooks.SpeechAudible)
      FHooks.SpeechAudible(true);
  } else {
    FTail.start();
  }
}

} // namespace orlavonix

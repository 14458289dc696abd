#pragma once

// The window's look (light, dark, or as the desktop prefers) and its speech for someone who
// is not looking, with their options in a section of their own.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QObject>
#include <QString>
#include <QTimer>

#include "app/ColourScheme.h"
#include "app/LookOptions.h"
#include "app/Speech.h"

namespace orlavonix {

class TClock;
class TConfigFile;
class TDesktopAppearance;
class TDesktopPortal;

class TDesktopLook : public QObject {
  Q_OBJECT
public:
  struct THooks {
    std::function<void(bool Dark)> ApplyDark;
    std::function<bool()> WindowActive;
    // True while the program's own speech may be heard (a short tail after it included).
    std::function<void(bool Speaking)> SpeechAudible;
  };
  TDesktopLook(TConfigFile& Config, THooks Hooks, QObject* Parent = nullptr);
  ~TDesktopLook() override;

  // Follows the desktop's colour scheme through the portal from now on.
  void FollowDesktop(TDesktopPortal& Portal);
  TDesktopAppearance* Appearance() const { return FAppearance.get(); }

  const TLookOptions& Options() const { return FOptions; }
  // Applies and stores (the caller saves the file).
  void SetOptions(const TLookOptions& Options);
  bool Dark() const { return FDark; }

  // Speaks Text when the speech mode wants it now.
  void Announce(const QString& Text);
  // Replaces the desktop's engine and the clock (tests).
  void SetSpeechEngine(std::unique_ptr<TSpeechEngine> Engine, const TClock& Clock);
  TSpeechQueue* SpeechQueue() const { return FQueue.get(); }
  // How long the send gate stays shut after the speech ends (sound still in the buffers).
  static constexpr int SpeechTailMs = 400;

private:
  void Apply();
  void Speaking(bool On);

  TConfigFile& FConfig;
  THooks FHooks;
  TLookOptions FOptions;
  bool FDark = false;
  bool FApplied = false;
  std::unique_ptr<TDesktopAppearance> FAppearance;
  std::unique_ptr<TSpeechEngine> FEngine;
  std::unique_ptr<TSpeechQueue> FQueue;
  QTimer FTail;
};

} // namespace orlavonix

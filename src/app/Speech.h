#pragma once

// Incoming text messages and the events a user reacts to, spoken for someone who is not
// looking at the window. One utterance at a time; what waited too long is dropped; the
// speaking engine sits behind a small interface, so tests put a stand-in there.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>

#include <QObject>
#include <QString>

#include "app/LookOptions.h"

class QThread;

namespace orlavonix {

class TClock;
class TSpeechWorker;

// Whether a line is spoken now: the mode allows it with the window as it is.
bool SpeechWanted(TSpeechMode Mode, bool WindowActive);

class TSpeechEngine {
public:
  virtual ~TSpeechEngine() = default;
  // Starts speaking Text and returns at once; Done runs on the caller's thread once the
  // utterance has finished or failed, exactly once.
  virtual void Say(const QString& Text, std::function<void()> Done) = 0;
};

// The queue in front of an engine. Lines wait their turn; a line that waited more than
// MaxWaitMs when its turn comes is dropped.
class TSpeechQueue {
public:
  TSpeechQueue(TSpeechEngine& Engine, const TClock& Clock);
  ~TSpeechQueue();

  void Add(const QString& Text);
  // Forgets what waits (the current utterance still ends).
  void Clear();
  bool Speaking() const { return FSpeaking; }
  size_t Waiting() const { return FLines.size(); }
  int Dropped() const { return FDropped; }
  // Called with true when the engine starts on a line after silence and with false when the
  // last line has ended.
  std::function<void(bool Speaking)> OnSpeaking;

  static constexpr long long MaxWaitMs = 10000;

private:
  struct TLine {
    QString Text;
    double Added; // the clock's days
  };
  void Next();
  void SetSpeaking(bool Speaking);

  TSpeechEngine& FEngine;
  const TClock& FClock;
  std::deque<TLine> FLines;
  bool FBusy = false;
  bool FSpeaking = false;
  int FDropped = 0;
  // Lets a Done that arrives after the queue is gone do nothing.
  std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
};

// The engine of the desktop: Qt's text to speech on its speech-dispatcher backend, run on a
// thread of its own, so that connecting to (or starting) the speech service never holds up
// the window.
class TDesktopSpeechEngine : public QObject, public TSpeechEngine {
  Q_OBJECT
public:
  explicit TDesktopSpeechEngine(QObject* Parent = nullptr);
  ~TDesktopSpeechEngine() override;
  void Say(const QString& Text, std::function<void()> Done) override;

private:
  QThread* FThread = nullptr;
  TSpeechWorker* FWorker = nullptr;
  std::function<void()> FDone;
};

// "%1 says: %2".
QString SaysText(const QString& Sender, const QString& Text);

} // namespace orlavonix

#include "app/Speech.h"

#include <cmath>

#include <QCoreApplication>
#include <QTextToSpeech>
#include <QThread>
#include <QTimer>

#include "protocol/TimeTools.h"
#include "protocol/logdebug.h"

namespace orlavonix {

bool SpeechWanted(TSpeechMode Mode, bool WindowActive) {
  switch (Mode) {
  case TSpeechMode::Off:
    return false;
  case TSpeechMode::WhenInactive:
    return !WindowActive;
  case TSpeechMode::Always:
    return true;
  }
  return false;
}

QString SaysText(const QString& Sender, const QString& Text) {
  return QCoreApplication::translate("TSpeech", "%1 says: %2").arg(Sender, Text);
}

// ---------------------------------------------------------------- the queue

TSpeechQueue::TSpeechQueue(TSpeechEngine& Engine, const TClock& Clock)
    : FEngine(Engine), FClock(Clock) {}

TSpeechQueue::~TSpeechQueue() {
  *FAlive = false;
}

void TSpeechQueue::Add(const QString& Text) {
  FLines.push_back({Text, FClock.Now()});
  if (!FBusy)
    Next();
}

void TSpeechQueue::Clear() {
  FLines.clear();
}

void TSpeechQueue::Next() {
  while (!FLines.empty()) {
    TLine Line = std::move(FLines.front());
    FLines.pop_front();
    // Whole milliseconds: the clock's day fractions are not exact.
    if (std::llround((FClock.Now() - Line.Added) * TManualClock::MsPerDay) > MaxWaitMs) {
      ++FDropped;
      continue;
    }
    FBusy = true;
    SetSpeaking(true);
    std::weak_ptr<bool> Alive = FAlive;
    FEngine.Say(Line.Text, [this, Alive] {
      if (Alive.expired() || !*Alive.lock())
        return;
      FBusy = false;
      Next();
    });
    return;
  }
  FBusy = false;
  SetSpeaking(false);
}

void TSpeechQueue::SetSpeaking(bool Speaking) {
  if (Speaking == FSpeaking)
    return;
  FSpeaking = Speaking;
  if (OnSpeaking)
    OnSpeaking(Speaking);
}

// ---------------------------------------------------------------- the desktop engine

// Lives on the speech thread: the service connection is made there on first use. Reports the
// end of each utterance through OnEnd, which runs on the speech thread.
class TSpeechWorker : public QObject {
public:
  explicit TSpeechWorker(std::function<void()> OnEnd) : FOnEnd(std::move(OnEnd)) {}

  void Say(const QString& Text) {
    if (!FSpeech) {
      FSpeech = new QTextToSpeech(QStringLiteral("speechd"), this);
      connect(FSpeech, &QTextToSpeech::stateChanged, this, [this](QTextToSpeech::State S) {
        if (S == QTextToSpeech::Speaking)
          FStarted = true;
        else if (FPending && (S == QTextToSpeech::Error || (FStarted && S == QTextToSpeech::Ready)))
          End();
      });
      FWatchdog = new QTimer(this);
      FWatchdog->setSingleShot(true);
      connect(FWatchdog, &QTimer::timeout, this, [this] {
        LogFmt(lkWarning, "TDesktopSpeechEngine.Say", "the speech service did not finish");
        End();
      });
    }
    FPending = true;
    FStarted = false;
    if (FSpeech->state() == QTextToSpeech::Error) {
      LogFmt(lkWarning, "TDesktopSpeechEngine.Say", "no speech service");
      End();
      return;
    }
    // Long enough for any line the window speaks; a service that never answers ends it.
    FWatchdog->start(5000 + 150 * static_cast<int>(Text.size()));
    FSpeech->say(Text);
  }

private:
  void End() {
    FWatchdog->stop();
    FPending = false;
    FOnEnd();
  }
  std::function<void()> FOnEnd;
  QTextToSpeech* FSpeech = nullptr;
  QTimer* FWatchdog = nullptr;
  bool FPending = false;
  bool FStarted = false;
};

TDesktopSpeechEngine::TDesktopSpeechEngine(QObject* Parent) : QObject(Parent) {
  FThread = new QThread(this);
  FThread->setObjectName(QStringLiteral("speech"));
  // The end goes back to this object's thread; nothing arrives once the engine is gone.
  FWorker = new TSpeechWorker([this] {
    QMetaObject::invokeMethod(
        this,
        [this] {
          auto Done = std::move(FDone);
          FDone = nullptr;
          if (Done)
            Done();
        },
        Qt::QueuedConnection);
  });
  FWorker->moveToThread(FThread);
  connect(FThread, &QThread::finished, FWorker, &QObject::deleteLater);
  FThread->start();
}

TDesktopSpeechEngine::~TDesktopSpeechEngine() {
  FThread->quit();
  FThread->wait();
}

void TDesktopSpeechEngine::Say(const QString& Text, std::function<void()> Done) {
  // The queue waits for each line's end, so one line at a time is in flight.
  FDone = std::move(Done);
  TSpeechWorker* W = FWorker;
  QMetaObject::invokeMethod(
      W, [W, Text] { W->Say(Text); }, Qt::QueuedConnection);
}

} // namespace orlavonix

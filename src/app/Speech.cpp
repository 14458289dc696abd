#include "app/Speech.h"

#include <cmath>

#include <QCoreApplication>
#include <QPointer>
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

namespace {

// Lives on the speech thread: the service connection is made there on first use.
class TSpeechWorker : public QObject {
  Q_OBJECT
public:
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

signals:
  void Finished();

private:
  void End() {
    FWatchdog->stop();
    FPending = false;
    emit Finished();
  }
  QTextToSpeech* FSpeech = nullptr;
  QTimer* FWatchdog = nullptr;
  bool FPending = false;
  bool FStarted = false;
};

} // namespace

TDesktopSpeechEngine::TDesktopSpeechEngine(QObject* Parent) : QObject(Parent) {
  FThread = new QThread(this);
  FThread->setObjectName(QStringLiteral("speech"));
  auto* W = new TSpeechWorker;
  W->moveToThread(FThread);
  connect(FThread, &QThread::finished, W, &QObject::deleteLater);
  FWorker = W;
  FThread->start();
}

TDesktopSpeechEngine::~TDesktopSpeechEngine() {
  FThread->quit();
  FThread->wait();
}

void TDesktopSpeechEngine::Say(const QString& Text, std::function<void()> Done) {
  auto* W = static_cast<TSpeechWorker*>(FWorker);
  // One connection per utterance, on this thread: the queue waits for each line's end.
  auto Conn = std::make_shared<QMetaObject::Connection>();
  *Conn = connect(W, &TSpeechWorker::Finished, this, [Conn, Done = std::move(Done)] {
    QObject::disconnect(*Conn);
    Done();
  });
  QMetaObject::invokeMethod(
      W, [W, Text] { W->Say(Text); }, Qt::QueuedConnection);
}

} // namespace orlavonix

#include "Speech.moc"

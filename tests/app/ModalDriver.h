#pragma once

// The window tests' one driver of modal dialogs: code runs inside a dialog's own event
// loop, handed the dialog once it shows, and every wait is bounded so that a failed check
// cannot hang the test. Also the window tests' one wait for a condition.
#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <string>

namespace orlavonix::test {

// The waits not yet answered, with the test that began each: a wait left over from one test
// would otherwise fire in the next and reject that test's dialog.
inline std::map<QTimer*, std::string>& ModalWaits() {
  static std::map<QTimer*, std::string> Waits;
  return Waits;
}

inline std::string CurrentTestName() {
  const auto* Info = ::testing::UnitTest::GetInstance()->current_test_info();
  return Info ? std::string(Info->test_suite_name()) + "." + Info->name() : std::string("?");
}

// For a fixture's TearDown: fails for every wait still pending and ends it.
inline void EndPendingModalWaits() {
  for (auto& [Poll, Test] : ModalWaits()) {
    ADD_FAILURE() << "a dialog wait begun in " << Test << " was never answered";
    Poll->stop();
    Poll->deleteLater();
  }
  ModalWaits().clear();
}

// Once a visible modal widget matching Match is the active window, runs Fn on it: the
// window system activates a new dialog after showing it, and only then has it a focus
// widget (a check of the focus in between failed under load). When
// none appears within TimeoutMs the test fails and every open modal dialog is
// rejected, so the test goes on instead of hanging. The flag returned tells whether Fn ran.
inline std::shared_ptr<const bool> WhenModal(std::function<bool(QWidget*)> Match,
                                             std::function<void(QWidget*)> Fn,
                                             int TimeoutMs = 5000) {
  auto Ran = std::make_shared<bool>(false);
  auto* Poll = new QTimer;
  auto Clock = std::make_shared<QElapsedTimer>();
  Clock->start();
  Poll->setInterval(5);
  const std::string Test = CurrentTestName();
  ModalWaits()[Poll] = Test;
  QObject::connect(Poll, &QTimer::timeout, [=] {
    QWidget* W = QApplication::activeModalWidget();
    if (W && W->isVisible() && W->isActiveWindow() && Match(W)) {
      Poll->stop();
      Poll->deleteLater();
      ModalWaits().erase(Poll);
      *Ran = true;
      Fn(W);
      // A failed assertion inside Fn may leave the dialog open; close it so the
      // test reports instead of hanging.
      if (::testing::Test::HasFatalFailure())
        while (auto* D = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
          D->reject();
      return;
    }
    if (Clock->elapsed() > TimeoutMs) {
      Poll->stop();
      Poll->deleteLater();
      ModalWaits().erase(Poll);
      std::string Open;
      for (QWidget* T : QApplication::topLevelWidgets())
        if (T->isVisible())
          Open += std::string(" ") + T->metaObject()->className() + "(" +
                  T->objectName().toStdString() + (T->isModal() ? ", modal)" : ")");
      QWidget* Active = QApplication::activeModalWidget();
      ADD_FAILURE() << "no matching modal dialog appeared within " << TimeoutMs
                    << " ms (wait begun in " << Test << "); active modal: "
                    << (Active ? Active->objectName().toStdString() : std::string("none"))
                    << (Active && !Active->isActiveWindow() ? " (not the active window)" : "")
                    << "; visible windows:" << Open;
      while (auto* D = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
        D->reject();
    }
  });
  Poll->start();
  return Ran;
}

inline std::function<bool(QWidget*)> ModalNamed(const char* Name) {
  return [Name](QWidget* W) { return W->objectName() == QLatin1String(Name); };
}

// Fails the test if a modal dialog is open when the event loop next runs: for calls
// that must return without asking the user anything.
inline void FailIfModal(const char* What) {
  QTimer::singleShot(0, [What] {
    if (auto* D = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
      ADD_FAILURE() << What << ": unexpected dialog " << D->objectName().toStdString();
      D->reject();
    }
  });
}

template <typename T> std::function<bool(QWidget*)> ModalOfKind() {
  return [](QWidget* W) { return qobject_cast<T*>(W) != nullptr; };
}

// Runs the event loop until Cond holds; false after TimeoutMs. (Not WaitUntil of
// support/LogCapture.h, which only sleeps between its checks.)
inline bool RunUntil(const std::function<bool()>& Cond, int TimeoutMs = 10000) {
  return QTest::qWaitFor(Cond, TimeoutMs);
}
inline bool RunUntil(const std::function<bool()>& Cond, std::chrono::milliseconds Timeout) {
  return RunUntil(Cond, static_cast<int>(Timeout.count()));
}

template <typename T> T* Find(QWidget* Parent, const char* Name) {
  T* W = Parent->findChild<T*>(QString::fromLatin1(Name));
  EXPECT_NE(W, nullptr) << "no control " << Name;
  return W;
}

inline void Click(QWidget* Parent, const char* Name) {
  if (auto* B = Find<QAbstractButton>(Parent, Name))
    B->click();
}

struct TShownPoll {
  QDialog* Dialog;
  std::function<void()> Fn;
  int Left;
  std::shared_ptr<bool> Ran;
};
inline void PollShown(const std::shared_ptr<TShownPoll>& P) {
  if (P->Dialog->isVisible()) {
    *P->Ran = true;
    P->Fn();
    return;
  }
  if (P->Left-- > 0)
    QTimer::singleShot(5, P->Dialog, [P] { PollShown(P); });
}

// For a dialog the test holds itself: Fn is queued before the dialog's Execute is called
// and runs once the dialog shows. GuardMs later the dialog is rejected if it is still
// open. The flag returned tells whether Fn ran.
inline std::shared_ptr<const bool> WhenShown(QDialog* Dialog, std::function<void()> Fn,
                                             int GuardMs = 20000) {
  auto P = std::make_shared<TShownPoll>(
      TShownPoll{Dialog, std::move(Fn), 2000, std::make_shared<bool>(false)});
  QTimer::singleShot(0, Dialog, [P] { PollShown(P); });
  QTimer::singleShot(GuardMs, Dialog, [Dialog] {
    if (Dialog->isVisible()) {
      ADD_FAILURE() << "dialog still open after the guard time";
      Dialog->reject();
    }
  });
  return P->Ran;
}

} // namespace orlavonix::test

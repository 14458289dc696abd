#pragma once

// Runs code inside a dialog's modal loop: the code is queued before the dialog's
// Execute is called and runs once the loop is up. Whatever the code does, the dialog
// is closed by a bounded guard, so that a failed check cannot hang the test.

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace orlavonix::test {

template <typename T> T* Find(QWidget* Parent, const char* Name) {
  T* W = Parent->findChild<T*>(QString::fromLatin1(Name));
  EXPECT_NE(W, nullptr) << "no control " << Name;
  return W;
}

struct TShownPoll {
  QDialog* Dialog;
  std::function<void()> Fn;
  int Left;
};
inline void PollShown(const std::shared_ptr<TShownPoll>& P) {
  if (P->Dialog->isVisible()) {
    P->Fn();
    return;
  }
  if (P->Left-- > 0)
    QTimer::singleShot(5, P->Dialog, [P] { PollShown(P); });
}

// Queues Fn to run once Dialog is the modal window; Guard ms later the dialog is
// rejected if it is still open.
inline void WhenShown(QDialog* Dialog, std::function<void()> Fn, int GuardMs = 20000) {
  auto P = std::make_shared<TShownPoll>(TShownPoll{Dialog, std::move(Fn), 2000});
  QTimer::singleShot(0, Dialog, [P] { PollShown(P); });
  QTimer::singleShot(GuardMs, Dialog, [Dialog] {
    if (Dialog->isVisible()) {
      ADD_FAILURE() << "dialog still open after the guard time";
      Dialog->reject();
    }
  });
}

inline void Click(QWidget* Parent, const char* Name) {
  if (auto* B = Find<QAbstractButton>(Parent, Name))
    B->click();
}

} // namespace orlavonix::test

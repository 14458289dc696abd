#pragma once

// What every dialog owes its user once it shows, checked on the dialog as it is open: its
// size is its content's, it sits centred over the main window on the screen, every access
// key (tab labels included) is its own, and the keyboard focus shows on every control.
#include <QAbstractButton>
#include <QApplication>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QRect>
#include <QScreen>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "app/DialogPlacement.h"

namespace orlavonix::test {

inline std::string NameOf(const QWidget* W) {
  return W ? W->objectName().toStdString() : std::string("nothing");
}

// Pixels a fitted dialog may exceed its content's preferred size by (rounding of layouts).
constexpr int FitSlack = 4;

inline void ExpectFitsItsContent(QWidget* D) {
  SCOPED_TRACE(NameOf(D));
  const QSize S = D->size();
  EXPECT_EQ(D->minimumSize(), D->maximumSize()) << "the dialog can be resized";
  const QSize Min = D->layout() ? D->layout()->totalMinimumSize() : D->minimumSizeHint();
  // Every page of a page control counts, also where wrapped labels make the layout answer
  // by height for width.
  const QSize Hint =
      D->layout() ? D->layout()->totalSizeHint().expandedTo(D->layout()->sizeHint()).expandedTo(Min)
                  : D->sizeHint().expandedTo(Min);
  EXPECT_GE(S.width(), Min.width());
  EXPECT_GE(S.height(), Min.height());
  EXPECT_LE(S.width(), std::max(Hint.width(), TitleWidth(D)) + FitSlack)
      << S.width() << " wide for a content of " << Hint.width();
  EXPECT_LE(S.height(), Hint.height() + FitSlack)
      << S.height() << " high for a content of " << Hint.height();
  EXPECT_GE(S.width(), TitleWidth(D)) << "the title is cut: " << D->windowTitle().toStdString();
  // Every page has the room its content needs (the dialog does not listen meanwhile).
  for (auto* T : D->findChildren<QTabWidget*>()) {
    const QSignalBlocker Quiet(T);
    const int Shown = T->currentIndex();
    for (int I = 0; I < T->count(); ++I) {
      T->setCurrentIndex(I);
      QWidget* Page = T->widget(I);
      D->layout()->activate();
      if (!Page->layout())
        continue;
      const QSize Need = Page->layout()->totalMinimumSize();
      EXPECT_GE(Page->width(), Need.width()) << T->tabText(I).toStdString();
      int Height = Need.height();
      if (Page->layout()->hasHeightForWidth())
        Height = std::max(Height, Page->layout()->totalHeightForWidth(Page->width()));
      EXPECT_GE(Page->height(), Height) << T->tabText(I).toStdString();
    }
    T->setCurrentIndex(Shown);
  }
}

inline void ExpectCentredOverMainForm(QWidget* D) {
  SCOPED_TRACE(NameOf(D));
  QWidget* Main = MainFormWidget();
  ASSERT_NE(Main, nullptr);
  const QRect Expected = KeptOnScreen(CenteredOver(Main->frameGeometry(), D->frameGeometry()),
                                      Main->screen()->availableGeometry());
  EXPECT_EQ(D->frameGeometry().topLeft(), Expected.topLeft())
      << "main window at " << Main->frameGeometry().x() << "," << Main->frameGeometry().y();
}

// The letter after a single "&"; null when the text has none.
inline QChar AccessKeyOf(const QString& Text) {
  for (qsizetype I = 0; I + 1 < Text.size(); ++I) {
    if (Text[I] != '&')
      continue;
    if (Text[I + 1] == '&') {
      ++I;
      continue;
    }
    return Text[I + 1].toLower();
  }
  return QChar();
}

// Every access key of the dialog, on every page: one key opens one thing. Returns how many.
inline size_t ExpectUniqueAccessKeys(QWidget* D) {
  SCOPED_TRACE(NameOf(D));
  std::map<QChar, QString> Seen;
  auto Check = [&](const QString& Text, const QString& Where) {
    const QChar Key = AccessKeyOf(Text);
    if (Key.isNull())
      return;
    const auto [It, New] = Seen.emplace(Key, Where + " \"" + Text + "\"");
    EXPECT_TRUE(New) << (Where + " \"" + Text + "\" and " + It->second).toStdString();
  };
  for (auto* B : D->findChildren<QAbstractButton*>())
    Check(B->text(), B->objectName());
  for (auto* L : D->findChildren<QLabel*>())
    if (L->buddy())
      Check(L->text(), L->objectName());
  for (auto* G : D->findChildren<QGroupBox*>())
    Check(G->title(), G->objectName());
  for (auto* T : D->findChildren<QTabWidget*>())
    for (int I = 0; I < T->count(); ++I)
      Check(T->tabText(I), T->objectName() + " tab");
  return Seen.size();
}

// Makes the dialog the active window, as the window manager does when it opens.
inline bool Activate(QWidget* D) {
  D->activateWindow();
  if (QApplication::activeWindow() != D)
    QApplication::setActiveWindow(D);
  return QTest::qWaitFor([D] { return QApplication::activeWindow() == D; }, 5000);
}

// Presses Tab through the dialog until the focus comes round again and checks that each
// control looks different while it has the focus: a user sees where the keyboard is.
// Returns the controls in the order Tab reached them.
inline std::vector<QWidget*> ExpectFocusShows(QWidget* D) {
  SCOPED_TRACE(NameOf(D));
  std::vector<QWidget*> Reached;
  int Focusable = 0;
  for (QWidget* C : D->findChildren<QWidget*>())
    Focusable += (C->focusPolicy() & Qt::TabFocus) && C->isVisible() && C->isEnabled() ? 1 : 0;
  EXPECT_TRUE(Activate(D));
  QWidget* W = QApplication::focusWidget();
  EXPECT_TRUE(W && W->window() == D) << "the focus is in " << NameOf(W);
  // The first press only makes the focus a keyboard focus, drawn as such by every style.
  if (W)
    QTest::keyClick(W, Qt::Key_Tab);
  for (int Step = 0; Step < 80; ++Step) {
    W = QApplication::focusWidget();
    if (!W || W->window() != D || std::find(Reached.begin(), Reached.end(), W) != Reached.end())
      break;
    Reached.push_back(W);
    const QImage Focused = W->grab().toImage();
    QTest::keyClick(W, Qt::Key_Tab);
    if (QApplication::focusWidget() == W) {
      // Right only for the one control of a dialog: compare it without the focus.
      EXPECT_EQ(Focusable, 1) << NameOf(W) << " keeps Tab";
      W->clearFocus();
      EXPECT_NE(W->grab().toImage(), Focused) << NameOf(W) << " shows no focus";
      break;
    }
    EXPECT_NE(W->grab().toImage(), Focused) << NameOf(W) << " shows no focus";
  }
  EXPECT_FALSE(Reached.empty());
  return Reached;
}

} // namespace orlavonix::test

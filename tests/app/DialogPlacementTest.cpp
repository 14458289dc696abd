#include "app/DialogPlacement.h"

#include <QDialog>
#include <QLabel>
#include <QMainWindow>
#include <QRect>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace orlavonix {
namespace {

TEST(DialogPlacement, HalvesRoundTowardZero) {
  struct {
    QRect Main, Dialog;
    QPoint Expected;
  } Cases[] = {
      {{100, 50, 485, 538}, {0, 0, 300, 200}, {192, 219}},
      {{0, 0, 301, 201}, {0, 0, 300, 200}, {0, 0}},
      {{10, 10, 100, 100}, {0, 0, 300, 201}, {-90, -40}}, // -101 / 2 is -50
  };
  for (const auto& C : Cases)
    EXPECT_EQ(CenteredOver(C.Main, C.Dialog).topLeft(), C.Expected);
}

TEST(DialogPlacement, APlacementOffTheScreenIsMovedBackOntoIt) {
  const QRect Screen(0, 0, 1280, 800);
  struct {
    QRect Placed;
    QPoint Expected;
  } Cases[] = {
      {{192, 219, 300, 200}, {192, 219}},  // inside: unchanged
      {{-77, 29, 640, 480}, {0, 29}},      // a dialog wider than the window at the left edge
      {{1100, 700, 300, 200}, {980, 600}}, // past the right and bottom edges
      {{-10, -10, 2000, 1000}, {0, 0}},    // larger than the screen: its top-left shows
  };
  for (const auto& C : Cases)
    EXPECT_EQ(KeptOnScreen(C.Placed, Screen).topLeft(), C.Expected) << C.Placed.x();
}

TEST(DialogPlacement, DialogMovesOverTheRegisteredMainWindow) {
  QMainWindow Main;
  Main.setGeometry(200, 100, 485, 538);
  SetMainFormWidget(&Main);
  QDialog Dialog;
  Dialog.resize(285, 138);
  CenterOverMainForm(&Dialog);
  const QRect M = Main.frameGeometry();
  const QRect D = Dialog.frameGeometry();
  EXPECT_EQ(D.left(), M.left() + (M.width() - D.width()) / 2);
  EXPECT_EQ(D.top(), M.top() + (M.height() - D.height()) / 2);
  SetMainFormWidget(nullptr);
}

// Each showing measures the texts it shows: a longer text (another language, another title)
// widens the dialog, a shorter one narrows it again, and the user cannot resize it.
TEST(DialogPlacement, FitToContentMeasuresTheTextsOfEachShowing) {
  QDialog Dialog;
  auto* Text = new QLabel(QStringLiteral("Short"));
  (new QVBoxLayout(&Dialog))->addWidget(Text);
  FitToContent(&Dialog);
  const QSize Short = Dialog.size();
  EXPECT_EQ(Dialog.minimumSize(), Dialog.maximumSize());
  EXPECT_NE(Short, QSize(640, 480));
  EXPECT_LE(Short.height(), Dialog.layout()->totalSizeHint().height());

  Text->setText(QStringLiteral("A much longer sentence than the one before, in another language"));
  FitToContent(&Dialog);
  EXPECT_GE(Dialog.width(), Dialog.layout()->totalMinimumSize().width());
  EXPECT_GT(Dialog.width(), Short.width());

  Text->setText(QStringLiteral("Short"));
  Dialog.setWindowTitle(QStringLiteral("Send Text Message to: a channel with a long name"));
  FitToContent(&Dialog);
  EXPECT_GE(Dialog.width(), TitleWidth(&Dialog));
  EXPECT_GT(TitleWidth(&Dialog), Short.width());
  Dialog.setWindowTitle(QString());
  FitToContent(&Dialog);
  EXPECT_EQ(Dialog.size(), Short);
}

} // namespace
} // namespace orlavonix

#include "app/DialogPlacement.h"

#include <QDialog>
#include <QMainWindow>
#include <QRect>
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

} // namespace
} // namespace orlavonix

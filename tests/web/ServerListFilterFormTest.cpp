// The server list filter dialog driven on the offscreen platform.
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <gtest/gtest.h>

#include "app/ModalDriver.h"
#include "config/ConfigFile.h"
#include "web/ServerListFilterForm.h"

using namespace orlavonix;
using namespace orlavonix::test;

// The first download of a run asks for a filter; whatever is confirmed is stored and
// sent, and later downloads ask nothing.
TEST(ServerListFilterForm, FirstFilterIsAskedForOnceAndStored) {
  // The path is under /nonexistent, so nothing is read from disk and the config sections start
  // empty.
  TConfigFile Config("/nonexistent/Orlavonix.Conf");
  TfrmServerListFilter Form(Config);
  QString Notice;
  // WhenModal answers the next modal that matches. The notice handler registers the dialog's
  // handler before accepting the notice, because the filter dialog opens once the notice is
  // closed.
  WhenModal(ModalOfKind<QMessageBox>(), [&](QWidget* W) {
    Notice = static_cast<QMessageBox*>(W)->text();
    WhenModal(ModalNamed("frmServerListFilter"), [](QWidget* F) {
      // These edits produce NameMode 2, UsersMode 3 with value 12, Password 2 and ServerType 1, as
      // checked below.
      Find<QLineEdit>(F, "edsnStarts")->setText("Fun");
      Find<QSpinBox>(F, "seMax")->setValue(12);
      Find<QRadioButton>(F, "rgPassword2")->setChecked(true);
      Find<QRadioButton>(F, "rgType1")->setChecked(true);
      Click(F, "btnOk");
    });
    static_cast<QMessageBox*>(W)->accept();
  });
  TWeblistFilter F;
  Form.GetFilter(F);
  EXPECT_EQ(Notice, "You haven't set a server filter yet. Please set one now");
  EXPECT_EQ(F.NameMode, 2);
  EXPECT_EQ(WeblistFilterName(F), "Fun");
  EXPECT_EQ(F.UsersMode, 3) << "the count chose its radio button";
  EXPECT_EQ(F.UsersValue, 12);
  EXPECT_EQ(F.Password, 2);
  EXPECT_EQ(F.ServerType, 1);

  TWeblistFilterSettings Stored;
  ASSERT_TRUE(LoadWeblistFilter(Config, Stored));
  EXPECT_EQ(Stored, Form.Settings());

  // From here on any modal fails the test, and processEvents flushes queued events so a dialog
  // opened later would still show up.
  FailIfModal("second download");
  TWeblistFilter Again;
  Form.GetFilter(Again);
  QApplication::processEvents();
  EXPECT_EQ(BuildWeblistRequest(Again), BuildWeblistRequest(F));
}

// Cancelling the first request still counts as asked; the defaults go out.
TEST(ServerListFilterForm, CancelledFirstRequestSendsDefaultsAndIsNotRepeated) {
  TConfigFile Config("/nonexistent/Orlavonix.Conf");
  TfrmServerListFilter Form(Config);
  WhenModal(ModalOfKind<QMessageBox>(), [](QWidget* W) {
    WhenModal(ModalNamed("frmServerListFilter"), [](QWidget* F) {
      Find<QLineEdit>(F, "edsnContains")->setText("abc");
      Click(F, "btnCancel");
    });
    static_cast<QMessageBox*>(W)->accept();
  });
  TWeblistFilter F;
  Form.GetFilter(F);
  // The default filter's request bytes go out, and no section is written to the config.
  EXPECT_EQ(BuildWeblistRequest(F), (std::vector<uint8_t>{11, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(Config.GetSection(SectionWeblistFilter, false), nullptr);
  FailIfModal("second download");
  Form.GetFilter(F);
  QApplication::processEvents();
}

// Cancel after editing puts back what is stored.
TEST(ServerListFilterForm, CancelRestoresTheStoredFilter) {
  TConfigFile Config("/nonexistent/Orlavonix.Conf");
  TWeblistFilterSettings S;
  S.TypeIndex = 2;
  S.NameMode = 1;
  S.Contains = "clan";
  S.UsersMode = 2;
  S.ContainingValue = 5;
  S.Country = 4000;
  SaveWeblistFilter(Config, S);
  // The form is built after saving, so it loads the stored settings; country 4000 shows as Europe.
  TfrmServerListFilter Form(Config);
  WhenModal(ModalNamed("frmServerListFilter"), [](QWidget* F) {
    EXPECT_EQ(Find<QLabel>(F, "lbCountry")->text(), "Europe");
    Find<QLineEdit>(F, "edsnStarts")->setText("xyz");
    Find<QRadioButton>(F, "ufEmpty")->setChecked(true);
    Click(F, "btnCancel");
  });
  // ShowFilterDialog returns false on cancel, and the edits to the name and to the user count are
  // rolled back, including which radio button is checked.
  EXPECT_FALSE(Form.ShowFilterDialog());
  EXPECT_EQ(Form.Settings(), S);
  EXPECT_TRUE(Form.findChild<QRadioButton*>("nfContaining")->isChecked());
  TWeblistFilter F;
  Form.GetFilter(F);
  EXPECT_EQ(F.Country, 4000);
  EXPECT_EQ(F.UsersMode, 2);
  EXPECT_EQ(F.UsersValue, 5);
  EXPECT_EQ(WeblistFilterName(F), "clan");
}

// Stored modes outside the known ones load as the last choice of their group.
TEST(ServerListFilterForm, OutOfRangeStoredModesLoadAsTheLastChoice) {
  TConfigFile Config("/nonexistent/Orlavonix.Conf");
  auto* Sec = Config.GetSection(SectionWeblistFilter, true);
  TWeblistFilterSettings S;
  S.NameMode = 7;
  S.UsersMode = 9;
  // The raw section bytes are written directly, so the out-of-range modes reach the loader.
  auto Bytes = WriteWeblistFilterSection(S);
  Sec->Write(Bytes.data(), Bytes.size());
  TfrmServerListFilter Form(Config);
  EXPECT_TRUE(Form.LoadFilter());
  EXPECT_TRUE(Form.findChild<QRadioButton*>("nfStart")->isChecked());
  EXPECT_TRUE(Form.findChild<QRadioButton*>("ufFull")->isChecked());
}

// The menu mirrors the country table: continents, their regions, their countries, each
// group chosen through its own first entry.
TEST(ServerListFilterForm, CountryMenuFollowsTheTable) {
  TConfigFile Config("/nonexistent/Orlavonix.Conf");
  TfrmServerListFilter Form(Config);
  QMenu* Menu = Form.CountryMenu();
  const auto Top = Menu->actions();
  // Show all plus six continents, each with its own submenu.
  ASSERT_EQ(Top.size(), 7);
  EXPECT_EQ(Top[0]->text(), "Show all");
  QStringList Continents;
  for (int I = 1; I < Top.size(); ++I) {
    ASSERT_NE(Top[I]->menu(), nullptr);
    Continents << Top[I]->text();
  }
  EXPECT_EQ(Continents,
            (QStringList{"Africa", "Americas", "Asia", "Europe", "Oceania", "Antartica"}));

  int Coded = 0;
  // Counts the leaf actions that carry data, recursing into submenus; actions that open a submenu
  // are not counted themselves.
  std::function<void(QMenu*)> Count = [&](QMenu* M) {
    for (QAction* A : M->actions())
      if (A->menu())
        Count(A->menu());
      else if (A->data().isValid())
        ++Coded;
  };
  Count(Menu);
  EXPECT_EQ(Coded, 268) << "every row once, and Show all";

  QMenu* Europe = Top[4]->menu();
  // A continent's first entry selects the whole continent, with the same code 4000 that the stored
  // filter used in the cancel test.
  EXPECT_EQ(Europe->actions()[0]->data().toInt(), 4000);
  // Regions come after that entry, and Western Europe is the fifth action.
  QMenu* Western = Europe->actions()[4]->menu();
  ASSERT_NE(Western, nullptr);
  EXPECT_EQ(Western->title(), "Western Europe");
  QAction* Germany = nullptr;
  for (QAction* A : Western->actions())
    if (A->text() == "Germany")
      Germany = A;
  ASSERT_NE(Germany, nullptr);
  // Triggering a leaf sets both the label and the tag, and Show all later resets the tag to 0.
  Germany->trigger();
  EXPECT_EQ(Form.findChild<QLabel*>("lbCountry")->text(), "Germany");
  EXPECT_EQ(Form.CountryTag(), 4428);
  QMenu* Africa = Top[1]->menu();
  QAction* Reunion = nullptr;
  for (QAction* A : Africa->actions()[1]->menu()->actions())
    if (A->data().toInt() == 1149)
      Reunion = A;
  ASSERT_NE(Reunion, nullptr);
  EXPECT_EQ(Reunion->text(), QString::fromUtf8("R\xC3\xA9union"));
  Top[0]->trigger();
  EXPECT_EQ(Form.findChild<QLabel*>("lbCountry")->text(), "Show all");
  EXPECT_EQ(Form.CountryTag(), 0);
}

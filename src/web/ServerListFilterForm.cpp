/*
 * Builds a modal dialog whose widgets are the live server list filter. Settings reads them into a
 * TWeblistFilterSettings, and ApplySettings writes one back. LoadFilter and SaveFilter move those
 * settings between the widgets and the config store. ShowFilterDialog saves on Ok and reloads the
 * stored filter on Cancel. GetFilter loads on first use, asks the user once if nothing is stored,
 * and builds the filter from the widgets; the country choice is kept in FCountryTag.
 */
#include "web/ServerListFilterForm.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "config/ConfigFile.h"
#include "keys/WireQt.h"
#include "web/countries.h"

namespace orlavonix {

namespace {

// Sets both names and returns the same widget, so it can wrap a new expression.
template <typename T> T* Named(T* W, const char* Name, const QString& Accessible) {
  W->setObjectName(Name);
  W->setAccessibleName(Accessible);
  return W;
}

// Button ids are the indexes in Items, which Settings reads back with checkedId. Object names
// append the index, so "rgType" gives "rgType0" to "rgType2". Items must not be empty, since the
// first button is checked.
QGroupBox* RadioGroup(QWidget* Parent, const char* Name, const QString& Caption,
                      const QStringList& Items, QButtonGroup*& Group) {
  auto* Box = Named(new QGroupBox(Caption, Parent), Name, Caption);
  auto* L = new QVBoxLayout(Box);
  Group = new QButtonGroup(Box);
  for (int I = 0; I < Items.size(); ++I) {
    auto* B = new QRadioButton(Items[I], Box);
    B->setObjectName(QStringLiteral("%1%2").arg(QLatin1String(Name)).arg(I));
    B->setAccessibleName(Caption + QStringLiteral(": ") + Items[I]);
    Group->addButton(B, I);
    L->addWidget(B);
  }
  Group->button(0)->setChecked(true);
  return Box;
}

} // namespace

TfrmServerListFilter::TfrmServerListFilter(TConfigFile& Config, QWidget* Parent)
    : QDialog(Parent), FConfig(Config) {
  setObjectName("frmServerListFilter");
  setWindowTitle("Server List Filter");

  // The item order is the index stored as TypeIndex and PasswordIndex.
  FrgType =
      RadioGroup(this, "rgType", "ServerType Filter",
                 {"Show all", "Show clan servers only", "Show public server only"}, FTypeGroup);
  FrgPassword = RadioGroup(
      this, "rgPassword", "Password Filter",
      {"Show all", "Show servers with passwords only", "Show servers without passwords only"},
      FPasswordGroup);

  FgbUser = Named(new QGroupBox("User Filter", this), "gbUser", "User Filter");
  FufShowAll = Named(new QRadioButton("Show all", FgbUser), "ufShowAll", "Users: show all");
  FufEmpty =
      Named(new QRadioButton("Only empty servers", FgbUser), "ufEmpty", "Only empty servers");
  FufContaining = Named(new QRadioButton("Only servers with atleast", FgbUser), "ufContaining",
                        "Only servers with at least");
  FseContaining = Named(new QSpinBox(FgbUser), "seContaining", "At least how many people");
  FufMax =
      Named(new QRadioButton("Only servers with", FgbUser), "ufMax", "Only servers with at most");
  FseMax = Named(new QSpinBox(FgbUser), "seMax", "At most how many people");
  FufFull = Named(new QRadioButton("Only full servers", FgbUser), "ufFull", "Only full servers");
  // This setValue comes before the valueChanged connections below, so it selects no user choice.
  for (QSpinBox* S : {FseContaining, FseMax}) {
    S->setRange(1, 9999);
    S->setValue(1);
  }
  // The group makes these radios exclusive. It has no ids, so Settings reads the choice through
  // isChecked in order.
  auto* UserGroup = new QButtonGroup(FgbUser);
  for (QRadioButton* B : {FufShowAll, FufEmpty, FufContaining, FufMax, FufFull})
    UserGroup->addButton(B);
  FufShowAll->setChecked(true);
  auto* lbPeople = new QLabel("people", FgbUser);
  auto* lbPeopleMax = new QLabel("people max.", FgbUser);
  auto* UL = new QGridLayout(FgbUser);
  UL->addWidget(FufShowAll, 0, 0, 1, 3);
  UL->addWidget(FufEmpty, 1, 0, 1, 3);
  UL->addWidget(FufContaining, 2, 0);
  UL->addWidget(FseContaining, 2, 1);
  UL->addWidget(lbPeople, 2, 2);
  UL->addWidget(FufMax, 3, 0);
  UL->addWidget(FseMax, 3, 1);
  UL->addWidget(lbPeopleMax, 3, 2);
  UL->addWidget(FufFull, 4, 0, 1, 3);

  FgbCountry = Named(new QGroupBox("County Filter", this), "gbCountry", "Country Filter");
  FbtnCountry = Named(new QPushButton("...", FgbCountry), "btnCountry", "Choose country");
  FlbCountry = Named(new QLabel("Show all", FgbCountry), "lbCountry", "Chosen country");
  auto* CL = new QHBoxLayout(FgbCountry);
  CL->addWidget(FbtnCountry);
  CL->addWidget(FlbCountry, 1);
  FpuCountry = new QMenu(this);
  FpuCountry->setObjectName("puCountry");

  FgbName = Named(new QGroupBox("Server Name Filter", this), "gbName", "Server Name Filter");
  FnfAll = Named(new QRadioButton("Show all", FgbName), "nfAll", "Names: show all");
  FnfContaining = Named(new QRadioButton("Show servers containing", FgbName), "nfContaining",
                        "Show servers containing");
  FedsnContains = Named(new QLineEdit(FgbName), "edsnContains", "Name contains");
  FnfStart = Named(new QRadioButton("Show servers starting with", FgbName), "nfStart",
                   "Show servers starting with");
  FedsnStarts = Named(new QLineEdit(FgbName), "edsnStarts", "Name starts with");
  // The limit of 15 matches the length Settings passes to ToWire.
  FedsnContains->setMaxLength(15);
  FedsnStarts->setMaxLength(15);
  auto* NameGroup = new QButtonGroup(FgbName);
  for (QRadioButton* B : {FnfAll, FnfContaining, FnfStart})
    NameGroup->addButton(B);
  FnfAll->setChecked(true);
  auto* NL = new QGridLayout(FgbName);
  NL->addWidget(FnfAll, 0, 0, 1, 2);
  NL->addWidget(FnfContaining, 1, 0);
  NL->addWidget(FedsnContains, 1, 1);
  NL->addWidget(FnfStart, 2, 0);
  NL->addWidget(FedsnStarts, 2, 1);

  FbtnCancel = Named(new QPushButton("Cancel", this), "btnCancel", "Cancel");
  FbtnOk = Named(new QPushButton("Ok", this), "btnOk", "Ok");
  FbtnOk->setDefault(true);
  connect(FbtnOk, &QPushButton::clicked, this, &QDialog::accept);
  connect(FbtnCancel, &QPushButton::clicked, this, &QDialog::reject);

  auto* Buttons = new QHBoxLayout;
  Buttons->addStretch(1);
  Buttons->addWidget(FbtnOk);
  Buttons->addWidget(FbtnCancel);
  auto* Left = new QVBoxLayout;
  Left->addWidget(FrgType);
  Left->addWidget(FrgPassword);
  Left->addWidget(FgbCountry);
  auto* Right = new QVBoxLayout;
  Right->addWidget(FgbUser);
  Right->addWidget(FgbName);
  auto* Columns = new QHBoxLayout;
  Columns->addLayout(Left);
  Columns->addLayout(Right);
  auto* Main = new QVBoxLayout(this);
  Main->addLayout(Columns);
  Main->addLayout(Buttons);
  Main->setSizeConstraint(QLayout::SetFixedSize);

  // A field's change picks the choice beside it, whether typed or set from the store.
  connect(FedsnContains, &QLineEdit::textChanged, this,
          [this] { FnfContaining->setChecked(true); });
  connect(FedsnStarts, &QLineEdit::textChanged, this, [this] { FnfStart->setChecked(true); });
  connect(FseContaining, &QSpinBox::valueChanged, this,
          [this] { FufContaining->setChecked(true); });
  connect(FseMax, &QSpinBox::valueChanged, this, [this] { FufMax->setChecked(true); });
  connect(FbtnCountry, &QPushButton::clicked, this, &TfrmServerListFilter::btnCountryClick);

  FormCreate();
}

void TfrmServerListFilter::FormCreate() {
  // Each entry keeps its code and hands it to Showall1Click when picked.
  auto AddCodeItem = [this](QMenu* Menu, const QString& Caption, int Code) {
    QAction* A = Menu->addAction(Caption);
    A->setData(Code);
    connect(A, &QAction::triggered, this, [this, Code] { Showall1Click(Code); });
    return A;
  };
  AddCodeItem(FpuCountry, "Show all", 0)->setObjectName("Showall1");
  QMenu* Continent = nullptr;
  QMenu* Region = nullptr;
  int ContinentDigit = -1;
  int RegionDigit = -1;
  // Rows are read in table order. A change in the thousands digit opens a continent submenu, and a
  // change in the hundreds digit opens a region submenu inside it. E.g. codes 2000, 2100 and 2110
  // give a continent menu, a region menu in it, and an entry in that region. Each submenu's first
  // entry is the row that opened it.
  for (const TCountryRow& Row : CountryTable()) {
    const int First = Row.Code / 1000;
    const int Second = Row.Code / 100 % 10;
    const QString Name = FromWire(Row.Name);
    if (First != ContinentDigit) {
      ContinentDigit = First;
      RegionDigit = -1;
      Continent = FpuCountry->addMenu(Name);
      Region = nullptr;
      AddCodeItem(Continent, Name, Row.Code);
    } else if (Second != RegionDigit) {
      RegionDigit = Second;
      Region = Continent->addMenu(Name);
      AddCodeItem(Region, Name, Row.Code);
    } else {
      // A country before any region row of its continent still lands in the continent.
      AddCodeItem(Region ? Region : Continent, Name, Row.Code);
    }
  }
}

// Both the "Show all" entry (code 0) and every country entry land here.
void TfrmServerListFilter::Showall1Click(int Tag) {
  FCountryTag = Tag;
  UpdateCountryLabel();
}

void TfrmServerListFilter::btnCountryClick() {
  // Opens the menu at the button's top-left corner in screen coordinates.
  FpuCountry->popup(FbtnCountry->mapToGlobal(QPoint(0, 0)));
}

void TfrmServerListFilter::UpdateCountryLabel() {
  // Tag 0 is "Show all"; any other tag is looked up with CountryName.
  FlbCountry->setText(FCountryTag == 0 ? QStringLiteral("Show all")
                                       : FromWire(CountryName(static_cast<uint16_t>(FCountryTag))));
}

TWeblistFilterSettings TfrmServerListFilter::Settings() const {
  TWeblistFilterSettings S;
  // checkedId is -1 when no button is checked, and that reads as 0.
  S.TypeIndex = FTypeGroup->checkedId() < 0 ? 0 : FTypeGroup->checkedId();
  S.PasswordIndex = FPasswordGroup->checkedId() < 0 ? 0 : FPasswordGroup->checkedId();
  // The texts and counts are kept whatever mode is chosen. If no user radio is checked, UsersMode
  // reads as 4.
  S.NameMode = FnfAll->isChecked() ? 0 : FnfContaining->isChecked() ? 1 : 2;
  S.Contains = ToWire(FedsnContains->text(), 15);
  S.Starts = ToWire(FedsnStarts->text(), 15);
  S.UsersMode = FufShowAll->isChecked()      ? 0
                : FufEmpty->isChecked()      ? 1
                : FufContaining->isChecked() ? 2
                : FufMax->isChecked()        ? 3
                                             : 4;
  S.ContainingValue = FseContaining->value();
  S.MaxValue = FseMax->value();
  S.Country = FCountryTag;
  return S;
}

void TfrmServerListFilter::ApplySettings(const TWeblistFilterSettings& S) {
  // Indexes outside 0..2 fall back to the first button.
  FTypeGroup->button(S.TypeIndex >= 0 && S.TypeIndex <= 2 ? S.TypeIndex : 0)->setChecked(true);
  FPasswordGroup->button(S.PasswordIndex >= 0 && S.PasswordIndex <= 2 ? S.PasswordIndex : 0)
      ->setChecked(true);
  // Texts and counts first: setting them picks their radio buttons, the stored choice
  // then wins.
  FedsnContains->setText(FromWire(S.Contains.c_str()));
  FedsnStarts->setText(FromWire(S.Starts.c_str()));
  FseContaining->setValue(S.ContainingValue);
  FseMax->setValue(S.MaxValue);
  (S.NameMode == 0 ? FnfAll : S.NameMode == 1 ? FnfContaining : FnfStart)->setChecked(true);
  // Any NameMode other than 0 or 1 picks starts-with, and any UsersMode outside 0..3 picks full
  // servers.
  QRadioButton* Users[] = {FufShowAll, FufEmpty, FufContaining, FufMax, FufFull};
  Users[S.UsersMode >= 0 && S.UsersMode <= 3 ? S.UsersMode : 4]->setChecked(true);
  // Only the tag is set here; the label changes at the next UpdateCountryLabel.
  FCountryTag = S.Country;
}

bool TfrmServerListFilter::LoadFilter() {
  // This is set before loading, so a store without a filter still counts as loaded and GetFilter
  // asks the user only once.
  FFilterLoaded = true;
  TWeblistFilterSettings S;
  bool Found = false;
  try {
    Found = LoadWeblistFilter(FConfig, S);
  } catch (const std::exception&) {
    // A damaged filter is no filter: the defaults, and the user is asked again.
    S = TWeblistFilterSettings{};
    Found = false;
  }
  ApplySettings(S);
  return Found;
}

void TfrmServerListFilter::SaveFilter() {
  SaveWeblistFilter(FConfig, Settings());
}

bool TfrmServerListFilter::ShowFilterDialog() {
  // Loading first shows the stored filter rather than edits left from an earlier run of the
  // dialog.
  LoadFilter();
  UpdateCountryLabel();
  // FPlace, when set, is given the dialog just before it opens.
  if (FPlace)
    FPlace(this);
  if (exec() == QDialog::Accepted) {
    SaveFilter();
    return true;
  }
  // Cancel reloads the store, because the widgets are what Settings and GetFilter read.
  LoadFilter();
  UpdateCountryLabel();
  return false;
}

void TfrmServerListFilter::GetFilter(TWeblistFilter& Filter) {
  // LoadFilter runs only on first use, and the message and dialog appear only if nothing was
  // stored. The filter is then built from the widgets even after Cancel, which leaves the
  // defaults.
  if (!FFilterLoaded && !LoadFilter()) {
    QMessageBox::information(parentWidget() ? parentWidget() : this, windowTitle(),
                             "You haven't set a server filter yet. Please set one now");
    ShowFilterDialog();
  }
  Filter = BuildWeblistFilter(Settings());
}

} // namespace orlavonix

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
#include "web/countries.h"

namespace orlavonix {

namespace {

template <typename T> T* Named(T* W, const char* Name, const QString& Accessible) {
  W->setObjectName(Name);
  W->setAccessibleName(Accessible);
  return W;
}

// Country names are Latin-1.
QString CountryText(const char* Name) {
  return QString::fromLatin1(Name);
}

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

  rgType =
      RadioGroup(this, "rgType", "ServerType Filter",
                 {"Show all", "Show clan servers only", "Show public server only"}, FTypeGroup);
  rgPassword = RadioGroup(
      this, "rgPassword", "Password Filter",
      {"Show all", "Show servers with passwords only", "Show servers without passwords only"},
      FPasswordGroup);

  gbUser = Named(new QGroupBox("User Filter", this), "gbUser", "User Filter");
  ufShowAll = Named(new QRadioButton("Show all", gbUser), "ufShowAll", "Users: show all");
  ufEmpty = Named(new QRadioButton("Only empty servers", gbUser), "ufEmpty", "Only empty servers");
  ufContaining = Named(new QRadioButton("Only servers with atleast", gbUser), "ufContaining",
                       "Only servers with at least");
  seContaining = Named(new QSpinBox(gbUser), "seContaining", "At least how many people");
  ufMax =
      Named(new QRadioButton("Only servers with", gbUser), "ufMax", "Only servers with at most");
  seMax = Named(new QSpinBox(gbUser), "seMax", "At most how many people");
  ufFull = Named(new QRadioButton("Only full servers", gbUser), "ufFull", "Only full servers");
  for (QSpinBox* S : {seContaining, seMax}) {
    S->setRange(1, 9999);
    S->setValue(1);
  }
  auto* UserGroup = new QButtonGroup(gbUser);
  for (QRadioButton* B : {ufShowAll, ufEmpty, ufContaining, ufMax, ufFull})
    UserGroup->addButton(B);
  ufShowAll->setChecked(true);
  auto* lbPeople = new QLabel("people", gbUser);
  auto* lbPeopleMax = new QLabel("people max.", gbUser);
  auto* UL = new QGridLayout(gbUser);
  UL->addWidget(ufShowAll, 0, 0, 1, 3);
  UL->addWidget(ufEmpty, 1, 0, 1, 3);
  UL->addWidget(ufContaining, 2, 0);
  UL->addWidget(seContaining, 2, 1);
  UL->addWidget(lbPeople, 2, 2);
  UL->addWidget(ufMax, 3, 0);
  UL->addWidget(seMax, 3, 1);
  UL->addWidget(lbPeopleMax, 3, 2);
  UL->addWidget(ufFull, 4, 0, 1, 3);

  gbCountry = Named(new QGroupBox("County Filter", this), "gbCountry", "Country Filter");
  btnCountry = Named(new QPushButton("...", gbCountry), "btnCountry", "Choose country");
  lbCountry = Named(new QLabel("Show all", gbCountry), "lbCountry", "Chosen country");
  auto* CL = new QHBoxLayout(gbCountry);
  CL->addWidget(btnCountry);
  CL->addWidget(lbCountry, 1);
  puCountry = new QMenu(this);
  puCountry->setObjectName("puCountry");

  gbName = Named(new QGroupBox("Server Name Filter", this), "gbName", "Server Name Filter");
  nfAll = Named(new QRadioButton("Show all", gbName), "nfAll", "Names: show all");
  nfContaining = Named(new QRadioButton("Show servers containing", gbName), "nfContaining",
                       "Show servers containing");
  edsnContains = Named(new QLineEdit(gbName), "edsnContains", "Name contains");
  nfStart = Named(new QRadioButton("Show servers starting with", gbName), "nfStart",
                  "Show servers starting with");
  edsnStarts = Named(new QLineEdit(gbName), "edsnStarts", "Name starts with");
  edsnContains->setMaxLength(15);
  edsnStarts->setMaxLength(15);
  auto* NameGroup = new QButtonGroup(gbName);
  for (QRadioButton* B : {nfAll, nfContaining, nfStart})
    NameGroup->addButton(B);
  nfAll->setChecked(true);
  auto* NL = new QGridLayout(gbName);
  NL->addWidget(nfAll, 0, 0, 1, 2);
  NL->addWidget(nfContaining, 1, 0);
  NL->addWidget(edsnContains, 1, 1);
  NL->addWidget(nfStart, 2, 0);
  NL->addWidget(edsnStarts, 2, 1);

  btnCancel = Named(new QPushButton("Cancel", this), "btnCancel", "Cancel");
  btnOk = Named(new QPushButton("Ok", this), "btnOk", "Ok");
  btnOk->setDefault(true);
  connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

  auto* Buttons = new QHBoxLayout;
  Buttons->addStretch(1);
  Buttons->addWidget(btnOk);
  Buttons->addWidget(btnCancel);
  auto* Left = new QVBoxLayout;
  Left->addWidget(rgType);
  Left->addWidget(rgPassword);
  Left->addWidget(gbCountry);
  auto* Right = new QVBoxLayout;
  Right->addWidget(gbUser);
  Right->addWidget(gbName);
  auto* Columns = new QHBoxLayout;
  Columns->addLayout(Left);
  Columns->addLayout(Right);
  auto* Main = new QVBoxLayout(this);
  Main->addLayout(Columns);
  Main->addLayout(Buttons);
  Main->setSizeConstraint(QLayout::SetFixedSize);

  // A field's change picks the choice beside it, whether typed or set from the store.
  connect(edsnContains, &QLineEdit::textChanged, this, [this] { nfContaining->setChecked(true); });
  connect(edsnStarts, &QLineEdit::textChanged, this, [this] { nfStart->setChecked(true); });
  connect(seContaining, &QSpinBox::valueChanged, this, [this] { ufContaining->setChecked(true); });
  connect(seMax, &QSpinBox::valueChanged, this, [this] { ufMax->setChecked(true); });
  connect(btnCountry, &QPushButton::clicked, this, &TfrmServerListFilter::btnCountryClick);

  FormCreate();
}

void TfrmServerListFilter::FormCreate() {
  auto AddCodeItem = [this](QMenu* Menu, const QString& Caption, int Code) {
    QAction* A = Menu->addAction(Caption);
    A->setData(Code);
    connect(A, &QAction::triggered, this, [this, Code] { Showall1Click(Code); });
    return A;
  };
  AddCodeItem(puCountry, "Show all", 0)->setObjectName("Showall1");
  QMenu* Continent = nullptr;
  QMenu* Region = nullptr;
  int ContinentDigit = -1;
  int RegionDigit = -1;
  for (const TCountryRow& Row : CountryTable()) {
    const int First = Row.Code / 1000;
    const int Second = Row.Code / 100 % 10;
    const QString Name = CountryText(Row.Name);
    if (First != ContinentDigit) {
      ContinentDigit = First;
      RegionDigit = -1;
      Continent = puCountry->addMenu(Name);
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

void TfrmServerListFilter::Showall1Click(int Tag) {
  FCountryTag = Tag;
  UpdateCountryLabel();
}

void TfrmServerListFilter::btnCountryClick() {
  puCountry->popup(btnCountry->mapToGlobal(QPoint(0, 0)));
}

void TfrmServerListFilter::UpdateCountryLabel() {
  lbCountry->setText(FCountryTag == 0
                         ? QStringLiteral("Show all")
                         : CountryText(CountryName(static_cast<uint16_t>(FCountryTag)).c_str()));
}

TWeblistFilterSettings TfrmServerListFilter::Settings() const {
  TWeblistFilterSettings S;
  S.TypeIndex = FTypeGroup->checkedId() < 0 ? 0 : FTypeGroup->checkedId();
  S.PasswordIndex = FPasswordGroup->checkedId() < 0 ? 0 : FPasswordGroup->checkedId();
  S.NameMode = nfAll->isChecked() ? 0 : nfContaining->isChecked() ? 1 : 2;
  S.Contains = edsnContains->text().toLatin1().left(15).toStdString();
  S.Starts = edsnStarts->text().toLatin1().left(15).toStdString();
  S.UsersMode = ufShowAll->isChecked()      ? 0
                : ufEmpty->isChecked()      ? 1
                : ufContaining->isChecked() ? 2
                : ufMax->isChecked()        ? 3
                                            : 4;
  S.ContainingValue = seContaining->value();
  S.MaxValue = seMax->value();
  S.Country = FCountryTag;
  return S;
}

void TfrmServerListFilter::ApplySettings(const TWeblistFilterSettings& S) {
  FTypeGroup->button(S.TypeIndex >= 0 && S.TypeIndex <= 2 ? S.TypeIndex : 0)->setChecked(true);
  FPasswordGroup->button(S.PasswordIndex >= 0 && S.PasswordIndex <= 2 ? S.PasswordIndex : 0)
      ->setChecked(true);
  // Texts and counts first: setting them picks their radio buttons, the stored choice
  // then wins.
  edsnContains->setText(QString::fromLatin1(S.Contains.c_str()));
  edsnStarts->setText(QString::fromLatin1(S.Starts.c_str()));
  seContaining->setValue(S.ContainingValue);
  seMax->setValue(S.MaxValue);
  (S.NameMode == 0 ? nfAll : S.NameMode == 1 ? nfContaining : nfStart)->setChecked(true);
  QRadioButton* Users[] = {ufShowAll, ufEmpty, ufContaining, ufMax, ufFull};
  Users[S.UsersMode >= 0 && S.UsersMode <= 3 ? S.UsersMode : 4]->setChecked(true);
  FCountryTag = S.Country;
}

bool TfrmServerListFilter::LoadFilter() {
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
  if (FPlace)
    FPlace(this);
  LoadFilter();
  UpdateCountryLabel();
  if (exec() == QDialog::Accepted) {
    SaveFilter();
    return true;
  }
  LoadFilter();
  UpdateCountryLabel();
  return false;
}

void TfrmServerListFilter::GetFilter(TWeblistFilter& Filter) {
  if (!FFilterLoaded && !LoadFilter()) {
    QMessageBox::information(parentWidget() ? parentWidget() : this, windowTitle(),
                             "You haven't set a server filter yet. Please set one now");
    ShowFilterDialog();
  }
  Filter = BuildWeblistFilter(Settings());
}

} // namespace orlavonix

#include "keys/KeyBindingsForm.h"

#include <pwd.h>
#include <unistd.h>

#include <vector>

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "config/ConfigFile.h"
#include "keys/ClientKeyPressBase.h"
#include "keys/MakeKeyComboFrm.h"
#include "keys/WireQt.h"

namespace orlavonix {

namespace {

QString KbnFilter() {
  return QStringLiteral("Keybindings (*.kbn);;All files (*.*)");
}

QString HomeFolder() {
  passwd Entry{};
  passwd* Found = nullptr;
  std::vector<char> Buffer(16384);
  if (getpwuid_r(getuid(), &Entry, Buffer.data(), Buffer.size(), &Found) == 0 && Found &&
      Found->pw_dir) {
    QString Dir = QString::fromLocal8Bit(Found->pw_dir);
    if (QDir(Dir).exists())
      return Dir;
  }
  return QStringLiteral("/");
}

QPushButton* Button(QWidget* Parent, const char* Caption, const char* Name) {
  auto* B = new QPushButton(QString::fromLatin1(Caption), Parent);
  B->setObjectName(QString::fromLatin1(Name));
  B->setAccessibleName(QString::fromLatin1(Caption).remove('&'));
  B->setAutoDefault(false);
  return B;
}

QString RunFileDialog(QWidget* Parent, QFileDialog::AcceptMode Mode, const QString& Title,
                      const QString& Dir, const QString& File) {
  QFileDialog D(Parent, Title, Dir, KbnFilter());
  D.setAcceptMode(Mode);
  D.setDefaultSuffix(QStringLiteral("kbn"));
  D.selectFile(File);
  if (Mode == QFileDialog::AcceptOpen)
    D.setFileMode(QFileDialog::ExistingFile);
  if (D.exec() != QDialog::Accepted || D.selectedFiles().isEmpty())
    return QString();
  return D.selectedFiles().first();
}

} // namespace

TfrmKeybindings::TfrmKeybindings(TClientKeyPressBase& KeyPress, TfrmMakeKeyCombo& MakeKeyCombo,
                                 TConfigFile& Config, TDialogPlacer Place, QWidget* Parent)
    : QDialog(Parent), FKeyPress(KeyPress), FMakeKeyCombo(MakeKeyCombo), FConfig(Config),
      FPlace(std::move(Place)), FStartDir(HomeFolder()) {
  setObjectName(QStringLiteral("frmKeybindings"));
  setWindowTitle(QStringLiteral("Keybindings"));
  setModal(true);
  FOpenChooser = [this](const QString& Dir, const QString& File) {
    return RunFileDialog(this, QFileDialog::AcceptOpen, QStringLiteral("Open"), Dir, File);
  };
  FSaveChooser = [this](const QString& Dir, const QString& File) {
    return RunFileDialog(this, QFileDialog::AcceptSave, QStringLiteral("Save As"), Dir, File);
  };

  auto* Main = new QVBoxLayout(this);
  auto* Group = new QGroupBox(QStringLiteral("Keybindings"), this);
  Group->setObjectName(QStringLiteral("gbKeybindings"));
  auto* G = new QHBoxLayout(Group);
  FsgActions = new QTableWidget(0, 2, Group);
  FsgActions->setObjectName(QStringLiteral("sgActions"));
  FsgActions->setAccessibleName(QStringLiteral("Key bindings"));
  FsgActions->setHorizontalHeaderLabels({QStringLiteral("Key Combo"), QStringLiteral("Action")});
  FsgActions->setColumnWidth(0, 118);
  FsgActions->setColumnWidth(1, 381);
  FsgActions->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  FsgActions->verticalHeader()->hide();
  FsgActions->setSelectionBehavior(QAbstractItemView::SelectRows);
  FsgActions->setSelectionMode(QAbstractItemView::SingleSelection);
  FsgActions->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Rows are chosen with the arrow keys; Tab goes on to the buttons.
  FsgActions->setTabKeyNavigation(false);
  FsgActions->setMinimumWidth(118 + 381 + 24);
  G->addWidget(FsgActions);
  auto* Side = new QVBoxLayout;
  auto* Add = Button(Group, "&Add", "btnAdd");
  auto* Edit = Button(Group, "&Edit", "bntEdit");
  auto* Delete = Button(Group, "&Delete", "btnDelete");
  auto* Import = Button(Group, "&Import", "btnImport");
  for (QPushButton* B : {Add, Edit, Delete, Import})
    Side->addWidget(B);
  Side->addStretch();
  G->addLayout(Side);
  Main->addWidget(Group);

  FgbDesktopShortcuts = new QGroupBox(tr("Desktop shortcuts"), this);
  FgbDesktopShortcuts->setObjectName(QStringLiteral("gbDesktopShortcuts"));
  auto* D = new QVBoxLayout(FgbDesktopShortcuts);
  FlblDesktopShortcuts = new QLabel(FgbDesktopShortcuts);
  FlblDesktopShortcuts->setObjectName(QStringLiteral("lblDesktopShortcuts"));
  FlblDesktopShortcuts->setTextFormat(Qt::PlainText);
  FlblDesktopShortcuts->setTextInteractionFlags(Qt::TextSelectableByKeyboard |
                                                Qt::TextSelectableByMouse);
  FlblDesktopShortcuts->setFocusPolicy(Qt::StrongFocus);
  D->addWidget(FlblDesktopShortcuts);
  FbtnConfigureShortcuts =
      new QPushButton(tr("C&hange in the desktop's settings..."), FgbDesktopShortcuts);
  FbtnConfigureShortcuts->setObjectName(QStringLiteral("btnConfigureShortcuts"));
  D->addWidget(FbtnConfigureShortcuts, 0, Qt::AlignLeft);
  FgbDesktopShortcuts->hide();
  Main->addWidget(FgbDesktopShortcuts);
  connect(FbtnConfigureShortcuts, &QPushButton::clicked, this, [this] {
    if (FDesktop.Configure)
      FDesktop.Configure();
  });

  auto* Bottom = new QHBoxLayout;
  auto* Export = Button(this, "E&xport", "btnExport");
  auto* Close = Button(this, "&Close", "btnClose");
  Close->setDefault(true);
  Bottom->addWidget(Export);
  Bottom->addStretch();
  Bottom->addWidget(Close);
  Main->addLayout(Bottom);

  connect(Add, &QPushButton::clicked, this, [this] { btnAddClick(); });
  connect(Edit, &QPushButton::clicked, this, [this] { bntEditClick(); });
  connect(Delete, &QPushButton::clicked, this, [this] { btnDeleteClick(); });
  connect(Import, &QPushButton::clicked, this, [this] { btnImportClick(); });
  connect(Export, &QPushButton::clicked, this, [this] { btnExportClick(); });
  connect(Close, &QPushButton::clicked, this, &QDialog::accept);
  connect(FsgActions, &QTableWidget::cellDoubleClicked, this, [this] { bntEditClick(); });
}

void TfrmKeybindings::FillGrid() {
  FKeyPress.ListCombos(FKeyTexts, FActionTexts);
  const int N = static_cast<int>(FKeyTexts.size());
  FsgActions->clearContents();
  // Header row is the table's own; one empty row stays below the combinations.
  FsgActions->setRowCount(N + 1);
  for (int R = 0; R < N; ++R) {
    FsgActions->setItem(R, 0, new QTableWidgetItem(FromWire(FKeyTexts[size_t(R)])));
    FsgActions->setItem(R, 1, new QTableWidgetItem(FromWire(FActionTexts[size_t(R)])));
  }
}

int TfrmKeybindings::SelectedCombo() const {
  const int Row = FsgActions->currentRow();
  if (Row < 0 || Row >= FKeyPress.ComboCount())
    return -1;
  return Row;
}

void TfrmKeybindings::btnAddClick() {
  if (FMakeKeyCombo.Execute(nullptr))
    FillGrid();
}

void TfrmKeybindings::bntEditClick() {
  const int I = SelectedCombo();
  TKeyCombo* Combo = nullptr;
  if (I < 0 || !FKeyPress.GetCombo(I, Combo))
    return;
  if (FMakeKeyCombo.Execute(Combo))
    FillGrid();
}

void TfrmKeybindings::btnDeleteClick() {
  const int I = SelectedCombo();
  if (I < 0)
    return;
  FKeyPress.DeleteCombo(I);
  FillGrid();
}

void TfrmKeybindings::btnImportClick() {
  const QString File = FOpenChooser(FStartDir, QStringLiteral("*.kbn"));
  if (File.isEmpty())
    return;
  FKeyPress.ImportKeys(QFile::encodeName(File).toStdString());
  FKeyPress.SaveToConfig(FConfig);
  FillGrid();
}

void TfrmKeybindings::btnExportClick() {
  const QString File = FSaveChooser(FStartDir, QStringLiteral("keybinds.kbn"));
  if (!File.isEmpty())
    FKeyPress.ExportKeys(QFile::encodeName(File).toStdString());
}

void TfrmKeybindings::ShowDesktopShortcuts() {
  const QStringList Lines = FDesktop.Lines ? FDesktop.Lines() : QStringList();
  FlblDesktopShortcuts->setText(tr("Push-to-talk and the mute toggles come from the desktop:") +
                                QLatin1Char('\n') + Lines.join(QLatin1Char('\n')));
  FlblDesktopShortcuts->setAccessibleName(FlblDesktopShortcuts->text());
  FbtnConfigureShortcuts->setVisible(FDesktop.CanConfigure && FDesktop.CanConfigure());
  FgbDesktopShortcuts->setVisible(!Lines.isEmpty());
}

void TfrmKeybindings::Execute() {
  ShowDesktopShortcuts();
  adjustSize();
  if (FPlace)
    FPlace(this);
  FillGrid();
  exec();
  FKeyPress.SaveToConfig(FConfig);
  FConfig.Save();
}

} // namespace orlavonix

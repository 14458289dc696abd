#include "app/ConnectForm.h"

#include <QAction>
#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cstring>

#include "config/ConfigFile.h"
#include "web/ServerListFilterForm.h"
#include "web/WeblistSort.h"

namespace orlavonix {

namespace {

// The record's texts are 8-bit, as the settings file and the wire carry them.
QString FromRecord(const std::string& S) {
  return QString::fromLatin1(S.data(), qsizetype(S.size()));
}
std::string ToRecord(const QString& S) {
  return S.toLatin1().toStdString();
}

std::string Trimmed(const std::string& S) {
  const char* Blanks = " \t\r\n";
  size_t B = S.find_first_not_of(Blanks);
  if (B == std::string::npos)
    return {};
  size_t E = S.find_last_not_of(Blanks);
  return S.substr(B, E - B + 1);
}

// A bookmark node owns its record; the root is a plain node without one.
class TBookmarkItem : public QTreeWidgetItem {
public:
  explicit TBookmarkItem(const TConnectInfo& Info) : Record(Info) {
    setText(0, FromRecord(Record.GetLabel()));
  }
  TConnectInfo Record;
};

TBookmarkItem* AsBookmark(QTreeWidgetItem* Item) {
  return dynamic_cast<TBookmarkItem*>(Item);
}

const char* const ColumnTitles[WeblistColumnCount] = {"Server Name", "Type",    "Passw.",
                                                      "Users",       "Country", "Server Addres"};

template <typename T> T* Named(T* W, const char* Name, const QString& Accessible) {
  W->setObjectName(Name);
  W->setAccessibleName(Accessible);
  return W;
}

} // namespace

TfrmConnect::TfrmConnect(TConfigFile& Config, TfrmServerListFilter& Filter, QWidget* Parent)
    : QDialog(Parent), FConfig(Config), FFilterForm(Filter),
      FService([] { return DefaultWeblistService(); }), FWebList(std::make_unique<TWeblistList>()) {
  setObjectName("frmConnect");
  setWindowTitle("Connect To Server");

  PCserverlist = Named(new QTabWidget(this), "PCserverlist", "Server lists");
  tsLocal = new QWidget;
  tsLocal->setObjectName("tsLocal");
  tsWeb = new QWidget;
  tsWeb->setObjectName("tsWeb");
  PCserverlist->addTab(tsLocal, "Local Addressbook");
  PCserverlist->addTab(tsWeb, "Web Server List");

  // Local page.
  tvLocalServer = Named(new QTreeWidget(tsLocal), "tvLocalServer", "Local address book");
  tvLocalServer->setHeaderHidden(true);
  tvLocalServer->setColumnCount(1);
  tvLocalServer->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tvLocalServer->setSelectionMode(QAbstractItemView::SingleSelection);
  tvLocalServer->setContextMenuPolicy(Qt::CustomContextMenu);
  FRoot = new QTreeWidgetItem(QStringList{"Serverlist"});
  tvLocalServer->addTopLevelItem(FRoot);

  gbNoSelection = Named(new QGroupBox(tsLocal), "gbNoSelection", "No server selected");
  auto* NoSelText = new QLabel("Select a server from your local address book or from the web list",
                               gbNoSelection);
  NoSelText->setWordWrap(true);
  (new QVBoxLayout(gbNoSelection))->addWidget(NoSelText);

  gbConnectData = Named(new QGroupBox(tsLocal), "gbConnectData", "Server details");
  auto* Form = new QFormLayout(gbConnectData);
  auto AddEdit = [&](const char* Name, const char* Caption, QLabel** LabelOut = nullptr) {
    auto* E = Named(new QLineEdit(gbConnectData), Name, QString(Caption).remove(':'));
    auto* L = new QLabel(Caption, gbConnectData);
    L->setBuddy(E);
    Form->addRow(L, E);
    if (LabelOut)
      *LabelOut = L;
    return E;
  };
  edLabel = AddEdit("edLabel", "Label:");
  edLabel->setMaxLength(255);
  edAdress = AddEdit("edAdress", "Server Address:");
  edAdress->setMaxLength(255);
  edNickName = AddEdit("edNickName", "Nickname:");
  edNickName->setMaxLength(29);
  rbAnon = Named(new QRadioButton("Anonymous", gbConnectData), "rbAnon", "Anonymous");
  rbRegged = Named(new QRadioButton("Registered", gbConnectData), "rbRegged", "Registered");
  auto* Radios = new QHBoxLayout;
  Radios->addWidget(rbAnon);
  Radios->addWidget(rbRegged);
  Form->addRow(Radios);
  edLoginName = AddEdit("edLoginName", "Login Name:", &lbLoginName);
  edLoginName->setMaxLength(29);
  edPassword = AddEdit("edPassword", "Password:", &lbPassword);
  edPassword->setMaxLength(29);
  edPassword->setEchoMode(QLineEdit::Password);
  cbReconnect =
      Named(new QCheckBox("Auto-Reconnect ", gbConnectData), "cbReconnect", "Auto-Reconnect");
  cbAllowServerSideNick = Named(new QCheckBox("Allow server to assign a nick", gbConnectData),
                                "cbAllowServerSideNick", "Allow server to assign a nick");
  Form->addRow(cbReconnect);
  Form->addRow(cbAllowServerSideNick);
  Form->addRow(new QLabel("------ Optional ------", gbConnectData));
  edChannel = AddEdit("edChannel", "Default Channel");
  edChannel->setMaxLength(30);
  edSubChannel = AddEdit("edSubChannel", "Default Subchannel");
  edSubChannel->setMaxLength(29);
  edChannelPassword = AddEdit("edChannelPassword", "Channel Password:");
  edChannelPassword->setMaxLength(29);
  edChannelPassword->setEchoMode(QLineEdit::Password);

  btnConnect = Named(new QPushButton("&Connect", tsLocal), "btnConnect", "Connect");
  btnCancel = Named(new QPushButton("Cancel", tsLocal), "btnCancel", "Cancel");
  btnConnect->setAutoDefault(false);
  btnCancel->setAutoDefault(false);

  auto* Right = new QVBoxLayout;
  Right->addWidget(gbNoSelection);
  Right->addWidget(gbConnectData);
  Right->addStretch(1);
  auto* LocalButtons = new QHBoxLayout;
  LocalButtons->addStretch(1);
  LocalButtons->addWidget(btnConnect);
  LocalButtons->addWidget(btnCancel);
  Right->addLayout(LocalButtons);
  auto* LocalLayout = new QHBoxLayout(tsLocal);
  LocalLayout->addWidget(tvLocalServer, 1);
  LocalLayout->addLayout(Right, 1);

  // The tree's menu; its actions also answer keys while the tree has the focus.
  pmServer = new QMenu(this);
  pmServer->setObjectName("pmServer");
  mniAddServer = pmServer->addAction("Add Server");
  mniAddServer->setObjectName("mniAddServer");
  mniAddServer->setShortcut(QKeySequence(Qt::Key_Insert));
  mniCloneServer = pmServer->addAction("Clone Server");
  mniCloneServer->setObjectName("mniCloneServer");
  mniCloneServer->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_D));
  mniDeleteServer = pmServer->addAction("Delete Server");
  mniDeleteServer->setObjectName("mniDeleteServer");
  mniDeleteServer->setShortcut(QKeySequence(QKeySequence::Delete));
  for (QAction* A : {mniAddServer, mniCloneServer, mniDeleteServer}) {
    A->setShortcutContext(Qt::WidgetShortcut);
    tvLocalServer->addAction(A);
  }

  // Web page.
  sgWeblist = Named(new QTableWidget(1, WeblistColumnCount, tsWeb), "sgWeblist", "Web server list");
  QStringList Titles;
  for (const char* T : ColumnTitles)
    Titles << T;
  sgWeblist->setHorizontalHeaderLabels(Titles);
  sgWeblist->verticalHeader()->hide();
  sgWeblist->setSelectionBehavior(QAbstractItemView::SelectRows);
  sgWeblist->setSelectionMode(QAbstractItemView::SingleSelection);
  sgWeblist->setEditTriggers(QAbstractItemView::NoEditTriggers);
  sgWeblist->setTabKeyNavigation(false);
  sgWeblist->horizontalHeader()->setSectionsMovable(true);
  sgWeblist->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  btnWConnect = Named(new QPushButton("Connect", tsWeb), "btnWConnect", "Connect");
  btnWDontConnect = Named(new QPushButton("Cancel", tsWeb), "btnWDontConnect", "Cancel");
  btnUpdateList = Named(new QPushButton("Update List", tsWeb), "btnUpdateList", "Update List");
  btnCopyToLocal = Named(new QPushButton("Copy to local Addressbook", tsWeb), "btnCopyToLocal",
                         "Copy to local Addressbook");
  Button1 = Named(new QPushButton("Change Filter", tsWeb), "Button1", "Change Filter");
  StatusBar1 = Named(new QStatusBar(tsWeb), "StatusBar1", "Web list status");
  StatusBar1->setSizeGripEnabled(false);
  for (QPushButton* B : {btnWDontConnect, btnUpdateList, btnCopyToLocal, Button1})
    B->setAutoDefault(false);
  auto* WebButtons = new QHBoxLayout;
  for (QPushButton* B : {btnUpdateList, Button1, btnCopyToLocal})
    WebButtons->addWidget(B);
  WebButtons->addStretch(1);
  WebButtons->addWidget(btnWConnect);
  WebButtons->addWidget(btnWDontConnect);
  auto* WebLayout = new QVBoxLayout(tsWeb);
  WebLayout->addWidget(sgWeblist, 1);
  WebLayout->addLayout(WebButtons);
  WebLayout->addWidget(StatusBar1);

  Timer1 = new QTimer(this);
  Timer1->setObjectName("Timer1");
  Timer1->setInterval(100);

  (new QVBoxLayout(this))->addWidget(PCserverlist);
  resize(640, 460);

  // Wiring.
  connect(tvLocalServer, &QTreeWidget::currentItemChanged, this, [this] {
    if (!FSorting)
      ShowSelection();
  });
  connect(tvLocalServer, &QWidget::customContextMenuRequested, this, &TfrmConnect::ShowTreeMenu);
  connect(tvLocalServer, &QTreeWidget::itemDoubleClicked, this, [this] {
    if (btnConnect->isEnabled() && tvLocalServer->currentItem() != FRoot)
      btnConnect->click();
  });
  connect(mniAddServer, &QAction::triggered, this, &TfrmConnect::AddServer);
  connect(mniCloneServer, &QAction::triggered, this, &TfrmConnect::CloneServer);
  connect(mniDeleteServer, &QAction::triggered, this, &TfrmConnect::DeleteServer);
  connect(btnConnect, &QPushButton::clicked, this, &TfrmConnect::btnConnectClick);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

  auto OnText = [this](QLineEdit* E, auto Store) {
    connect(E, &QLineEdit::textChanged, this, [this, Store](const QString& T) {
      if (EditingAllowed())
        Store(*SelectedRecord(), ToRecord(T));
    });
  };
  connect(edLabel, &QLineEdit::textChanged, this, [this](const QString& T) {
    if (!EditingAllowed())
      return;
    SelectedRecord()->SetLabel(ToRecord(T));
    if (FUpdating)
      return;
    tvLocalServer->currentItem()->setText(0, FromRecord(SelectedRecord()->GetLabel()));
    SortBookmarks();
  });
  // The address is kept as typed; blanks go only when connecting.
  OnText(edAdress, [](TConnectInfo& R, const std::string& S) { R.SetServerAddress(S); });
  OnText(edNickName, [](TConnectInfo& R, const std::string& S) { R.SetNickname(S); });
  OnText(edLoginName, [](TConnectInfo& R, const std::string& S) { R.SetLoginName(S); });
  OnText(edPassword, [](TConnectInfo& R, const std::string& S) { R.SetPassword(S); });
  OnText(edChannel, [](TConnectInfo& R, const std::string& S) { R.SetChannel(S); });
  OnText(edSubChannel, [](TConnectInfo& R, const std::string& S) { R.SetSubChannel(S); });
  OnText(edChannelPassword, [](TConnectInfo& R, const std::string& S) { R.SetChannelPassword(S); });
  connect(cbReconnect, &QCheckBox::toggled, this, [this](bool On) {
    if (EditingAllowed())
      SelectedRecord()->AutoReconnect = On ? 1 : 0;
  });
  connect(cbAllowServerSideNick, &QCheckBox::toggled, this, [this](bool On) {
    if (EditingAllowed())
      SelectedRecord()->AllowServerNickname = On ? 1 : 0;
  });
  connect(rbAnon, &QRadioButton::toggled, this, [this] { ApplyRadioRule(); });

  connect(PCserverlist, &QTabWidget::currentChanged, this, &TfrmConnect::PageChanged);
  connect(btnUpdateList, &QPushButton::clicked, this, &TfrmConnect::btnUpdateListClick);
  connect(Timer1, &QTimer::timeout, this, &TfrmConnect::Timer1Timer);
  connect(Button1, &QPushButton::clicked, this, &TfrmConnect::ChangeFilterClick);
  connect(btnWConnect, &QPushButton::clicked, this, &TfrmConnect::btnWConnectClick);
  connect(btnWDontConnect, &QPushButton::clicked, this, &QDialog::reject);
  connect(btnCopyToLocal, &QPushButton::clicked, this, &TfrmConnect::btnCopyToLocalClick);
  connect(sgWeblist, &QTableWidget::itemSelectionChanged, this, &TfrmConnect::UpdateWebConnect);
  connect(sgWeblist, &QTableWidget::cellDoubleClicked, this, [this] {
    if (btnWConnect->isEnabled())
      btnWConnect->click();
  });
  connect(sgWeblist->horizontalHeader(), &QHeaderView::sectionMoved, this,
          [this] { SortAndFill(); });

  FormCreate();
}

TfrmConnect::~TfrmConnect() {
  EndDownload();
}

void TfrmConnect::FormCreate() {
  ApplyColumnLayout(TWeblistColumnLayout{});
  PCserverlist->setCurrentWidget(tsLocal);
  tvLocalServer->setCurrentItem(nullptr);
  mniDeleteServer->setEnabled(false);
  rbAnon->setChecked(true);
  LoadAddressBook();
  ShowSelection();
  FillGrid();
}

void TfrmConnect::LoadAddressBook() {
  std::optional<TBookmarkBook> Book = ReadBookmarks(FConfig);
  if (!Book)
    return;
  QTreeWidgetItem* Selected = nullptr;
  for (size_t I = 0; I < Book->Records.size(); ++I) {
    QTreeWidgetItem* Node = AddBookmark(Book->Records[I]);
    if (static_cast<int32_t>(I) == Book->Selected)
      Selected = Node;
  }
  FRoot->setExpanded(true);
  if (Selected)
    tvLocalServer->setCurrentItem(Selected);
  ApplyColumnLayout(Book->Columns);
  if (Book->DialogWidth)
    resize(*Book->DialogWidth, height());
}

void TfrmConnect::SaveAddressBook() {
  TBookmarkBook Book;
  for (int I = 0; I < FRoot->childCount(); ++I) {
    auto* Node = AsBookmark(FRoot->child(I));
    if (!Node)
      continue;
    if (Node == tvLocalServer->currentItem())
      Book.Selected = static_cast<int32_t>(Book.Records.size());
    Book.Records.push_back(Node->Record);
  }
  Book.Columns = ColumnLayout();
  Book.DialogWidth = width();
  WriteBookmarks(FConfig, Book);
}

TWeblistColumnLayout TfrmConnect::ColumnLayout() const {
  TWeblistColumnLayout L;
  QHeaderView* H = sgWeblist->horizontalHeader();
  for (int P = 0; P < WeblistColumnCount; ++P) {
    L.Ids[static_cast<size_t>(P)] = H->logicalIndex(P);
    L.Widths[static_cast<size_t>(P)] = H->sectionSize(H->logicalIndex(P));
  }
  return L;
}

void TfrmConnect::ApplyColumnLayout(const TWeblistColumnLayout& L) {
  QHeaderView* H = sgWeblist->horizontalHeader();
  QSignalBlocker Quiet(H);
  for (int P = 0; P < WeblistColumnCount; ++P) {
    const int Id = L.Ids[static_cast<size_t>(P)];
    H->moveSection(H->visualIndex(Id), P);
    H->resizeSection(Id, L.Widths[static_cast<size_t>(P)]);
  }
}

TConnectInfo* TfrmConnect::SelectedRecord() const {
  auto* Node = AsBookmark(tvLocalServer->currentItem());
  return Node ? &Node->Record : nullptr;
}

bool TfrmConnect::EditingAllowed() const {
  return PCserverlist->currentWidget() == tsLocal && SelectedRecord() != nullptr;
}

void TfrmConnect::ShowSelection() {
  TConnectInfo* R = SelectedRecord();
  mniDeleteServer->setEnabled(R != nullptr);
  mniCloneServer->setEnabled(R != nullptr);
  if (PCserverlist->currentWidget() != tsLocal || R == nullptr) {
    gbConnectData->hide();
    gbNoSelection->show();
    btnConnect->setEnabled(false);
    return;
  }
  gbConnectData->show();
  gbNoSelection->hide();
  btnConnect->setEnabled(true);
  // Each field's handler writes back what it is given; take a copy so the later
  // fields still come from the record as it was.
  const TConnectInfo Copy = *R;
  FUpdating = true;
  edLabel->setText(FromRecord(Copy.GetLabel()));
  FUpdating = false;
  edAdress->setText(FromRecord(Copy.GetServerAddress()));
  edNickName->setText(FromRecord(Copy.GetNickname()));
  cbAllowServerSideNick->setChecked(Copy.AllowServerNickname != 0);
  (Copy.Anonymous == 1 ? rbAnon : rbRegged)->setChecked(true);
  edLoginName->setText(FromRecord(Copy.GetLoginName()));
  edPassword->setText(FromRecord(Copy.GetPassword()));
  cbReconnect->setChecked(Copy.AutoReconnect != 0);
  ApplyRadioRule();
  edChannel->setText(FromRecord(Copy.GetChannel()));
  edSubChannel->setText(FromRecord(Copy.GetSubChannel()));
  edChannelPassword->setText(FromRecord(Copy.GetChannelPassword()));
}

void TfrmConnect::ApplyRadioRule() {
  const bool Anon = rbAnon->isChecked();
  edLoginName->setVisible(!Anon);
  lbLoginName->setVisible(!Anon);
  lbPassword->setText(Anon ? "Server Password:" : "User Password:");
  edPassword->setAccessibleName(Anon ? "Server Password" : "User Password");
  if (EditingAllowed())
    SelectedRecord()->Anonymous = Anon ? 1 : 0;
}

QTreeWidgetItem* TfrmConnect::AddBookmark(const TConnectInfo& Info) {
  auto* Node = new TBookmarkItem(Info);
  FRoot->addChild(Node);
  return Node;
}

void TfrmConnect::SortBookmarks() {
  // Bubble sort, so equal labels keep their order.
  auto Greater = [](QTreeWidgetItem* A, QTreeWidgetItem* B) {
    return QString::localeAwareCompare(A->text(0).toCaseFolded(), B->text(0).toCaseFolded()) > 0;
  };
  QTreeWidgetItem* Current = tvLocalServer->currentItem();
  FSorting = true;
  bool Moved = true;
  while (Moved) {
    Moved = false;
    for (int I = 0; I + 1 < FRoot->childCount(); ++I) {
      if (Greater(FRoot->child(I), FRoot->child(I + 1))) {
        QTreeWidgetItem* Second = FRoot->takeChild(I + 1);
        FRoot->insertChild(I, Second);
        Moved = true;
      }
    }
  }
  if (Current)
    tvLocalServer->setCurrentItem(Current);
  FSorting = false;
}

void TfrmConnect::AddServer() {
  TConnectInfo Info;
  Info.Clear();
  Info.SetLabel("New Server");
  QTreeWidgetItem* Node = AddBookmark(Info);
  FRoot->setExpanded(true);
  tvLocalServer->setCurrentItem(Node);
  SortBookmarks();
  tvLocalServer->setFocus();
}

void TfrmConnect::CloneServer() {
  TConnectInfo* R = SelectedRecord();
  if (!R)
    return;
  QTreeWidgetItem* Node = AddBookmark(*R);
  tvLocalServer->setCurrentItem(Node);
  SortBookmarks();
}

void TfrmConnect::DeleteServer() {
  auto* Node = AsBookmark(tvLocalServer->currentItem());
  if (!Node)
    return;
  delete Node;
  ShowSelection();
}

void TfrmConnect::ShowTreeMenu(const QPoint& Pos) {
  if (QTreeWidgetItem* At = tvLocalServer->itemAt(Pos))
    tvLocalServer->setCurrentItem(At);
  pmServer->popup(tvLocalServer->viewport()->mapToGlobal(Pos));
}

void TfrmConnect::btnConnectClick() {
  if (SelectedRecord())
    accept();
}

void TfrmConnect::PageChanged(int) {
  if (PCserverlist->currentWidget() == tsWeb) {
    if (!FWebListRequested) {
      FWebListRequested = true;
      btnUpdateList->click();
    }
    sgWeblist->setFocus();
  } else {
    ShowSelection();
    tvLocalServer->setFocus();
  }
}

void TfrmConnect::btnUpdateListClick() {
  if (FWeblistThread)
    return;
  TWeblistFilter Filter;
  FFilterForm.GetFilter(Filter);
  // The filter dialog may have started one meanwhile ("Change Filter" pressed twice).
  if (FWeblistThread)
    return;
  FWeblistThread = std::make_unique<TWeblistThread>(Filter, FService());
  Timer1->start();
  btnUpdateList->setEnabled(false);
  StatusBar1->showMessage("Getting serverlist from web");
}

void TfrmConnect::Timer1Timer() {
  if (!FWeblistThread || !FWeblistThread->Done())
    return;
  if (std::unique_ptr<TWeblistList> List = FWeblistThread->TakeList()) {
    StatusBar1->showMessage("Analyzing data");
    FWebList = std::move(List);
    EndDownload();
    SortAndFill();
  } else {
    StatusBar1->showMessage("Error getting list");
    EndDownload();
  }
}

void TfrmConnect::EndDownload() {
  if (FWeblistThread) {
    FWeblistThread->Cancel();
    FWeblistThread->WaitFor();
    FWeblistThread.reset();
  }
  Timer1->stop();
  btnUpdateList->setEnabled(true);
}

void TfrmConnect::SortAndFill() {
  StatusBar1->showMessage(QString("Sorting %1 Servers").arg(FWebList->Count()));
  StatusBar1->repaint();
  TWeblistOrder Order;
  const TWeblistColumnLayout L = ColumnLayout();
  std::copy(L.Ids.begin(), L.Ids.end(), Order.begin());
  SortWeblist(*FWebList, Order);
  FillGrid();
  StatusBar1->showMessage(QString("Done (%1 servers)").arg(FWebList->Count()));
}

void TfrmConnect::FillGrid() {
  const int Count = FWebList->Count();
  sgWeblist->clearContents();
  sgWeblist->setRowCount(Count == 0 ? 1 : Count);
  for (int Row = 0; Row < Count; ++Row) {
    const TWeblistItem* Item = FWebList->GetItem(Row);
    for (int Id = 0; Id < WeblistColumnCount; ++Id)
      sgWeblist->setItem(Row, Id, new QTableWidgetItem(QString::fromLatin1(Item->Field(Id))));
  }
  sgWeblist->clearSelection();
  sgWeblist->setCurrentCell(-1, -1);
  UpdateWebConnect();
}

int TfrmConnect::SelectedWebRow() const {
  const auto Rows = sgWeblist->selectionModel()->selectedRows();
  if (Rows.isEmpty())
    return -1;
  const int Row = Rows.first().row();
  return Row < FWebList->Count() ? Row : -1;
}

void TfrmConnect::UpdateWebConnect() {
  const bool Entry = SelectedWebRow() >= 0;
  btnWConnect->setEnabled(Entry);
  btnCopyToLocal->setEnabled(Entry);
}

void TfrmConnect::btnWConnectClick() {
  const int Row = SelectedWebRow();
  if (Row < 0)
    return;
  const TWeblistItem* Item = FWebList->GetItem(Row);
  FWebAddress = Item->Address;
  FWebPassword.clear();
  if (std::strcmp(Item->Password, "Yes") == 0) {
    bool Ok = false;
    QString Pw = QInputDialog::getText(this, "Need Password", "Enter Password", QLineEdit::Password,
                                       QString(), &Ok);
    if (!Ok)
      return;
    FWebPassword = ToRecord(Pw);
  }
  accept();
}

void TfrmConnect::btnCopyToLocalClick() {
  const int Row = SelectedWebRow();
  if (Row < 0)
    return;
  const TWeblistItem* Item = FWebList->GetItem(Row);
  TConnectInfo Info;
  Info.Clear();
  Info.SetLabel(Item->Name);
  Info.SetServerAddress(Item->Address);
  Info.Anonymous = 1;
  Info.SetNickname(DefaultNickname());
  QTreeWidgetItem* Node = AddBookmark(Info);
  FRoot->setExpanded(true);
  FSorting = true; // the selection is shown once the page is back
  tvLocalServer->setCurrentItem(Node);
  FSorting = false;
  PCserverlist->setCurrentWidget(tsLocal);
  ShowSelection();
}

void TfrmConnect::ChangeFilterClick() {
  if (FFilterForm.ShowFilterDialog())
    btnUpdateList->click();
}

std::string TfrmConnect::DefaultNickname() const {
  return FDefaultNickname ? FDefaultNickname() : std::string();
}

void TfrmConnect::FillFromLocal(TConnectInfo& Info) const {
  Info.SetLabel(ToRecord(edLabel->text()));
  Info.SetServerAddress(Trimmed(ToRecord(edAdress->text())));
  if (rbAnon->isChecked()) {
    Info.SetLoginName("");
    Info.Anonymous = 1;
  } else {
    Info.SetLoginName(ToRecord(edLoginName->text()));
    Info.Anonymous = 0;
  }
  Info.SetNickname(ToRecord(edNickName->text()));
  Info.SetPassword(ToRecord(edPassword->text()));
  Info.AutoReconnect = cbReconnect->isChecked() ? 1 : 0;
  Info.AllowServerNickname = cbAllowServerSideNick->isChecked() ? 1 : 0;
  Info.SetChannel(ToRecord(edChannel->text()));
  Info.SetSubChannel(ToRecord(edSubChannel->text()));
  Info.SetChannelPassword(ToRecord(edChannelPassword->text()));
}

void TfrmConnect::FillFromWeb(TConnectInfo& Info) const {
  Info.SetLabel("Serverlist");
  Info.SetServerAddress(Trimmed(FWebAddress));
  Info.SetLoginName("");
  Info.Anonymous = 1;
  Info.SetNickname(DefaultNickname());
  Info.SetPassword(FWebPassword);
  Info.AutoReconnect = 1;
  Info.AllowServerNickname = 1;
  Info.SetChannel("");
  Info.SetSubChannel("");
  Info.SetChannelPassword("");
}

bool TfrmConnect::Execute(TConnectInfo& Info) {
  if (FPlace)
    FPlace(this);
  const int Result = exec();
  EndDownload();
  SaveAddressBook();
  if (Result != QDialog::Accepted)
    return false;
  if (PCserverlist->currentWidget() == tsLocal)
    FillFromLocal(Info);
  else
    FillFromWeb(Info);
  return true;
}

bool TfrmConnect::FindBookmark(const std::string& Label, TConnectInfo& Info) const {
  for (int I = 0; I < FRoot->childCount(); ++I) {
    auto* Node = AsBookmark(FRoot->child(I));
    if (Node && Node->Record.GetLabel() == Label) {
      Info = Node->Record;
      return true;
    }
  }
  return false;
}

std::string TfrmConnect::GetBookmarkLabels() const {
  std::string Out;
  for (int I = 0; I < FRoot->childCount(); ++I)
    if (auto* Node = AsBookmark(FRoot->child(I)))
      Out += Node->Record.GetLabel() + "\r\n";
  return Out;
}

} // namespace orlavonix

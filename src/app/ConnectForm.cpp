/*
 * A modal dialog for picking a server, either from a bookmark tree that is read from and written
 * back to the settings, or from a public list fetched in the background. The constructor builds
 * both pages and connects their signals, then FormCreate loads the bookmarks and fills the grid.
 * ShowSelection copies the current bookmark's record into the edits, and each edit's handler
 * writes its text straight back into that record, guarded by EditingAllowed; the FUpdating and
 * FSorting flags hold back those handlers while the code itself moves items or fills edits. A
 * download runs in a TWeblistThread that a 100 ms timer polls, and EndDownload cancels it and
 * waits for it. Execute runs the modal loop, saves the book, and then fills the caller's record
 * from whichever page is showing.
 */
#include "app/ConnectForm.h"

#include <algorithm>

#include <QAction>
#include <QCheckBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMargins>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSizePolicy>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cstring>

#include "app/ConnectFields.h"
#include "app/WidgetNames.h"
#include "config/ConfigFile.h"
#include "keys/WireQt.h"
#include "web/ServerListFilterForm.h"
#include "web/WeblistSort.h"

namespace orlavonix {

namespace {

// The record's texts are 8-bit, as the settings file and the wire carry them.

// A bookmark node owns its record; the root is a plain node without one.
class TBookmarkItem : public QTreeWidgetItem {
public:
  // The node keeps its own copy of Info, and its single column shows that copy's label converted
  // from 8-bit text.
  explicit TBookmarkItem(const TConnectInfo& Info) : Record(Info) {
    setText(0, FromWire(Record.GetLabel()));
  }
  // The edits write into this while the node is current, and it is destroyed with the node when
  // DeleteServer deletes it.
  TConnectInfo Record;
};

// Null for the root or for no item at all, which is how callers tell the root from a bookmark.
TBookmarkItem* AsBookmark(QTreeWidgetItem* Item) {
  return dynamic_cast<TBookmarkItem*>(Item);
}

// Indexed by logical column id; FillGrid puts Item->Field(Id) under the same id, and the header
// alone decides where each column appears.
const char* const ColumnTitles[WeblistColumnCount] = {"Server Name", "Type",    "Passw.",
                                                      "Users",       "Country", "Server Addres"};

} // namespace

// FService calls DefaultWeblistService anew on each download. FWebList starts as an empty list so
// that FillGrid and SortAndFill can use it before any download.
TfrmConnect::TfrmConnect(TConfigFile& Config, TfrmServerListFilter& Filter, QWidget* Parent)
    : QDialog(Parent), FConfig(Config), FFilterForm(Filter),
      FService([] { return DefaultWeblistService(); }), FWebList(std::make_unique<TWeblistList>()) {
  setObjectName("frmConnect");
  setWindowTitle("Connect To Server");

  FPCserverlist = Named(new QTabWidget(this), "PCserverlist", "Server lists");
  FtsLocal = new QWidget;
  FtsLocal->setObjectName("tsLocal");
  FtsWeb = new QWidget;
  FtsWeb->setObjectName("tsWeb");
  FPCserverlist->addTab(FtsLocal, "Local Addressbook");
  FPCserverlist->addTab(FtsWeb, "Web Server List");

  // Local page.
  FtvLocalServer = Named(new QTreeWidget(FtsLocal), "tvLocalServer", "Local address book");
  FtvLocalServer->setHeaderHidden(true);
  FtvLocalServer->setColumnCount(1);
  FtvLocalServer->setEditTriggers(QAbstractItemView::NoEditTriggers);
  FtvLocalServer->setSelectionMode(QAbstractItemView::SingleSelection);
  FtvLocalServer->setContextMenuPolicy(Qt::CustomContextMenu);
  // A plain item that is never a TBookmarkItem, so making it current leaves SelectedRecord null.
  // Every bookmark is a direct child of it.
  FRoot = new QTreeWidgetItem(QStringList{"Serverlist"});
  FtvLocalServer->addTopLevelItem(FRoot);

  FgbNoSelection = Named(new QGroupBox(FtsLocal), "gbNoSelection", "No server selected");
  auto* NoSelText = new QLabel("Select a server from your local address book or from the web list",
                               FgbNoSelection);
  NoSelText->setWordWrap(true);
  FlbEmptyBook = new QLabel(tr("Your address book is empty. Press \"Add Server\" to enter a "
                               "server's address, or pick a server on the \"Web Server List\" "
                               "page."),
                            FgbNoSelection);
  FlbEmptyBook->setObjectName("lbEmptyBook");
  FlbEmptyBook->setWordWrap(true);
  auto* NoSelLayout = new QVBoxLayout(FgbNoSelection);
  NoSelLayout->addWidget(NoSelText);
  NoSelLayout->addWidget(FlbEmptyBook);

  FgbConnectData = Named(new QGroupBox(FtsLocal), "gbConnectData", "Server details");
  auto* Form = new QFormLayout(FgbConnectData);
  // The accessible name is the caption without ':' and '&', so "La&bel:" gives "Label". The buddy
  // lets the '&' mnemonic move focus to the edit. LabelOut hands back the label for rows that
  // ApplyRadioRule hides or renames.
  auto AddEdit = [&](const char* Name, const char* Caption, QLabel** LabelOut = nullptr) {
    auto* E = Named(new QLineEdit(FgbConnectData), Name, QString(Caption).remove(':').remove('&'));
    auto* L = new QLabel(Caption, FgbConnectData);
    L->setBuddy(E);
    Form->addRow(L, E);
    if (LabelOut)
      *LabelOut = L;
    return E;
  };
  FedLabel = AddEdit("edLabel", "La&bel:");
  // The edit caps what can be typed, and SetConnectField still cuts to the record's own field
  // length.
  FedLabel->setMaxLength(255);
  FedAdress = AddEdit("edAdress", "Server &Address:");
  FedAdress->setMaxLength(255);
  FedNickName = AddEdit("edNickName", "&Nickname:");
  FedNickName->setMaxLength(29);
  FrbAnon = Named(new QRadioButton("Anon&ymous", FgbConnectData), "rbAnon", "Anonymous");
  FrbRegged = Named(new QRadioButton("&Registered", FgbConnectData), "rbRegged", "Registered");
  auto* Radios = new QHBoxLayout;
  Radios->addWidget(FrbAnon);
  Radios->addWidget(FrbRegged);
  Form->addRow(Radios);
  FedLoginName = AddEdit("edLoginName", "Login Na&me:", &FlbLoginName);
  FedLoginName->setMaxLength(29);
  FedPassword = AddEdit("edPassword", "Password:", &FlbPassword);
  FedPassword->setMaxLength(29);
  FedPassword->setEchoMode(QLineEdit::Password);
  FcbReconnect =
      Named(new QCheckBox("Au&to-Reconnect ", FgbConnectData), "cbReconnect", "Auto-Reconnect");
  FcbAllowServerSideNick = Named(new QCheckBox("Allow server to assign a nick", FgbConnectData),
                                 "cbAllowServerSideNick", "Allow server to assign a nick");
  Form->addRow(FcbReconnect);
  Form->addRow(FcbAllowServerSideNick);
  Form->addRow(new QLabel("------ Optional ------", FgbConnectData));
  FedChannel = AddEdit("edChannel", "Default C&hannel");
  FedChannel->setMaxLength(30);
  FedSubChannel = AddEdit("edSubChannel", "Default S&ubchannel");
  FedSubChannel->setMaxLength(29);
  FedChannelPassword = AddEdit("edChannelPassword", "Channel Pass&word:");
  FedChannelPassword->setMaxLength(29);
  FedChannelPassword->setEchoMode(QLineEdit::Password);

  FbtnConnect = Named(new QPushButton("&Connect", FtsLocal), "btnConnect", "Connect");
  FbtnCancel = Named(new QPushButton("Cance&l", FtsLocal), "btnCancel", "Cancel");
  // Without this, Enter in an edit could press a focused push button as the dialog's auto-default.
  // Enter on the tree goes through eventFilter instead.
  FbtnConnect->setAutoDefault(false);
  FbtnCancel->setAutoDefault(false);
  FbtnAddServer =
      Named(new QPushButton(tr("Add &Server"), FtsLocal), "btnAddServer", tr("Add Server"));
  FbtnAddServer->setAutoDefault(false);

  // Both groups share one place as large as the larger: choosing a bookmark never needs
  // more than the fixed dialog has.
  for (QWidget* W :
       {static_cast<QWidget*>(FgbNoSelection), static_cast<QWidget*>(FgbConnectData)}) {
    // Hidden widgets keep their space, so swapping one group for the other never reflows the page.
    QSizePolicy P = W->sizePolicy();
    P.setRetainSizeWhenHidden(true);
    W->setSizePolicy(P);
  }
  auto* Place = new QGridLayout;
  // Both groups sit in the same grid cell and only one of them is shown at a time.
  Place->addWidget(FgbNoSelection, 0, 0, Qt::AlignTop);
  Place->addWidget(FgbConnectData, 0, 0);
  auto* Right = new QVBoxLayout;
  Right->addLayout(Place);
  Right->addStretch(1);
  auto* LocalButtons = new QHBoxLayout;
  LocalButtons->addStretch(1);
  LocalButtons->addWidget(FbtnConnect);
  LocalButtons->addWidget(FbtnCancel);
  Right->addLayout(LocalButtons);
  auto* Left = new QVBoxLayout;
  Left->addWidget(FtvLocalServer, 1);
  auto* TreeButtons = new QHBoxLayout;
  TreeButtons->addWidget(FbtnAddServer);
  TreeButtons->addStretch(1);
  Left->addLayout(TreeButtons);
  auto* LocalLayout = new QHBoxLayout(FtsLocal);
  LocalLayout->addLayout(Left, 1);
  LocalLayout->addLayout(Right, 1);
  // Lets eventFilter see the tree's key presses before the tree acts on them.
  FtvLocalServer->installEventFilter(this);

  // The tree's menu; its actions also answer keys while the tree has the focus.
  FpmServer = new QMenu(this);
  FpmServer->setObjectName("pmServer");
  FmniAddServer = FpmServer->addAction("Add Server");
  FmniAddServer->setObjectName("mniAddServer");
  FmniAddServer->setShortcut(QKeySequence(Qt::Key_Insert));
  FmniCloneServer = FpmServer->addAction("Clone Server");
  FmniCloneServer->setObjectName("mniCloneServer");
  FmniCloneServer->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_D));
  FmniDeleteServer = FpmServer->addAction("Delete Server");
  FmniDeleteServer->setObjectName("mniDeleteServer");
  FmniDeleteServer->setShortcut(QKeySequence(QKeySequence::Delete));
  // With WidgetShortcut, Insert, Ctrl+D and Delete act only while the tree has the focus. Delete
  // in a line edit therefore still erases text instead of removing the bookmark.
  for (QAction* A : {FmniAddServer, FmniCloneServer, FmniDeleteServer}) {
    A->setShortcutContext(Qt::WidgetShortcut);
    FtvLocalServer->addAction(A);
  }

  // Web page.
  FsgWeblist =
      Named(new QTableWidget(1, WeblistColumnCount, FtsWeb), "sgWeblist", "Web server list");
  // The grid starts with one row, and FillGrid keeps at least one row even for an empty list.
  QStringList Titles;
  for (const char* T : ColumnTitles)
    Titles << T;
  FsgWeblist->setHorizontalHeaderLabels(Titles);
  FsgWeblist->verticalHeader()->hide();
  FsgWeblist->setSelectionBehavior(QAbstractItemView::SelectRows);
  FsgWeblist->setSelectionMode(QAbstractItemView::SingleSelection);
  FsgWeblist->setEditTriggers(QAbstractItemView::NoEditTriggers);
  FsgWeblist->setTabKeyNavigation(false);
  // Moving a header calls SortAndFill through sectionMoved, so the shown column order also sets
  // the sort order.
  FsgWeblist->horizontalHeader()->setSectionsMovable(true);
  FsgWeblist->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  FbtnWConnect = Named(new QPushButton("Connect", FtsWeb), "btnWConnect", "Connect");
  FbtnWDontConnect = Named(new QPushButton("Cancel", FtsWeb), "btnWDontConnect", "Cancel");
  FbtnUpdateList = Named(new QPushButton("Update List", FtsWeb), "btnUpdateList", "Update List");
  FbtnCopyToLocal = Named(new QPushButton("Copy to local Addressbook", FtsWeb), "btnCopyToLocal",
                          "Copy to local Addressbook");
  FButton1 = Named(new QPushButton(tr("Change &Filter"), FtsWeb), "Button1", "Change Filter");
  FStatusBar1 = Named(new QStatusBar(FtsWeb), "StatusBar1", "Web list status");
  FStatusBar1->setSizeGripEnabled(false);
  for (QPushButton* B : {FbtnWDontConnect, FbtnUpdateList, FbtnCopyToLocal, FButton1})
    B->setAutoDefault(false);
  auto* WebButtons = new QHBoxLayout;
  for (QPushButton* B : {FbtnUpdateList, FButton1, FbtnCopyToLocal})
    WebButtons->addWidget(B);
  WebButtons->addStretch(1);
  WebButtons->addWidget(FbtnWConnect);
  WebButtons->addWidget(FbtnWDontConnect);
  auto* WebLayout = new QVBoxLayout(FtsWeb);
  WebLayout->addWidget(FsgWeblist, 1);
  WebLayout->addLayout(WebButtons);
  WebLayout->addWidget(FStatusBar1);

  FTimer1 = new QTimer(this);
  FTimer1->setObjectName("Timer1");
  // How often Timer1Timer checks whether the download thread has finished.
  FTimer1->setInterval(100);

  (new QVBoxLayout(this))->addWidget(FPCserverlist);

  // Wiring.
  connect(FtvLocalServer, &QTreeWidget::currentItemChanged, this, [this] {
    // SortBookmarks and btnCopyToLocalClick set FSorting while the current item changes for a
    // moment, so the edits are not reloaded from a node that is current only briefly.
    if (!FSorting)
      ShowSelection();
  });
  connect(FtvLocalServer, &QWidget::customContextMenuRequested, this, &TfrmConnect::ShowTreeMenu);
  // Double-clicking the root does nothing, and neither does double-clicking while Connect is
  // disabled.
  connect(FtvLocalServer, &QTreeWidget::itemDoubleClicked, this, [this] {
    if (FbtnConnect->isEnabled() && FtvLocalServer->currentItem() != FRoot)
      FbtnConnect->click();
  });
  connect(FmniAddServer, &QAction::triggered, this, &TfrmConnect::AddServer);
  // The button fires the menu action, so both paths run the same AddServer.
  connect(FbtnAddServer, &QPushButton::clicked, FmniAddServer, &QAction::trigger);
  connect(FmniCloneServer, &QAction::triggered, this, &TfrmConnect::CloneServer);
  connect(FmniDeleteServer, &QAction::triggered, this, &TfrmConnect::DeleteServer);
  connect(FbtnConnect, &QPushButton::clicked, this, &TfrmConnect::btnConnectClick);
  connect(FbtnCancel, &QPushButton::clicked, this, &QDialog::reject);

  // When FUpdating is set, the label is stored but the caption and order stay as they are. When it
  // is clear, typing re-captions the node and re-sorts at once, so renaming "Zeta" to "Alpha"
  // moves the node up while typing.
  connect(FedLabel, &QLineEdit::textChanged, this, [this](const QString& T) {
    if (!EditingAllowed())
      return;
    SelectedRecord()->SetLabel(ToWire(T));
    if (FUpdating)
      return;
    // The caption is read back from the record, not taken from T, so it shows the label as the
    // record kept it.
    FtvLocalServer->currentItem()->setText(0, FromWire(SelectedRecord()->GetLabel()));
    SortBookmarks();
  });
  // The address is kept as typed; blanks go only when connecting.
  for (const auto& Edit : FieldEdits()) {
    // Each handler captures its own field and writes only while EditingAllowed holds.
    const TConnectField Field = Edit.second;
    connect(Edit.first, &QLineEdit::textChanged, this, [this, Field](const QString& T) {
      if (EditingAllowed())
        SetConnectField(*SelectedRecord(), Field, T);
    });
  }
  // Stored as 1 or 0, as ShowSelection and FillFromLocal expect.
  connect(FcbReconnect, &QCheckBox::toggled, this, [this](bool On) {
    if (EditingAllowed())
      SelectedRecord()->AutoReconnect = On ? 1 : 0;
  });
  connect(FcbAllowServerSideNick, &QCheckBox::toggled, this, [this](bool On) {
    if (EditingAllowed())
      SelectedRecord()->AllowServerNickname = On ? 1 : 0;
  });
  // The two radios are exclusive, so toggling either one flips FrbAnon, and this one connection
  // catches both.
  connect(FrbAnon, &QRadioButton::toggled, this, [this] { ApplyRadioRule(); });

  connect(FPCserverlist, &QTabWidget::currentChanged, this, &TfrmConnect::PageChanged);
  connect(FbtnUpdateList, &QPushButton::clicked, this, &TfrmConnect::btnUpdateListClick);
  connect(FTimer1, &QTimer::timeout, this, &TfrmConnect::Timer1Timer);
  connect(FButton1, &QPushButton::clicked, this, &TfrmConnect::ChangeFilterClick);
  connect(FbtnWConnect, &QPushButton::clicked, this, &TfrmConnect::btnWConnectClick);
  connect(FbtnWDontConnect, &QPushButton::clicked, this, &QDialog::reject);
  connect(FbtnCopyToLocal, &QPushButton::clicked, this, &TfrmConnect::btnCopyToLocalClick);
  connect(FsgWeblist, &QTableWidget::itemSelectionChanged, this, &TfrmConnect::UpdateWebConnect);
  connect(FsgWeblist, &QTableWidget::cellDoubleClicked, this, [this] {
    if (FbtnWConnect->isEnabled())
      FbtnWConnect->click();
  });
  connect(FsgWeblist->horizontalHeader(), &QHeaderView::sectionMoved, this,
          [this] { SortAndFill(); });

  // Runs last, after every signal is connected, so the state it sets passes through the same
  // handlers that user input uses.
  FormCreate();
}

// Stops and waits for any running download so the thread does not outlive the dialog.
TfrmConnect::~TfrmConnect() {
  EndDownload();
}

void TfrmConnect::FormCreate() {
  // The default layout stays in place unless LoadAddressBook finds a stored one.
  ApplyColumnLayout(TWeblistColumnLayout{});
  FPCserverlist->setCurrentWidget(FtsLocal);
  // Nothing is current until LoadAddressBook restores a stored selection, so ShowSelection starts
  // with the no-selection group.
  FtvLocalServer->setCurrentItem(nullptr);
  FmniDeleteServer->setEnabled(false);
  FrbAnon->setChecked(true);
  LoadAddressBook();
  ShowSelection();
  FillGrid();
}

void TfrmConnect::LoadAddressBook() {
  // With no stored book, the bookmarks, column layout and width all keep their defaults.
  std::optional<TBookmarkBook> Book = ReadBookmarks(FConfig);
  if (!Book)
    return;
  QTreeWidgetItem* Selected = nullptr;
  for (size_t I = 0; I < Book->Records.size(); ++I) {
    QTreeWidgetItem* Node = AddBookmark(Book->Records[I]);
    // A stored Selected of 2 makes the third record current. A value that matches no index leaves
    // nothing selected. Loading keeps the stored order and does not sort.
    if (static_cast<int32_t>(I) == Book->Selected)
      Selected = Node;
  }
  FRoot->setExpanded(true);
  if (Selected)
    FtvLocalServer->setCurrentItem(Selected);
  ApplyColumnLayout(Book->Columns);
  // Only a stored width replaces the 640 default.
  if (Book->DialogWidth) {
    FKeptWidth = *Book->DialogWidth;
    resize(FKeptWidth, height());
  }
}

// Writes the bookmarks in tree order. Selected is the current node's index among the saved
// records; if no bookmark is current, it keeps TBookmarkBook's default.
void TfrmConnect::SaveAddressBook() {
  TBookmarkBook Book;
  for (int I = 0; I < FRoot->childCount(); ++I) {
    auto* Node = AsBookmark(FRoot->child(I));
    if (!Node)
      continue;
    if (Node == FtvLocalServer->currentItem())
      Book.Selected = static_cast<int32_t>(Book.Records.size());
    Book.Records.push_back(Node->Record);
  }
  Book.Columns = ColumnLayout();
  Book.DialogWidth = FKeptWidth;
  WriteBookmarks(FConfig, Book);
}

// For each shown position P, Ids[P] is the logical column shown there and Widths[P] is that
// column's width. If "Users" (id 3) is dragged to the front, Ids[0] is 3.
TWeblistColumnLayout TfrmConnect::ColumnLayout() const {
  TWeblistColumnLayout L;
  QHeaderView* H = FsgWeblist->horizontalHeader();
  for (int P = 0; P < WeblistColumnCount; ++P) {
    L.Ids[static_cast<size_t>(P)] = H->logicalIndex(P);
    L.Widths[static_cast<size_t>(P)] = H->sectionSize(H->logicalIndex(P));
  }
  return L;
}

// Positions below P are already settled, so moving column Id into P only shifts later columns. The
// loop gives the stored order only when Ids names each column once.
void TfrmConnect::ApplyColumnLayout(const TWeblistColumnLayout& L) {
  QHeaderView* H = FsgWeblist->horizontalHeader();
  // Keeps sectionMoved from calling SortAndFill after every single move.
  QSignalBlocker Quiet(H);
  for (int P = 0; P < WeblistColumnCount; ++P) {
    const int Id = L.Ids[static_cast<size_t>(P)];
    H->moveSection(H->visualIndex(Id), P);
    H->resizeSection(Id, L.Widths[static_cast<size_t>(P)]);
  }
}

// Null when nothing is current or the root is current.
TConnectInfo* TfrmConnect::SelectedRecord() const {
  auto* Node = AsBookmark(FtvLocalServer->currentItem());
  return Node ? &Node->Record : nullptr;
}

// The edits' handlers change a record only while the local page shows and a bookmark is current.
bool TfrmConnect::EditingAllowed() const {
  return FPCserverlist->currentWidget() == FtsLocal && SelectedRecord() != nullptr;
}

bool TfrmConnect::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == FtvLocalServer && Event->type() == QEvent::KeyPress) {
    const auto* K = static_cast<QKeyEvent*>(Event);
    // Plain Enter, or Enter from the keypad, connects. Returning true keeps the key from the tree;
    // any other key or modifier goes on as usual.
    if ((K->key() == Qt::Key_Return || K->key() == Qt::Key_Enter) &&
        (K->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && FbtnConnect->isEnabled() &&
        SelectedRecord() != nullptr) {
      FbtnConnect->click();
      return true;
    }
  }
  return QDialog::eventFilter(Watched, Event);
}

void TfrmConnect::ShowSelection() {
  // The empty-book hint shows only while the root has no children at all.
  FlbEmptyBook->setVisible(FRoot->childCount() == 0);
  TConnectInfo* R = SelectedRecord();
  FmniDeleteServer->setEnabled(R != nullptr);
  FmniCloneServer->setEnabled(R != nullptr);
  // On the web page, or with the root or nothing current, the details are hidden and Connect is
  // disabled.
  if (FPCserverlist->currentWidget() != FtsLocal || R == nullptr) {
    FgbConnectData->hide();
    FgbNoSelection->show();
    FbtnConnect->setEnabled(false);
    return;
  }
  FgbConnectData->show();
  FgbNoSelection->hide();
  FbtnConnect->setEnabled(true);
  // Each field's handler writes back what it is given; take a copy so the later
  // fields still come from the record as it was.
  const TConnectInfo Copy = *R;
  // Only the label edit is wrapped in FUpdating, so its handler stores the text but neither
  // re-captions nor re-sorts while a selection is being shown.
  FUpdating = true;
  FedLabel->setText(ConnectFieldText(Copy, TConnectField::Label));
  FUpdating = false;
  for (const auto& [Edit, Field] : FieldEdits())
    Edit->setText(ConnectFieldText(Copy, Field));
  FcbAllowServerSideNick->setChecked(Copy.AllowServerNickname != 0);
  (Copy.Anonymous == 1 ? FrbAnon : FrbRegged)->setChecked(true);
  FcbReconnect->setChecked(Copy.AutoReconnect != 0);
  // setChecked emits toggled only when the state changes, so ApplyRadioRule is called directly to
  // set the login row for this record anyway. Only Anonymous == 1 checks Anonymous; any other
  // value checks Registered.
  ApplyRadioRule();
}

// ShowSelection fills these edits in this order, and FillFromLocal reads them in the same order.
std::vector<std::pair<QLineEdit*, TConnectField>> TfrmConnect::FieldEdits() const {
  return {{FedAdress, TConnectField::ServerAddress},
          {FedNickName, TConnectField::Nickname},
          {FedLoginName, TConnectField::LoginName},
          {FedPassword, TConnectField::Password},
          {FedChannel, TConnectField::Channel},
          {FedSubChannel, TConnectField::SubChannel},
          {FedChannelPassword, TConnectField::ChannelPassword}};
}

// Anonymous hides the login row and calls the password the server's, while Registered shows the
// row and calls it the user's.
void TfrmConnect::ApplyRadioRule() {
  const bool Anon = FrbAnon->isChecked();
  FedLoginName->setVisible(!Anon);
  FlbLoginName->setVisible(!Anon);
  FlbPassword->setText(Anon ? "Server Password:" : "User Password:");
  FedPassword->setAccessibleName(Anon ? "Server Password" : "User Password");
  // Stored only when EditingAllowed holds, so FormCreate's default radio writes into no record.
  if (EditingAllowed())
    SelectedRecord()->Anonymous = Anon ? 1 : 0;
}

// Appends at the end without sorting; the callers that want order call SortBookmarks.
QTreeWidgetItem* TfrmConnect::AddBookmark(const TConnectInfo& Info) {
  auto* Node = new TBookmarkItem(Info);
  FRoot->addChild(Node);
  return Node;
}

// Folds case and compares captions with the locale's rules. A pass swaps adjacent pairs that are
// out of order, and passes repeat until one swaps nothing. For "b","A","a": "b" passes both
// others, then "A" and "a" compare equal and keep their order.
void TfrmConnect::SortBookmarks() {
  // Bubble sort, so equal labels keep their order.
  auto Greater = [](QTreeWidgetItem* A, QTreeWidgetItem* B) {
    return QString::localeAwareCompare(A->text(0).toCaseFolded(), B->text(0).toCaseFolded()) > 0;
  };
  // The current item is kept so it can be made current again once the moves are done.
  QTreeWidgetItem* Current = FtvLocalServer->currentItem();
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
  // Taking and reinserting children can change the current item, so the one kept before the sort
  // is made current again.
  if (Current)
    FtvLocalServer->setCurrentItem(Current);
  FSorting = false;
}

// The node is made current before sorting while FSorting is clear, so ShowSelection shows it, and
// the sort keeps it current as it moves.
void TfrmConnect::AddServer() {
  TConnectInfo Info;
  Info.Clear();
  Info.SetLabel("New Server");
  QTreeWidgetItem* Node = AddBookmark(Info);
  FRoot->setExpanded(true);
  FtvLocalServer->setCurrentItem(Node);
  SortBookmarks();
  FtvLocalServer->setFocus();
}

// The clone keeps the same label, so two nodes can share it; FindBookmark then returns the first
// one in tree order.
void TfrmConnect::CloneServer() {
  TConnectInfo* R = SelectedRecord();
  if (!R)
    return;
  QTreeWidgetItem* Node = AddBookmark(*R);
  FtvLocalServer->setCurrentItem(Node);
  SortBookmarks();
}

// Deleting the item removes it from the tree. ShowSelection is called directly so the hint, the
// menu items and the details follow the removal.
void TfrmConnect::DeleteServer() {
  auto* Node = AsBookmark(FtvLocalServer->currentItem());
  if (!Node)
    return;
  delete Node;
  ShowSelection();
}

// Right-clicking an item makes it current first, so the menu acts on it. On empty space the
// current item stays as it was.
void TfrmConnect::ShowTreeMenu(const QPoint& Pos) {
  if (QTreeWidgetItem* At = FtvLocalServer->itemAt(Pos))
    FtvLocalServer->setCurrentItem(At);
  FpmServer->popup(FtvLocalServer->viewport()->mapToGlobal(Pos));
}

// With the root or nothing current, Connect does nothing.
void TfrmConnect::btnConnectClick() {
  if (SelectedRecord())
    accept();
}

// The first visit to the web page starts a download once; later visits keep the list until "Update
// List" is pressed. Coming back to the local page runs ShowSelection again, because the details
// stay hidden while the web page shows.
void TfrmConnect::PageChanged(int) {
  if (FPCserverlist->currentWidget() == FtsWeb) {
    if (!FWebListRequested) {
      FWebListRequested = true;
      FbtnUpdateList->click();
    }
    FsgWeblist->setFocus();
  } else {
    ShowSelection();
    FtvLocalServer->setFocus();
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
  // FService is called for each download, so a service set later with SetWeblistService applies to
  // the next download.
  FWeblistThread = std::make_unique<TWeblistThread>(Filter, FService());
  FTimer1->start();
  FbtnUpdateList->setEnabled(false);
  FStatusBar1->showMessage("Getting serverlist from web");
}

// The thread is polled from the GUI side. A null TakeList means the fetch failed, and then the old
// list and the grid stay unchanged.
void TfrmConnect::Timer1Timer() {
  if (!FWeblistThread || !FWeblistThread->Done())
    return;
  if (std::unique_ptr<TWeblistList> List = FWeblistThread->TakeList()) {
    FStatusBar1->showMessage("Analyzing data");
    FWebList = std::move(List);
    EndDownload();
    SortAndFill();
  } else {
    FStatusBar1->showMessage("Error getting list");
    EndDownload();
  }
}

// Cancel and WaitFor also run on a finished thread. With no thread, this only stops the timer and
// enables the button again.
void TfrmConnect::EndDownload() {
  if (FWeblistThread) {
    FWeblistThread->Cancel();
    FWeblistThread->WaitFor();
    FWeblistThread.reset();
  }
  FTimer1->stop();
  FbtnUpdateList->setEnabled(true);
}

void TfrmConnect::SortAndFill() {
  FStatusBar1->showMessage(QString("Sorting %1 Servers").arg(FWebList->Count()));
  // repaint draws the message at once, before the sort holds the event loop.
  FStatusBar1->repaint();
  TWeblistOrder Order;
  const TWeblistColumnLayout L = ColumnLayout();
  // The logical column ids, in their shown order, become the order handed to SortWeblist.
  std::copy(L.Ids.begin(), L.Ids.end(), Order.begin());
  SortWeblist(*FWebList, Order);
  FillGrid();
  FStatusBar1->showMessage(QString("Done (%1 servers)").arg(FWebList->Count()));
}

void TfrmConnect::FillGrid() {
  const int Count = FWebList->Count();
  FsgWeblist->clearContents();
  FsgWeblist->setRowCount(Count == 0 ? 1 : Count);
  // Cells are placed by logical id, and the header moves them to their shown positions.
  for (int Row = 0; Row < Count; ++Row) {
    const TWeblistItem* Item = FWebList->GetItem(Row);
    for (int Id = 0; Id < WeblistColumnCount; ++Id)
      FsgWeblist->setItem(Row, Id, new QTableWidgetItem(FromWire(Item->Field(Id))));
  }
  // After a refill nothing is selected, so UpdateWebConnect disables Connect and Copy until a row
  // is picked.
  FsgWeblist->clearSelection();
  FsgWeblist->setCurrentCell(-1, -1);
  UpdateWebConnect();
}

int TfrmConnect::SelectedWebRow() const {
  const auto Rows = FsgWeblist->selectionModel()->selectedRows();
  if (Rows.isEmpty())
    return -1;
  const int Row = Rows.first().row();
  // Rows at or past Count, such as the single empty row of an empty list, count as no entry.
  return Row < FWebList->Count() ? Row : -1;
}

void TfrmConnect::UpdateWebConnect() {
  const bool Entry = SelectedWebRow() >= 0;
  FbtnWConnect->setEnabled(Entry);
  FbtnCopyToLocal->setEnabled(Entry);
}

void TfrmConnect::btnWConnectClick() {
  const int Row = SelectedWebRow();
  if (Row < 0)
    return;
  const TWeblistItem* Item = FWebList->GetItem(Row);
  FWebAddress = Item->Address;
  // Cleared first so the password from an earlier choice is not used again.
  FWebPassword.clear();
  // Only the exact text "Yes" asks for a password. Cancelling the prompt leaves the dialog open.
  if (std::strcmp(Item->Password, "Yes") == 0) {
    bool Ok = false;
    QString Pw = QInputDialog::getText(this, "Need Password", "Enter Password", QLineEdit::Password,
                                       QString(), &Ok);
    if (!Ok)
      return;
    FWebPassword = ToWire(Pw);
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
  // The copied bookmark is anonymous and takes the list entry's name, its address and the default
  // nickname.
  Info.Anonymous = 1;
  Info.SetNickname(DefaultNickname());
  QTreeWidgetItem* Node = AddBookmark(Info);
  FRoot->setExpanded(true);
  // While the web page is still current, ShowSelection would only hide the details.
  FSorting = true; // the selection is shown once the page is back
  FtvLocalServer->setCurrentItem(Node);
  FSorting = false;
  FPCserverlist->setCurrentWidget(FtsLocal);
  ShowSelection();
}

// The list is fetched again only when the filter dialog returns true.
void TfrmConnect::ChangeFilterClick() {
  if (FFilterForm.ShowFilterDialog())
    FbtnUpdateList->click();
}

// Empty when no nickname source has been set.
std::string TfrmConnect::DefaultNickname() const {
  return FDefaultNickname ? FDefaultNickname() : std::string();
}

// Reads the edits, not the record, so the caller gets what the dialog showed when it closed.
void TfrmConnect::FillFromLocal(TConnectInfo& Info) const {
  SetConnectField(Info, TConnectField::Label, FedLabel->text());
  for (const auto& [Edit, Field] : FieldEdits())
    SetConnectField(Info, Field, Edit->text());
  // Replaces the untrimmed address set by the loop above, so blanks go only here, at connect time.
  Info.SetServerAddress(TrimmedAddress(ToWire(FedAdress->text())));
  Info.Anonymous = FrbAnon->isChecked() ? 1 : 0;
  // An anonymous login sends no login name, but it keeps its password.
  if (Info.Anonymous)
    Info.SetLoginName("");
  Info.AutoReconnect = FcbReconnect->isChecked() ? 1 : 0;
  Info.AllowServerNickname = FcbAllowServerSideNick->isChecked() ? 1 : 0;
}

// Every field is set here, and the bookmarks are not touched.
void TfrmConnect::FillFromWeb(TConnectInfo& Info) const {
  Info.SetLabel("Serverlist");
  Info.SetServerAddress(TrimmedAddress(FWebAddress));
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
  // The stored width is a floor the content may exceed; the height is the content's.
  const QMargins M = layout()->contentsMargins();
  FPCserverlist->setMinimumWidth(std::max(0, FKeptWidth - M.left() - M.right()));
  resize(FKeptWidth, height());
  // The login row shows only for a registered login; the fields keep room for it.
  const bool LoginShown = !FedLoginName->isHidden();
  // Measured with the login row shown, so the group's height already has room for it and switching
  // the radios never resizes the dialog.
  FedLoginName->setVisible(true);
  FlbLoginName->setVisible(true);
  // The old minimum is cleared first so that it does not inflate the size hint that is measured
  // next.
  FgbConnectData->setMinimumHeight(0);
  FgbConnectData->layout()->activate();
  FgbConnectData->setMinimumHeight(FgbConnectData->layout()->totalSizeHint().height());
  FedLoginName->setVisible(LoginShown);
  FlbLoginName->setVisible(LoginShown);
  if (FPlace)
    FPlace(this);
  // Otherwise the tab bar takes the focus; the work starts in the page's list.
  if (FPCserverlist->currentWidget() == FtsWeb)
    FsgWeblist->setFocus();
  else
    FtvLocalServer->setFocus();
  // After the loop the width is kept for saving, any download is stopped, and the book is saved
  // before the result is checked.
  const int Result = exec();
  FKeptWidth = width();
  EndDownload();
  SaveAddressBook();
  if (Result != QDialog::Accepted)
    return false;
  if (FPCserverlist->currentWidget() == FtsLocal)
    FillFromLocal(Info);
  else
    FillFromWeb(Info);
  return true;
}

// Compares bytes exactly and returns the first match in tree order; Info is left unchanged when
// nothing matches.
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

// Empty when there are no bookmarks.
std::string TfrmConnect::GetBookmarkLabels() const {
  std::string Out;
  for (int I = 0; I < FRoot->childCount(); ++I)
    if (auto* Node = AsBookmark(FRoot->child(I)))
      Out += Node->Record.GetLabel() + "\r\n";
  return Out;
}

} // namespace orlavonix

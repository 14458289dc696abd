#pragma once

#include <QDialog>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/ConnectFields.h"
#include "config/BookmarkSection.h"
#include "config/ConnectInfo.h"
#include "web/WeblistRetrieve.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QRadioButton;
class QStatusBar;
class QTabWidget;
class QTableWidget;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

namespace orlavonix {

class TConfigFile;
class TfrmServerListFilter;

// Choosing a server: the personal address book of bookmarks, or the public list.
class TfrmConnect : public QDialog {
  Q_OBJECT
public:
  // Loads the address book from Config; Filter supplies the list's filter.
  TfrmConnect(TConfigFile& Config, TfrmServerListFilter& Filter, QWidget* Parent = nullptr);
  ~TfrmConnect() override;

  // Modal; true when the user chose to connect, and then Info holds the choice. The
  // address book goes back into the settings whichever way the dialog closes.
  bool Execute(TConnectInfo& Info);
  // The first bookmark in tree order whose label is exactly Label.
  bool FindBookmark(const std::string& Label, TConnectInfo& Info) const;
  // Every bookmark's label in tree order, each followed by CR LF.
  std::string GetBookmarkLabels() const;

  // The main window's default nickname, used for servers chosen from the public list.
  void SetDefaultNickname(std::function<std::string()> Source) {
    FDefaultNickname = std::move(Source);
  }
  // Where the public list comes from; the product's service unless set.
  void SetWeblistService(std::function<TWeblistService()> Service) {
    FService = std::move(Service);
  }
  // Runs before the dialog is shown; the program centres it over its main window.
  void SetPlacement(std::function<void(QWidget*)> Place) { FPlace = std::move(Place); }

  // The list's columns as they are shown now.
  TWeblistColumnLayout ColumnLayout() const;
  bool Downloading() const { return FWeblistThread != nullptr; }
  const TWeblistList& WebList() const { return *FWebList; }

protected:
  // Enter on a bookmark in the tree connects, as a double click does.
  bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
  void FormCreate();
  void LoadAddressBook();
  void SaveAddressBook();
  void ApplyColumnLayout(const TWeblistColumnLayout& L);
  void ShowSelection();
  void ApplyRadioRule();
  // The edits that show one field of the selected record each (the label has its own rule).
  std::vector<std::pair<QLineEdit*, TConnectField>> FieldEdits() const;
  TConnectInfo* SelectedRecord() const;
  bool EditingAllowed() const;
  QTreeWidgetItem* AddBookmark(const TConnectInfo& Info);
  void SortBookmarks();
  void AddServer();
  void CloneServer();
  void DeleteServer();
  void ShowTreeMenu(const QPoint& Pos);
  void btnConnectClick();
  void PageChanged(int Index);
  void btnUpdateListClick();
  void Timer1Timer();
  void EndDownload();
  void SortAndFill();
  void FillGrid();
  int SelectedWebRow() const;
  void UpdateWebConnect();
  void btnWConnectClick();
  void btnCopyToLocalClick();
  void ChangeFilterClick();
  void FillFromLocal(TConnectInfo& Info) const;
  void FillFromWeb(TConnectInfo& Info) const;
  std::string DefaultNickname() const;

  TConfigFile& FConfig;
  TfrmServerListFilter& FFilterForm;
  std::function<std::string()> FDefaultNickname;
  std::function<TWeblistService()> FService;
  std::function<void(QWidget*)> FPlace;

  int FKeptWidth = 640; // the stored width, or the design width without one
  bool FUpdating = false;
  bool FSorting = false;
  bool FWebListRequested = false;
  std::unique_ptr<TWeblistThread> FWeblistThread;
  std::unique_ptr<TWeblistList> FWebList;
  std::string FWebAddress;
  std::string FWebPassword;

  QTabWidget* FPCserverlist;
  QWidget* FtsLocal;
  QWidget* FtsWeb;
  QTreeWidget* FtvLocalServer;
  QTreeWidgetItem* FRoot;
  QGroupBox* FgbNoSelection;
  QGroupBox* FgbConnectData;
  QLineEdit* FedLabel;
  QLineEdit* FedAdress;
  QLineEdit* FedNickName;
  QRadioButton* FrbAnon;
  QRadioButton* FrbRegged;
  QLabel* FlbLoginName;
  QLineEdit* FedLoginName;
  QLabel* FlbPassword;
  QLineEdit* FedPassword;
  QCheckBox* FcbReconnect;
  QCheckBox* FcbAllowServerSideNick;
  QLineEdit* FedChannel;
  QLineEdit* FedSubChannel;
  QLineEdit* FedChannelPassword;
  QPushButton* FbtnConnect;
  QPushButton* FbtnCancel;
  // Beside the tree: the menu's "Add Server" for those who never open a context menu.
  QPushButton* FbtnAddServer;
  // Shown while the address book has no bookmark.
  QLabel* FlbEmptyBook;
  QMenu* FpmServer;
  QAction* FmniAddServer;
  QAction* FmniCloneServer;
  QAction* FmniDeleteServer;

  QTableWidget* FsgWeblist;
  QPushButton* FbtnWConnect;
  QPushButton* FbtnWDontConnect;
  QPushButton* FbtnUpdateList;
  QPushButton* FbtnCopyToLocal;
  QPushButton* FButton1;
  QStatusBar* FStatusBar1;
  QTimer* FTimer1;
};

} // namespace orlavonix

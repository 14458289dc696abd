#pragma once

#include <QDialog>
#include <functional>

#include "app/AdminRules.h"
#include "app/AdminWidgets.h"

class QGroupBox;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace orlavonix {

class TClient;

// The server's IP bans (event kind 23): delete one, or add an address.
class TfrmIpBans : public QDialog {
  Q_OBJECT
public:
  // OwnPermissions: the own player's permissions on the server (channel -1).
  TfrmIpBans(TClient& Client, std::function<TPermissionSet()> OwnPermissions,
             QWidget* Parent = nullptr);
  void ShowBanList(const void* Record, size_t Size);

  bool FShowing = false;
  TErrorHandler OnError;

private:
  void btnDeleteClick();
  void btnAddClick();

  TClient& FClient;
  std::function<TPermissionSet()> FOwnPermissions;
  QListWidget* FLstBans;
  QGroupBox* FGbAddBan;
  QLineEdit* FEdAddress;
  QPushButton *FBtnDelete, *FBtnAdd;
};

} // namespace orlavonix

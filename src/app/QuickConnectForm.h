#pragma once

#include <QDialog>
#include <functional>

#include "config/ConnectInfo.h"

class QLineEdit;
class QPushButton;

namespace orlavonix {

class TConfigFile;

// Connecting to a typed address; the last entries are remembered in the settings.
class TfrmQuickConnect : public QDialog {
  Q_OBJECT
public:
  explicit TfrmQuickConnect(TConfigFile& Config, QWidget* Parent = nullptr);

  // Modal; on OK Info holds the request, which is also stored and the settings file
  // written. Otherwise nothing is stored.
  bool Execute(TConnectInfo& Info);
  void SetPlacement(std::function<void(QWidget*)> Place) { FPlace = std::move(Place); }

private:
  TConfigFile& FConfig;
  std::function<void(QWidget*)> FPlace;
  QLineEdit* FedNickName;
  QLineEdit* FedAdress;
  QLineEdit* FedPassword;
  QLineEdit* FedLoginName;
  QPushButton* FbtnConnect;
  QPushButton* FbtnCancel;
};

} // namespace orlavonix

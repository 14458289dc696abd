#pragma once

#include <QDialog>

#include "app/AdminWidgets.h"

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace orlavonix {

// Asks for a login name and password to register, the own player's or (as administrator)
// someone else's; the caller sends the request.
class TfrmRegisterPlayer : public QDialog {
  Q_OBJECT
public:
  explicit TfrmRegisterPlayer(QWidget* Parent = nullptr);

  bool Execute(bool AdminMode);
  void Prepare(bool AdminMode);

  // Results, cut to 29 characters.
  std::string LoginName, Password;
  bool ServerAdmin = false;
  TErrorHandler OnError;

private:
  void btnRegisterClick();

  QLineEdit *FEdLoginName, *FEdPassword, *FEdPasswordCheck;
  QCheckBox* FCbServerAdmin;
  QPushButton *FBtnRegister, *FBtnCancel;
};

} // namespace orlavonix

/*
 * Dialog for connecting to a typed server address with a nickname, password and optional login
 * name. Execute fills the fields from the quick-connect record in the settings and runs modally.
 * On Connect it copies the fields into Info, sets the fixed connection flags, writes the record
 * back and saves the settings file.
 */
#include "app/QuickConnectForm.h"
#include "app/ConnectFields.h"
#include "keys/WireQt.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "config/ConfigFile.h"
#include "config/ConfigSections.h"

namespace orlavonix {

TfrmQuickConnect::TfrmQuickConnect(TConfigFile& Config, QWidget* Parent)
    : QDialog(Parent), FConfig(Config) {
  setObjectName("frmQuickConnect");
  setWindowTitle("Quick Connect");
  auto* Form = new QFormLayout;
  // Builds one labelled row; the accessible name drops ':' and '&' from the caption, so "Server
  // &address:" becomes "Server address". A MaxLength of zero or less keeps Qt's default limit.
  auto AddEdit = [&](const char* Name, const char* Caption, int MaxLength) {
    auto* E = new QLineEdit(this);
    E->setObjectName(Name);
    E->setAccessibleName(QString(Caption).remove(':').remove('&'));
    if (MaxLength > 0)
      E->setMaxLength(MaxLength);
    auto* L = new QLabel(Caption, this);
    L->setBuddy(E);
    Form->addRow(L, E);
    return E;
  };
  FedNickName = AddEdit("edNickName", "&Nickname:", 29);
  FedAdress = AddEdit("edAdress", "Server &address:", 255);
  FedPassword = AddEdit("edPassword", "&Password:", 29);
  FedPassword->setEchoMode(QLineEdit::Password);
  FedLoginName = AddEdit("edLoginName", "Login Na&me (optional):", 29);

  FbtnConnect = new QPushButton("&Connect", this);
  FbtnConnect->setObjectName("btnConnect");
  FbtnConnect->setAccessibleName("Connect");
  FbtnConnect->setDefault(true);
  FbtnCancel = new QPushButton("Cance&l", this);
  FbtnCancel->setObjectName("btnCancel");
  FbtnCancel->setAccessibleName("Cancel");
  connect(FbtnConnect, &QPushButton::clicked, this, &QDialog::accept);
  connect(FbtnCancel, &QPushButton::clicked, this, &QDialog::reject);
  auto* Buttons = new QHBoxLayout;
  Buttons->addStretch(1);
  Buttons->addWidget(FbtnConnect);
  Buttons->addWidget(FbtnCancel);
  auto* Main = new QVBoxLayout(this);
  Main->addLayout(Form);
  Main->addLayout(Buttons);
  // The tab order follows the rows from top to bottom, then the two buttons.
  setTabOrder(FedNickName, FedAdress);
  setTabOrder(FedAdress, FedPassword);
  setTabOrder(FedPassword, FedLoginName);
  setTabOrder(FedLoginName, FbtnConnect);
  setTabOrder(FbtnConnect, FbtnCancel);
}

bool TfrmQuickConnect::Execute(TConnectInfo& Info) {
  FedAdress->setFocus();
  // The placement callback runs before the fields are filled, and focus is set again afterwards.
  if (FPlace)
    FPlace(this);
  try {
    // Any std::exception while reading the record leaves Info cleared instead.
    Info = ReadQuickConnect(FConfig);
  } catch (const std::exception&) {
    // A cut record is no record: start from an empty one.
    Info.Clear();
  }
  FedAdress->setText(ConnectFieldText(Info, TConnectField::ServerAddress));
  FedNickName->setText(ConnectFieldText(Info, TConnectField::Nickname));
  FedPassword->setText(ConnectFieldText(Info, TConnectField::Password));
  FedAdress->setFocus();
  if (exec() != QDialog::Accepted)
    return false;
  Info.SetLabel("Quick Connect");
  // The address is converted to wire text and trimmed before it is stored.
  Info.SetServerAddress(TrimmedAddress(ToWire(FedAdress->text())));
  SetConnectField(Info, TConnectField::Nickname, FedNickName->text());
  SetConnectField(Info, TConnectField::LoginName, FedLoginName->text());
  SetConnectField(Info, TConnectField::Password, FedPassword->text());
  // A quick connection never reconnects automatically and accepts a nickname set by the server.
  Info.AutoReconnect = 0;
  Info.AllowServerNickname = 1;
  // Without a login name only an anonymous login can succeed; the password is then the
  // server's.
  Info.Anonymous = Info.GetLoginName().empty() ? 1 : 0;
  WriteQuickConnect(FConfig, Info);
  FConfig.Save();
  return true;
}

} // namespace orlavonix

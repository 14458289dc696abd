#include "app/QuickConnectForm.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "config/ConfigFile.h"
#include "config/ConfigSections.h"

namespace orlavonix {

namespace {
QString FromRecord(const std::string& S) {
  return QString::fromLatin1(S.data(), qsizetype(S.size()));
}
std::string ToRecord(const QString& S) {
  return S.toLatin1().toStdString();
}
std::string Trimmed(const std::string& S) {
  size_t B = S.find_first_not_of(" \t\r\n");
  if (B == std::string::npos)
    return {};
  return S.substr(B, S.find_last_not_of(" \t\r\n") - B + 1);
}
} // namespace

TfrmQuickConnect::TfrmQuickConnect(TConfigFile& Config, QWidget* Parent)
    : QDialog(Parent), FConfig(Config) {
  setObjectName("frmQuickConnect");
  setWindowTitle("Quick Connect");
  auto* Form = new QFormLayout;
  auto AddEdit = [&](const char* Name, const char* Caption, int MaxLength) {
    auto* E = new QLineEdit(this);
    E->setObjectName(Name);
    E->setAccessibleName(QString(Caption).remove(':'));
    if (MaxLength > 0)
      E->setMaxLength(MaxLength);
    auto* L = new QLabel(Caption, this);
    L->setBuddy(E);
    Form->addRow(L, E);
    return E;
  };
  edNickName = AddEdit("edNickName", "Nickname:", 29);
  edAdress = AddEdit("edAdress", "Server address:", 255);
  edPassword = AddEdit("edPassword", "Password:", 29);
  edPassword->setEchoMode(QLineEdit::Password);
  edLoginName = AddEdit("edLoginName", "Login Name (optional):", 29);

  btnConnect = new QPushButton("&Connect", this);
  btnConnect->setObjectName("btnConnect");
  btnConnect->setAccessibleName("Connect");
  btnConnect->setDefault(true);
  btnCancel = new QPushButton("Cancel", this);
  btnCancel->setObjectName("btnCancel");
  btnCancel->setAccessibleName("Cancel");
  connect(btnConnect, &QPushButton::clicked, this, &QDialog::accept);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  auto* Buttons = new QHBoxLayout;
  Buttons->addStretch(1);
  Buttons->addWidget(btnConnect);
  Buttons->addWidget(btnCancel);
  auto* Main = new QVBoxLayout(this);
  Main->addLayout(Form);
  Main->addLayout(Buttons);
  setTabOrder(edNickName, edAdress);
  setTabOrder(edAdress, edPassword);
  setTabOrder(edPassword, edLoginName);
  setTabOrder(edLoginName, btnConnect);
  setTabOrder(btnConnect, btnCancel);
}

bool TfrmQuickConnect::Execute(TConnectInfo& Info) {
  edAdress->setFocus();
  if (FPlace)
    FPlace(this);
  try {
    Info = ReadQuickConnect(FConfig);
  } catch (const std::exception&) {
    // A cut record is no record: start from an empty one.
    Info.Clear();
  }
  edAdress->setText(FromRecord(Info.GetServerAddress()));
  edNickName->setText(FromRecord(Info.GetNickname()));
  edPassword->setText(FromRecord(Info.GetPassword()));
  edAdress->setFocus();
  if (exec() != QDialog::Accepted)
    return false;
  Info.SetLabel("Quick Connect");
  Info.SetServerAddress(Trimmed(ToRecord(edAdress->text())));
  Info.SetNickname(ToRecord(edNickName->text()));
  Info.SetLoginName(ToRecord(edLoginName->text()));
  Info.SetPassword(ToRecord(edPassword->text()));
  Info.AutoReconnect = 0;
  Info.AllowServerNickname = 1;
  Info.Anonymous = 0;
  WriteQuickConnect(FConfig, Info);
  FConfig.Save();
  return true;
}

} // namespace orlavonix

#include "app/RegisterForm.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/AdminRules.h"
#include "app/DialogPlacement.h"

namespace orlavonix {

TfrmRegisterPlayer::TfrmRegisterPlayer(QWidget* Parent) : QDialog(Parent) {
  setObjectName(QStringLiteral("frmRegisterPlayer"));
  setWindowTitle(QStringLiteral("Register With Server"));
  setModal(true);
  auto* G = new QGridLayout;
  auto Field = [&](int Row, const char* Caption, const char* Name, bool Secret) {
    auto* E = new QLineEdit;
    E->setObjectName(QString::fromLatin1(Name));
    if (Secret)
      E->setEchoMode(QLineEdit::Password);
    auto* L = new QLabel(QString::fromLatin1(Caption));
    L->setBuddy(E);
    E->setAccessibleName(QString::fromLatin1(Caption).remove(QLatin1Char('&')));
    G->addWidget(L, Row, 0);
    G->addWidget(E, Row, 1);
    return E;
  };
  edLoginName = Field(0, "&Login Name:", "edLoginName", false);
  edPassword = Field(1, "&Password:", "edPassword", true);
  edPasswordCheck = Field(2, "Password C&heck:", "edPasswordCheck", true);
  cbServerAdmin = new QCheckBox(QStringLiteral("&Server Admin"));
  cbServerAdmin->setObjectName(QStringLiteral("cbServerAdmin"));
  cbServerAdmin->setAccessibleName(QStringLiteral("Server Admin"));
  G->addWidget(cbServerAdmin, 3, 1);
  btnRegister = new QPushButton(QStringLiteral("&Register"));
  btnRegister->setObjectName(QStringLiteral("btnRegister"));
  btnRegister->setDefault(true);
  btnCancel = new QPushButton(QStringLiteral("&Cancel"));
  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  auto* Buttons = new QHBoxLayout;
  Buttons->addStretch();
  Buttons->addWidget(btnRegister);
  Buttons->addWidget(btnCancel);
  auto* Top = new QVBoxLayout(this);
  Top->addLayout(G);
  Top->addLayout(Buttons);
  connect(btnRegister, &QPushButton::clicked, this, [this] { btnRegisterClick(); });
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TfrmRegisterPlayer::Prepare(bool AdminMode) {
  edLoginName->clear();
  edPassword->clear();
  edPasswordCheck->clear();
  cbServerAdmin->setChecked(false);
  cbServerAdmin->setEnabled(AdminMode);
  LoginName.clear();
  Password.clear();
  ServerAdmin = false;
  CenterOverMainForm(this);
  edLoginName->setFocus();
}

void TfrmRegisterPlayer::btnRegisterClick() {
  const std::string Name = S(edLoginName->text()), Pass = S(edPassword->text());
  const std::string Error = ValidateRegistration(Name, Pass, S(edPasswordCheck->text()));
  if (!Error.empty()) {
    ReportError(this, OnError, Error);
    return;
  }
  LoginName = CutText(Name, LoginFieldSize);
  Password = CutText(Pass, LoginFieldSize);
  ServerAdmin = cbServerAdmin->isEnabled() && cbServerAdmin->isChecked();
  accept();
}

bool TfrmRegisterPlayer::Execute(bool AdminMode) {
  Prepare(AdminMode);
  return exec() == QDialog::Accepted;
}

} // namespace orlavonix

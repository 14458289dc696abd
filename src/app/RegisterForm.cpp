/*
 * Builds and runs the modal registration dialog. Execute calls Prepare to clear the three fields
 * and the previous results, then runs the dialog. Register converts the entries to wire text and
 * validates them. Only when ValidateRegistration returns an empty message are they stored in the
 * public result fields and the dialog accepted; otherwise the error is reported and the dialog
 * stays open. Cancel rejects and leaves the results as Prepare cleared them.
 */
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
  // Makes one labelled entry in row Row. The label in column 0 is the entry's buddy, so its '&'
  // key focuses the entry. The accessible name is the caption without the '&', so "&Login Name:"
  // reads as "Login Name:". Secret entries hide their text.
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
  FEdLoginName = Field(0, "&Login Name:", "edLoginName", false);
  FEdPassword = Field(1, "&Password:", "edPassword", true);
  FEdPasswordCheck = Field(2, "Password C&heck:", "edPasswordCheck", true);
  FCbServerAdmin = new QCheckBox(QStringLiteral("&Server Admin"));
  FCbServerAdmin->setObjectName(QStringLiteral("cbServerAdmin"));
  FCbServerAdmin->setAccessibleName(QStringLiteral("Server Admin"));
  G->addWidget(FCbServerAdmin, 3, 1);
  FBtnRegister = new QPushButton(QStringLiteral("&Register"));
  FBtnRegister->setObjectName(QStringLiteral("btnRegister"));
  // As the default button, Enter in any field clicks Register.
  FBtnRegister->setDefault(true);
  FBtnCancel = new QPushButton(QStringLiteral("&Cancel"));
  FBtnCancel->setObjectName(QStringLiteral("btnCancel"));
  auto* Buttons = new QHBoxLayout;
  Buttons->addStretch();
  Buttons->addWidget(FBtnRegister);
  Buttons->addWidget(FBtnCancel);
  auto* Top = new QVBoxLayout(this);
  Top->addLayout(G);
  Top->addLayout(Buttons);
  connect(FBtnRegister, &QPushButton::clicked, this, [this] { btnRegisterClick(); });
  connect(FBtnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TfrmRegisterPlayer::Prepare(bool AdminMode) {
  FEdLoginName->clear();
  FEdPassword->clear();
  FEdPasswordCheck->clear();
  FCbServerAdmin->setChecked(false);
  // Outside admin mode the box is unchecked and disabled, and btnRegisterClick also checks
  // isEnabled, so ServerAdmin can only become true in admin mode.
  FCbServerAdmin->setEnabled(AdminMode);
  // Clearing the results here means a cancelled run leaves them empty instead of holding the
  // previous registration.
  LoginName.clear();
  Password.clear();
  ServerAdmin = false;
  CenterOverMainForm(this);
  FEdLoginName->setFocus();
}

void TfrmRegisterPlayer::btnRegisterClick() {
  const std::string Name = ToWire(FEdLoginName->text()), Pass = ToWire(FEdPassword->text());
  const std::string Error = ValidateRegistration(Name, Pass, ToWire(FEdPasswordCheck->text()));
  // A non-empty message rejects the entries; the fields keep the user's text for correction.
  if (!Error.empty()) {
    ReportError(this, OnError, Error);
    return;
  }
  // Validation sees the full text; only the stored results are cut to LoginFieldSize.
  LoginName = CutText(Name, LoginFieldSize);
  Password = CutText(Pass, LoginFieldSize);
  ServerAdmin = FCbServerAdmin->isEnabled() && FCbServerAdmin->isChecked();
  accept();
}

// True only when Register passed validation and accepted; the caller then reads LoginName,
// Password and ServerAdmin.
bool TfrmRegisterPlayer::Execute(bool AdminMode) {
  Prepare(AdminMode);
  return exec() == QDialog::Accepted;
}

} // namespace orlavonix

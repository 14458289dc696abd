/*
 * Builds a modal About dialog that shows the product name and the four client version parts joined
 * by dots, above a centred default Ok button that accepts it. Execute places the dialog over the
 * main window before running it modally.
 */
#include "app/HelpAboutForm.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/AppVersion.h"
#include "app/DialogPlacement.h"

namespace orlavonix {

TfrmAbout::TfrmAbout(QWidget* Parent) : QDialog(Parent) {
  setObjectName(QStringLiteral("frmAbout"));
  setWindowTitle(QStringLiteral("About Orlavonix"));
  setModal(true);
  // With version parts 1, 2, 3 and 4, the label reads the product name, a space and 1.2.3.4.
  auto* Product = new QLabel(QStringLiteral("%1 %2.%3.%4.%5")
                                 .arg(QString::fromLatin1(ProductName))
                                 .arg(ClientVersion[0])
                                 .arg(ClientVersion[1])
                                 .arg(ClientVersion[2])
                                 .arg(ClientVersion[3]));
  Product->setObjectName(QStringLiteral("lbProduct"));
  Product->setAlignment(Qt::AlignCenter);
  auto* Ok = new QPushButton(QStringLiteral("&Ok"));
  Ok->setObjectName(QStringLiteral("btnOk"));
  Ok->setDefault(true);
  connect(Ok, &QPushButton::clicked, this, &QDialog::accept);
  auto* Buttons = new QHBoxLayout;
  Buttons->addStretch();
  Buttons->addWidget(Ok);
  Buttons->addStretch();
  auto* Top = new QVBoxLayout(this);
  Top->addWidget(Product);
  Top->addLayout(Buttons);
}

void TfrmAbout::Execute() {
  CenterOverMainForm(this);
  exec();
}

} // namespace orlavonix

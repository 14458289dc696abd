#include "app/ipBansForm.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/DialogPlacement.h"
#include "client/ClientProtocol.h"

namespace orlavonix {

namespace {
constexpr int AddressFieldSize = 64;
constexpr int BanIpPermission = 24;
} // namespace

TfrmIpBans::TfrmIpBans(TClient& Client, std::function<TPermissionSet()> OwnPermissions,
                       QWidget* Parent)
    : QDialog(Parent), FClient(Client), FOwnPermissions(std::move(OwnPermissions)) {
  setObjectName(QStringLiteral("frmIpBans"));
  setWindowTitle(QStringLiteral("IP bans"));
  setModal(true);
  // The group's access key takes the focus to its list.
  auto* Current = new QGroupBox(QStringLiteral("C&urrent Bans"));
  auto* CL = new QVBoxLayout(Current);
  lstBans = new QListWidget;
  lstBans->setObjectName(QStringLiteral("lstBans"));
  lstBans->setAccessibleName(QStringLiteral("Current Bans"));
  CL->addWidget(lstBans);
  btnDelete = new QPushButton(QStringLiteral("&Delete"));
  btnDelete->setObjectName(QStringLiteral("btnDelete"));
  CL->addWidget(btnDelete, 0, Qt::AlignRight);
  gbAddBan = new QGroupBox(QStringLiteral("Add a ban"));
  gbAddBan->setObjectName(QStringLiteral("gbAddBan"));
  auto* AL = new QHBoxLayout(gbAddBan);
  edAddress = new QLineEdit;
  edAddress->setObjectName(QStringLiteral("edAddress"));
  edAddress->setMaxLength(AddressFieldSize);
  edAddress->setAccessibleName(QStringLiteral("IP address"));
  auto* AddrLabel = new QLabel(QStringLiteral("&IP:"));
  AddrLabel->setBuddy(edAddress);
  btnAdd = new QPushButton(QStringLiteral("&Add"));
  btnAdd->setObjectName(QStringLiteral("btnAdd"));
  AL->addWidget(AddrLabel);
  AL->addWidget(edAddress, 1);
  AL->addWidget(btnAdd);
  auto* Close = new QPushButton(QStringLiteral("&Close"));
  Close->setObjectName(QStringLiteral("btnClose"));
  connect(Close, &QPushButton::clicked, this, &QDialog::accept);
  auto* Top = new QVBoxLayout(this);
  Top->addWidget(Current, 1);
  Top->addWidget(gbAddBan);
  Top->addWidget(Close, 0, Qt::AlignRight);
  connect(btnDelete, &QPushButton::clicked, this, [this] { btnDeleteClick(); });
  connect(btnAdd, &QPushButton::clicked, this, [this] { btnAddClick(); });
  connect(this, &QDialog::finished, this, [this] { FShowing = false; });
}

void TfrmIpBans::ShowBanList(const void* Record, size_t Size) {
  lstBans->clear();
  for (const TBanEntry& E : BanListEntries(Record, Size))
    lstBans->addItem(Q(BanLine(E)));
  if (FShowing)
    return;
  const bool MayBan = FOwnPermissions && HasPermission(FOwnPermissions(), BanIpPermission);
  gbAddBan->setEnabled(MayBan);
  btnDelete->setEnabled(MayBan);
  edAddress->clear();
  FShowing = true;
  CenterOverMainForm(this);
  // Not a nested loop: later lists arrive through the event loop and refresh this window.
  open();
}

void TfrmIpBans::btnDeleteClick() {
  QListWidgetItem* Item = lstBans->currentItem();
  if (!Item)
    return;
  const std::string Address = BanLineAddress(S(Item->text()));
  if (FClient.State() == csConnected)
    FClient.BanIpDelete(Address);
  delete Item;
}

void TfrmIpBans::btnAddClick() {
  std::string Address;
  if (!ValidBanAddress(S(edAddress->text()), Address)) {
    ReportError(this, OnError, "Invalid ip");
    return;
  }
  if (FClient.State() == csConnected)
    FClient.BanIpAdd(0, Address);
  lstBans->addItem(Q(AddedBanLine(Address)));
}

} // namespace orlavonix

/*
 * A dialog that lists the server's IP bans and adds or deletes them. Each ban list that arrives
 * goes through ShowBanList, which refills the list; the first also sets the controls from the own
 * pmBanIp permission and opens the window, and FShowing keeps later lists from doing that again
 * until the dialog finishes. Add and Delete send to the server only while connected, but change
 * the shown list either way.
 */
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
// The most characters the address field accepts.
constexpr int AddressFieldSize = 64;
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
  FLstBans = new QListWidget;
  FLstBans->setObjectName(QStringLiteral("lstBans"));
  FLstBans->setAccessibleName(QStringLiteral("Current Bans"));
  CL->addWidget(FLstBans);
  FBtnDelete = new QPushButton(QStringLiteral("&Delete"));
  FBtnDelete->setObjectName(QStringLiteral("btnDelete"));
  CL->addWidget(FBtnDelete, 0, Qt::AlignRight);
  FGbAddBan = new QGroupBox(QStringLiteral("Add a ban"));
  FGbAddBan->setObjectName(QStringLiteral("gbAddBan"));
  auto* AL = new QHBoxLayout(FGbAddBan);
  FEdAddress = new QLineEdit;
  FEdAddress->setObjectName(QStringLiteral("edAddress"));
  FEdAddress->setMaxLength(AddressFieldSize);
  FEdAddress->setAccessibleName(QStringLiteral("IP address"));
  auto* AddrLabel = new QLabel(QStringLiteral("&IP:"));
  AddrLabel->setBuddy(FEdAddress);
  FBtnAdd = new QPushButton(QStringLiteral("&Add"));
  FBtnAdd->setObjectName(QStringLiteral("btnAdd"));
  AL->addWidget(AddrLabel);
  AL->addWidget(FEdAddress, 1);
  AL->addWidget(FBtnAdd);
  auto* Close = new QPushButton(QStringLiteral("&Close"));
  Close->setObjectName(QStringLiteral("btnClose"));
  connect(Close, &QPushButton::clicked, this, &QDialog::accept);
  auto* Top = new QVBoxLayout(this);
  Top->addWidget(Current, 1);
  Top->addWidget(FGbAddBan);
  Top->addWidget(Close, 0, Qt::AlignRight);
  connect(FBtnDelete, &QPushButton::clicked, this, [this] { btnDeleteClick(); });
  connect(FBtnAdd, &QPushButton::clicked, this, [this] { btnAddClick(); });
  connect(this, &QDialog::finished, this, [this] { FShowing = false; });
}

void TfrmIpBans::ShowBanList(const void* Record, size_t Size) {
  // Refilled on every call, so the list shows the last record received.
  FLstBans->clear();
  for (const TBanEntry& E : BanListEntries(Record, Size))
    FLstBans->addItem(FromWire(BanLine(E)));
  // An open window keeps its enabled state and whatever address is being typed.
  if (FShowing)
    return;
  // A missing permission callback counts as no permission.
  const bool MayBan = FOwnPermissions && HasPermission(FOwnPermissions(), pmBanIp);
  FGbAddBan->setEnabled(MayBan);
  FBtnDelete->setEnabled(MayBan);
  FEdAddress->clear();
  FShowing = true;
  CenterOverMainForm(this);
  // Not a nested loop: later lists arrive through the event loop and refresh this window.
  open();
}

void TfrmIpBans::btnDeleteClick() {
  QListWidgetItem* Item = FLstBans->currentItem();
  if (!Item)
    return;
  // The address is read back out of the displayed line, since the list holds only text.
  const std::string Address = BanLineAddress(ToWire(Item->text()));
  if (FClient.State() == csConnected)
    FClient.BanIpDelete(Address);
  // Removed from the list even when nothing was sent.
  delete Item;
}

void TfrmIpBans::btnAddClick() {
  std::string Address;
  if (!ValidBanAddress(ToWire(FEdAddress->text()), Address)) {
    // Nothing is sent or listed for an address ValidBanAddress refuses.
    ReportError(this, OnError, "Invalid ip");
    return;
  }
  if (FClient.State() == csConnected)
    FClient.BanIpAdd(0, Address);
  // Shown at once, without waiting for a new list from the server.
  FLstBans->addItem(FromWire(AddedBanLine(Address)));
}

} // namespace orlavonix

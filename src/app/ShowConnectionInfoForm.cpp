#include "app/ShowConnectionInfoForm.h"

#include <algorithm>

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "app/AdminRules.h"
#include "app/AdminWidgets.h"
#include "app/DialogPlacement.h"
#include "client/ClientProtocol.h"
#include "protocol/ClientProtocolTypes.h"

namespace orlavonix {

namespace {
// Value label names, in the order of ConnectionInfoLines; the first seven are player info.
const char* const ValueNames[] = {"lbNickName",
                                  "lbLoginName",
                                  "lbPlayerPrivileges",
                                  "lbCurrentChannel",
                                  "lbChannelFlags",
                                  "lbClientVersion",
                                  "lbClientPlatform",
                                  "lbConnected",
                                  "lbPing",
                                  "lbIdle",
                                  "lbPacketLoss",
                                  "lbPacketsSent",
                                  "lbPacketsReceived",
                                  "lbBytesSent",
                                  "lbBytesReceived",
                                  "lbClientIP"};
// Rows from this index on go into the connection group and count from row 0 again.
constexpr int PlayerInfoRows = 7;
} // namespace

TfrmShowConnectionInfo::TfrmShowConnectionInfo(QWidget* Parent) : QDialog(Parent) {
  setObjectName(QStringLiteral("frmShowConnectionInfo"));
  setWindowTitle(QStringLiteral("Connection Info"));
  setModal(true);
  auto* PlayerBox = new QGroupBox(QStringLiteral("Player Info"));
  auto* ConnBox = new QGroupBox(QStringLiteral("Connection Info"));
  auto* PG = new QGridLayout(PlayerBox);
  auto* CG = new QGridLayout(ConnBox);
  // Only the caption halves are used here. The list must have at least as many entries as
  // ValueNames, because it is indexed without a check.
  const TInfoLines Captions = ConnectionInfoLines(TcbConnectionInfo{}, false);
  for (int I = 0; I < int(std::size(ValueNames)); ++I)
    FValues.push_back(AddValueRow(I < PlayerInfoRows ? PG : CG,
                                  I < PlayerInfoRows ? I : I - PlayerInfoRows,
                                  Captions[size_t(I)].first, QString::fromLatin1(ValueNames[I])));
  // One column of values through both groups.
  int CaptionWidth = 0;
  // The widest caption in column 0 of either grid sets the minimum width of both, so the values of
  // both groups line up.
  for (QGridLayout* G : {PG, CG})
    for (int R = 0; R < G->rowCount(); ++R)
      if (QLayoutItem* Item = G->itemAtPosition(R, 0))
        CaptionWidth = std::max(CaptionWidth, Item->sizeHint().width());
  PG->setColumnMinimumWidth(0, CaptionWidth);
  CG->setColumnMinimumWidth(0, CaptionWidth);
  auto* Buttons = OkButtonRow(this);
  auto* Top = new QVBoxLayout(this);
  Top->addWidget(PlayerBox);
  Top->addWidget(ConnBox);
  Top->addLayout(Buttons);
}

void TfrmShowConnectionInfo::Fill(const TcbConnectionInfo& Record, TClient& Client) {
  // The server admin privilege bit decides which lines ConnectionInfoLines gives.
  const bool Admin = Client.PlayerPrivileges() & Bit(ppServerAdmin);
  const TInfoLines Lines = ConnectionInfoLines(Record, Admin);
  // The loop stops at the shorter list. Lines beyond the labels are dropped, and labels with no
  // line keep their earlier text.
  for (size_t I = 0; I < FValues.size() && I < Lines.size(); ++I)
    FValues[I]->setText(FromWire(Lines[I].second));
}

void TfrmShowConnectionInfo::Execute(const TcbConnectionInfo& Record, TClient& Client) {
  Fill(Record, Client);
  if (isVisible())
    return; // a later reply refreshes the window already shown
  CenterOverMainForm(this);
  // Not a nested loop: the main window goes on handling events while this one shows, so
  // a reply the server sends unasked cannot stop it.
  open();
}

} // namespace orlavonix

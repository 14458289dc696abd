/*
 * Shows the server's figures from one info record and keeps the uptime line counting on its own
 * while the dialog is visible. Fill stores the record and a starting uptime, then ShowValues
 * writes each line of ServerInfoLines into the label at the same index. Tick adds one second and
 * rewrites only the first label. A one-second timer drives Tick between showEvent and hideEvent,
 * and Execute fills the dialog and opens it without a nested event loop.
 */
#include "app/ShowServerInfoForm.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

#include "app/AdminRules.h"
#include "app/AdminWidgets.h"
#include "app/DialogPlacement.h"

namespace orlavonix {

namespace {
// Object names of the value labels, in the order of the ServerInfoLines entries. Entry 0 is the
// uptime label that Tick rewrites.
const char* const ValueNames[] = {"lbUptime",           "lbServerVersion",   "lbCurrentUsers",
                                  "lbTotalLogins",      "lbPacketsSent",     "lbPacketsReceived",
                                  "lbBytesSent",        "lbBytesReceived",   "lbInputLastSecond",
                                  "lbOutputLastSecond", "lbInputLastMinute", "lbOutputLastMinute"};
} // namespace

TfrmShowServerInfo::TfrmShowServerInfo(QWidget* Parent) : QDialog(Parent) {
  setObjectName(QStringLiteral("frmShowServerInfo"));
  setWindowTitle(QStringLiteral("Server Info"));
  setModal(true);
  auto* G = new QGridLayout;
  // A blank record is used only for the captions, the first member of each pair, so each label
  // reads the same as the line ShowValues later writes beside it.
  const TInfoLines Captions = ServerInfoLines(TcbServerInfo{}, 0);
  for (int I = 0; I < int(std::size(ValueNames)); ++I)
    FValues.push_back(
        AddValueRow(G, I, Captions[size_t(I)].first, QString::fromLatin1(ValueNames[I])));
  FTmrUptime = new QTimer(this);
  FTmrUptime->setObjectName(QStringLiteral("tmrUptime"));
  FTmrUptime->setInterval(1000);
  connect(FTmrUptime, &QTimer::timeout, this, [this] { Tick(); });
  auto* Buttons = OkButtonRow(this);
  auto* Top = new QVBoxLayout(this);
  Top->addLayout(G);
  Top->addLayout(Buttons);
}

void TfrmShowServerInfo::ShowValues() {
  const TInfoLines Lines = ServerInfoLines(FRecord, FUptime);
  for (size_t I = 0; I < FValues.size() && I < Lines.size(); ++I)
    FValues[I]->setText(FromWire(Lines[I].second));
}

void TfrmShowServerInfo::Fill(const TcbServerInfo& Record) {
  FRecord = Record;
  // Tick counts on from this value, so each new reply resets the uptime to the server's own
  // figure.
  FUptime = ServerInfoUptime(Record);
  ShowValues();
}

void TfrmShowServerInfo::Tick() {
  // Only the uptime changes between replies, so only label 0 is rebuilt from the stored record.
  ++FUptime;
  FValues[0]->setText(FromWire(ServerInfoLines(FRecord, FUptime)[0].second));
}

void TfrmShowServerInfo::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  FTmrUptime->start();
}

void TfrmShowServerInfo::hideEvent(QHideEvent* Event) {
  FTmrUptime->stop();
  QDialog::hideEvent(Event);
}

void TfrmShowServerInfo::Execute(const TcbServerInfo& Record) {
  Fill(Record);
  if (isVisible())
    return; // a later reply refreshes the window already shown
  CenterOverMainForm(this);
  // Not a nested loop: the main window goes on handling events while this one shows, so
  // a reply the server sends unasked cannot stop it.
  open();
}

} // namespace orlavonix

/*
 * Shows the client's own traffic totals and its last-second and last-minute bandwidth in a modal
 * dialog. The constructor builds one value label per figure in a fixed order. Refresh copies the
 * texts from LocalConnectionLines into those labels by position. A 250 ms timer repeats Refresh
 * only between showEvent and hideEvent, and Execute fills the labels once before the dialog's own
 * event loop starts.
 */
#include "app/ShowLocalConnection.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

#include "app/AdminRules.h"
#include "app/AdminWidgets.h"
#include "app/DialogPlacement.h"
#include "client/ClientProtocol.h"

namespace orlavonix {

TfrmShowLocalConnection::TfrmShowLocalConnection(TClient& Client, QWidget* Parent)
    : QDialog(Parent), FClient(Client) {
  setObjectName(QStringLiteral("frmShowLocalConnection"));
  setWindowTitle(QStringLiteral("Connection Status"));
  setModal(true);
  auto* Totals = new QGroupBox(QStringLiteral("Totals"));
  auto* TG = new QGridLayout(Totals);
  FValues.push_back(AddValueRow(TG, 0, "Packets sent:", QStringLiteral("lbPacketsSent")));
  FValues.push_back(AddValueRow(TG, 1, "Bytes sent:", QStringLiteral("lbBytesSent")));
  FValues.push_back(AddValueRow(TG, 2, "Packets recieved:", QStringLiteral("lbPacketsReceived")));
  FValues.push_back(AddValueRow(TG, 3, "Bytes recieved:", QStringLiteral("lbBytesReceived")));
  auto* Bandwidth = new QGroupBox(QStringLiteral("Bandwidth"));
  auto* BG = new QGridLayout(Bandwidth);
  // Each sub-heading spans both columns and takes a whole grid row, which is why the value rows
  // below skip rows 0 and 3.
  BG->addWidget(new QLabel(QStringLiteral("Last second")), 0, 0, 1, 2);
  FValues.push_back(AddValueRow(BG, 1, "In:", QStringLiteral("lbInLastSecond")));
  FValues.push_back(AddValueRow(BG, 2, "Out:", QStringLiteral("lbOutLastSecond")));
  BG->addWidget(new QLabel(QStringLiteral("Last Minute")), 3, 0, 1, 2);
  FValues.push_back(AddValueRow(BG, 4, "In:", QStringLiteral("lbInLastMinute")));
  FValues.push_back(AddValueRow(BG, 5, "Out:", QStringLiteral("lbOutLastMinute")));
  FTmrRefresh = new QTimer(this);
  FTmrRefresh->setObjectName(QStringLiteral("tmrRefresh"));
  // 250 ms gives four refreshes a second, and the timer runs only while the dialog is visible, so
  // the client's statistics are not read while it is hidden.
  FTmrRefresh->setInterval(250);
  connect(FTmrRefresh, &QTimer::timeout, this, [this] { Refresh(); });
  auto* Buttons = OkButtonRow(this);
  auto* Top = new QVBoxLayout(this);
  Top->addWidget(Totals);
  Top->addWidget(Bandwidth);
  Top->addLayout(Buttons);
}

void TfrmShowLocalConnection::Refresh() {
  const TInfoLines Lines = LocalConnectionLines(FClient.GetStatistics());
  // The loop is bounded by both sizes, so extra labels keep their old text and extra lines are
  // ignored.
  for (size_t I = 0; I < FValues.size() && I < Lines.size(); ++I)
    FValues[I]->setText(FromWire(Lines[I].second));
}

void TfrmShowLocalConnection::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  FTmrRefresh->start();
}

void TfrmShowLocalConnection::hideEvent(QHideEvent* Event) {
  FTmrRefresh->stop();
  QDialog::hideEvent(Event);
}

void TfrmShowLocalConnection::Execute() {
  // The labels are filled before exec, so the first figures appear at once instead of after the
  // first 250 ms tick.
  Refresh();
  CenterOverMainForm(this);
  exec();
}

} // namespace orlavonix

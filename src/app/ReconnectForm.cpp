/*
 * Countdown dialog shown after a disconnect. A one-second timer lowers a ten-second counter, and
 * the dialog accepts itself at zero. Execute then calls Connect: a failed attempt restarts the
 * countdown, while Cancel or a successful attempt ends the loop. The timer comes in through the
 * TReconnectTimer interface.
 */
#include "app/ReconnectForm.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace orlavonix {

namespace {
// Wraps a QTimer with a one-second interval and calls OnTimer on each timeout, if it is set.
class TSecondTimer final : public TReconnectTimer {
public:
  TSecondTimer() {
    FTimer.setInterval(1000);
    QObject::connect(&FTimer, &QTimer::timeout, [this] {
      if (OnTimer)
        OnTimer();
    });
  }
  void SetEnabled(bool On) override {
    if (On)
      FTimer.start();
    else
      FTimer.stop();
  }
  bool Enabled() const override { return FTimer.isActive(); }

private:
  QTimer FTimer;
};
} // namespace

std::unique_ptr<TReconnectTimer> MakeSecondTimer() {
  return std::make_unique<TSecondTimer>();
}

TfrmReconnect::TfrmReconnect(std::function<bool()> Connect, QWidget* Parent,
                             std::unique_ptr<TReconnectTimer> Timer)
    : QDialog(Parent), FConnect(std::move(Connect)), FTimer(std::move(Timer)) {
  setObjectName("frmReconnect");
  setWindowTitle("Auto-Reconnect");
  FLabel1 = new QLabel(this);
  FLabel1->setObjectName("Label1");
  FLabel1->setWordWrap(true);
  QFont Bold = FLabel1->font();
  Bold.setBold(true);
  FLabel1->setFont(Bold);
  FLabel1->setMinimumWidth(320);
  FbtnCancel = new QPushButton("&Cancel", this);
  FbtnCancel->setObjectName("btnCancel");
  FbtnCancel->setAccessibleName("Cancel");
  connect(FbtnCancel, &QPushButton::clicked, this, &QDialog::reject);
  auto* Buttons = new QHBoxLayout;
  Buttons->addStretch(1);
  Buttons->addWidget(FbtnCancel);
  Buttons->addStretch(1);
  auto* Main = new QVBoxLayout(this);
  Main->addWidget(FLabel1);
  Main->addLayout(Buttons);
  // The timer stays off until Execute; its ticks go to Tick.
  FTimer->SetEnabled(false);
  FTimer->OnTimer = [this] { Tick(); };
}

TfrmReconnect::~TfrmReconnect() {
  // Clearing the callback keeps a late timeout from reaching the destroyed dialog.
  FTimer->SetEnabled(false);
  FTimer->OnTimer = nullptr;
}

void TfrmReconnect::ShowCount() {
  FLabel1->setText(QString("You have been disconnected from the server. Will try to reconnect "
                           "in %1 seconds")
                       .arg(FCountdown));
  FLabel1->setAccessibleName(FLabel1->text());
}

void TfrmReconnect::Tick() {
  // The counter stops at zero and never goes below it.
  if (FCountdown > 0)
    --FCountdown;
  ShowCount();
  // Accepts only while the dialog is shown, so a tick outside exec cannot end a later run early.
  if (FCountdown == 0 && isVisible())
    accept();
}

void TfrmReconnect::Execute() {
  FTimer->SetEnabled(true);
  for (;;) {
    // Starting from 10, the tenth tick reaches 0 and accepts the dialog.
    FCountdown = 10;
    ShowCount();
    if (FPlace)
      FPlace(this);
    const int Result = exec();
    // The timer is off while Connect runs, so no ticks arrive during the attempt.
    FTimer->SetEnabled(false);
    if (Result != QDialog::Accepted || FConnect())
      break;
    // A failed attempt counts down again.
    FTimer->SetEnabled(true);
  }
  FTimer->SetEnabled(false);
}

} // namespace orlavonix

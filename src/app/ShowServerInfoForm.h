#pragma once

#include <QDialog>
#include <vector>

#include "client/ClientEvents.h"

class QLabel;
class QTimer;

namespace orlavonix {

// The server's figures (event kind 20); the uptime counts on while the window is shown.
class TfrmShowServerInfo : public QDialog {
  Q_OBJECT
public:
  explicit TfrmShowServerInfo(QWidget* Parent = nullptr);
  void Execute(const TcbServerInfo& Record);
  void Fill(const TcbServerInfo& Record);
  // One second passed.
  void Tick();

  uint32_t FUptime = 0;

protected:
  void showEvent(QShowEvent* Event) override;
  void hideEvent(QHideEvent* Event) override;

private:
  void ShowValues();

  TcbServerInfo FRecord{};
  QTimer* FTmrUptime;
  std::vector<QLabel*> FValues;
};

} // namespace orlavonix

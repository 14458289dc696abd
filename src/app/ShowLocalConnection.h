#pragma once

#include <QDialog>
#include <vector>

class QLabel;
class QTimer;

namespace orlavonix {

class TClient;

// The own connection's traffic, read from the client four times a second while shown.
class TfrmShowLocalConnection : public QDialog {
  Q_OBJECT
public:
  explicit TfrmShowLocalConnection(TClient& Client, QWidget* Parent = nullptr);
  void Execute();
  void Refresh();

protected:
  void showEvent(QShowEvent* Event) override;
  void hideEvent(QHideEvent* Event) override;

private:
  TClient& FClient;
  QTimer* FTmrRefresh;
  std::vector<QLabel*> FValues;
};

} // namespace orlavonix

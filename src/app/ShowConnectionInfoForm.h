#pragma once

#include <QDialog>
#include <vector>

#include "client/ClientEvents.h"

class QLabel;

namespace orlavonix {

class TClient;

// A player's connection as the server counts it (event kind 19).
class TfrmShowConnectionInfo : public QDialog {
  Q_OBJECT
public:
  explicit TfrmShowConnectionInfo(QWidget* Parent = nullptr);
  void Execute(const TcbConnectionInfo& Record, TClient& Client);
  void Fill(const TcbConnectionInfo& Record, TClient& Client);

private:
  std::vector<QLabel*> FValues;
};

} // namespace orlavonix

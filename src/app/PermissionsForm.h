#pragma once

#include <QDialog>

class QButtonGroup;
class QListWidget;

namespace orlavonix {

class TClient;

// What each user type may do on the server the client is connected to.
class TfrmShowPermissions : public QDialog {
  Q_OBJECT
public:
  explicit TfrmShowPermissions(TClient& Client, QWidget* Parent = nullptr);
  void Execute();
  // Fills the lists for the chosen user type; false (and the window closed) when not connected.
  bool Fill();
  int UserType() const;

private:
  TClient& FClient;
  QButtonGroup* FRgUserType;
  QListWidget* FLists[4];
};

} // namespace orlavonix

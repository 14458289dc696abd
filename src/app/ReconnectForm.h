#pragma once

#include <QDialog>
#include <cstdint>
#include <functional>
#include <memory>

class QLabel;
class QPushButton;
class QTimer;

namespace orlavonix {

// The one-second beat of the reconnect countdown; tests give their own.
class TReconnectTimer {
public:
  virtual ~TReconnectTimer() = default;
  virtual void SetEnabled(bool On) = 0;
  virtual bool Enabled() const = 0;
  std::function<void()> OnTimer;
};

// A real one-second timer.
std::unique_ptr<TReconnectTimer> MakeSecondTimer();

// Counts down after a lost connection and then reconnects; a failed attempt counts
// down again, "&Cancel" ends it without connecting.
class TfrmReconnect : public QDialog {
  Q_OBJECT
public:
  // Connect is the main window's silent connect; it answers whether it worked.
  explicit TfrmReconnect(std::function<bool()> Connect, QWidget* Parent = nullptr,
                         std::unique_ptr<TReconnectTimer> Timer = MakeSecondTimer());
  ~TfrmReconnect() override;

  void Execute();
  void SetPlacement(std::function<void(QWidget*)> Place) { FPlace = std::move(Place); }
  int32_t Countdown() const { return FCountdown; }

private:
  void Tick();
  void ShowCount();

  std::function<bool()> FConnect;
  std::unique_ptr<TReconnectTimer> FTimer;
  std::function<void(QWidget*)> FPlace;
  int32_t FCountdown = 10;
  QLabel* FLabel1;
  QPushButton* FbtnCancel;
};

} // namespace orlavonix

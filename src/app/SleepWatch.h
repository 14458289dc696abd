#pragma once

// The machine's sleep as logind announces it on the system bus. While a connection is open
// the watch holds a delay lock, so the window can leave the server cleanly before the
// machine sleeps instead of letting the server time the player out.

#include <functional>
#include <optional>
#include <string>

#include <QObject>
#include <QString>

#include "app/DBusReplies.h"

class QDBusMessage;
class QDBusPendingCallWatcher;

namespace orlavonix {

// DBUS_SYSTEM_BUS_ADDRESS when set, else the standard socket.
QString SystemBusAddress();

// A file descriptor that closes with its owner.
class TOwnedFd {
public:
  TOwnedFd() = default;
  ~TOwnedFd() { Close(); }
  TOwnedFd(const TOwnedFd&) = delete;
  TOwnedFd& operator=(const TOwnedFd&) = delete;
  void Reset(int Fd) {
    Close();
    FFd = Fd;
  }
  void Close();
  bool Valid() const { return FFd >= 0; }

private:
  int FFd = -1;
};

class TSleepWatch : public QObject {
  Q_OBJECT
public:
  struct THooks {
    // The machine is about to sleep: leave the server and say so. The lock is released when
    // this returns.
    std::function<void()> Sleeping;
    // The machine woke up.
    std::function<void()> Resumed;
  };
  explicit TSleepWatch(THooks Hooks, QObject* Parent = nullptr);
  ~TSleepWatch() override;
  TSleepWatch(const TSleepWatch&) = delete;
  TSleepWatch& operator=(const TSleepWatch&) = delete;

  // logind answers on the system bus; otherwise the watch does nothing at all.
  bool Available() const { return FAvailable; }
  // Call after every change of the connection state: the lock is held while Open.
  void Follow(bool Open);
  bool Holding() const { return FLock.Valid(); }

private slots:
  void OnPrepareForSleep(const QDBusMessage& Signal);

private:
  void RequestLock();
  void LockAnswered(QDBusPendingCallWatcher* Call);

  THooks FHooks;
  QString FBusName;
  bool FAvailable = false;
  bool FOpen = false;
  bool FRequesting = false;
  bool FSleeping = false;
  TOwnedFd FLock;
};

} // namespace orlavonix

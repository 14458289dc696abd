/*
 * Watches logind's PrepareForSleep signal on a private system-bus connection, and holds a delay
 * inhibitor lock while the program reports an open connection. Follow records the connection state
 * and then either starts an asynchronous Inhibit call or closes the lock. LockAnswered keeps the
 * returned descriptor in a TOwnedFd unless the state changed while logind answered. When sleep is
 * announced, the Sleeping hook runs first and the lock is closed afterwards, so the hook's work
 * happens while sleep is still held off; on wake, the Resumed hook runs. If the bus or logind is
 * missing, FAvailable stays false and Follow does nothing.
 */
#include "app/SleepWatch.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusUnixFileDescriptor>
#include <QStringList>

#include "protocol/logdebug.h"

namespace orlavonix {

namespace {
constexpr const char* Ctx = "TSleepWatch";
QString Login1() {
  return QStringLiteral("org.freedesktop.login1");
}
QString Login1Path() {
  return QStringLiteral("/org/freedesktop/login1");
}
QString Manager() {
  return QStringLiteral("org.freedesktop.login1.Manager");
}
// A bus that does not answer must not hold up the window's start for long.
constexpr int BusCallMs = 2000;

// Returns true when logind has an owner now or can be started by the bus. If either call fails or
// times out, the name counts as not owned.
bool Owned(QDBusConnection& Bus, const QString& Name) {
  QDBusMessage Has = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
      QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
  Has << Name;
  QDBusMessage R = Bus.call(Has, QDBus::Block, BusCallMs);
  if (R.type() == QDBusMessage::ReplyMessage && R.arguments().size() == 1 &&
      R.arguments()[0].toBool())
    return true;
  // Started on demand on some systems.
  QDBusMessage List = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
      QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ListActivatableNames"));
  R = Bus.call(List, QDBus::Block, BusCallMs);
  return R.type() == QDBusMessage::ReplyMessage && R.arguments().size() == 1 &&
         R.arguments()[0].toStringList().contains(Name);
}
} // namespace

QString SystemBusAddress() {
  const QString Set = qEnvironmentVariable("DBUS_SYSTEM_BUS_ADDRESS");
  return Set.isEmpty() ? QStringLiteral("unix:path=/run/dbus/system_bus_socket") : Set;
}

// Setting -1 afterwards makes a second Close, or the destructor after Close, do nothing.
void TOwnedFd::Close() {
  if (FFd >= 0)
    ::close(FFd);
  FFd = -1;
}

TSleepWatch::TSleepWatch(THooks Hooks, QObject* Parent)
    : QObject(Parent), FHooks(std::move(Hooks)),
      FBusName(QStringLiteral("orlavonix-sleep-%1").arg(reinterpret_cast<quintptr>(this))) {
  QDBusConnection Bus = QDBusConnection::connectToBus(SystemBusAddress(), FBusName);
  if (!Bus.isConnected()) {
    GlobalLog().Log(lkDebug, llImportant, Ctx,
                    "No system bus (" + Bus.lastError().message().toStdString() +
                        "): sleep is not watched and no sleep lock is taken");
    return;
  }
  if (!Owned(Bus, Login1())) {
    GlobalLog().Log(lkDebug, llImportant, Ctx,
                    "logind is not on the system bus: sleep is not watched and no sleep lock is "
                    "taken");
    return;
  }
  // No signature: the slot checks the arguments itself, so a malformed signal is logged
  // rather than silently missed.
  FAvailable = Bus.connect(Login1(), Login1Path(), Manager(), QStringLiteral("PrepareForSleep"),
                           this, SLOT(OnPrepareForSleep(QDBusMessage)));
  if (!FAvailable)
    GlobalLog().Log(lkDebug, llImportant, Ctx, "PrepareForSleep could not be watched");
}

TSleepWatch::~TSleepWatch() {
  FLock.Close();
  QDBusConnection::disconnectFromBus(FBusName);
}

void TSleepWatch::Follow(bool Open) {
  FOpen = Open;
  if (!FAvailable || FSleeping)
    return;
  // FRequesting keeps repeated Follow(true) calls from sending a second Inhibit while the first
  // one is still unanswered.
  if (Open && !FLock.Valid() && !FRequesting)
    RequestLock();
  else if (!Open && FLock.Valid()) {
    FLock.Close();
    LogDebug(Ctx, "sleep lock released: no connection");
  }
}

void TSleepWatch::RequestLock() {
  QDBusMessage M =
      QDBusMessage::createMethodCall(Login1(), Login1Path(), Manager(), QStringLiteral("Inhibit"));
  // logind's Inhibit takes what to block, who asks, why, and the mode. Delay mode lets sleep go
  // ahead once the descriptor is closed or logind's delay limit runs out.
  M << QStringLiteral("sleep") << QStringLiteral("Orlavonix")
    << tr("Leaving the voice server before the computer sleeps.") << QStringLiteral("delay");
  QDBusConnection Bus(FBusName);
  // Asynchronous: the window never waits for logind.
  auto* Call = new QDBusPendingCallWatcher(Bus.asyncCall(M, BusCallMs), this);
  FRequesting = true;
  connect(Call, &QDBusPendingCallWatcher::finished, this,
          [this](QDBusPendingCallWatcher* W) { LockAnswered(W); });
}

void TSleepWatch::LockAnswered(QDBusPendingCallWatcher* Call) {
  FRequesting = false;
  std::string Error;
  const int Fd = TakeInhibitFd(Call->reply(), Error);
  // deleteLater is used because this code runs inside the watcher's own finished signal.
  Call->deleteLater();
  if (Fd < 0) {
    GlobalLog().Log(lkWarning, llImportant, Ctx, "No sleep lock: " + Error);
    return;
  }
  FLock.Reset(Fd);
  if (!FOpen || FSleeping) {
    // The connection ended, or the sleep began, while logind answered.
    FLock.Close();
    return;
  }
  LogDebug(Ctx, "sleep lock taken");
}

void TSleepWatch::OnPrepareForSleep(const QDBusMessage& Signal) {
  std::string Error;
  const std::optional<bool> Before = ParsePrepareForSleep(Signal, Error);
  if (!Before) {
    GlobalLog().Log(lkWarning, llImportant, Ctx, "Ignored: " + Error);
    return;
  }
  if (*Before) {
    GlobalLog().Log(lkDebug, llImportant, Ctx, "the computer is going to sleep");
    FSleeping = true;
    // The hook runs while the lock is still held, so leaving the server happens before logind lets
    // the machine sleep.
    if (FHooks.Sleeping)
      FHooks.Sleeping();
    if (FLock.Valid()) {
      FLock.Close();
      GlobalLog().Log(lkDebug, llImportant, Ctx, "sleep lock released");
    }
    return;
  }
  GlobalLog().Log(lkDebug, llImportant, Ctx, "the computer woke up");
  // Clearing FSleeping takes no new lock; the lock is requested again only on the next Follow
  // call.
  FSleeping = false;
  if (FHooks.Resumed)
    FHooks.Resumed();
}

} // namespace orlavonix

/*
 * Builds the notification texts for private messages, kicks, moves and lost connections, escaping
 * the server-supplied parts for the body's markup. Each one is sent as a Notify call to the
 * desktop's notification service on the session bus, without waiting for an answer. A send that
 * leaves is counted, and the service's reply is never read.
 */
#include "app/DesktopNotify.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

#include "keys/WireQt.h"
#include "protocol/logdebug.h"

namespace orlavonix {

namespace {
// Notifications read the body as simple markup: server texts must stay text.
std::string Escaped(const std::string& S) {
  // The text makes a round trip through QString so that markup characters become entities; for
  // example, a reason "<b>" reaches the body as "&lt;b&gt;".
  return ToWire(FromWire(S).toHtmlEscaped());
}
constexpr int ExpireDefault = -1;
} // namespace

TNotification PrivateMessageNotification(const std::string& Who, const std::string& Text) {
  return {"Private message from " + Who, Escaped(Text)};
}

TNotification KickedFromServerNotification(const std::string& Who, const std::string& Reason) {
  return {"You were kicked from the server", Escaped("by " + Who + " (" + Reason + ")")};
}

TNotification KickedFromChannelNotification(const std::string& Channel, const std::string& Reason) {
  return {"You were kicked from channel " + Channel, Escaped("(" + Reason + ")")};
}

TNotification MovedNotification(const std::string& Who, const std::string& Channel) {
  return {"You were moved to channel " + Channel, Escaped("by " + Who)};
}

TNotification ConnectionLostNotification(bool TimedOut) {
  return {"Connection lost", TimedOut ? "Connection timed out" : "Server shut down"};
}

bool TDesktopNotify::Send(const TNotification& N) {
  QDBusConnection Bus = QDBusConnection::sessionBus();
  if (!Bus.isConnected()) {
    GlobalLog().Log(lkWarning, llUsefull, "TDesktopNotify.Send", "no session bus");
    return false;
  }
  QDBusMessage M = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.Notifications"),
                                                  QStringLiteral("/org/freedesktop/Notifications"),
                                                  QStringLiteral("org.freedesktop.Notifications"),
                                                  QStringLiteral("Notify"));
  // The arguments follow the order Notify expects: application name, a replaces-id of 0 for a new
  // notification, icon name, summary, body, no actions, no hints, and an expiry of -1, which
  // leaves the timeout to the server.
  M << QStringLiteral("Orlavonix") << 0u << QStringLiteral("orlavonix") << FromWire(N.Summary)
    << FromWire(N.Body) << QStringList() << QVariantMap() << ExpireDefault;
  // Asynchronous: a busy or missing notification service must never stall the window.
  if (!Bus.send(M))
    return false;
  // FSent counts messages handed to the bus, not notifications the desktop actually showed.
  ++FSent;
  return true;
}

} // namespace orlavonix

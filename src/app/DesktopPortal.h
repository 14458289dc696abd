#pragma once

// The one connection of the program to the desktop's portal (org.freedesktop.portal.Desktop):
// the program registers its application id first, where the portal has the host registry, and
// every later call waits for that. Requests follow the portal's pattern: the reply names a
// request object, whose Response signal brings the result.

#include <functional>
#include <vector>

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

class QDBusServiceWatcher;
class QDBusMessage;

namespace orlavonix {

// The program's reverse-DNS application id; the desktop file and the metadata carry it.
inline constexpr const char* AppId = "io.github.orlavonix.Orlavonix";

// The request object path the portal uses for a handle token of this connection.
QString PortalRequestPath(const QString& UniqueName, const QString& Token);

class TDesktopPortal : public QObject {
  Q_OBJECT
public:
  // Response codes of org.freedesktop.portal.Request.
  enum TResponse : uint { Success = 0, Cancelled = 1, Ended = 2 };
  // Error is empty when the call was answered; Response and Results are then the portal's.
  using TDone =
      std::function<void(const QString& Error, uint Response, const QVariantMap& Results)>;
  using TReply = std::function<void(const QString& Error, const QDBusMessage& Reply)>;

  explicit TDesktopPortal(QDBusConnection Bus, QObject* Parent = nullptr);
  ~TDesktopPortal() override;

  QDBusConnection& Bus() { return FBus; }
  // Whether the portal's service is on the bus now.
  bool Present() const;
  // Runs Fn once the application id is registered (or the registry turned out missing).
  void WhenRegistered(std::function<void()> Fn);
  // A plain method call of the portal object.
  void Call(const QString& Interface, const QString& Method, const QVariantList& Args, TReply Done);
  // A call that answers with a request handle; Args must not hold the options, which are
  // appended last with a handle token of ours.
  void Request(const QString& Interface, const QString& Method, const QVariantList& Args,
               QVariantMap Options, TDone Done);
  // A property of one of the portal's interfaces.
  void Property(const QString& Interface, const QString& Name,
                std::function<void(const QString& Error, const QVariant& Value)> Done);
  // A fresh token for handle_token and session_handle_token options.
  QString NewToken();

signals:
  // The portal left the bus (it crashed or the session ends).
  void Vanished();

private slots:
  void OnResponse(const QDBusMessage& Message);

private:
  struct TPending {
    QString Path;
    TDone Done;
  };
  void Finish(const QString& Path, const QString& Error, uint Response, const QVariantMap& Results);

  QDBusConnection FBus;
  QDBusServiceWatcher* FWatcher = nullptr;
  bool FRegistering = false;
  bool FRegistered = false;
  std::vector<std::function<void()>> FWaiting;
  std::vector<TPending> FPending;
};

} // namespace orlavonix

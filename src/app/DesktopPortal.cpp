/*
 * Wraps the desktop portal's D-Bus object. Every call first waits, through WhenRegistered, until
 * one host-registry Register call has come back, successful or not. Request adds a fresh
 * handle_token, subscribes to the predicted request object's Response signal and only then calls.
 * OnResponse parses that signal, and Finish matches it to the pending entry by path, unsubscribes
 * and runs its callback once. When the portal service leaves the bus, every pending request is
 * ended with an error and Vanished is emitted.
 */
#include "app/DesktopPortal.h"

#include <atomic>

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>

#include "protocol/logdebug.h"

namespace orlavonix {

namespace {
constexpr QLatin1String Service("org.freedesktop.portal.Desktop");
constexpr QLatin1String ObjectPath("/org/freedesktop/portal/desktop");
constexpr QLatin1String RequestInterface("org.freedesktop.portal.Request");
} // namespace

// The request path uses the caller's unique bus name without its leading colon and with dots
// turned into underscores; for example, ":1.42" and the token "orlavonix3" give
// ".../request/1_42/orlavonix3".
QString PortalRequestPath(const QString& UniqueName, const QString& Token) {
  QString Sender = UniqueName;
  if (Sender.startsWith(QLatin1Char(':')))
    Sender.remove(0, 1);
  Sender.replace(QLatin1Char('.'), QLatin1Char('_'));
  return QString(ObjectPath) + QStringLiteral("/request/") + Sender + QLatin1Char('/') + Token;
}

TDesktopPortal::TDesktopPortal(QDBusConnection Bus, QObject* Parent)
    : QObject(Parent), FBus(std::move(Bus)) {
  FWatcher =
      new QDBusServiceWatcher(Service, FBus, QDBusServiceWatcher::WatchForUnregistration, this);
  connect(FWatcher, &QDBusServiceWatcher::serviceUnregistered, this, [this] {
    // Requests in flight will never be answered now.
    auto Pending = std::move(FPending);
    FPending.clear();
    // The loop walks a moved-out copy, so a callback that starts a new Request appends to the
    // fresh FPending without disturbing it. Each listener is dropped before its callback hears
    // that the request ended.
    for (auto& P : Pending) {
      FBus.disconnect(Service, P.Path, RequestInterface, QStringLiteral("Response"), this,
                      SLOT(OnResponse(QDBusMessage)));
      P.Done(QStringLiteral("the portal left the bus"), Ended, {});
    }
    emit Vanished();
  });
}

TDesktopPortal::~TDesktopPortal() = default;

bool TDesktopPortal::Present() const {
  return FBus.isConnected() && FBus.interface() &&
         FBus.interface()->isServiceRegistered(Service).value();
}

QString TDesktopPortal::NewToken() {
  // Unique in the process: a request path must never name an older request of this sender.
  static std::atomic<unsigned> Next{0};
  // The third token, for example, is "orlavonix3". The counter is atomic, so tokens taken from any
  // thread stay distinct.
  return QStringLiteral("orlavonix%1").arg(++Next);
}

void TDesktopPortal::WhenRegistered(std::function<void()> Fn) {
  if (FRegistered) {
    Fn();
    return;
  }
  FWaiting.push_back(std::move(Fn));
  // Callers that arrive while Register is in flight only queue their Fn, so one Register call
  // serves them all.
  if (FRegistering)
    return;
  FRegistering = true;
  QDBusMessage M = QDBusMessage::createMethodCall(
      Service, ObjectPath, QStringLiteral("org.freedesktop.host.portal.Registry"),
      QStringLiteral("Register"));
  M << QString::fromLatin1(AppId) << QVariantMap();
  auto* W = new QDBusPendingCallWatcher(FBus.asyncCall(M), this);
  connect(W, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* Call) {
    Call->deleteLater();
    // Older portals have no registry: they know the program by its desktop file instead.
    if (Call->isError())
      LogFmt(lkDebug, "TDesktopPortal.Register", "no host registry: %1",
             Call->error().message().toStdString());
    // Registration counts as done even when the call failed, so calls go ahead either way. The
    // waiting list is moved out before it runs, and from here on WhenRegistered runs Fn at once.
    FRegistering = false;
    FRegistered = true;
    auto Waiting = std::move(FWaiting);
    FWaiting.clear();
    for (auto& F : Waiting)
      F();
  });
}

void TDesktopPortal::Call(const QString& Interface, const QString& Method, const QVariantList& Args,
                          TReply Done) {
  // Everything is captured by value because the lambda may run after this call has returned, once
  // registration completes.
  WhenRegistered([this, Interface, Method, Args, Done = std::move(Done)] {
    QDBusMessage M = QDBusMessage::createMethodCall(Service, ObjectPath, Interface, Method);
    M.setArguments(Args);
    auto* W = new QDBusPendingCallWatcher(FBus.asyncCall(M), this);
    connect(W, &QDBusPendingCallWatcher::finished, this, [Done](QDBusPendingCallWatcher* Call) {
      Call->deleteLater();
      const QDBusMessage Reply = Call->reply();
      Done(Call->isError() ? Call->error().message() : QString(), Reply);
    });
  });
}

void TDesktopPortal::Request(const QString& Interface, const QString& Method,
                             const QVariantList& Args, QVariantMap Options, TDone Done) {
  WhenRegistered([this, Interface, Method, Args, Options = std::move(Options),
                  Done = std::move(Done)]() mutable {
    // The token makes the portal use a request path this side can work out before the reply
    // arrives. The pending entry is keyed by that path.
    const QString Token = NewToken();
    Options.insert(QStringLiteral("handle_token"), Token);
    // Listen before calling: the Response may come before the reply.
    const QString Path = PortalRequestPath(FBus.baseService(), Token);
    FBus.connect(Service, Path, RequestInterface, QStringLiteral("Response"), this,
                 SLOT(OnResponse(QDBusMessage)));
    FPending.push_back({Path, Done});
    QVariantList All = Args;
    All << Options;
    Call(Interface, Method, All, [this, Path](const QString& Error, const QDBusMessage& Reply) {
      if (!Error.isEmpty()) {
        Finish(Path, Error, Ended, {});
        return;
      }
      const QList<QVariant> Out = Reply.arguments();
      if (Out.size() != 1 || !Out[0].canConvert<QDBusObjectPath>()) {
        Finish(Path, QStringLiteral("the portal answered without a request handle"), Ended, {});
        return;
      }
      const QString Handle = Out[0].value<QDBusObjectPath>().path();
      // This is the usual case: the handle matches the predicted path, so the subscription already
      // made stays in place.
      if (Handle == Path)
        return;
      // An older portal chose its own path: follow it.
      for (auto& P : FPending)
        if (P.Path == Path) {
          // Re-keys the pending entry and moves the subscription to the handle the portal
          // returned, so its Response still reaches OnResponse and Finish still matches it.
          FBus.disconnect(Service, Path, RequestInterface, QStringLiteral("Response"), this,
                          SLOT(OnResponse(QDBusMessage)));
          P.Path = Handle;
          FBus.connect(Service, Handle, RequestInterface, QStringLiteral("Response"), this,
                       SLOT(OnResponse(QDBusMessage)));
        }
    });
  });
}

void TDesktopPortal::Property(const QString& Interface, const QString& Name,
                              std::function<void(const QString&, const QVariant&)> Done) {
  Call(QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"), {Interface, Name},
       [Done = std::move(Done)](const QString& Error, const QDBusMessage& Reply) {
         if (!Error.isEmpty()) {
           Done(Error, {});
           return;
         }
         const QList<QVariant> Out = Reply.arguments();
         if (Out.size() != 1 || !Out[0].canConvert<QDBusVariant>()) {
           Done(QStringLiteral("the property's value is not a variant"), {});
           return;
         }
         Done({}, Out[0].value<QDBusVariant>().variant());
       });
}

void TDesktopPortal::OnResponse(const QDBusMessage& Message) {
  const QList<QVariant> Args = Message.arguments();
  // A Response carries a uint code and an a{sv} results map. Any other shape ends the request as
  // Ended with an error text.
  if (Args.size() != 2 || Args[0].userType() != QMetaType::UInt) {
    Finish(Message.path(), QStringLiteral("a response of the wrong form"), Ended, {});
    return;
  }
  QVariantMap Results;
  // The results may still be marshalled as a QDBusArgument or may already be a QVariantMap. Both
  // are accepted, and any other type is rejected.
  if (Args[1].canConvert<QDBusArgument>()) {
    const QDBusArgument A = Args[1].value<QDBusArgument>();
    if (A.currentSignature() != QLatin1String("a{sv}")) {
      Finish(Message.path(), QStringLiteral("response results of the wrong form"), Ended, {});
      return;
    }
    A >> Results;
  } else if (Args[1].userType() == QMetaType::QVariantMap) {
    Results = Args[1].toMap();
  } else {
    Finish(Message.path(), QStringLiteral("response results of the wrong form"), Ended, {});
    return;
  }
  Finish(Message.path(), {}, Args[0].toUInt(), Results);
}

void TDesktopPortal::Finish(const QString& Path, const QString& Error, uint Response,
                            const QVariantMap& Results) {
  // A path with no pending entry is ignored, for instance one already finished. The entry is
  // erased and the signal disconnected before Done runs, so Done may start new requests without
  // meeting a stale entry.
  for (auto It = FPending.begin(); It != FPending.end(); ++It)
    if (It->Path == Path) {
      TDone Done = std::move(It->Done);
      FPending.erase(It);
      FBus.disconnect(Service, Path, RequestInterface, QStringLiteral("Response"), this,
                      SLOT(OnResponse(QDBusMessage)));
      Done(Error, Response, Results);
      return;
    }
}

} // namespace orlavonix

/*
 * Connects to the desktop portal's global-shortcuts interface over D-Bus. Start reads the
 * interface version and creates a session. Bind then subscribes to the activation, change and
 * session-closed signals and asks the portal to bind three shortcuts. Each step runs in an
 * asynchronous reply callback: a failure sets FState to Unavailable or Refused, keeps the reason
 * and emits Failed, while success stores the bound list and emits Bound. Activated and Deactivated
 * signals for this session become TActions calls, and FTalking keeps push-to-talk press and
 * release paired. Closing the session or losing the portal releases talk, drops the subscriptions
 * and sets Closed.
 */
#include "app/PortalShortcuts.h"

#include <cstdlib>
#include <cstring>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>

#include "app/DesktopPortal.h"
#include "protocol/logdebug.h"

namespace orlavonix {

namespace {
constexpr QLatin1String Service("org.freedesktop.portal.Desktop");
constexpr QLatin1String ObjectPath("/org/freedesktop/portal/desktop");
constexpr QLatin1String ShortcutsInterface("org.freedesktop.portal.GlobalShortcuts");
constexpr QLatin1String SessionInterface("org.freedesktop.portal.Session");

// One entry of BindShortcuts' list: (id, {description, ...}).
struct TShortcutRequest {
  QString Id;
  QVariantMap Fields;
};
using TShortcutRequests = QList<TShortcutRequest>;

// Written as a D-Bus structure of a string and a variant dictionary, so a list of these goes on
// the bus as an array of structures.
QDBusArgument& operator<<(QDBusArgument& A, const TShortcutRequest& S) {
  A.beginStructure();
  A << S.Id << S.Fields;
  A.endStructure();
  return A;
}
const QDBusArgument& operator>>(const QDBusArgument& A, TShortcutRequest& S) {
  A.beginStructure();
  A >> S.Id >> S.Fields;
  A.endStructure();
  return A;
}

// An unset variable and one set to an empty string both count as not set.
bool EnvSet(const char* Name) {
  const char* V = std::getenv(Name);
  return V && *V;
}
} // namespace
} // namespace orlavonix

// Lets QVariant hold the struct; the D-Bus registrations in the constructor build on this.
Q_DECLARE_METATYPE(orlavonix::TShortcutRequest)

namespace orlavonix {

// For example, XDG_SESSION_TYPE=x11 with DISPLAY set and no WAYLAND_DISPLAY gives false, and a
// session with no DISPLAY at all gives true.
bool PortalShortcutSession() {
  const char* Type = std::getenv("XDG_SESSION_TYPE");
  return (Type && std::strcmp(Type, "wayland") == 0) || EnvSet("WAYLAND_DISPLAY") ||
         !EnvSet("DISPLAY");
}

TPortalShortcuts::TPortalShortcuts(TDesktopPortal& Portal, TActions Actions, QObject* Parent)
    : QObject(Parent), FPortal(Portal), FActions(std::move(Actions)) {
  // Both the element and the list are registered, so QVariant::fromValue of the list can be sent
  // in Bind.
  qDBusRegisterMetaType<TShortcutRequest>();
  qDBusRegisterMetaType<TShortcutRequests>();
  // Talk is always released; the state changes only while binding or bound, so an earlier failure
  // keeps its state and reason.
  connect(&FPortal, &TDesktopPortal::Vanished, this, [this] {
    StopTalking();
    if (FState == TState::Bound || FState == TState::Binding) {
      Unsubscribe();
      FState = TState::Closed;
      LogFmt(lkWarning, "TPortalShortcuts", "the desktop portal left the bus");
    }
  });
}

TPortalShortcuts::~TPortalShortcuts() {
  Unsubscribe();
}

// Fail does not drop signal subscriptions; the failure paths in Bind call Unsubscribe first.
void TPortalShortcuts::Fail(TState State, const QString& Why) {
  FState = State;
  FProblem = Why;
  LogFmt(lkWarning, "TPortalShortcuts", "global shortcuts: %1", Why.toStdString());
  emit Failed();
}

void TPortalShortcuts::Start() {
  if (!FPortal.Present()) {
    Fail(TState::Unavailable, QStringLiteral("no desktop portal on the session bus"));
    return;
  }
  // Binding covers the pending replies, so the portal vanishing between steps still ends in
  // Closed.
  FState = TState::Binding;
  FPortal.Property(ShortcutsInterface, QStringLiteral("version"),
                   [this](const QString& Error, const QVariant& Version) {
                     // Fails on an error reply, or on a version that cannot be read as an unsigned
                     // number.
                     if (!Error.isEmpty() || !Version.canConvert<uint>()) {
                       Fail(TState::Unavailable,
                            QStringLiteral("the portal has no global shortcuts (%1)").arg(Error));
                       return;
                     }
                     FVersion = Version.toUInt();
                     QVariantMap O;
                     O.insert(QStringLiteral("session_handle_token"), FPortal.NewToken());
                     FPortal.Request(
                         ShortcutsInterface, QStringLiteral("CreateSession"), {}, O,
                         [this](const QString& Err, uint Response, const QVariantMap& Results) {
                           if (!Err.isEmpty() || Response != TDesktopPortal::Success) {
                             // An error text means the call itself failed (Unavailable); a
                             // non-success response without an error means the session was
                             // declined (Refused).
                             Fail(Err.isEmpty() ? TState::Refused : TState::Unavailable,
                                  Err.isEmpty()
                                      ? QStringLiteral("no session (response %1)").arg(Response)
                                      : Err);
                             return;
                           }
                           // Portals send the handle as a text, the documentation as a path.
                           const QVariant H = Results.value(QStringLiteral("session_handle"));
                           FSession = H.canConvert<QDBusObjectPath>()
                                          ? H.value<QDBusObjectPath>().path()
                                          : H.toString();
                           // Only a handle that starts with a slash, as an object path does, is
                           // accepted; an empty or missing handle fails here.
                           if (!FSession.startsWith(QLatin1Char('/'))) {
                             Fail(TState::Unavailable, QStringLiteral("the session has no handle"));
                             return;
                           }
                           Bind();
                         });
                   });
}

void TPortalShortcuts::Bind() {
  QDBusConnection& Bus = FPortal.Bus();
  // The four subscriptions come before the bind request, and each failure path in the reply undoes
  // them.
  Bus.connect(Service, ObjectPath, ShortcutsInterface, QStringLiteral("Activated"), this,
              SLOT(OnActivated(QDBusMessage)));
  Bus.connect(Service, ObjectPath, ShortcutsInterface, QStringLiteral("Deactivated"), this,
              SLOT(OnDeactivated(QDBusMessage)));
  Bus.connect(Service, ObjectPath, ShortcutsInterface, QStringLiteral("ShortcutsChanged"), this,
              SLOT(OnShortcutsChanged(QDBusMessage)));
  Bus.connect(Service, FSession, SessionInterface, QStringLiteral("Closed"), this,
              SLOT(OnSessionClosed(QDBusMessage)));

  struct {
    const char* Id;
    const char* Text;
  } const Wanted[] = {
      {TalkShortcut, QT_TRANSLATE_NOOP("TPortalShortcuts", "Talk")},
      {MuteMicShortcut, QT_TRANSLATE_NOOP("TPortalShortcuts", "Toggle microphone mute")},
      {MuteSpeakerShortcut, QT_TRANSLATE_NOOP("TPortalShortcuts", "Toggle speaker mute")},
  };
  TShortcutRequests Requests;
  for (const auto& W : Wanted) {
    QVariantMap Fields;
    Fields.insert(QStringLiteral("description"),
                  QCoreApplication::translate("TPortalShortcuts", W.Text));
    Requests.push_back({QString::fromLatin1(W.Id), Fields});
  }
  FPortal.Request(
      ShortcutsInterface, QStringLiteral("BindShortcuts"),
      {QVariant::fromValue(QDBusObjectPath(FSession)), QVariant::fromValue(Requests), QString()},
      {}, [this](const QString& Err, uint Response, const QVariantMap& Results) {
        if (!Err.isEmpty()) {
          Unsubscribe();
          Fail(TState::Unavailable, Err);
          return;
        }
        if (Response != TDesktopPortal::Success) {
          Unsubscribe();
          Fail(TState::Refused,
               QStringLiteral("the shortcuts were refused (response %1)").arg(Response));
          return;
        }
        QString Problem;
        // An empty result means the reply's shortcut list could not be read, and Problem then
        // holds the reason.
        auto Parsed = ParseBoundShortcuts(Results.value(QStringLiteral("shortcuts")), Problem);
        if (!Parsed) {
          Unsubscribe();
          Fail(TState::Unavailable, Problem);
          return;
        }
        FShortcuts = std::move(*Parsed);
        // Only from here on does OurSession accept activation signals.
        FState = TState::Bound;
        emit Bound();
      });
}

void TPortalShortcuts::Configure() {
  if (!CanConfigure())
    return;
  FPortal.Call(ShortcutsInterface, QStringLiteral("ConfigureShortcuts"),
               {QVariant::fromValue(QDBusObjectPath(FSession)), QString(), QVariantMap()},
               [](const QString& Error, const QDBusMessage&) {
                 if (!Error.isEmpty())
                   LogFmt(lkWarning, "TPortalShortcuts.Configure", "%1", Error.toStdString());
               });
}

bool TPortalShortcuts::OurSession(const QDBusMessage& Message, QString& Id) const {
  const QList<QVariant> A = Message.arguments();
  // Activation signals carry the session path first and the shortcut id second; anything else is
  // ignored.
  if (A.size() < 2 || !A[0].canConvert<QDBusObjectPath>() || A[1].userType() != QMetaType::QString)
    return false;
  // Signals for another session, or arriving while not bound, are dropped.
  if (A[0].value<QDBusObjectPath>().path() != FSession || FState != TState::Bound)
    return false;
  Id = A[1].toString();
  return true;
}

void TPortalShortcuts::OnActivated(const QDBusMessage& Message) {
  QString Id;
  if (!OurSession(Message, Id))
    return;
  if (Id == QLatin1String(TalkShortcut)) {
    // SetTalkHeld(true) is sent only on the first activation; FTalking is set even without a
    // callback, so a later release still pairs up.
    if (!FTalking && FActions.SetTalkHeld)
      FActions.SetTalkHeld(true);
    FTalking = true;
  } else if (Id == QLatin1String(MuteMicShortcut) && FActions.ToggleMicrophone) {
    FActions.ToggleMicrophone();
  } else if (Id == QLatin1String(MuteSpeakerShortcut) && FActions.ToggleSpeaker) {
    FActions.ToggleSpeaker();
  }
}

void TPortalShortcuts::OnDeactivated(const QDBusMessage& Message) {
  QString Id;
  if (OurSession(Message, Id) && Id == QLatin1String(TalkShortcut))
    StopTalking();
}

void TPortalShortcuts::OnSessionClosed(const QDBusMessage&) {
  // Talk is released before the subscriptions go, so a held key does not stay held.
  StopTalking();
  Unsubscribe();
  FState = TState::Closed;
  LogFmt(lkWarning, "TPortalShortcuts", "the desktop closed the global shortcuts session");
}

void TPortalShortcuts::OnShortcutsChanged(const QDBusMessage& Message) {
  const QList<QVariant> A = Message.arguments();
  // Only the session path is checked here, not the state, so a change is taken while binding as
  // well.
  if (A.size() != 2 || !A[0].canConvert<QDBusObjectPath>() ||
      A[0].value<QDBusObjectPath>().path() != FSession)
    return;
  QString Problem;
  auto Changed = ParseBoundShortcuts(A[1], Problem);
  // An unreadable change keeps the previous list.
  if (!Changed) {
    LogFmt(lkWarning, "TPortalShortcuts", "ignored a change of the shortcuts: %1",
           Problem.toStdString());
    return;
  }
  FShortcuts = std::move(*Changed);
  emit ShortcutsChanged();
}

void TPortalShortcuts::StopTalking() {
  // Does nothing when talk is not held, so the closing paths can call it unconditionally.
  if (!FTalking)
    return;
  FTalking = false;
  if (FActions.SetTalkHeld)
    FActions.SetTalkHeld(false);
}

void TPortalShortcuts::Unsubscribe() {
  // An empty FSession means no session was ever created, so there is nothing to disconnect.
  if (FSession.isEmpty())
    return;
  QDBusConnection& Bus = FPortal.Bus();
  // Each disconnect repeats the matching connect in Bind, argument for argument.
  Bus.disconnect(Service, ObjectPath, ShortcutsInterface, QStringLiteral("Activated"), this,
                 SLOT(OnActivated(QDBusMessage)));
  Bus.disconnect(Service, ObjectPath, ShortcutsInterface, QStringLiteral("Deactivated"), this,
                 SLOT(OnDeactivated(QDBusMessage)));
  Bus.disconnect(Service, ObjectPath, ShortcutsInterface, QStringLiteral("ShortcutsChanged"), this,
                 SLOT(OnShortcutsChanged(QDBusMessage)));
  Bus.disconnect(Service, FSession, SessionInterface, QStringLiteral("Closed"), this,
                 SLOT(OnSessionClosed(QDBusMessage)));
}

} // namespace orlavonix

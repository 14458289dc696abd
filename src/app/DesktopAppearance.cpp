/*
 * Keeps TDesktopAppearance's scheme in step with the portal. Start subscribes to SettingChanged
 * before issuing a Read with a callback, and both kinds of answer go through Take, which emits
 * SchemeChanged only when the scheme differs. FProblem records why the latest refused answer was
 * refused.
 */
#include "app/DesktopAppearance.h"

#include <QDBusConnection>

#include "app/DesktopPortal.h"
#include "protocol/logdebug.h"

namespace orlavonix {

namespace {
constexpr QLatin1String Service("org.freedesktop.portal.Desktop");
constexpr QLatin1String ObjectPath("/org/freedesktop/portal/desktop");
constexpr QLatin1String SettingsInterface("org.freedesktop.portal.Settings");
} // namespace

TDesktopAppearance::TDesktopAppearance(TDesktopPortal& Portal, QObject* Parent)
    : QObject(Parent), FPortal(Portal) {}

TDesktopAppearance::~TDesktopAppearance() {
  // Disconnects only what Start actually connected.
  if (FSubscribed)
    FPortal.Bus().disconnect(Service, ObjectPath, SettingsInterface,
                             QStringLiteral("SettingChanged"), this,
                             SLOT(OnSettingChanged(QDBusMessage)));
}

void TDesktopAppearance::Start() {
  // Listen first, so a change between the read and its answer is not lost.
  FSubscribed = FPortal.Bus().connect(Service, ObjectPath, SettingsInterface,
                                      QStringLiteral("SettingChanged"), this,
                                      SLOT(OnSettingChanged(QDBusMessage)));
  FPortal.Call(SettingsInterface, QStringLiteral("Read"),
               {QString::fromLatin1(AppearanceNamespace), QString::fromLatin1(ColorSchemeKey)},
               [this](const QString& Error, const QDBusMessage& Reply) {
                 // Marked answered on failure too, and every path of this callback emits Ready.
                 FAnswered = true;
                 if (!Error.isEmpty()) {
                   LogFmt(lkDebug, "TDesktopAppearance.Read", "no colour scheme: %1",
                          Error.toStdString());
                   emit Ready();
                   return;
                 }
                 const QList<QVariant> Out = Reply.arguments();
                 // Used when the reply does not have exactly one argument.
                 QString Problem = QStringLiteral("the reply has no single value");
                 std::optional<TDesktopScheme> S;
                 if (Out.size() == 1)
                   S = ParseColorScheme(Out[0], Problem);
                 if (S) {
                   // A good answer clears an earlier problem.
                   FProblem.clear();
                   Take(*S);
                 } else {
                   FProblem = Problem;
                   LogFmt(lkWarning, "TDesktopAppearance.Read", "%1", Problem.toStdString());
                 }
                 emit Ready();
               });
}

void TDesktopAppearance::OnSettingChanged(const QDBusMessage& Message) {
  QString Problem;
  const auto S = ParseSettingChanged(Message.arguments(), Problem);
  if (S) {
    FProblem.clear();
    Take(*S);
  } else if (!Problem.isEmpty()) {
    FProblem = Problem;
    LogFmt(lkWarning, "TDesktopAppearance.SettingChanged", "%1", Problem.toStdString());
  }
}

void TDesktopAppearance::Take(TDesktopScheme Scheme) {
  // Equal schemes emit nothing, so a Read and a signal carrying the same value give only one
  // SchemeChanged.
  if (Scheme == FScheme)
    return;
  FScheme = Scheme;
  emit SchemeChanged(Scheme);
}

} // namespace orlavonix

#pragma once

// Follows the desktop's preferred colour scheme through the portal's Settings interface: one
// Read at start, then every SettingChanged. Without a portal (or with a bad answer) the desktop
// has no preference, and the window stays light unless the user chose otherwise.

#include <QDBusMessage>
#include <QObject>
#include <QString>

#include "app/ColourScheme.h"

namespace orlavonix {

class TDesktopPortal;

class TDesktopAppearance : public QObject {
  Q_OBJECT
public:
  explicit TDesktopAppearance(TDesktopPortal& Portal, QObject* Parent = nullptr);
  ~TDesktopAppearance() override;

  // Subscribes to SettingChanged, then reads the current value.
  void Start();
  TDesktopScheme Scheme() const { return FScheme; }
  // Why the last answer was refused; empty when it was fine.
  const QString& Problem() const { return FProblem; }
  // Whether the first Read has been answered (or has failed).
  bool Answered() const { return FAnswered; }

signals:
  void SchemeChanged(orlavonix::TDesktopScheme Scheme);
  // The first Read came back (whatever it said).
  void Ready();

private slots:
  void OnSettingChanged(const QDBusMessage& Message);

private:
  void Take(TDesktopScheme Scheme);

  TDesktopPortal& FPortal;
  TDesktopScheme FScheme = TDesktopScheme::NoPreference;
  QString FProblem;
  bool FAnswered = false;
  bool FSubscribed = false;
};

} // namespace orlavonix

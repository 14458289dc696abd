#pragma once

// What the window reads out of D-Bus messages that other programs send it (the desktop portal,
// logind). Each function gives a value, or nothing with Error set; none trusts a message's form.

#include <optional>
#include <string>
#include <vector>

#include <QString>
#include <QVariant>

class QDBusMessage;

namespace orlavonix {

// One shortcut as the portal reports it bound.
struct TBoundShortcut {
  QString Id;
  QString Description;
  QString Trigger; // the desktop's own words for the keys; may be empty
  bool operator==(const TBoundShortcut&) const = default;
};

// The shortcuts of a BindShortcuts or ListShortcuts response ("shortcuts", a(sa{sv})); nothing
// with Error set when the value has another form.
std::optional<std::vector<TBoundShortcut>> ParseBoundShortcuts(const QVariant& Value,
                                                               QString& Error);

// The Boolean of a PrepareForSleep signal; nullopt with Error set for any other arguments.
std::optional<bool> ParsePrepareForSleep(const QDBusMessage& Signal, std::string& Error);
// The lock of an Inhibit reply as a descriptor of our own (close-on-exec); -1 with Error set
// for an error reply or a reply that is not exactly one file descriptor.
int TakeInhibitFd(const QDBusMessage& Reply, std::string& Error);

} // namespace orlavonix

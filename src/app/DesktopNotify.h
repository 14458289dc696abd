#pragma once

// Desktop notifications (org.freedesktop.Notifications on the session bus) for the few
// events a user wants to hear of while looking at another window.

#include <cstdint>
#include <string>

namespace orlavonix {

enum class TNotifyKind { PrivateMessage, KickedOrMoved, ConnectionLost };

// One notification as the desktop is asked to show it.
struct TNotification {
  std::string Summary;
  std::string Body;
};

// The texts; Who is a sender, a kicker or a mover, Text a message or a reason.
TNotification PrivateMessageNotification(const std::string& Who, const std::string& Text);
TNotification KickedFromServerNotification(const std::string& Who, const std::string& Reason);
TNotification KickedFromChannelNotification(const std::string& Channel, const std::string& Reason);
TNotification MovedNotification(const std::string& Who, const std::string& Channel);
TNotification ConnectionLostNotification(bool TimedOut);

// The desktop's notification service. Calls never wait for it: a desktop without one costs
// nothing but a line in the debug log.
class TDesktopNotify {
public:
  TDesktopNotify() = default;
  // Sends one notification; false when no session bus could be reached.
  bool Send(const TNotification& N);
  // Notifications sent, for the debug log and tests.
  uint32_t Sent() const { return FSent; }

private:
  uint32_t FSent = 0;
};

} // namespace orlavonix

#pragma once

// Plain rules of the program's start-up and of the update check; no Qt here.

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "integration/SocketCom.h"
#include "protocol/logdebug.h"

namespace orlavonix {

// The message kinds a stored debug level lets through: 0 none, 1 errors, 2 warnings and
// errors, 3 all kinds. Levels outside 0..3 count as the default 2.
TLogKinds DebugLogKinds(int32_t Level);

// The value of the first "Name=Value" line whose name matches; empty when none. Lines may
// end in CR LF.
std::string NameValue(std::string_view Text, std::string_view Name);
// The text with Name's line set to Value (appended when missing).
std::string SetNameValue(std::string_view Text, std::string_view Name, std::string_view Value);

// "2.0.32.60".
std::string OwnVersionText();
// Whether the published version deserves a notice: not empty, not this client's own
// version, and not the one already announced.
bool VersionNoticeDue(const std::string& Current, const std::string& KnownLast);
// The notice text for a published version.
std::string VersionNoticeText(const std::string& Current);

// "--talk on|off|toggle" and "--mute-mic toggle" (also written "--talk=on"): commands for the
// running copy, read before the single-instance check so that their words never become a
// server link. Requests holds the socket commands in the order given.
struct TForwardedCommands {
  bool Present = false;
  std::vector<std::string> Requests;
  std::string Error; // not empty: the words were wrong, nothing is sent
};
TForwardedCommands ForwardedCommands(const std::vector<std::string>& Args);

// Sends each request to this user's running copy, looked for in the lookup order
// (UserInstancePaths), and tells the user the outcome; places refused on the way (a
// file or a program of another user) are reported on Err. Returns the exit code: 0 when every
// request was answered "OK", 1 when no copy runs or one answered with an error or not at all,
// 2 for wrong words. Takes no lock.
int RunForwardedCommands(const TForwardedCommands& Commands,
                         const std::vector<TSocketPlace>& Lookup, std::FILE* Out = stdout,
                         std::FILE* Err = stderr);

} // namespace orlavonix

#include "app/ClientRoutines.h"

#include <array>
#include <cstdio>

namespace orlavonix {

namespace {

template <typename... Args> std::string Printf(const char* Fmt, Args... A) {
  char Buf[64];
  std::snprintf(Buf, sizeof Buf, Fmt, A...);
  return Buf;
}

} // namespace

std::string FormatDuration(int64_t S) {
  const long long Days = S / 86400, Hours = (S / 3600) % 24, Minutes = (S / 60) % 60, Secs = S % 60;
  if (Days == 0)
    return Printf("%2.2lld:%2.2lld:%2.2lld", Hours, Minutes, Secs);
  return Printf("%lldD %2.2lld:%2.2lld:%2.2lld", Days, Hours, Minutes, Secs);
}

std::string FormatCount(int64_t Value) {
  if (Value >= 1000000000)
    return Printf("%2.2f G", static_cast<double>(Value) / 1e9);
  if (Value >= 1000000)
    return Printf("%2.2f M", static_cast<double>(Value) / 1e6);
  if (Value >= 1000)
    return Printf("%2.2f K", static_cast<double>(Value) / 1e3);
  return Printf("%lld", static_cast<long long>(Value));
}

std::string FormatBytes(int64_t Value) {
  if (Value >= 1073741824)
    return Printf("%2.2f GB", static_cast<double>(Value) / 1073741824.0);
  if (Value >= 1048576)
    return Printf("%2.2f MB", static_cast<double>(Value) / 1048576.0);
  if (Value >= 1024)
    return Printf("%2.2f KB", static_cast<double>(Value) / 1024.0);
  return Printf("%lld Bytes", static_cast<long long>(Value));
}

std::string FormatRate(double BytesPerSecond) {
  if (BytesPerSecond >= 1073741824)
    return Printf("%4.2f GB/s", BytesPerSecond / 1073741824.0);
  if (BytesPerSecond >= 1048576)
    return Printf("%4.2f MB/s", BytesPerSecond / 1048576.0);
  if (BytesPerSecond >= 1024)
    return Printf("%4.2f KB/s", BytesPerSecond / 1024.0);
  return Printf("%4.2f Bytes/s", BytesPerSecond);
}

const char* PermissionName(int Ordinal) {
  static constexpr std::array<const char*, PermissionOrdinals> Names = [] {
    std::array<const char*, PermissionOrdinals> N{};
    const char* Admin[] = {"Webadmin register player",
                           "List registered users",
                           "Change own password",
                           "Change all user passwords",
                           "Set permissions",
                           "List all servers",
                           "Add server",
                           "Delete server",
                           "Edit server port",
                           "Edit webpost url",
                           "Edit server name",
                           "Edit server max users",
                           "Edit welcome message",
                           "Edit server password",
                           "Edit server type",
                           "Edit allowed codecs",
                           "Ban ip",
                           "Move players between channels  ",
                           "Stop the server",
                           "Start the server"};
    const char* Channel[] = {
        "Join registered", "Create registered",   "Create unregistered",
        "Create default",  "Create subchanneled", "Create moderated",
        "Delete channel",  "Edit name",           "Edit password",
        "Edit topic",      "Edit description",    "Edit order",
        "Edit maxusers",   "Edit codec",          "Join without giving password"};
    const char* Player[] = {"Grant SA",
                            "Grant CA",
                            "Grant auto-OP",
                            "Grant OP",
                            "Grant auto-Voice",
                            "Grant Voice",
                            "Grant allow registration",
                            "Revoke SA",
                            "Revoke CA",
                            "Revoke Auto-OP",
                            "Revoke OP",
                            "Revoke Auto-Voice",
                            "Revoke Voice",
                            "Revoke allow registration",
                            "Register player",
                            "Delete player registration",
                            "Allow self-registration"};
    const char* Other[] = {"Send text to everyone",     "Send text to own channel",
                           "Send text to all channels", "Send text to player",
                           "Kick player from server",   "Kick player from channel",
                           "Allow channel commander"};
    for (int I = 0; I < 20; ++I)
      N[8 + I] = Admin[I];
    for (int I = 0; I < 15; ++I)
      N[33 + I] = Channel[I];
    for (int I = 0; I < 17; ++I)
      N[49 + I] = Player[I];
    for (int I = 0; I < 7; ++I)
      N[73 + I] = Other[I];
    return N;
  }();
  if (Ordinal < 0 || Ordinal >= PermissionOrdinals)
    return nullptr;
  return Names[static_cast<size_t>(Ordinal)];
}

} // namespace orlavonix

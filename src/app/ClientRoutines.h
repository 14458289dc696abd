#pragma once

// Plain functions of the windows: text formatters and the permission names. No Qt here,
// so they are tested with tables and no display.

#include <cstdint>
#include <string>

namespace orlavonix {

std::string FormatDuration(int64_t Seconds);
std::string FormatCount(int64_t Value);
std::string FormatBytes(int64_t Value);
std::string FormatRate(double BytesPerSecond);

// The own player's permission set: ordinals 0 to 87 in 11 bytes, ordinal n at bit n mod 8
// of byte n div 8.
inline constexpr int PermissionOrdinals = 88;

// The name of a permission ordinal, or nullptr for an ordinal that has none.
const char* PermissionName(int Ordinal);

struct TPermissionGroup {
  const char* Caption;
  int First; // first and last ordinal of the group
  int Last;
};
// "Administration", "Channel Permissions", "Player Privileges", "Other", in that order.
inline constexpr TPermissionGroup PermissionGroups[4] = {
    {"Administration", 8, 27},
    {"Channel Permissions", 33, 47},
    {"Player Privileges", 49, 65},
    {"Other", 73, 79},
};

} // namespace orlavonix

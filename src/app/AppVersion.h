#pragma once

namespace orlavonix {

// The product name shown in captions and the about box, and the client version
// sent at login and compared by the update check.
inline constexpr const char* ProductName = "Orlavonix 2";
inline constexpr int ClientVersion[4] = {2, 0, 32, 60};

} // namespace orlavonix

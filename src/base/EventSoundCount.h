#pragma once

#include <cstdint>

namespace orlavonix {

// Event sounds are numbered 1 to this; both the store and the player use it.
inline constexpr int32_t EventSoundCount = 30;

} // namespace orlavonix

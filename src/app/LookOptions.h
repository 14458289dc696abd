#pragma once

// The look and speech options of the window as stored, in a section of our own.

#include <cstdint>
#include <optional>
#include <vector>

namespace orlavonix {

class TConfigFile;

// The user's choice of look.
enum class TSchemeChoice : uint8_t { FollowDesktop = 0, Light = 1, Dark = 2 };
// When the program speaks.
enum class TSpeechMode : uint8_t { Off = 0, WhenInactive = 1, Always = 2 };

struct TLookOptions {
  TSchemeChoice Scheme = TSchemeChoice::FollowDesktop;
  TSpeechMode Speech = TSpeechMode::Off;
  bool operator==(const TLookOptions&) const = default;
};
// Two bytes: the colour scheme choice (0 to 2), then the speech mode (0 to 2).
inline constexpr const char* LookSectionName = "Appearance V2.0 beta 1";
// No value for a section shorter than two bytes or with a byte out of range.
std::optional<TLookOptions> ParseLookOptions(const std::vector<uint8_t>& Bytes);
TLookOptions LoadLookOptions(TConfigFile& Config);
void SaveLookOptions(TConfigFile& Config, const TLookOptions& Options);

} // namespace orlavonix

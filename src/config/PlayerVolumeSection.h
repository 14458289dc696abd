#pragma once

// The volumes the user gave single players, remembered per server address and nickname in
// a section of our own.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orlavonix {

class TConfigFile;

// Layout: integer count N (0..MaxPlayerVolumes), then N entries of string[255] server
// address, string[29] nickname, integer percent (0..200); most recently set first.
inline constexpr const char* SectionPlayerVolumes = "PlayerVolumes V2.0 beta 1";
constexpr size_t MaxPlayerVolumes = 100;
constexpr size_t PlayerVolumeAddressMax = 255;
constexpr size_t PlayerVolumeNickMax = 29;
constexpr size_t PlayerVolumeEntrySize =
    (PlayerVolumeAddressMax + 1) + (PlayerVolumeNickMax + 1) + 4;

struct TPlayerVolumeEntry {
  std::string Address;  // as the user entered it, "host:port"
  std::string Nickname; // the other player's
  int32_t Percent = 100;
  bool operator==(const TPlayerVolumeEntry&) const = default;
};
using TPlayerVolumeList = std::vector<TPlayerVolumeEntry>;

// Nothing when the section does not parse: shorter than its count says, a count below 0 or
// above MaxPlayerVolumes. Inside a parsed section a percent out of range is clamped, and an
// entry with an empty or overlong text, or a key seen before, is left out. Bytes after the
// last entry are ignored. Never raises.
std::optional<TPlayerVolumeList> ParsePlayerVolumeSection(std::span<const uint8_t> Bytes);
// The first MaxPlayerVolumes entries, texts cut to their fields, percents clamped.
std::vector<uint8_t> BuildPlayerVolumeSection(const TPlayerVolumeList& List);

// Empty when the section is missing or does not parse; never creates or changes a section.
TPlayerVolumeList ReadPlayerVolumes(TConfigFile& Config);
// Replaces the section's whole content.
void WritePlayerVolumes(TConfigFile& Config, const TPlayerVolumeList& List);

// Server addresses match without regard to letter case (host names), nicknames exactly.
bool SamePlayerVolumeKey(const TPlayerVolumeEntry& E, std::string_view Address,
                         std::string_view Nickname);
std::optional<int32_t> FindPlayerVolume(const TPlayerVolumeList& List, std::string_view Address,
                                        std::string_view Nickname);
// Puts the entry first (100% removes it: that is every player's volume anyway) and drops
// the oldest beyond MaxPlayerVolumes. An empty address or nickname changes nothing.
void RememberPlayerVolume(TPlayerVolumeList& List, std::string_view Address,
                          std::string_view Nickname, int32_t Percent);

} // namespace orlavonix

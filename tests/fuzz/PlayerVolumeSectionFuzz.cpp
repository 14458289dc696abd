// Arbitrary player volume sections: whatever parses stays within its bounds and builds
// again into a section that parses to the same list.
#include <cstdint>
#include <span>

#include "config/PlayerVolumeSection.h"

using namespace orlavonix;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size > 1 << 20)
    return 0;
  auto List = ParsePlayerVolumeSection(std::span<const uint8_t>(Data, Size));
  if (!List)
    return 0;
  if (List->size() > MaxPlayerVolumes)
    __builtin_trap();
  for (const auto& E : *List) {
    if (E.Percent < 0 || E.Percent > 200 || E.Address.empty() || E.Nickname.empty() ||
        E.Address.size() > PlayerVolumeAddressMax || E.Nickname.size() > PlayerVolumeNickMax)
      __builtin_trap();
    if (FindPlayerVolume(*List, E.Address, E.Nickname) != E.Percent)
      __builtin_trap(); // a key appears once
  }
  auto Again = ParsePlayerVolumeSection(BuildPlayerVolumeSection(*List));
  if (!Again || *Again != *List)
    __builtin_trap();
  return 0;
}

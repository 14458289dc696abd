// Texts typed into the options dialog: bandwidth limits and sound device names.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/SettingsRules.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string Text(reinterpret_cast<const char*>(Data), Size);
  // Starts at -1, so a valid parse must be the one that writes it.
  int32_t Value = -1;
  const bool Valid = orlavonix::ParseBandwidthText(Text, Value);
  // A valid limit is 0 or lies within BandwidthMin..BandwidthMax.
  if (Valid && Value != 0 && (Value < orlavonix::BandwidthMin || Value > orlavonix::BandwidthMax))
    std::abort();
  const std::string Label = orlavonix::BandwidthBytesText(Text);
  // The label reads "invalid value" exactly when the parse refused the text.
  if (Valid != (Label != "invalid value"))
    std::abort();
  // The result is dropped; the call only has to return on any text.
  orlavonix::IsNetworkDeviceName(Text);
  return 0;
}

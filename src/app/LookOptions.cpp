/*
 * Stores the look options as two bytes in their own configuration section. Loading a missing,
 * short or out-of-range section yields the defaults: follow the desktop and no speech.
 */
#include "app/LookOptions.h"

#include "config/ConfigFile.h"

namespace orlavonix {

std::optional<TLookOptions> ParseLookOptions(const std::vector<uint8_t>& Bytes) {
  if (Bytes.size() < 2 || Bytes[0] > 2 || Bytes[1] > 2)
    return std::nullopt;
  return TLookOptions{static_cast<TSchemeChoice>(Bytes[0]), static_cast<TSpeechMode>(Bytes[1])};
}

TLookOptions LoadLookOptions(TConfigFile& Config) {
  TMemoryStream* S = Config.GetSection(LookSectionName, false);
  if (!S)
    return {};
  return ParseLookOptions(S->Bytes()).value_or(TLookOptions{});
}

void SaveLookOptions(TConfigFile& Config, const TLookOptions& Options) {
  TMemoryStream* S = Config.GetSection(LookSectionName, true);
  // Rewinds so the two bytes go to the start of the section.
  S->Seek(0);
  S->WriteU8(static_cast<uint8_t>(Options.Scheme));
  S->WriteU8(static_cast<uint8_t>(Options.Speech));
}

} // namespace orlavonix

/*
 * Loads the voice codec library at run time from the first path in a list that opens, binds its 22
 * entry points into the process-wide HawkVoice table, and can unload it again. One mutex guards
 * the handle and the location list, so load, unload, query and relocation calls exclude each
 * other. The HawkVoice pointers are usable only after LoadHawkVoice returns 0; its codes turn into
 * messages through HawkVoiceErrorText.
 */
#include "voice/HawkVoice.h"

#include <mutex>

#include "base/Format.h"
#include "voice/LibraryLoader.h"

namespace orlavonix {

THawkVoiceEntryPoints HawkVoice;

namespace {
std::mutex GLock;
void* GHandle = nullptr;
bool GLocationsSet = false;
std::vector<std::string> GLocations;

// Resolves Name in the open handle into Slot; false when the symbol is absent.
template <typename T> bool Bind(T& Slot, const char* Name) {
  Slot = reinterpret_cast<T>(LibrarySymbol(GHandle, Name));
  return Slot != nullptr;
}
} // namespace

std::vector<std::string> DefaultHawkVoiceLocations() {
  std::vector<std::string> L{HawkVoiceLibraryName};
#ifdef ORLAVONIX_HVDI_BUILD_DIR
  L.push_back(std::string(ORLAVONIX_HVDI_BUILD_DIR) + "/" + HawkVoiceLibraryName);
#endif
  auto Dir = ProgramDirectory();
  if (!Dir.empty())
    L.push_back(Dir + "/" + HawkVoiceLibraryName);
#ifdef ORLAVONIX_HVDI_INSTALL_DIR
  L.push_back(std::string(ORLAVONIX_HVDI_INSTALL_DIR) + "/" + HawkVoiceLibraryName);
#endif
  return L;
}

void SetHawkVoiceLocations(std::vector<std::string> Locations) {
  std::lock_guard G(GLock);
  GLocations = std::move(Locations);
  GLocationsSet = true;
}

bool HawkVoiceLoaded() {
  std::lock_guard G(GLock);
  return GHandle != nullptr;
}

int32_t LoadHawkVoice() {
  std::lock_guard G(GLock);
  // A handle that is already open is left as it is and reported as -1.
  if (GHandle)
    return -1;
  // A list given through SetHawkVoiceLocations replaces the defaults completely.
  GHandle = OpenFirstLibrary(GLocationsSet ? GLocations : DefaultHawkVoiceLocations());
  if (!GHandle)
    return -2;
  auto& E = HawkVoice;
  // The && chain stops at the first missing symbol; the handle then stays open with earlier slots
  // bound, so HawkVoiceLoaded is true and UnloadHawkVoice must run before another load.
  bool Ok = Bind(E.hvdiNewEncState, "hvdiNewEncState") &&
            Bind(E.hvdiNewDecState, "hvdiNewDecState") &&
            Bind(E.hvdiDeleteEncState, "hvdiDeleteEncState") &&
            Bind(E.hvdiDeleteDecState, "hvdiDeleteDecState") &&
            Bind(E.hvdiEncStateSetCodec, "hvdiEncStateSetCodec") &&
            Bind(E.hvdiDecStateGetCodec, "hvdiDecStateGetCodec") &&
            Bind(E.hvdiNewEncryptionKey, "hvdiNewEncryptionKey") &&
            Bind(E.hvdiDeleteEncryptionKey, "hvdiDeleteEncryptionKey") &&
            Bind(E.hvdiPacketIsVoice, "hvdiPacketIsVoice") &&
            Bind(E.hvdiPacketDecode, "hvdiPacketDecode") &&
            Bind(E.hvdiPacketEncode, "hvdiPacketEncode") && Bind(E.hvdiNewVOX, "hvdiNewVOX") &&
            Bind(E.hvdiVOX, "hvdiVOX") && Bind(E.hvdiDeleteVOX, "hvdiDeleteVOX") &&
            Bind(E.hvdiNewRate, "hvdiNewRate") && Bind(E.hvdiRateFlow, "hvdiRateFlow") &&
            Bind(E.hvdiDeleteRate, "hvdiDeleteRate") && Bind(E.hvdiNewAGC, "hvdiNewAGC") &&
            Bind(E.hvdiAGC, "hvdiAGC") && Bind(E.hvdiDeleteAGC, "hvdiDeleteAGC") &&
            Bind(E.hvdiMix, "hvdiMix") && Bind(E.hvdiHint, "hvdiHint");
  return Ok ? 0 : -3;
}

int32_t UnloadHawkVoice() {
  std::lock_guard G(GLock);
  if (!GHandle)
    return -1;
  void* H = GHandle;
  // The handle and table are cleared before closing, so even a failed close leaves the state
  // unloaded.
  GHandle = nullptr;
  HawkVoice = THawkVoiceEntryPoints{};
  return CloseLibrary(H) ? 0 : -2;
}

std::string HawkVoiceErrorText(int32_t Code) {
  switch (Code) {
  case -1:
    return "Hawkvoice library already initialized";
  case -2:
    return Format("Error loading Hawlvoice library (%s) Maybe not installed?",
                  HawkVoiceLibraryName);
  case -3:
    return "Error during binding functions in Hawkvoice Library";
  default:
    return "Unknown HawkVoice Error";
  }
}

} // namespace orlavonix

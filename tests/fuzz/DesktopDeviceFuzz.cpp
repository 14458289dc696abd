// Desktop sound device names as the command line and the settings give them:
// a name is refused with the general exception or gives a source and a sink
// of at most 255 bytes each, which write back to a name that reads the same.
#include <cstdint>
#include <string>

#include "audio/DesktopSound.h"
#include "base/Exceptions.h"

using namespace orlavonix;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size > 4096)
    return 0;
  std::string Name(reinterpret_cast<const char*>(Data), Size);
  TDesktopDeviceName N;
  try {
    N = ParseDesktopDeviceName(Name);
  } catch (const Exception&) {
    return 0;
  }
  if (N.Source.size() > MaxDesktopDeviceName || N.Sink.size() > MaxDesktopDeviceName)
    __builtin_trap();
  if (N.Source.find(',') != std::string::npos || N.Sink.find(',') != std::string::npos)
    __builtin_trap();
  TDesktopDeviceName Again = ParseDesktopDeviceName(DesktopDeviceName(N.Source, N.Sink));
  if (Again.Source != N.Source || Again.Sink != N.Sink)
    __builtin_trap();
  return 0;
}

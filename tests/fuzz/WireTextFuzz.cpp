// Any bytes through the text rule: conversions keep their limits and a
// wire text survives a round trip through Unicode.
#include <cstdint>
#include <string>

#include "base/WireText.h"

using namespace orlavonix;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size > 4096)
    return 0;
  const std::string In(reinterpret_cast<const char*>(Data), Size);
  const size_t Limit = Size == 0 ? 0 : Data[0] % 40;
  if (WireFromUtf8(In, Limit).size() > Limit || WireFromUnknownBytes(In, Limit).size() > Limit)
    __builtin_trap();
  if (WireFromUtf8(In).size() > In.size())
    __builtin_trap();
  std::u16string U16;
  for (size_t I = 0; I + 1 < Size; I += 2)
    U16 += static_cast<char16_t>(Data[I] | Data[I + 1] << 8);
  if (WireFromUtf16(U16, Limit).size() > Limit)
    __builtin_trap();
  // Wire bytes that the set defines come back unchanged.
  const std::string Back = WireFromUtf8(Utf8FromWire(In));
  const std::string Back16 = WireFromUtf16(Utf16FromWire(In));
  if (Back.size() != In.size() || Back16 != Back || !IsValidUtf8(Utf8FromWire(In)))
    __builtin_trap();
  for (size_t I = 0; I < Size; ++I)
    if (WireByteToChar(Data[I]) != U'\uFFFD' && Back[I] != In[I])
      __builtin_trap();
  return 0;
}

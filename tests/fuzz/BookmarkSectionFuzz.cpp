// Arbitrary bookmark sections of both layouts: whatever parses must build again into
// a section that parses to the same book.
#include <cstdint>
#include <cstring>
#include <span>

#include "config/BookmarkSection.h"

using namespace orlavonix;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size > 1 << 20)
    return 0;
  std::span<const uint8_t> In(Data, Size);
  for (bool WithWidth : {false, true}) {
    TBookmarkBook B = ParseBookmarkSection(In, WithWidth);
    if (B.Selected < -1 || B.Selected >= static_cast<int32_t>(B.Records.size()))
      __builtin_trap();
    TBookmarkBook Again = ParseBookmarkSection(BuildBookmarkSection(B), true);
    if (!Again.Complete || Again.Records.size() != B.Records.size() ||
        Again.Selected != B.Selected || !(Again.Columns == B.Columns))
      __builtin_trap();
    for (size_t I = 0; I < B.Records.size(); ++I)
      if (std::memcmp(&Again.Records[I], &B.Records[I], sizeof(TConnectInfo)) != 0)
        __builtin_trap();
  }
  return 0;
}

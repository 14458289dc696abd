#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "web/WeblistRetrieve.h"

namespace orlavonix {

// Column ids of the web list in display order (0 name ... 5 address).
using TWeblistOrder = std::array<int32_t, 6>;

// Bytes a server name's comparison skips at its start: blanks and punctuation.
bool IsWeblistSortFiller(unsigned char C);

// A name made only of filler gets "Z" as its first character, an empty name becomes
// "Z", so both sort among the names beginning with Z.
void RewriteFillerName(TWeblistItem& Item);

// Compares the texts of the columns in display order, the first difference deciding,
// ASCII letters without case. A name is compared from its first non-filler byte;
// the other texts from their first non-blank one, since the list pads numbers on the
// left and "10" is meant to sort before "9" as text.
int CompareWeblistItems(const TWeblistItem& A, const TWeblistItem& B, const TWeblistOrder& Order);

// Rewrites filler names, then sorts by CompareWeblistItems; equal items keep their order.
void SortWeblist(TWeblistList& List, const TWeblistOrder& Order);

} // namespace orlavonix

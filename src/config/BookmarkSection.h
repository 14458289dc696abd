#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "config/ConnectInfo.h"

namespace orlavonix {

class TConfigFile;

constexpr int WeblistColumnCount = 6;

// The web list's columns in display order: which column (0 name, 1 type, 2 password,
// 3 users, 4 country, 5 address) sits at each position, and its width in pixels.
struct TWeblistColumnLayout {
  std::array<int32_t, WeblistColumnCount> Ids{0, 1, 2, 3, 4, 5};
  std::array<int32_t, WeblistColumnCount> Widths{150, 40, 40, 60, 80, 110};

  bool operator==(const TWeblistColumnLayout&) const = default;
};

// The address book as the connect dialog stores it.
struct TBookmarkBook {
  std::vector<TConnectInfo> Records; // in tree order
  int32_t Selected = -1;             // index into Records, -1 for none
  TWeblistColumnLayout Columns;
  std::optional<int32_t> DialogWidth; // only the newer layout carries it
  // False when the section ended (or lied about its count) before its layout did;
  // what was read up to there is kept.
  bool Complete = true;
};

// Widest dialog width taken from a file; anything else is a damaged value.
constexpr int32_t MaxStoredDialogWidth = 16384;
constexpr int32_t MaxStoredColumnWidth = 4096;

// Parses a bookmark section of either layout. Never raises: a short section yields the
// whole records before the cut; a negative count yields none, a count beyond the data
// the records that are there. A column layout that is not a permutation of the six
// columns, or widths out of range, fall back to the defaults; a selection that names no
// record becomes -1; an out-of-range width is left out.
TBookmarkBook ParseBookmarkSection(std::span<const uint8_t> Bytes, bool WithWidth);
// The newer layout: count, selection, records, 48 bytes of columns, dialog width.
std::vector<uint8_t> BuildBookmarkSection(const TBookmarkBook& Book);

// Reads "ConnectInfo V2.0 Apha4", else "ConnectInfo V2.0 Apha3"; nothing when neither
// exists. Never creates or changes a section.
std::optional<TBookmarkBook> ReadBookmarks(TConfigFile& Config);
// Writes "ConnectInfo V2.0 Apha4" (created if needed, cut to its new size); the older
// section stays as it is.
void WriteBookmarks(TConfigFile& Config, const TBookmarkBook& Book);

} // namespace orlavonix

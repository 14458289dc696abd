/*
 * Converts the connect dialog's bookmark section between raw bytes and a TBookmarkBook, and reads
 * or writes it in a TConfigFile. The bytes are a little-endian count and selection, then that many
 * fixed-size TConnectInfo images, then six column ids, six column widths and, in the newer section
 * only, a dialog width. ReadBookmarks prefers the newer section and falls back to the older one.
 * WriteBookmarks writes only the newer layout, so a book with no dialog width is saved with 0.
 */
#include "config/BookmarkSection.h"

#include <algorithm>
#include <cstring>

#include "base/Bytes.h"
#include "config/ConfigFile.h"
#include "config/ConfigSections.h"

namespace orlavonix {

namespace {

// The six ids must be a permutation of 0..5: each in range and seen once, and with exactly six
// slots no duplicate means every column appears.
bool ValidLayout(const TWeblistColumnLayout& L) {
  std::array<bool, WeblistColumnCount> Seen{};
  for (int32_t Id : L.Ids) {
    if (Id < 0 || Id >= WeblistColumnCount || Seen[static_cast<size_t>(Id)])
      return false;
    Seen[static_cast<size_t>(Id)] = true;
  }
  return std::all_of(L.Widths.begin(), L.Widths.end(),
                     [](int32_t W) { return W >= 0 && W <= MaxStoredColumnWidth; });
}

constexpr size_t HeadSize = 8;
// Records are copied as raw memory, so the record size on disk is this build's
// sizeof(TConnectInfo).
constexpr size_t RecordSize = sizeof(TConnectInfo);
// Six int32 ids plus six int32 widths, 48 bytes.
constexpr size_t LayoutSize = 4 * 2 * WeblistColumnCount;

} // namespace

TBookmarkBook ParseBookmarkSection(std::span<const uint8_t> Bytes, bool WithWidth) {
  TBookmarkBook Book;
  if (Bytes.size() < HeadSize) {
    Book.Complete = false;
    return Book;
  }
  const int32_t Count = GetLE<int32_t>(Bytes.data());
  const int32_t Selected = GetLE<int32_t>(Bytes.data() + 4);
  if (Count < 0) {
    Book.Complete = false;
    return Book;
  }
  // Only whole records count: with bytes for 2.5 records after the head, Available is 2, so a
  // Count of 3 gives Take 2 and an incomplete book.
  const size_t Available = (Bytes.size() - HeadSize) / RecordSize;
  const size_t Wanted = static_cast<size_t>(Count);
  const size_t Take = std::min(Wanted, Available);
  Book.Records.resize(Take);
  for (size_t I = 0; I < Take; ++I)
    std::memcpy(&Book.Records[I], Bytes.data() + HeadSize + I * RecordSize, RecordSize);
  // The selection is checked against records actually read, so Selected 2 with Take 2 stays -1.
  if (Selected >= 0 && static_cast<size_t>(Selected) < Take)
    Book.Selected = Selected;
  if (Take < Wanted) {
    Book.Complete = false;
    return Book;
  }
  size_t At = HeadSize + Take * RecordSize;
  // At is at most Bytes.size() here, so the subtraction cannot wrap.
  if (Bytes.size() - At < LayoutSize) {
    Book.Complete = false;
    return Book;
  }
  TWeblistColumnLayout L;
  for (size_t I = 0; I < WeblistColumnCount; ++I)
    L.Ids[I] = GetLE<int32_t>(Bytes.data() + At + 4 * I);
  for (size_t I = 0; I < WeblistColumnCount; ++I)
    L.Widths[I] = GetLE<int32_t>(Bytes.data() + At + 4 * (WeblistColumnCount + I));
  // An invalid layout keeps the defaults, and parsing still goes on to the width.
  if (ValidLayout(L))
    Book.Columns = L;
  At += LayoutSize;
  if (WithWidth) {
    if (Bytes.size() - At < 4) {
      Book.Complete = false;
      return Book;
    }
    int32_t W = GetLE<int32_t>(Bytes.data() + At);
    if (W > 0 && W <= MaxStoredDialogWidth)
      Book.DialogWidth = W;
  }
  return Book;
}

std::vector<uint8_t> BuildBookmarkSection(const TBookmarkBook& Book) {
  TByteWriter Out;
  Out.Data().reserve(HeadSize + Book.Records.size() * RecordSize + LayoutSize + 4);
  Out.I32(static_cast<int32_t>(Book.Records.size())).I32(Book.Selected);
  for (const auto& R : Book.Records)
    Out.Bytes(&R, RecordSize);
  for (int32_t Id : Book.Columns.Ids)
    Out.I32(Id);
  for (int32_t W : Book.Columns.Widths)
    Out.I32(W);
  // A missing width is written as 0, which the parser's W > 0 test reads back as no width.
  Out.I32(Book.DialogWidth.value_or(0));
  return std::move(Out.Data());
}

std::optional<TBookmarkBook> ReadBookmarks(TConfigFile& Config) {
  bool Newer = true;
  auto* S = Config.GetSection(SectionConnectInfo, false);
  if (!S) {
    Newer = false;
    // The older section has no trailing width, so it is parsed with WithWidth false.
    S = Config.GetSection(SectionConnectInfoApha3, false);
  }
  if (!S)
    return std::nullopt;
  return ParseBookmarkSection(S->View(), Newer);
}

void WriteBookmarks(TConfigFile& Config, const TBookmarkBook& Book) {
  auto* S = Config.GetSection(SectionConnectInfo, true);
  std::vector<uint8_t> Bytes = BuildBookmarkSection(Book);
  // Cutting the stream first keeps a shorter new image from leaving stale trailing bytes.
  S->SetSize(0);
  S->Seek(0);
  S->Write(Bytes.data(), Bytes.size());
}

} // namespace orlavonix

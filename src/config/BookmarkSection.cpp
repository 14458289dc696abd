#include "config/BookmarkSection.h"

#include <algorithm>
#include <cstring>

#include "config/ConfigFile.h"
#include "config/ConfigSections.h"

namespace orlavonix {

namespace {

int32_t ReadI32At(std::span<const uint8_t> B, size_t At) {
  uint32_t V = static_cast<uint32_t>(B[At]) | static_cast<uint32_t>(B[At + 1]) << 8 |
               static_cast<uint32_t>(B[At + 2]) << 16 | static_cast<uint32_t>(B[At + 3]) << 24;
  return static_cast<int32_t>(V);
}

void AppendI32(std::vector<uint8_t>& Out, int32_t V) {
  auto U = static_cast<uint32_t>(V);
  for (int Shift = 0; Shift < 32; Shift += 8)
    Out.push_back(static_cast<uint8_t>(U >> Shift));
}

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
constexpr size_t RecordSize = sizeof(TConnectInfo);
constexpr size_t LayoutSize = 4 * 2 * WeblistColumnCount;

} // namespace

TBookmarkBook ParseBookmarkSection(std::span<const uint8_t> Bytes, bool WithWidth) {
  TBookmarkBook Book;
  if (Bytes.size() < HeadSize) {
    Book.Complete = false;
    return Book;
  }
  const int32_t Count = ReadI32At(Bytes, 0);
  const int32_t Selected = ReadI32At(Bytes, 4);
  if (Count < 0) {
    Book.Complete = false;
    return Book;
  }
  const size_t Available = (Bytes.size() - HeadSize) / RecordSize;
  const size_t Wanted = static_cast<size_t>(Count);
  const size_t Take = std::min(Wanted, Available);
  Book.Records.resize(Take);
  for (size_t I = 0; I < Take; ++I)
    std::memcpy(&Book.Records[I], Bytes.data() + HeadSize + I * RecordSize, RecordSize);
  if (Selected >= 0 && static_cast<size_t>(Selected) < Take)
    Book.Selected = Selected;
  if (Take < Wanted) {
    Book.Complete = false;
    return Book;
  }
  size_t At = HeadSize + Take * RecordSize;
  if (Bytes.size() - At < LayoutSize) {
    Book.Complete = false;
    return Book;
  }
  TWeblistColumnLayout L;
  for (size_t I = 0; I < WeblistColumnCount; ++I)
    L.Ids[I] = ReadI32At(Bytes, At + 4 * I);
  for (size_t I = 0; I < WeblistColumnCount; ++I)
    L.Widths[I] = ReadI32At(Bytes, At + 4 * (WeblistColumnCount + I));
  if (ValidLayout(L))
    Book.Columns = L;
  At += LayoutSize;
  if (WithWidth) {
    if (Bytes.size() - At < 4) {
      Book.Complete = false;
      return Book;
    }
    int32_t W = ReadI32At(Bytes, At);
    if (W > 0 && W <= MaxStoredDialogWidth)
      Book.DialogWidth = W;
  }
  return Book;
}

std::vector<uint8_t> BuildBookmarkSection(const TBookmarkBook& Book) {
  std::vector<uint8_t> Out;
  Out.reserve(HeadSize + Book.Records.size() * RecordSize + LayoutSize + 4);
  AppendI32(Out, static_cast<int32_t>(Book.Records.size()));
  AppendI32(Out, Book.Selected);
  for (const auto& R : Book.Records) {
    const auto* P = reinterpret_cast<const uint8_t*>(&R);
    Out.insert(Out.end(), P, P + RecordSize);
  }
  for (int32_t Id : Book.Columns.Ids)
    AppendI32(Out, Id);
  for (int32_t W : Book.Columns.Widths)
    AppendI32(Out, W);
  AppendI32(Out, Book.DialogWidth.value_or(0));
  return Out;
}

std::optional<TBookmarkBook> ReadBookmarks(TConfigFile& Config) {
  bool Newer = true;
  auto* S = Config.GetSection(SectionConnectInfo, false);
  if (!S) {
    Newer = false;
    S = Config.GetSection(SectionConnectInfoApha3, false);
  }
  if (!S)
    return std::nullopt;
  return ParseBookmarkSection(S->View(), Newer);
}

void WriteBookmarks(TConfigFile& Config, const TBookmarkBook& Book) {
  auto* S = Config.GetSection(SectionConnectInfo, true);
  std::vector<uint8_t> Bytes = BuildBookmarkSection(Book);
  S->SetSize(0);
  S->Seek(0);
  S->Write(Bytes.data(), Bytes.size());
}

} // namespace orlavonix

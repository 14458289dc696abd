// The address book section: both layouts, every cut, damaged counts and layouts.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ConfigTestSupport.h"
#include "config/BookmarkSection.h"
#include "config/ConfigSections.h"

using namespace orlavonix;
using namespace orlavonix::test;

namespace {

// Builds a bookmark with each field set through TConnectInfo's own setters after Clear, so two
// records built from the same arguments compare equal byte for byte in SameRecord.
TConnectInfo Bookmark(const char* Label, const char* Address) {
  TConnectInfo I;
  I.Clear();
  I.SetLabel(Label);
  I.SetServerAddress(Address);
  I.SetNickname("Nick");
  I.Anonymous = 1;
  return I;
}

// Two records, a non-default selection, a reordered column layout and a dialog width give each
// part of the newer layout a value unlike its default, so a field lost in a round trip shows. The
// second address keeps its leading and trailing spaces to check that they survive.
TBookmarkBook TwoBookmarks() {
  TBookmarkBook B;
  B.Records = {Bookmark("alpha", "127.0.0.1:8767"), Bookmark("Beta", " host:1 ")};
  B.Selected = 1;
  B.Columns.Ids = {3, 0, 1, 2, 5, 4};
  B.Columns.Widths = {61, 151, 41, 42, 111, 81};
  B.DialogWidth = 640;
  return B;
}

// Reads a little-endian 32-bit integer at a byte offset into a built section.
int32_t ReadI32(const std::vector<uint8_t>& B, size_t At) {
  return GetLE<int32_t>(B.data() + At);
}

// Compares the raw bytes of the whole record, padding included, which works here because both
// sides start from Clear.
bool SameRecord(const TConnectInfo& A, const TConnectInfo& B) {
  return std::memcmp(&A, &B, sizeof A) == 0;
}

// Packs each value as a 4-byte little-endian integer, in the order given.
std::vector<uint8_t> I32s(std::initializer_list<int32_t> Values) {
  TByteWriter W;
  for (int32_t V : Values)
    W.I32(V);
  return W.Data();
}

} // namespace

TEST(BookmarkSection, NewerLayoutRoundTripsByteForByte) {
  TBookmarkBook B = TwoBookmarks();
  auto Bytes = BuildBookmarkSection(B);
  // The newer layout is an 8-byte header (count, then selected index), 695 bytes per record, 48
  // bytes of column layout (six ids then six widths, 4 bytes each) and a 4-byte dialog width: 8 +
  // 1390 + 48 + 4 = 1450.
  ASSERT_EQ(Bytes.size(), 8u + 2 * 695 + 48 + 4);
  EXPECT_EQ(ReadI32(Bytes, 0), 2);
  EXPECT_EQ(ReadI32(Bytes, 4), 1);
  EXPECT_EQ(ReadI32(Bytes, 8 + 2 * 695), 3) << "first column id in display order";
  EXPECT_EQ(ReadI32(Bytes, 8 + 2 * 695 + 24), 61) << "first width in display order";
  EXPECT_EQ(ReadI32(Bytes, 8 + 2 * 695 + 48), 640);

  TBookmarkBook R = ParseBookmarkSection(Bytes, true);
  EXPECT_TRUE(R.Complete);
  ASSERT_EQ(R.Records.size(), 2u);
  EXPECT_TRUE(SameRecord(R.Records[0], B.Records[0]));
  EXPECT_TRUE(SameRecord(R.Records[1], B.Records[1]));
  EXPECT_EQ(R.Selected, 1);
  EXPECT_EQ(R.Columns, B.Columns);
  EXPECT_EQ(R.DialogWidth, 640);
  // Building the parsed book again must give the same bytes, so parse and build are exact inverses
  // for this layout.
  EXPECT_EQ(BuildBookmarkSection(R), Bytes);
}

// Each cut keeps the whole records before it and never more; the layout and the width
// only when they are there whole.
TEST(BookmarkSection, EveryTruncationLoadsAsFarAsItGoes) {
  TBookmarkBook B = TwoBookmarks();
  auto Full = BuildBookmarkSection(B);
  const TWeblistColumnLayout Default;
  for (size_t Len = 0; Len < Full.size(); ++Len) {
    SCOPED_TRACE(Len);
    std::vector<uint8_t> Cut(Full.begin(), Full.begin() + static_cast<long>(Len));
    TBookmarkBook R = ParseBookmarkSection(Cut, true);
    // Whole records in a cut: none before the 8-byte header is complete, then one per full 695
    // bytes, at most two. For example, Len 703 gives (703 − 8) / 695 = 1.
    size_t Whole = Len < 8 ? 0 : std::min<size_t>(2, (Len - 8) / 695);
    EXPECT_FALSE(R.Complete);
    ASSERT_EQ(R.Records.size(), Whole);
    for (size_t I = 0; I < Whole; ++I)
      EXPECT_TRUE(SameRecord(R.Records[I], B.Records[I]));
    // The stored selection 1 stands only when record 1 was read; with fewer records it is out of
    // range and falls back to -1.
    EXPECT_EQ(R.Selected, Whole == 2 ? 1 : -1);
    // The layout needs all 48 bytes after both records, a length of at least 1446; the width needs
    // all 1450, which no cut reaches, so DialogWidth stays empty and Complete stays false.
    bool LayoutThere = Len >= 8 + 2 * 695 + 48;
    EXPECT_EQ(R.Columns, LayoutThere ? B.Columns : Default);
    EXPECT_FALSE(R.DialogWidth);
  }
}

TEST(BookmarkSection, DamagedValuesFallBackSafely) {
  const auto Rec = Bookmark("one", "a:1");
  const auto* RecBytes = reinterpret_cast<const uint8_t*>(&Rec);
  // Builds a section from raw parts: count and selection as given, Records copies of one record,
  // then each tail value as a 4-byte integer, so a count can disagree with the records actually
  // present.
  auto Section = [&](int32_t Count, int32_t Selected, int Records, std::vector<int32_t> Tail) {
    std::vector<uint8_t> B = I32s({Count, Selected});
    for (int I = 0; I < Records; ++I)
      B.insert(B.end(), RecBytes, RecBytes + 695);
    for (int32_t V : Tail) {
      auto T = I32s({V});
      B.insert(B.end(), T.begin(), T.end());
    }
    return B;
  };
  // Six column ids, six widths and the dialog width 500, all valid; Tail below swaps one entry to
  // damage just that value.
  const std::vector<int32_t> GoodTail = {5, 4, 3, 2, 1, 0, 10, 20, 30, 40, 50, 60, 500};
  TWeblistColumnLayout Good;
  Good.Ids = {5, 4, 3, 2, 1, 0};
  Good.Widths = {10, 20, 30, 40, 50, 60};
  const TWeblistColumnLayout Default;
  struct TCase {
    const char* What;
    std::vector<uint8_t> Bytes;
    size_t Records;
    int32_t Selected;
    bool Complete;
    TWeblistColumnLayout Columns;
    std::optional<int32_t> Width;
  };
  auto Tail = [&](size_t I, int32_t V) {
    auto T = GoodTail;
    T[I] = V;
    return T;
  };
  // A bad count stops after the whole records and drops layout and width; a bad selection becomes
  // -1; one bad column id or width resets the whole layout; a bad dialog width only empties the
  // width.
  const std::vector<TCase> Cases = {
      {"whole", Section(1, 0, 1, GoodTail), 1, 0, true, Good, 500},
      {"negative count", Section(-1, 0, 1, GoodTail), 0, -1, false, Default, {}},
      {"huge count", Section(0x7FFFFFFF, 0, 1, GoodTail), 1, 0, false, Default, {}},
      {"count beyond the data", Section(3, 2, 1, GoodTail), 1, -1, false, Default, {}},
      {"selection past the end", Section(1, 1, 1, GoodTail), 1, -1, true, Good, 500},
      {"negative selection", Section(1, -7, 1, GoodTail), 1, -1, true, Good, 500},
      {"repeated column id", Section(1, 0, 1, Tail(1, 0)), 1, 0, true, Default, 500},
      {"column id out of range", Section(1, 0, 1, Tail(2, 6)), 1, 0, true, Default, 500},
      {"negative width", Section(1, 0, 1, Tail(8, -5)), 1, 0, true, Default, 500},
      {"huge width", Section(1, 0, 1, Tail(9, 1 << 30)), 1, 0, true, Default, 500},
      {"zero dialog width", Section(1, 0, 1, Tail(12, 0)), 1, 0, true, Good, {}},
      {"huge dialog width", Section(1, 0, 1, Tail(12, 1 << 20)), 1, 0, true, Good, {}},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.What);
    TBookmarkBook R = ParseBookmarkSection(C.Bytes, true);
    EXPECT_EQ(R.Records.size(), C.Records);
    EXPECT_EQ(R.Selected, C.Selected);
    EXPECT_EQ(R.Complete, C.Complete);
    EXPECT_EQ(R.Columns, C.Columns);
    EXPECT_EQ(R.DialogWidth, C.Width);
  }
}

TEST(BookmarkSection, ReaderPrefersTheNewerSectionAndNeverCreatesOne) {
  TBookmarkBook Old;
  Old.Records = {Bookmark("old", "o:1")};
  Old.Selected = 0;
  auto OldBytes = BuildBookmarkSection(Old);
  OldBytes.resize(OldBytes.size() - 4); // the older layout has no width
  TBookmarkBook New = TwoBookmarks();

  // A store whose file does not exist holds no sections; reading bookmarks from it gives nothing
  // and adds none.
  TConfigFile None("/nonexistent/Orlavonix.Conf");
  EXPECT_FALSE(ReadBookmarks(None));
  EXPECT_EQ(None.Count(), 0u);

  TConfigFile OnlyOld("/nonexistent/Orlavonix.Conf");
  OnlyOld.LoadFromImage(Scrambled(PlainImage({{SectionConnectInfoApha3, OldBytes}})));
  auto R = ReadBookmarks(OnlyOld);
  ASSERT_TRUE(R);
  ASSERT_EQ(R->Records.size(), 1u);
  EXPECT_EQ(R->Records[0].GetLabel(), "old");
  EXPECT_TRUE(R->Complete);
  EXPECT_FALSE(R->DialogWidth) << "the older layout keeps the design width";
  EXPECT_EQ(OnlyOld.Count(), 1u);

  // Saving writes the newer section beside the older one, which stays as it was.
  WriteBookmarks(OnlyOld, New);
  TConfigFile Again("/nonexistent/Orlavonix.Conf");
  Again.LoadFromImage(OnlyOld.SaveToImage());
  ASSERT_EQ(Again.Count(), 2u);
  // The older section still equals the truncated image, so writing the newer section left it as it
  // was.
  EXPECT_EQ(Again.GetSection(SectionConnectInfoApha3, false)->Bytes(), OldBytes);
  auto N = ReadBookmarks(Again);
  ASSERT_TRUE(N);
  ASSERT_EQ(N->Records.size(), 2u);
  EXPECT_EQ(N->Records[1].GetServerAddress(), " host:1 ");
  EXPECT_EQ(N->DialogWidth, 640);

  // A shorter book overwrites a longer one completely.
  TBookmarkBook Empty;
  WriteBookmarks(Again, Empty);
  // The empty book rewrites the newer section as header, layout and width only, 8 + 48 + 4 = 60
  // bytes, so nothing of the two earlier records remains.
  EXPECT_EQ(Again.GetSection(SectionConnectInfo, false)->Size(), 8u + 48 + 4);
  auto E = ReadBookmarks(Again);
  ASSERT_TRUE(E);
  EXPECT_TRUE(E->Records.empty());
  EXPECT_EQ(E->Selected, -1);
}

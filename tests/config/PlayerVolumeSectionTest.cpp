// The remembered player volumes: layout, every cut, damaged counts, texts and values, the
// bounded list, and a damaged section that costs nothing else in the file.
#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>
#include <vector>

#include "ConfigTestSupport.h"
#include "config/ConfigSections.h"
#include "config/PlayerVolumeSection.h"

using namespace orlavonix;
using namespace orlavonix::test;

namespace {

// The second entry fills both text fields exactly (255 and 29 bytes) and sits at the upper percent
// bound 200; the third is at the lower bound 0, so a round trip has to keep all the edge values
// unchanged.
TPlayerVolumeList ThreeEntries() {
  return {{"voice.example.org:8767", "Loud", 25},
          {std::string(255, 'a'), std::string(29, 'n'), 200},
          {"127.0.0.1:8767", "quiet one", 0}};
}

// One entry as it lies in the section.
std::vector<uint8_t> Entry(uint8_t AddressLength, const std::string& Address, uint8_t NickLength,
                           const std::string& Nick, int32_t Percent) {
  // Writes the raw layout: length byte, address zero-padded to 255, length byte, nickname
  // zero-padded to 29, 32-bit percent, so 1+255+1+29+4 = 290 bytes. The length bytes come in
  // separately so that a case can claim a length that disagrees with its text, and resize cuts any
  // text that is longer than its field.
  TByteWriter W;
  W.U8(AddressLength);
  std::string A = Address;
  A.resize(255, '\0');
  W.Bytes(A.data(), A.size());
  W.U8(NickLength);
  std::string N = Nick;
  N.resize(29, '\0');
  W.Bytes(N.data(), N.size());
  W.I32(Percent);
  return W.Data();
}

// Count is written as given and need not match the number of entries, so a section can claim more
// entries than it holds; Tail adds bytes after the last entry.
std::vector<uint8_t> Section(int32_t Count, const std::vector<std::vector<uint8_t>>& Entries,
                             std::vector<uint8_t> Tail = {}) {
  TByteWriter W;
  W.I32(Count);
  for (const auto& E : Entries)
    W.Bytes(E.data(), E.size());
  W.Bytes(Tail.data(), Tail.size());
  return W.Data();
}

// The lengths come from the texts; the uint8_t cast wraps above 255, so callers keep their texts
// within the field widths.
std::vector<uint8_t> Good(const std::string& Address, const std::string& Nick, int32_t Percent) {
  return Entry(static_cast<uint8_t>(Address.size()), Address, static_cast<uint8_t>(Nick.size()),
               Nick, Percent);
}

} // namespace

TEST(PlayerVolumeSection, BuildsTheLayoutAndReadsItBack) {
  auto Bytes = BuildPlayerVolumeSection(ThreeEntries());
  // Four count bytes plus 3 × 290 gives 874.
  ASSERT_EQ(Bytes.size(), 4 + 3 * PlayerVolumeEntrySize);
  EXPECT_EQ(PlayerVolumeEntrySize, 290u);
  EXPECT_EQ(GetLE<int32_t>(Bytes.data()), 3);
  // First entry: string[255] address, string[29] nickname, integer percent.
  EXPECT_EQ(Bytes[4], 22);
  EXPECT_EQ(std::string(Bytes.begin() + 5, Bytes.begin() + 27), "voice.example.org:8767");
  EXPECT_EQ(Bytes[27], 0); // unused bytes are zero
  // The nickname length byte follows the address length byte and its 255-byte field: 4 + 1 + 255 =
  // 260, and the nickname text starts at 261.
  EXPECT_EQ(Bytes[4 + 256], 4);
  EXPECT_EQ(std::string(Bytes.begin() + 261, Bytes.begin() + 265), "Loud");
  // The percent follows both fields: 4 + 1 + 255 + 1 + 29 = 290.
  EXPECT_EQ(GetLE<int32_t>(Bytes.data() + 4 + 286), 25);
  auto Back = ParsePlayerVolumeSection(Bytes);
  ASSERT_TRUE(Back.has_value());
  EXPECT_EQ(*Back, ThreeEntries());
  // The section name has to fit the file's limit on section names.
  EXPECT_LE(std::string(SectionPlayerVolumes).size(), ConfigSectionNameMax);
}

TEST(PlayerVolumeSection, EveryCutOfAValidSectionIsIgnoredWhole) {
  auto Bytes = BuildPlayerVolumeSection(ThreeEntries());
  // Every prefix, from 0 bytes (no count at all) up to 873 (the last percent byte missing), must
  // give nullopt rather than a partial list.
  for (size_t Len = 0; Len < Bytes.size(); ++Len) {
    std::vector<uint8_t> Cut(Bytes.begin(), Bytes.begin() + static_cast<std::ptrdiff_t>(Len));
    EXPECT_FALSE(ParsePlayerVolumeSection(Cut).has_value()) << Len;
  }
  // The empty list is four bytes; fewer is nothing at all.
  EXPECT_EQ(ParsePlayerVolumeSection(BuildPlayerVolumeSection({})), TPlayerVolumeList{});
}

TEST(PlayerVolumeSection, DamagedSectionsAndValues) {
  // A and B share an address but differ in nickname, so they are two separate players.
  const auto A = Good("host:1", "ann", 50);
  const auto B = Good("host:1", "bob", 150);
  // Damage to the whole section (a count below 0, above the bound of 100, or beyond the data)
  // gives nullopt. Damage to one entry (a length longer than its field, an empty key, a key seen
  // before) drops only that entry, and percents are clamped to 0..200.
  struct {
    const char* Name;
    std::vector<uint8_t> Bytes;
    std::optional<TPlayerVolumeList> Expected;
  } Cases[] = {
      {"negative count", Section(-1, {A}), std::nullopt},
      {"count beyond the bound", Section(101, {A}), std::nullopt},
      {"huge count", Section(0x7FFFFFFF, {A, B}), std::nullopt},
      {"count beyond the data", Section(2, {A}), std::nullopt},
      {"percent above 200 is clamped",
       Section(2, {Good("h:1", "x", 201), Good("h:1", "y", 0x7FFFFFFF)}),
       TPlayerVolumeList{{"h:1", "x", 200}, {"h:1", "y", 200}}},
      {"percent below 0 is clamped",
       Section(2, {Good("h:1", "x", -1), Good("h:1", "y", INT32_MIN)}),
       TPlayerVolumeList{{"h:1", "x", 0}, {"h:1", "y", 0}}},
      {"nickname longer than its field: that entry is left out",
       Section(2, {Entry(6, "host:1", 30, std::string(29, 'z'), 50), B}),
       TPlayerVolumeList{{"host:1", "bob", 150}}},
      {"address length byte 255 is the whole field",
       Section(1, {Entry(255, std::string(255, 'q'), 3, "ann", 50)}),
       TPlayerVolumeList{{std::string(255, 'q'), "ann", 50}}},
      {"empty nickname or address: left out",
       Section(3, {Good("", "ann", 50), Good("host:1", "", 50), A}),
       TPlayerVolumeList{{"host:1", "ann", 50}}},
      {"a key seen before (address in other letters): the first counts",
       Section(2, {A, Good("HOST:1", "ann", 10)}), TPlayerVolumeList{{"host:1", "ann", 50}}},
      {"nicknames differ in letter case: two players", Section(2, {A, Good("host:1", "ANN", 10)}),
       TPlayerVolumeList{{"host:1", "ann", 50}, {"host:1", "ANN", 10}}},
      {"bytes after the last entry are ignored", Section(1, {A}, {1, 2, 3}),
       TPlayerVolumeList{{"host:1", "ann", 50}}},
      {"zero bytes in a text are kept as text",
       Section(1, {Entry(3, std::string("a\0b", 3), 3, "ann", 5)}),
       TPlayerVolumeList{{std::string("a\0b", 3), "ann", 5}}},
  };
  // A duplicate key matches the address in any letter case but the nickname exactly, and the first
  // entry wins.
  for (const auto& C : Cases)
    EXPECT_EQ(ParsePlayerVolumeSection(C.Bytes), C.Expected) << C.Name;
}

TEST(PlayerVolumeSection, BuildingCutsTextsCountAndValues) {
  // 130 entries exceed the bound. Building keeps the first 100 (h:99 is the last one kept), cuts
  // the texts to 255 and 29 bytes, and clamps 999 to 200.
  TPlayerVolumeList Many;
  for (int I = 0; I < 130; ++I)
    Many.push_back({"h:" + std::to_string(I), "p", 10});
  Many[0] = {std::string(300, 'a'), std::string(40, 'n'), 999};
  auto Back = ParsePlayerVolumeSection(BuildPlayerVolumeSection(Many));
  ASSERT_TRUE(Back.has_value());
  ASSERT_EQ(Back->size(), MaxPlayerVolumes);
  EXPECT_EQ((*Back)[0], (TPlayerVolumeEntry{std::string(255, 'a'), std::string(29, 'n'), 200}));
  EXPECT_EQ(Back->back().Address, "h:99");
}

TEST(PlayerVolumeSection, RememberingKeepsTheNewestFirstAndStaysBounded) {
  TPlayerVolumeList L;
  // New players go to the front. The address is stored as it was given, and 300 is clamped to 200.
  RememberPlayerVolume(L, "Host:1", "ann", 50);
  RememberPlayerVolume(L, "host:1", "bob", 300);
  EXPECT_EQ(L, (TPlayerVolumeList{{"host:1", "bob", 200}, {"Host:1", "ann", 50}}));
  // The same player again (host in other letters) moves to the front with its new value.
  RememberPlayerVolume(L, "HOST:1", "ann", 70);
  EXPECT_EQ(L, (TPlayerVolumeList{{"HOST:1", "ann", 70}, {"host:1", "bob", 200}}));
  // A lookup matches the address in any letter case but the nickname only exactly.
  EXPECT_EQ(FindPlayerVolume(L, "host:1", "ann"), 70);
  EXPECT_EQ(FindPlayerVolume(L, "host:1", "Ann"), std::nullopt);
  EXPECT_EQ(FindPlayerVolume(L, "host:2", "ann"), std::nullopt);
  // Back to 100%: forgotten. Without a key: nothing changes.
  RememberPlayerVolume(L, "host:1", "bob", 100);
  RememberPlayerVolume(L, "", "carl", 20);
  RememberPlayerVolume(L, "host:1", "", 20);
  EXPECT_EQ(L, (TPlayerVolumeList{{"HOST:1", "ann", 70}}));
  // Full: the oldest goes.
  for (int I = 0; I < 120; ++I)
    RememberPlayerVolume(L, "host:1", "p" + std::to_string(I), 30);
  // The list held ann plus 120 new players, 121 in all; keeping the newest 100 leaves p119 down to
  // p20 and drops ann and p0..p19.
  ASSERT_EQ(L.size(), MaxPlayerVolumes);
  EXPECT_EQ(L.front().Nickname, "p119");
  EXPECT_EQ(L.back().Nickname, "p20");
  EXPECT_EQ(FindPlayerVolume(L, "host:1", "ann"), std::nullopt);
}

TEST(PlayerVolumeSection, StoredInTheFileBesideTheOtherSections) {
  TTempDir Dir;
  const auto File = (Dir / "Orlavonix.Conf").string();
  {
    TConfigFile Config(File);
    EXPECT_TRUE(ReadPlayerVolumes(Config).empty());
    // Reading an absent section does not add it.
    EXPECT_EQ(Config.Count(), 0u); // reading creates nothing
    TBandwidthSettings Bw{12, 34};
    WriteBandwidthSettings(Config, Bw);
    WritePlayerVolumes(Config, ThreeEntries());
    ASSERT_TRUE(Config.Save());
  }
  {
    TConfigFile Config(File);
    EXPECT_EQ(ReadPlayerVolumes(Config), ThreeEntries());
    // A shorter list shrinks the section rather than leaving old entries behind.
    WritePlayerVolumes(Config, {{"h:1", "x", 5}});
    // After one entry the section is 4 + 290 = 294 bytes.
    EXPECT_EQ(Config.GetSection(SectionPlayerVolumes, false)->Size(), 4 + PlayerVolumeEntrySize);
    ASSERT_TRUE(Config.Save());
  }
  TConfigFile Config(File);
  EXPECT_EQ(ReadPlayerVolumes(Config), (TPlayerVolumeList{{"h:1", "x", 5}}));

  // A damaged section is ignored; the file and its other sections stay as they are.
  TByteWriter Bw;
  Bw.I32(12).I32(34);
  // The volume section claims 7 entries but holds one, so it is damaged as a whole, while the
  // bandwidth section holds two valid values.
  auto Plain = PlainImage({{SectionBandwidth, Bw.Data(), -1},
                           {SectionPlayerVolumes, Section(7, {Good("h:1", "x", 5)}), -1},
                           {SectionRecording, std::vector<uint8_t>(256, 0), -1}});
  WriteFileBytes(File, Scrambled(Plain));
  TConfigFile Damaged(File);
  // Even with the damaged section, all three sections still load.
  ASSERT_EQ(Damaged.Count(), 3u);
  EXPECT_TRUE(ReadPlayerVolumes(Damaged).empty());
  auto B = ReadBandwidthSettings(Damaged);
  ASSERT_TRUE(B.has_value());
  EXPECT_EQ(B->Upload, 12);
  EXPECT_EQ(B->Download, 34);
  EXPECT_EQ(Damaged.SaveToImage(), ReadFileBytes(File)); // reading changed nothing
  // The next write replaces only our section.
  WritePlayerVolumes(Damaged, {{"h:2", "y", 60}});
  ASSERT_TRUE(Damaged.Save());
  TConfigFile Again(File);
  EXPECT_EQ(ReadPlayerVolumes(Again), (TPlayerVolumeList{{"h:2", "y", 60}}));
  EXPECT_EQ(ReadBandwidthSettings(Again)->Upload, 12);
  // The set and order of sections stay the same after the rewrite.
  EXPECT_EQ(Again.Names(), Damaged.Names());
}

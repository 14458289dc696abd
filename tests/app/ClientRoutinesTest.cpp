/*
 * Tests the client's text helpers: durations, counts, byte sizes and rates, the permission name
 * table and its groups, and that a join event and a stored player record give the same player
 * view.
 */
#include "app/ClientRoutines.h"

#include <gtest/gtest.h>

#include <cstring>

#include "base/Bytes.h"

namespace orlavonix {
namespace {

TEST(Formatters, Duration) {
  // Under a day the format is HH:MM:SS. From one day up, an unpadded day count and "D " come
  // first, as in "100D 00:00:00".
  EXPECT_EQ(FormatDuration(0), "00:00:00");
  EXPECT_EQ(FormatDuration(59), "00:00:59");
  EXPECT_EQ(FormatDuration(3600 * 23 + 59 * 60 + 59), "23:59:59");
  EXPECT_EQ(FormatDuration(86400 + 3600 + 60 + 1), "1D 01:01:01");
  EXPECT_EQ(FormatDuration(100LL * 86400), "100D 00:00:00");
}

TEST(Formatters, CountBytesRate) {
  // Counts step by 1000 with two decimals, so 1023 becomes "1.02 K". Byte sizes step by 1024, so
  // 1023 stays in Bytes, 1500/1024 gives 1.46 KB and 2000000000/1024³ gives 1.86 GB.
  struct {
    int64_t Value;
    const char* Count;
    const char* Bytes;
  } Cases[] = {
      {0, "0", "0 Bytes"},
      {999, "999", "999 Bytes"},
      {1023, "1.02 K", "1023 Bytes"},
      {1024, "1.02 K", "1.00 KB"},
      {1500, "1.50 K", "1.46 KB"},
      {1048576, "1.05 M", "1.00 MB"},
      {2000000000, "2.00 G", "1.86 GB"},
  };
  for (const auto& C : Cases) {
    EXPECT_EQ(FormatCount(C.Value), C.Count) << C.Value;
    EXPECT_EQ(FormatBytes(C.Value), C.Bytes) << C.Value;
  }
  // Rates always have two decimals, even below 1 KB/s; 1536/1024 gives 1.50 KB/s.
  EXPECT_EQ(FormatRate(0), "0.00 Bytes/s");
  EXPECT_EQ(FormatRate(1023.5), "1023.50 Bytes/s");
  EXPECT_EQ(FormatRate(1536), "1.50 KB/s");
  EXPECT_EQ(FormatRate(3.0 * 1048576), "3.00 MB/s");
}

TEST(Permissions, NamesByOrdinalAndGroups) {
  EXPECT_STREQ(PermissionName(8), "Webadmin register player");
  // Names come back verbatim, trailing blanks included.
  EXPECT_STREQ(PermissionName(25), "Move players between channels  ");
  EXPECT_STREQ(PermissionName(47), "Join without giving password");
  EXPECT_STREQ(PermissionName(65), "Allow self-registration");
  EXPECT_STREQ(PermissionName(79), "Allow channel commander");
  // Gaps and out-of-range ordinals give nullptr, and every ordinal from First to Last in each
  // group has a name.
  for (int Unused : {-1, 0, 7, 28, 32, 48, 66, 72, 80, 87, 88})
    EXPECT_EQ(PermissionName(Unused), nullptr) << Unused;
  for (const auto& G : PermissionGroups)
    for (int O = G.First; O <= G.Last; ++O)
      EXPECT_NE(PermissionName(O), nullptr) << G.Caption << " " << O;
}

// The tree shows a joining player from the join event and a known one from the registry:
// both must read the same fields, the nickname up to its end even without a terminator.
TEST(PlayerViews, JoinEventAndRegistryGiveTheSameView) {
  TcbNewPlayer Joined{};
  Joined.Kind = cb_NewPlayer;
  Joined.PlayerId = 7;
  Joined.ChannelId = 3;
  Joined.ChannelPrivileges = 0x0005;
  Joined.PlayerPrivileges = 0x0004;
  Joined.Flags = 0x0018;
  // The nickname fills its whole field with no zero byte, so the view has to stop at the field's
  // size.
  const std::string Long(sizeof Joined.Nick, 'n'); // fills the field, no zero
  std::memcpy(Joined.Nick, Long.data(), Long.size());
  // The bytes after the zero must not reach the view.
  std::memcpy(Joined.VoiceRequest, "please\0junk", 11);

  TPlayerRecord Known{};
  Known.Id = 7;
  Known.ChannelId = 3;
  Known.ChannelPrivileges = 0x0005;
  Known.PlayerPrivileges = 0x0004;
  Known.Flags = 0x0018;
  SetShortString(Known.Nick, 29, std::string(29, 'n'));
  SetShortString(Known.VoiceRequest, 29, "please");

  const TPlayerView A = PlayerViewOf(Joined);
  const TPlayerView B = PlayerViewOf(Known);
  EXPECT_EQ(A.Nick, Long);
  EXPECT_EQ(A.VoiceRequest, "please");
  EXPECT_FALSE(A.Muted);
  for (const TPlayerView* V : {&A, &B}) {
    EXPECT_EQ(V->Id, 7u);
    EXPECT_EQ(V->ChannelId, 3u);
    EXPECT_EQ(V->ChannelPrivileges, 0x0005);
    EXPECT_EQ(V->PlayerPrivileges, 0x0004);
    EXPECT_EQ(V->Flags, 0x0018);
    EXPECT_EQ(V->VoiceRequest, "please");
  }
  EXPECT_EQ(B.Nick, std::string(29, 'n'));
}

} // namespace
} // namespace orlavonix

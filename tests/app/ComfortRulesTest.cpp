// The tray's state rule and the stored options, without a display.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "app/DesktopComforts.h"
#include "app/TrayIcon.h"
#include "config/ConfigFile.h"

namespace orlavonix {
namespace {

TEST(TrayState, ConnectionThenMicrophoneThenTalking) {
  struct {
    bool Connected, Talking, Muted;
    TTrayState State;
    const char* Icon;
    const char* Tip;
  } Cases[] = {
      {false, false, false, TTrayState::Disconnected, ":/icons/disconnect.svg",
       "Orlavonix 2 - Disconnected"},
      {false, true, true, TTrayState::Disconnected, ":/icons/disconnect.svg",
       "Orlavonix 2 - Disconnected"},
      {true, false, false, TTrayState::Connected, ":/icons/player-silent.svg",
       "Orlavonix 2 - Connected (Srv)"},
      {true, true, false, TTrayState::Talking, ":/icons/player-talking.svg",
       "Orlavonix 2 - Talking (Srv)"},
      {true, true, true, TTrayState::MicrophoneMuted, ":/icons/input-muted.svg",
       "Orlavonix 2 - Microphone muted (Srv)"},
      {true, false, true, TTrayState::MicrophoneMuted, ":/icons/input-muted.svg",
       "Orlavonix 2 - Microphone muted (Srv)"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Tip);
    TTrayState S = TrayStateOf(C.Connected, C.Talking, C.Muted);
    EXPECT_EQ(S, C.State);
    EXPECT_STREQ(TrayIconResource(S), C.Icon);
    EXPECT_EQ(TrayToolTip(S, "Srv"), C.Tip);
  }
  EXPECT_EQ(TrayToolTip(TTrayState::Connected, ""), "Orlavonix 2 - Connected");
}

// Builds a config at a path that is never saved, with an unrelated section beside the options so
// tests can see it left alone. The options section exists even when Section is empty, so the empty
// case reads an existing but empty section.
std::unique_ptr<TConfigFile> StoreWith(std::vector<uint8_t> Section) {
  auto P = std::make_unique<TConfigFile>("/nonexistent/never-saved.conf");
  TConfigFile& F = *P;
  F.GetSection("Sounds V2.0 beta 3", true)->Write("abc", 3);
  auto* S = F.GetSection(ComfortSectionName, true);
  if (!Section.empty())
    S->Write(Section.data(), Section.size());
  return P;
}

TEST(ComfortOptions, StoredBytesReadBackAndDamageGivesDefaults) {
  const TComfortOptions Defaults;
  EXPECT_FALSE(Defaults.KeepInTray);
  EXPECT_TRUE(Defaults.NotifyPrivateMessage && Defaults.NotifyKickedOrMoved &&
              Defaults.NotifyConnectionLost && Defaults.ShowTrayIcon && Defaults.PlayerVolumes);
  // Fewer than four bytes, or any byte 0xFF, 2 or 7 among those read, gives all defaults. Four
  // bytes set the first four switches and leave the rest at their defaults. A seventh byte is
  // ignored.
  struct {
    std::vector<uint8_t> Bytes;
    TComfortOptions Want;
  } Cases[] = {
      {{}, Defaults},                             // empty section
      {{1, 0, 0}, Defaults},                      // short
      {{1, 0, 2, 0}, Defaults},                   // not a Boolean
      {{0xFF, 0xFF, 0xFF, 0xFF}, Defaults},       // garbage
      {{1, 0, 1, 0}, {true, false, true, false}}, // the first four switches only
      {{0, 1, 0, 1, 0, 0}, {false, true, false, true, false, false}}, // tray icon, volumes off
      {{0, 1, 0, 1, 7, 0}, Defaults}, // a later switch not a Boolean
      {{0, 1, 0, 1, 1, 0, 9}, {false, true, false, true, true, false}}, // a longer, later layout
  };
  for (const auto& C : Cases) {
    auto F = StoreWith(C.Bytes);
    EXPECT_EQ(LoadComfortOptions(*F), C.Want) << C.Bytes.size();
  }
  TConfigFile Missing("/nonexistent/never-saved.conf");
  // A config with no options section at all loads as defaults.
  EXPECT_EQ(LoadComfortOptions(Missing), Defaults);
}

TEST(ComfortOptions, SavingTouchesOnlyItsOwnSectionAndSurvivesTheFile) {
  // The five bytes of 9 would load as defaults, so reading back Want shows that saving replaced
  // them.
  auto P = StoreWith({9, 9, 9, 9, 9});
  TConfigFile& F = *P;
  const TComfortOptions Want{true, false, true, false, false, true};
  SaveComfortOptions(F, Want);
  EXPECT_EQ(F.GetSection("Sounds V2.0 beta 3", false)->Bytes(),
            (std::vector<uint8_t>{'a', 'b', 'c'}));
  TConfigFile Again("/nonexistent/never-saved.conf");
  // Saving to an image and loading it into a fresh config keeps both the options and the same
  // section names.
  Again.LoadFromImage(F.SaveToImage());
  EXPECT_EQ(LoadComfortOptions(Again), Want);
  EXPECT_EQ(Again.Names(), F.Names());
}

TEST(ComfortOptions, EachNotificationKindHasItsOwnSwitch) {
  // The second, third and fourth members are the private message, kicked or moved, and connection
  // lost switches, matched one to one by NotifyKindEnabled.
  TComfortOptions O{false, true, false, true};
  EXPECT_TRUE(NotifyKindEnabled(O, TNotifyKind::PrivateMessage));
  EXPECT_FALSE(NotifyKindEnabled(O, TNotifyKind::KickedOrMoved));
  EXPECT_TRUE(NotifyKindEnabled(O, TNotifyKind::ConnectionLost));
}

} // namespace
} // namespace orlavonix

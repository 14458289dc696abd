// The command-line switches for a running copy and the global-key notice rule.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "app/AppStartup.h"
#include "app/DesktopComforts.h"

namespace orlavonix {
namespace {

using TArgs = std::vector<std::string>;

TEST(ForwardedCommands, WordsBecomeSocketCommandsAndWrongWordsSendNothing) {
  struct {
    TArgs Args;
    bool Present;
    std::vector<std::string> Requests;
    std::string Error;
  } Cases[] = {
      {{}, false, {}, ""},
      {{"orlavonix://host:1?nickname=on"}, false, {}, ""},
      {{"-d", "host"}, false, {}, ""},
      {{"--talk", "on"}, true, {"TALK ON"}, ""},
      {{"--talk", "OFF"}, true, {"TALK OFF"}, ""},
      {{"-d", "--talk=Toggle"}, true, {"TALK TOGGLE"}, ""},
      {{"--mute-mic", "toggle"}, true, {"MUTE_MIC TOGGLE"}, ""},
      {{"--talk", "on", "--mute-mic=toggle"}, true, {"TALK ON", "MUTE_MIC TOGGLE"}, ""},
      {{"--talk"}, true, {}, "--talk takes one of: on, off, toggle"},
      {{"--talk="}, true, {}, "--talk takes one of: on, off, toggle"},
      {{"--talk", "loud"}, true, {}, "--talk takes one of: on, off, toggle"},
      {{"--talk", "on", "--mute-mic", "on"}, true, {}, "--mute-mic takes one of: toggle"},
      {{"--talking", "on"}, false, {}, ""},
  };
  for (const auto& C : Cases) {
    std::string Line;
    for (const auto& A : C.Args)
      Line += A + " ";
    SCOPED_TRACE(Line);
    auto R = ForwardedCommands(C.Args);
    EXPECT_EQ(R.Present, C.Present);
    EXPECT_EQ(R.Requests, C.Requests);
    EXPECT_EQ(R.Error, C.Error);
  }
}

std::string Slurp(std::FILE* F) {
  std::rewind(F);
  std::string S;
  char Buf[256];
  while (size_t N = std::fread(Buf, 1, sizeof Buf, F))
    S.append(Buf, N);
  return S;
}

TEST(ForwardedCommands, NoRunningCopyFailsAndLeavesNothingBehind) {
  auto Dir = std::filesystem::temp_directory_path() / ("fwd-" + std::to_string(::getpid()));
  std::filesystem::create_directories(Dir);
  std::FILE* Out = std::tmpfile();
  std::FILE* Err = std::tmpfile();
  ASSERT_TRUE(Out && Err);
  EXPECT_EQ(RunForwardedCommands(ForwardedCommands({"--talk", "on"}),
                                 {{(Dir / ".orlavonixclient").string(), true}}, Out, Err),
            1);
  EXPECT_EQ(Slurp(Err), "Orlavonix is not running\n");
  EXPECT_EQ(Slurp(Out), "");
  EXPECT_TRUE(std::filesystem::is_empty(Dir));
  EXPECT_EQ(RunForwardedCommands(ForwardedCommands({"--talk", "up"}),
                                 {{(Dir / ".orlavonixclient").string(), true}}, Out, Err),
            2);
  std::fclose(Out);
  std::fclose(Err);
  std::filesystem::remove_all(Dir);
}

TEST(ForwardedCommands, APlaceRefusedOnTheWayIsReported) {
  auto Dir = std::filesystem::temp_directory_path() / ("fwd-link-" + std::to_string(::getpid()));
  std::filesystem::create_directories(Dir);
  const auto Link = Dir / ".orlavonixclient-1";
  std::filesystem::create_symlink(Dir / "elsewhere", Link);
  std::FILE* Out = std::tmpfile();
  std::FILE* Err = std::tmpfile();
  ASSERT_TRUE(Out && Err);
  EXPECT_EQ(RunForwardedCommands(ForwardedCommands({"--talk", "toggle"}),
                                 {{Link.string(), true}, {(Dir / "none").string(), false}}, Out,
                                 Err),
            1);
  EXPECT_EQ(Slurp(Err), "orlavonix: \"" + Link.string() +
                            "\" is not a socket and is not used\nOrlavonix is not running\n");
  std::fclose(Out);
  std::fclose(Err);
  std::filesystem::remove_all(Dir);
}

TEST(GlobalKeys, NoticeWhenTheSamplerCannotReadKeys) {
  struct {
    bool HasSampler, Sampling, Ended, Wayland, Unavailable;
  } Cases[] = {
      {true, true, false, false, false},  // sampling on X
      {true, false, false, false, false}, // still starting: no verdict yet
      {true, false, true, false, true},   // no display, or the server refused it
      {false, false, false, false, true}, // no sampler at all
      {true, true, false, true, true},    // Wayland: other windows' keys never reach X
  };
  for (const auto& C : Cases)
    EXPECT_EQ(GlobalKeysUnavailable(C.HasSampler, C.Sampling, C.Ended, C.Wayland), C.Unavailable)
        << C.HasSampler << C.Sampling << C.Ended << C.Wayland;
  EXPECT_NE(GlobalKeysNotice().find("orlavonix --talk toggle"), std::string::npos);
}

} // namespace
} // namespace orlavonix

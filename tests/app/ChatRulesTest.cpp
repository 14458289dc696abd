/*
 * Tests the chat line's rules as plain functions: which channel or player a typed line goes to,
 * whether the input box is on and which prompt it shows, how the typed text is changed before
 * sending, and the shell-like history of sent lines. Each rule is checked against a table of
 * cases, so a new case is one more row.
 */
#include "app/ChatRules.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace orlavonix {
namespace {

// Sets one bit per ordinal, in byte O/8 at bit O%8. For example, 74 sets bit 2 of byte 9.
// Repeating an ordinal sets the same bit again.
TPermissionSet With(std::initializer_list<int> Ordinals) {
  TPermissionSet P{};
  for (int O : Ordinals)
    P[static_cast<size_t>(O / 8)] |= static_cast<uint8_t>(1u << (O % 8));
  return P;
}

// The largest int32 is used as the selected id when the selected node has no id the tree still
// knows.
constexpr int32_t Unknown = std::numeric_limits<int32_t>::max();

TEST(ChatRules, TheTargetIsTheSelectionElseTheOwnChannel) {
  using K = TChatTargetKind;
  // Each row is a selected node's kind and id, the own channel's id (-1 while unknown), and the
  // expected target. A channel is marked own only when its id equals Own (5 against 1 is not; 1
  // against 1 is).
  struct {
    TNodeKind Selected;
    int32_t SelectedId;
    int32_t Own;
    TChatTarget Want;
  } Cases[] = {
      {TNodeKind::Channel, 5, 1, {K::Channel, 5, false}},
      {TNodeKind::Channel, 1, 1, {K::Channel, 1, true}},
      {TNodeKind::Player, 9, 1, {K::Player, 9, false}},
      {TNodeKind::Server, Unknown, 3, {K::Channel, 3, true}},
      {TNodeKind::Other, Unknown, 3, {K::Channel, 3, true}},
      // A node the tree no longer knows counts as nothing selected.
      {TNodeKind::Channel, Unknown, 3, {K::Channel, 3, true}},
      {TNodeKind::Player, Unknown, 3, {K::Channel, 3, true}},
      // Before the own channel is known there is nowhere to send.
      {TNodeKind::Other, Unknown, -1, {K::None, 0, false}},
      {TNodeKind::Player, 9, -1, {K::Player, 9, false}},
  };
  for (const auto& C : Cases) {
    const TChatTarget T = ChatTargetOf(C.Selected, C.SelectedId, C.Own);
    EXPECT_EQ(T, C.Want) << int(C.Selected) << " " << C.SelectedId << " own " << C.Own;
  }
  // The message kind a target is sent with: 1 for a channel, 2 for a player.
  EXPECT_EQ((TChatTarget{K::Channel, 4, false}).MessageKind(), 1);
  EXPECT_EQ((TChatTarget{K::Player, 4, false}).MessageKind(), 2);
}

TEST(ChatRules, TheBoxIsOnWhereTheMessageActionsAre) {
  using K = TChatTargetKind;
  using Pr = TChatPrompt;
  const TChatTarget Other{K::Channel, 5, false}, Own{K::Channel, 1, true},
      Someone{K::Player, 9, false}, Nowhere{};
  // Each row is connection, target and permissions, with the expected box state. Being
  // disconnected turns the box off with NotConnected even when every bit is set. A
  // default-constructed target gives NoTarget whatever the permissions.
  struct {
    bool Connected;
    TChatTarget Target;
    TPermissionSet P;
    TChatState Want;
  } Cases[] = {
      {false, Own, With({74, 75, 76}), {false, Pr::NotConnected}},
      {true, Other, With({74}), {true, Pr::ToChannel}},
      {true, Other, With({75}), {true, Pr::ToChannel}},
      {true, Own, With({74}), {true, Pr::ToOwnChannel}},
      {true, Other, With({73, 76}), {false, Pr::ChannelRefused}},
      {true, Someone, With({76}), {true, Pr::ToPlayer}},
      {true, Someone, With({73, 74, 75}), {false, Pr::PlayerRefused}},
      {true, Nowhere, With({73, 74, 75, 76}), {false, Pr::NoTarget}},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(testing::Message() << "kind " << int(C.Target.Kind) << " id " << C.Target.Id);
    EXPECT_EQ(ChatLineState(C.Connected, C.Target, C.P), C.Want);
  }
}

TEST(ChatRules, TheLineGoesAsTheMessageDialogSendsIt) {
  // The rows show that trailing line ends are dropped, inner \n becomes \r\n, and a line of only
  // blanks becomes empty, while other spaces stay. Text is cut at 1024 bytes, and a byte above 127
  // passes through unchanged.
  struct {
    std::string Typed;
    std::string Sent;
  } Cases[] = {
      {"hello", "hello"},
      {"  two  spaces kept  ", "  two  spaces kept  "},
      {"", ""},
      {"   \t ", ""},
      {"a\nb", "a\r\nb"},
      {"end\n\n", "end"},
      {std::string(1024, 'x'), std::string(1024, 'x')},
      {std::string(1500, 'y'), std::string(1024, 'y')},
      {"caf\xe9", "caf\xe9"},
  };
  for (const auto& C : Cases)
    EXPECT_EQ(ChatTextForSending(C.Typed), C.Sent) << C.Typed.size();
}

// Up from the line being typed walks back, Down forward, and past the newest gives the typed
// line back; nothing happens beyond either end.
TEST(ChatRules, TheHistoryWalksLikeAShells) {
  // The history holds at most three lines. Of the six added, the repeated "two" and the empty line
  // are skipped, and "one" falls out, leaving two, three and four.
  TChatHistory H(3);
  EXPECT_EQ(H.Older("typing"), std::nullopt);
  EXPECT_EQ(H.Newer(), std::nullopt);
  for (const char* L : {"one", "two", "two", "", "three", "four"})
    H.Add(L);
  // "two" once, nothing empty, and the oldest gone past the limit of three.
  EXPECT_EQ(H.Size(), 3u);
  // Trace: Down before any Up gives nothing. Up walks four, three, two, and then gives nothing
  // past the oldest. Down comes back through three and four, then returns the "draft" handed to
  // Older, then gives nothing. The next Up starts again at four.
  struct {
    char Key; // 'U' Up, 'D' Down
    std::optional<std::string> Shown;
  } Steps[] = {
      {'D', std::nullopt}, {'U', "four"}, {'U', "three"}, {'U', "two"},        {'U', std::nullopt},
      {'D', "three"},      {'D', "four"}, {'D', "draft"}, {'D', std::nullopt}, {'U', "four"},
  };
  for (const auto& S : Steps) {
    SCOPED_TRACE(S.Key);
    EXPECT_EQ(S.Key == 'U' ? H.Older("draft") : H.Newer(), S.Shown);
  }
  // Sending starts the walk over from the newest.
  H.Add("five");
  // The typed line here is "", so after Down passes "five", Newer gives that empty draft back.
  EXPECT_EQ(H.Older(""), "five");
  EXPECT_EQ(H.Older(""), "four");
  EXPECT_EQ(H.Newer(), "five");
  EXPECT_EQ(H.Newer(), "");
}

} // namespace
} // namespace orlavonix

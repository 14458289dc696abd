// The plain rules behind the channel tree, the message log and the information views.
#include <algorithm>
#include <random>

#include <gtest/gtest.h>

#include "app/ClientRoutines.h"
#include "protocol/ClientProtocolTypes.h"

namespace orlavonix {
namespace {

// Builds a channel view with only the fields that the label, order and info tests read. Parent -1
// marks a top-level channel, as the label cases show.
TChannelView Chan(const char* Name, uint16_t Flags, int32_t Parent = -1, uint16_t Order = 0) {
  TChannelView C;
  C.Name = Name;
  C.Flags = Flags;
  C.ParentId = Parent;
  C.Order = Order;
  return C;
}

// Builds a player view. The reason lands in VoiceRequest and is printed after WV: or in
// parentheses when pfWantVoice is set.
TPlayerView Player(const char* Nick, uint16_t PP, uint16_t CP, uint16_t Flags,
                   const char* Reason = "") {
  TPlayerView P;
  P.Nick = Nick;
  P.PlayerPrivileges = PP;
  P.ChannelPrivileges = CP;
  P.Flags = Flags;
  P.VoiceRequest = Reason;
  return P;
}

// Top-level channels get four spaces and a bracket of flag letters. Without cfUnregistered an R
// leads (Lobby, Plain); with it a U takes its place (Open, All). A sub-channel shows its bare name
// even with every flag of 0x1F set.
TEST(TreeLabels, Channels) {
  struct {
    TChannelView C;
    const char* Label;
  } Cases[] = {
      {Chan("Lobby", Bit(cfModerated) | Bit(cfDefault)), "Lobby    (RMD)"},
      {Chan("Open", Bit(cfUnregistered)), "Open    (U)"},
      {Chan("All", 0x1F), "All    (UMPSD)"},
      {Chan("Plain", 0), "Plain    (R)"},
      {Chan("Sub", 0x1F, 7), "Sub"},
  };
  for (const auto& C : Cases)
    EXPECT_EQ(ChannelLabel(C.C.Name, C.C), C.Label);
}

// Player labels use two spaces and lead with R or U for registration, then privilege and flag
// letters. The WV: suffix follows whenever pfWantVoice is set, with an empty reason for Eve.
TEST(TreeLabels, Players) {
  struct {
    TPlayerView P;
    const char* Label;
  } Cases[] = {
      {Player("Alice", Bit(ppRegistered) | Bit(ppServerAdmin), Bit(pcpOperator), Bit(pfWantVoice),
              "please"),
       "Alice  (R SA O) WV:please"},
      {Player("Bob", 0, 0, 0), "Bob  (U)"},
      {Player("Carl", 0x1F, 0x1F, 0x7F, "x"), "Carl  (R SA St CA AO AV O V Rec) WV:x"},
      {Player("Dee", 0, Bit(pcpVoiced), Bit(pfRecording)), "Dee  (U V Rec)"},
      {Player("Eve", 0, 0, Bit(pfWantVoice)), "Eve  (U) WV:"},
  };
  for (const auto& C : Cases)
    EXPECT_EQ(PlayerLabel(C.P), C.Label);
}

// The table fixes which flag wins. With input muted, the channel commander icon gives way (CC | In
// gives the same 6 as talking with In), and each added mute or away flag changes the result, so
// the order of checks in PlayerIcon matters.
TEST(TreeIconsRules, PlayerIconPrecedenceAndTalking) {
  const uint16_t CC = Bit(pfChannelCommander), Away = Bit(pfAway), Out = Bit(pfOutputMuted),
                 In = Bit(pfInputMuted);
  struct {
    bool Talking;
    uint16_t Flags;
    bool Muted;
    int Icon;
  } Cases[] = {
      {false, 0, false, 0},
      {true, 0, false, 1},
      {false, CC, false, 7},
      {true, CC, false, 8},
      {true, In, false, 6},
      {true, In | Out, false, 5},
      {true, In | Out | Away, false, 4},
      {true, 0x7F, true, 49},
      {false, CC | In, false, 6},
  };
  for (const auto& C : Cases)
    EXPECT_EQ(PlayerIcon(C.Talking, C.Flags, C.Muted), C.Icon)
        << C.Talking << " " << C.Flags << " " << C.Muted;
  struct {
    int From;
    bool Talking;
    int To;
  } Turns[] = {{0, true, 1},  {1, false, 0}, {7, true, 8},  {8, false, 7}, {1, true, 1},
               {0, false, 0}, {4, true, 4},  {5, false, 5}, {6, true, 6},  {49, true, 49}};
  // TalkingIcon flips only the pairs 0/1 and 7/8 by the talking state. Every other icon in the
  // table comes back unchanged, as does an icon already in the wanted state.
  for (const auto& T : Turns)
    EXPECT_EQ(TalkingIcon(T.From, T.Talking), T.To) << T.From << " " << T.Talking;
}

// Keys hold a kind, a flag (false in ChNoRec and PlNoRec), an order, a rank and the text. Null and
// the server kind sort first and are never equal, not even to themselves. Channels come before
// players and a false flag before a true one. Channels sort by order, then by text without regard
// to case; players sort by higher rank first.
TEST(TreeOrder, CompareNodes) {
  const TSortKey Ch0b{TNodeKind::Channel, true, 0, 0, "beta"};
  const TSortKey Ch1a{TNodeKind::Channel, true, 1, 0, "Alpha"};
  const TSortKey Ch0A{TNodeKind::Channel, true, 0, 0, "ALPHA"};
  const TSortKey ChNoRec{TNodeKind::Channel, false, 9, 0, "aaa"};
  const TSortKey Op{TNodeKind::Player, true, 0, 2, "zed"};
  const TSortKey Plain{TNodeKind::Player, true, 0, 0, "Abe"};
  const TSortKey Plain2{TNodeKind::Player, true, 0, 0, "abe"};
  const TSortKey SA{TNodeKind::Player, true, 0, 8, "zz"};
  const TSortKey PlNoRec{TNodeKind::Player, false, 0, 8, "b"};
  const TSortKey Other{TNodeKind::Server, true, 0, 0, "srv"};
  struct {
    const TSortKey* A;
    const TSortKey* B;
    int Sign;
  } Cases[] = {
      {nullptr, &Ch0b, -1},  {&Ch0b, nullptr, 1},  {nullptr, nullptr, -1}, {&Ch1a, &Plain, -1},
      {&Plain, &Ch1a, 1},    {&Other, &Ch0b, -1},  {&Ch0b, &Other, 1},     {&Other, &Other, -1},
      {&Ch0b, &Ch1a, -1},    {&Ch1a, &Ch0b, 1},    {&Ch0A, &Ch0b, -1},     {&Ch0b, &Ch0A, 1},
      {&ChNoRec, &Ch0b, -1}, {&Ch1a, &ChNoRec, 1}, {&SA, &Op, -1},         {&Op, &Plain, -1},
      {&Plain, &Op, 1},      {&Plain, &Plain2, 0}, {&PlNoRec, &SA, -1},    {&Plain, &PlNoRec, -1},
  };
  for (const auto& C : Cases) {
    const int R = CompareNodes(C.A, C.B);
    // Only the sign of CompareNodes is fixed, so a result such as -37 is folded to -1 before it is
    // compared.
    EXPECT_EQ((R > 0) - (R < 0), C.Sign)
        << (C.A ? C.A->Text : "null") << " vs " << (C.B ? C.B->Text : "null");
  }
  // PlayerRank takes the highest privilege: server admin 8, channel admin 4 even with voice,
  // operator 2, voice 1. Auto-operator, auto-voice, sticky and registered add nothing.
  EXPECT_EQ(PlayerRank(Bit(ppServerAdmin), Bit(pcpAdmin)), 8);
  EXPECT_EQ(PlayerRank(0, Bit(pcpAdmin) | Bit(pcpVoiced)), 4);
  EXPECT_EQ(PlayerRank(Bit(ppRegistered), Bit(pcpOperator)), 2);
  EXPECT_EQ(PlayerRank(0, Bit(pcpVoiced) | Bit(pcpAutoOperator)), 1);
  EXPECT_EQ(PlayerRank(Bit(ppRegistered) | Bit(ppSticky), Bit(pcpAutoVoice)), 0);
}

TEST(TreeOrder, QuickSortOrdersAndReportsEveryExchange) {
  std::mt19937 Rng(26);
  for (int Round = 0; Round < 300; ++Round) {
    const int N = 1 + static_cast<int>(Rng() % 40);
    std::vector<int> Items(static_cast<size_t>(N));
    for (int& V : Items)
      V = static_cast<int>(Rng() % 12);
    std::vector<int> Mirror = Items; // follows the Swap calls alone
    auto Cmp = [](int A, int B) { return (A > B) - (A < B); };
    QuickSortNodes(Items, 0, N - 1, Cmp, [&Mirror](int I, int J) {
      std::swap(Mirror[static_cast<size_t>(I)], Mirror[static_cast<size_t>(J)]);
    });
    ASSERT_TRUE(std::is_sorted(Items.begin(), Items.end())) << "round " << Round;
    // Mirror changes only through the Swap callback, so its equality with Items shows that every
    // exchange was reported with the right pair of indices.
    ASSERT_EQ(Mirror, Items) << "round " << Round;
  }
  // Missing and unknown nodes sort before even themselves; the scans must stay inside.
  for (int Sign : {-1, 1}) {
    std::vector<int> Items = {0, 1, 2, 3, 4, 5, 6};
    bool Outside = false;
    // The comparator returns the same sign for any pair, even an item against itself. Outside
    // turns true if it is ever handed a value that is not one of the seven items.
    QuickSortNodes(
        Items, 0, 6,
        [&](int A, int B) {
          Outside = Outside || A < 0 || A > 6 || B < 0 || B > 6;
          return Sign;
        },
        [](int, int) {});
    EXPECT_FALSE(Outside) << Sign;
    // The resulting order is arbitrary here, so sorting afterwards checks only that the items are
    // still a permutation of 0 to 6.
    std::sort(Items.begin(), Items.end());
    EXPECT_EQ(Items, (std::vector<int>{0, 1, 2, 3, 4, 5, 6})) << "nothing lost or doubled";
  }
  // A promotion to operator moves the player above the unvoiced ones.
  std::vector<TSortKey> Players = {{TNodeKind::Player, true, 0, 0, "amy"},
                                   {TNodeKind::Player, true, 0, 0, "Bea"},
                                   {TNodeKind::Player, true, 0, 2, "cid"}};
  // Rank 2 puts cid first. amy and Bea share rank 0 and order by text without case, so amy
  // precedes Bea although 'B' sorts below 'a' in ASCII.
  QuickSortNodes(
      Players, 0, 2, [](const TSortKey& A, const TSortKey& B) { return CompareNodes(&A, &B); },
      [](int, int) {});
  EXPECT_EQ(Players[0].Text, "cid");
  EXPECT_EQ(Players[1].Text, "amy");
  EXPECT_EQ(Players[2].Text, "Bea");
}

// The order is taken as given, not sorted (22 before 21). Moving forward from the last entry or
// backward from the first wraps around, and an own channel missing from the list returns false.
TEST(TreeOrder, NextChannelWrapsAround) {
  const std::vector<uint32_t> Order = {10, 20, 22, 21, 30};
  struct {
    uint32_t Own;
    bool Forward, Found;
    uint32_t Next;
  } Cases[] = {{10, true, true, 20},  {30, true, true, 10}, {10, false, true, 30},
               {22, false, true, 20}, {21, true, true, 30}, {99, true, false, 0}};
  for (const auto& C : Cases) {
    uint32_t Next = 0;
    EXPECT_EQ(NextChannelInOrder(Order, C.Own, C.Forward, Next), C.Found) << C.Own;
    if (C.Found) {
      EXPECT_EQ(Next, C.Next) << C.Own << " " << C.Forward;
    }
  }
  uint32_t Next = 0;
  EXPECT_FALSE(NextChannelInOrder({7}, 7, true, Next)) << "the only channel is the own one";
  EXPECT_FALSE(NextChannelInOrder({}, 7, false, Next));
}

// Sets ordinal O as bit O % 8 of byte O / 8. Ordinal 87 lands in byte 10 as 0x80, and ordinal 33
// lands in byte 4 as 2.
TPermissionSet Perms(std::initializer_list<int> Ordinals) {
  TPermissionSet P{};
  for (int O : Ordinals)
    P[static_cast<size_t>(O / 8)] =
        static_cast<uint8_t>(P[static_cast<size_t>(O / 8)] | (1 << (O % 8)));
  return P;
}

TEST(TreePermissions, BitsAndUnionOfUserTypes) {
  const TPermissionSet P = Perms({0, 33, 87});
  EXPECT_EQ(P[0], 1);
  EXPECT_EQ(P[4], 2);
  EXPECT_EQ(P[10], 0x80);
  EXPECT_TRUE(HasPermission(P, 33));
  EXPECT_FALSE(HasPermission(P, 34));
  // 88 lies past the 11 bytes and -1 lies below them; both read as absent.
  EXPECT_FALSE(HasPermission(P, 88));
  EXPECT_FALSE(HasPermission(P, -1));
  EXPECT_TRUE(HasAnyPermission(P, {1, 87}));
  EXPECT_FALSE(HasAnyPermission(P, {1, 2}));

  // Each user type gets one row of 11 bytes. Giving type T only ordinal 10 + T lets the result's
  // ordinals show which rows OwnPermissions merged.
  std::array<std::array<uint8_t, 11>, 6> Table{};
  for (int T = 0; T < 6; ++T)
    Table[static_cast<size_t>(T)] = Perms({10 + T}); // one distinct ordinal per user type
  // Traced through the cases: with no privileges, row 5 is merged; registered merges row 4
  // instead; server admin adds row 0; channel admin, operator and voiced add rows 1, 2 and 3;
  // auto-operator adds none.
  struct {
    uint16_t PP, CP;
    std::vector<int> Has;
  } Cases[] = {
      {0, 0, {15}},
      {Bit(ppRegistered), 0, {14}},
      {Bit(ppServerAdmin) | Bit(ppRegistered), 0, {10, 14}},
      {Bit(ppServerAdmin), Bit(pcpAdmin) | Bit(pcpOperator) | Bit(pcpVoiced), {10, 11, 12, 13, 15}},
      {0, Bit(pcpVoiced) | Bit(pcpAutoOperator), {13, 15}},
  };
  for (const auto& C : Cases) {
    const TPermissionSet Got = OwnPermissions(Table, C.PP, C.CP);
    // All six ordinals are checked both ways, so an extra merged row fails just as a missing one
    // does.
    for (int O = 10; O < 16; ++O)
      EXPECT_EQ(HasPermission(Got, O), std::find(C.Has.begin(), C.Has.end(), O) != C.Has.end())
          << C.PP << "/" << C.CP << " ordinal " << O;
  }
}

TEST(TreePermissions, SelectionEnablesActions) {
  TSelectionInput In;
  EXPECT_FALSE(SelectionActions(In).Valid) << "nothing is decided while disconnected";
  In.Connected = true;

  // Channel node: switch rule, and channel actions from the channel's permissions.
  In.Kind = TNodeKind::Channel;
  // Switching needs a channel other than the own one, plus cfUnregistered, cfDefault or ordinal
  // 33. The own channel stays off even with those.
  struct {
    bool Own;
    uint16_t Flags;
    std::initializer_list<int> P;
    bool Switch;
  } Switches[] = {
      {false, 0, {}, false},
      {false, Bit(cfUnregistered), {}, true},
      {false, Bit(cfDefault), {}, true},
      {false, 0, {33}, true},
      {true, Bit(cfUnregistered), {33}, false},
  };
  for (const auto& S : Switches) {
    In.ChannelIsOwn = S.Own;
    In.SwitchFlags = S.Flags;
    In.Selected = Perms(S.P);
    EXPECT_EQ(SelectionActions(In).SwitchChannel, S.Switch) << S.Own << " " << S.Flags;
  }
  In.ChannelIsOwn = false;
  In.SwitchFlags = 0;
  // Together, these six ordinals turn on all four channel actions, while the player actions stay
  // off on a channel node.
  In.Selected = Perms({37, 39, 43, 75, 76, 77});
  TSelectionActions A = SelectionActions(In);
  EXPECT_TRUE(A.Valid && A.CreateSubChannel && A.DeleteChannel && A.EditChannel &&
              A.SendTextMessageToChannel);
  EXPECT_FALSE(A.SendTextMessageToPlayer || A.PlayerKick || A.PlayerMute || A.PlayerConnectionInfo)
      << "player actions stay off on a channel";
  In.Selected = Perms({44});
  EXPECT_TRUE(SelectionActions(In).EditChannel);
  // 45 and 74 enable channel text but none of the three channel edits.
  In.Selected = Perms({45, 74});
  A = SelectionActions(In);
  EXPECT_FALSE(A.EditChannel || A.CreateSubChannel || A.DeleteChannel);
  EXPECT_TRUE(A.SendTextMessageToChannel);

  // Player node: each action and the ordinals that enable it.
  In.Kind = TNodeKind::Player;
  // Pointers to members let one loop test every player action against its enabling ordinals.
  struct {
    bool TSelectionActions::*Action;
    std::initializer_list<int> Enabling;
  } PlayerRules[] = {
      {&TSelectionActions::SendTextMessageToPlayer, {76}},
      {&TSelectionActions::PlayerKick, {77}},
      {&TSelectionActions::PlayerKickReason, {77}},
      {&TSelectionActions::PlayerKickFromChannel, {78}},
      {&TSelectionActions::PlayerBan, {24}},
      {&TSelectionActions::ppServerAdmin, {49, 56}},
      {&TSelectionActions::ppCanRegister, {55, 62}},
      {&TSelectionActions::ppRegisteredRemove, {64}},
      {&TSelectionActions::pcfChannelAdmin, {50, 57}},
      {&TSelectionActions::pcfAutoOps, {51, 58}},
      {&TSelectionActions::pcfAutoVoice, {53, 60}},
      {&TSelectionActions::pcfOps, {52, 59}},
      {&TSelectionActions::pcfVoice, {54, 61}},
  };
  // Each action must be off with no permissions, on with each listed ordinal alone, and off with
  // any other single ordinal from 0 to 87. This makes the mapping exact for single ordinals.
  for (const auto& R : PlayerRules) {
    In.Selected = {};
    EXPECT_FALSE(SelectionActions(In).*R.Action);
    for (int O : R.Enabling) {
      In.Selected = Perms({O});
      EXPECT_TRUE(SelectionActions(In).*R.Action) << "ordinal " << O;
    }
    // Every other ordinal leaves it off.
    for (int O = 0; O < 88; ++O) {
      if (std::find(R.Enabling.begin(), R.Enabling.end(), O) != R.Enabling.end())
        continue;
      In.Selected = Perms({O});
      // ASSERT stops at the first stray ordinal rather than reporting up to 88 failures for one
      // rule.
      ASSERT_FALSE(SelectionActions(In).*R.Action) << "ordinal " << O;
    }
  }
  In.Selected = {};
  A = SelectionActions(In);
  EXPECT_TRUE(A.PlayerConnectionInfo && A.PlayerMute) << "always on a player";
  EXPECT_FALSE(A.SwitchChannel || A.SendTextMessageToChannel || A.EditChannel);

  // Any node: the own channel's permissions and the own privileges decide the rest.
  In.Kind = TNodeKind::Server;
  // On the server node, the own channel's set and the own global privileges decide. 73 gives text
  // to all; 65 or ppCanRegister gives registering unless ppRegistered is set; 34 or 36 alone gives
  // channel creation.
  struct {
    uint16_t PP;
    std::initializer_list<int> Own;
    bool All, Register, AdminRegister, Create;
  } General[] = {
      {0, {}, false, false, false, false},
      {0, {73, 63, 35}, true, false, true, true},
      {0, {65}, false, true, false, false},
      {Bit(ppCanRegister), {}, false, true, false, false},
      {Bit(ppCanRegister) | Bit(ppRegistered), {65}, false, false, false, false},
      {0, {34}, false, false, false, true},
      {0, {36}, false, false, false, true},
  };
  for (const auto& G : General) {
    In.OwnPlayerPrivileges = G.PP;
    In.Own = Perms(G.Own);
    A = SelectionActions(In);
    EXPECT_EQ(A.SendTextMessageToAll, G.All);
    EXPECT_EQ(A.PlayerRegister, G.Register) << G.PP;
    EXPECT_EQ(A.PlayerAdminRegister, G.AdminRegister);
    EXPECT_EQ(A.CreateChannel, G.Create);
    EXPECT_FALSE(A.PlayerMute || A.SwitchChannel);
  }
}

TEST(MessageText, EscapingColoursAndLines) {
  struct {
    const char* In;
    const char* Out;
  } Escapes[] = {
      {"<b>bold?</b>", "&lt;b&gt;bold?&lt;/b&gt;"},
      {"<img src=\"file:///etc/passwd\">", "&lt;img src=\"file:///etc/passwd\"&gt;"},
      {"Tom & Jerry &amp;", "Tom &amp; Jerry &amp;amp;"},
      {"one\r\ntwo", "one<br>two"},
      {"one\n\rtwo", "one<br>two"},
      {"one\ntwo", "one<br>two"},
      {"one\rtwo", "one<br>two"},
      {"a\r\n\r\nb", "a<br><br>b"},
      {"a\n\nb", "a<br><br>b"},
      {"", ""},
  };
  // Only <, > and & are escaped, & even when it already starts an entity; quotes stay. Each of
  // \r\n, \n\r, \n and \r becomes one <br>, so a blank line gives two.
  for (const auto& E : Escapes)
    EXPECT_EQ(EscapeMessageText(E.In), E.Out) << E.In;

  struct {
    uint32_t Color;
    const char* Text;
  } Colours[] = {{clRed, "FF0000"},   {clBlue, "0000FF"},     {clGreen, "008000"},
                 {clBlack, "000000"}, {0x00ABCDEF, "EFCDAB"}, {0x12345678, "785634"}};
  // ColorText writes the low three bytes lowest first, so 0x00ABCDEF prints EFCDAB. The top byte
  // of 0x12345678 is dropped, giving 785634.
  for (const auto& C : Colours)
    EXPECT_EQ(ColorText(C.Color), C.Text) << std::hex << C.Color;

  // Bold goes inside the font tag and the time in brackets before the escaped text. A <br> ends
  // every line, even an empty one.
  EXPECT_EQ(MessageLine(clRed, true, "12:34:56", "a<b"),
            "<font color=\"#FF0000\"><b>[12:34:56] a&lt;b</b></font><br>");
  EXPECT_EQ(MessageLine(clGreen, false, "00:00:01", "x\r\ny"),
            "<font color=\"#008000\">[00:00:01] x<br>y</font><br>");
  EXPECT_EQ(InfoLine(clBlack, false, ""), "<font color=\"#000000\"></font><br>");
}

// Prefixes bold items with * so the expected vectors show which lines are headings.
std::vector<std::string> Texts(const std::vector<TInfoItem>& Items, bool WithBold = true) {
  std::vector<std::string> R;
  for (const auto& I : Items)
    R.push_back(WithBold && I.Bold ? "*" + I.Text : I.Text);
  return R;
}

TEST(InfoViews, ItemsOfChannelsPlayersAndServers) {
  TChannelView C = Chan("Lobby", 0);
  C.Topic = "chat";
  C.Codec = 5;
  C.Description = "long";
  // Each section is a bold heading, its value lines and an empty line; codec 5 is printed by name.
  EXPECT_EQ(Texts(ChannelInfoItems(&C, "3/10")),
            (std::vector<std::string>{"*Channel:", "Lobby", "", "*Topic:", "chat", "",
                                      "*User in channel:", "3/10", "", "*Codec:", "Speex 3.4 Kbit",
                                      "", "*Description:", "long", ""}));
  // Without a channel every value reads unknown, but the users text is still the one passed in.
  EXPECT_EQ(Texts(ChannelInfoItems(nullptr, "0/0")),
            (std::vector<std::string>{"*Channel:", "unknown", "", "*Topic:", "unknown", "",
                                      "*User in channel:", "0/0", "", "*Codec:", "unknown", "",
                                      "*Description:", "unknown", ""}));
  C.Codec = 4;
  // Index 10 is the codec's value line, and codec 4 has no name there.
  EXPECT_EQ(ChannelInfoItems(&C, "")[10].Text, "unknown");

  const TPlayerView Bare = Player("bob", 0, 0, 0);
  EXPECT_EQ(Texts(PlayerInfoItems(&Bare)),
            (std::vector<std::string>{"*Player:", "bob", "", "*Global flags:", "None", "",
                                      "*Channel Privileges:", "None", "",
                                      "*Player Attributes:", "None", ""}));
  // Each set bit adds its own line: four names for 0x17, five for 0x1F and six for 0x3F. The voice
  // request carries its reason in parentheses.
  const TPlayerView Full = Player("amy", 0x17, 0x1F, 0x3F, "why");
  EXPECT_EQ(Texts(PlayerInfoItems(&Full)),
            (std::vector<std::string>{"*Player:",
                                      "amy",
                                      "",
                                      "*Global flags:",
                                      "Server Administrator",
                                      "Sticky",
                                      "Allowed to register with server",
                                      "Registered",
                                      "",
                                      "*Channel Privileges:",
                                      "Channel Admin",
                                      "Auto-Ops",
                                      "Auto-Voice",
                                      "Ops",
                                      "Voice",
                                      "",
                                      "*Player Attributes:",
                                      "Requests Voice (why)",
                                      "Does not accept whispers",
                                      "Player is away",
                                      "Microphone muted",
                                      "Speaker/Headphone muted",
                                      "Channel Commander",
                                      ""}));
  const TPlayerView NoReason = Player("x", 0, 0, Bit(pfWantVoice) | Bit(pfRecording));
  // Index 10 is the first attribute line after two None sections; with no reason, the parentheses
  // are left out.
  EXPECT_EQ(PlayerInfoItems(&NoReason)[10].Text, "Requests Voice");
  EXPECT_EQ(PlayerInfoItems(nullptr)[1].Text, "unknown");

  const TServerInfoView S{"Srv",   "host:8767", "127.0.0.1:8767", "2.0.1.2", "Clan Server Freeware",
                          "Linux", "hi"};
  // The resolved address follows the address on its own line, in parentheses.
  EXPECT_EQ(Texts(ServerInfoItems(S)),
            (std::vector<std::string>{"*Server:", "Srv", "", "*Server IP:", "host:8767",
                                      "(127.0.0.1:8767)", "", "*Version:", "2.0.1.2", "",
                                      "*Type:", "Clan Server Freeware", "", "*Platform:", "Linux",
                                      "", "*Welcome Message:", "hi", ""}));

  // A default channel shows only its count. A public channel without Family shows ?/max, while
  // Family or a non-public channel gives count/max.
  struct {
    bool Default, Public, Family;
    int Players, Max;
    const char* Text;
  } Users[] = {{true, true, false, 4, 10, "4"},
               {false, true, false, 4, 10, "?/10"},
               {false, true, true, 4, 10, "4/10"},
               {false, false, false, 0, 5, "0/5"}};
  for (const auto& U : Users)
    EXPECT_EQ(UsersInChannelText(U.Default, U.Public, U.Family, U.Players, U.Max), U.Text);
}

TEST(PrivilegeTexts, ChannelAndPlayer) {
  struct {
    bool Own, Grant;
    int Ordinal;
    const char* Text;
  } Channel[] = {
      {false, true, 0, "Ann grants Bob Channel Admin rights"},
      {false, false, 1, "Ann revokes Bob Operator rights"},
      {true, true, 2, "Ann grants you Voice rights"},
      {true, false, 3, "Ann revokes your Auto-Operator rights"},
      {false, true, 4, "Ann grants Bob Auto-Voice rights"},
      {false, true, 5, "Unknown privilege changed"},
      {false, true, -1, "Unknown privilege changed"},
  };
  // Channel privilege ordinals run from 0 to 4, and 5 or -1 give the unknown text. Own turns Bob
  // into you or your.
  for (const auto& C : Channel)
    EXPECT_EQ(ChannelPrivilegeText("Ann", "Bob", C.Own, C.Grant, C.Ordinal), C.Text);
  struct {
    bool Grant;
    int Ordinal;
    const char* Text;
  } Own[] = {
      {true, 0, "Ann made you an server admin"},
      {true, 1, "Ann grants you the right to register with the server"},
      {true, 2, "Registration was successful"},
      {true, 4, "Ann stuck you to this channel"},
      {false, 0, "Ann revoked your server admin rights"},
      {false, 1, "Ann revoked your right to register with the server"},
      {false, 2, "Ann removed your registration. Cheer up, every cloud has a silver lining"},
      {false, 4, "Ann unstuck you from this channel"},
      {true, 3, "Unknown privilege changed"},
      {false, 5, "Unknown privilege changed"},
  };
  // Ordinal 3 has no text either way and 5 is out of range. Ordinal 2, when granted, reads as a
  // registration with no name in it.
  for (const auto& O : Own)
    EXPECT_EQ(PlayerPrivilegeText("Ann", O.Grant, O.Ordinal), O.Text);
}

TEST(TreeAccessibility, TextsCarryWhatIconAndLabelShow) {
  const TPlayerView P = Player("amy", Bit(ppRegistered) | Bit(ppServerAdmin), Bit(pcpOperator),
                               Bit(pfInputMuted) | Bit(pfOutputMuted) | Bit(pfAway) |
                                   Bit(pfChannelCommander) | Bit(pfWantVoice),
                               "pls");
  // The text follows a fixed order: nick, talking, microphone, speakers, away, commander,
  // registration, privileges, then the voice request with its reason.
  EXPECT_EQ(PlayerAccessibleText(P, true),
            "amy, talking, microphone muted, speakers muted, away, channel commander, "
            "registered, server admin, operator, requests voice: pls");
  EXPECT_EQ(PlayerAccessibleText(Player("bo", 0, 0, 0), false), "bo, unregistered");
  TChannelView C = Chan("Lobby", Bit(cfModerated) | Bit(cfDefault) | Bit(cfPassword));
  C.Topic = "talk";
  EXPECT_EQ(ChannelAccessibleText(C, 1),
            "Lobby, channel, topic: talk, registered, moderated, password, default, 1 player");
  // A parent id makes the word sub-channel, and the count takes the plural for 0.
  EXPECT_EQ(ChannelAccessibleText(Chan("Sub", Bit(cfUnregistered), 3), 0),
            "Sub, sub-channel, unregistered, 0 players");
}

} // namespace
} // namespace orlavonix

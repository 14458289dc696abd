/*
 * Runs the remote-control command handler against an in-memory fake program and checks two things
 * for each request: the reply text and the program calls the fake records. World builds one fixed
 * set of channels, players and server data. Each table case copies that world, lets a setup
 * function change it, runs one request, and compares the reply and F.Calls. The remaining tests
 * cover the global program pointer, the size cap on list replies, the flag-to-word helpers, and
 * the UTF-8 entry point, which converts names in both directions.
 */
#include <functional>
#include <gtest/gtest.h>

#include "FakeRemoteProgram.h"

using namespace orlavonix;
using namespace orlavonix::test;

namespace {

using TCalls = std::vector<std::string>;
// Seven bits, one for each of the seven pf words that FlagWords lists for this value.
constexpr uint16_t AllPlayerFlags = 0x7F;

// Channels 1 "Lobby" (top), 2 "Sub" (under 1, moderated), 3 "Orphan" (its
// parent is unknown), 4 "Top" (top, moderated). The own player 10 sits in 2.
TFakeRemoteProgram World() {
  TFakeRemoteProgram F;
  // Field order is id, parent (-1 for top level), a count, flags and name. Channel 3 names parent
  // 99, which is absent, so GET_USER_INFO reports a missing parent when the own player sits there.
  F.ChannelList = {
      {1, -1, 5, Bit(cfDefault), "Lobby"},
      {2, 1, 3, static_cast<uint16_t>(Bit(cfModerated) | Bit(cfHierarchical)), "Sub"},
      {3, 99, 0, 0, "Orphan"},
      {4, -1, 1, Bit(cfModerated), "Top"},
  };
  // Field order is id, channel, channel privileges, server privileges, flags and name. Ann's line
  // therefore prints as "11 2 pcpVoiced ppRegistered pfAway Ann".
  F.PlayerList = {
      {10, 2, 0, 0, 0, "Me"},
      {11, 2, Bit(pcpVoiced), Bit(ppRegistered), Bit(pfAway), "Ann"},
      {12, 1, 0, 0, 0, "bob"},
      {13, 4, 0, 0, 0, "Carl"},
  };
  F.Me = 10;
  // Name lookups resolve through this map, not the channel list. That is why "Lobby/Sub" reaches
  // channel 2 while "Lobby/Su" and "Top" are not found.
  F.ChannelNames = {{"Lobby", 1}, {"Lobby/Sub", 2}};
  // GET_SPEAKERS prints these ids, each followed by a semicolon: "11;12;".
  F.Speaking = {11, 12};
  F.Server = {"Srv",
              "Hello",
              {2, 0, 20, 1},
              "Linux",
              "10.0.0.1:8767",
              "voice.lan:8767",
              static_cast<uint16_t>(Bit(stPublic) | Bit(stFreeware)),
              32,
              0x1FEF};
  return F;
}

// Calls defaults to empty, so a case that leaves it out asserts that the request made no program
// call.
struct TCase {
  std::string Request;
  std::function<void(TFakeRemoteProgram&)> Setup;
  std::string Reply;
  TCalls Calls = {};
};

void Disconnected(TFakeRemoteProgram& F) {
  F.IsConnected = false;
}
void None(TFakeRemoteProgram&) {}
void TalkOn(TFakeRemoteProgram& F) {
  F.Talk = true;
}
void MicMuted(TFakeRemoteProgram& F) {
  F.MicMuted = true;
}
// Rewrites player 10's privileges and channel. Moving it to channel 1 or 4 lets the grant and kick
// cases test same-channel and moderation checks.
std::function<void(TFakeRemoteProgram&)> Own(uint16_t ChannelPrivileges, uint16_t Privileges,
                                             uint32_t Channel = 2) {
  return [=](TFakeRemoteProgram& F) {
    auto* Me = F.Find(10);
    Me->ChannelPrivileges = ChannelPrivileges;
    Me->Privileges = Privileges;
    Me->ChannelId = Channel;
  };
}
const uint16_t Admin = Bit(ppServerAdmin);
const uint16_t ChanAdmin = Bit(pcpAdmin);

// Every command, each failing check in its order, and the successes.
TEST(RemoteControl, CommandsChecksAndReplies) {
  const std::string Ann = "11 2 pcpVoiced ppRegistered pfAway Ann\r";
  const std::string Me = "10 2 none ppUnregistered none Me\r";
  // The third number is the count of players in the channel. Sub holds Me and Ann, so it shows 2;
  // Lobby shows 1 for bob, and 2 once Own moves player 10 into it.
  const std::string Sub = "2 1 2 3 cfModerated,cfHierarchical Sub\r";
  const std::string Lobby = "1 -1 1 5 cfDefault Lobby\r";
  // Several cases pair Disconnected with a malformed argument. They show that the argument is
  // parsed before the connection is checked: "SWITCH_CHANNEL_ID x" reports NOT CONNECTED, but
  // "GET_CHANNEL_INFO_ID abc" reports the integer error.
  const std::vector<TCase> Cases = {
      // dispatch
      {"get_version", None, "ERROR -3 UNKNOWN COMMANDS"},
      {"GET_VERSION\n", None, "ERROR -3 UNKNOWN COMMANDS"},
      {"", None, "ERROR -3 UNKNOWN COMMANDS"},
      {"GET_VERSION", Disconnected, "OK\r2.0.32.60"},
      {"GET_VERSION ignored", None, "OK\r2.0.32.60"},
      // program actions
      {"CONNECT host:1?nickname=A B",
       Disconnected,
       "OK",
       {"post 42 size 260 \"host:1?nickname=A B\""}},
      {"CONNECT", None, "OK", {"post 42 size 260 \"\""}},
      {"DISCONNECT", [](TFakeRemoteProgram& F) { F.CanDisconnect = false; },
       "ERROR -1 NOT CONNECTED"},
      {"DISCONNECT", None, "OK", {"post 41 size 4"}},
      {"QUIT", None, "OK", {"quit"}},
      {"FOREGROUND", Disconnected, "OK"},
      // switching
      {"SWITCH_CHANNEL_NAME Lobby", Disconnected, "ERROR -1 NOT CONNECTED"},
      {"SWITCH_CHANNEL_NAME Nowhere", None, "ERROR -20 CHANNEL NOT FOUND"},
      {"SWITCH_CHANNEL_NAME Lobby/Sub\rsecret word", None, "OK", {"switch 2 \"secret word\""}},
      {"SWITCH_CHANNEL_NAME Lobby", None, "OK", {"switch 1 \"\""}},
      {"SWITCH_CHANNEL_ID x", Disconnected, "ERROR -1 NOT CONNECTED"},
      {"SWITCH_CHANNEL_ID x", None, "ERROR -2 PARAM IS NOT VALID INTEGER"},
      {"SWITCH_CHANNEL_ID 7", None, "ERROR -20 CHANNEL NOT FOUND"},
      {"SWITCH_CHANNEL_ID 4 pass word", None, "OK", {"switch 4 \"pass word\""}},
      // server
      {"GET_SERVER_INFO", Disconnected, "ERROR -1 NOT CONNECTED"},
      {"GET_SERVER_INFO", None,
       "OK\rSrv\rHello\r2.0.20.1\rLinux\r10.0.0.1:8767\rvoice.lan:8767\rstPublic,"
       "stFreeware\r32\r8175"
       "\r4\r4"},
      // own info
      {"GET_USER_INFO", Disconnected, "ERROR -1 NOT CONNECTED"},
      {"GET_USER_INFO", [](TFakeRemoteProgram& F) { F.Me.reset(); }, "ERROR -40 PLAYER NOT FOUND"},
      {"GET_USER_INFO", Own(0, 0, 77), "ERROR -20 CHANNEL NOT FOUND"},
      {"GET_USER_INFO", Own(0, 0, 3), "ERROR -21 PARENT CHANNEL NOT FOUND"},
      {"GET_USER_INFO", None, "OK\r" + Me + Sub + Lobby},
      {"GET_USER_INFO", Own(0, 0, 1),
       "OK\r10 1 none ppUnregistered none Me\r1 -1 2 5 cfDefault Lobby\r-1 0 0 0 none \r"},
      // channel info
      {"GET_CHANNEL_INFO_ID abc", Disconnected, "ERROR -2 PARAM IS NOT VALID INTEGER"},
      {"GET_CHANNEL_INFO_ID 2", Disconnected, "ERROR -1 NOT CONNECTED"},
      {"GET_CHANNEL_INFO_ID 9", None, "ERROR -20 CHANNEL NOT FOUND"},
      {"GET_CHANNEL_INFO_ID 2", None, "OK\r" + Sub},
      {"GET_CHANNEL_INFO_ID 2 GET_PLAYERS_TOO", None, "OK\r" + Sub + Me + Ann},
      {"GET_CHANNEL_INFO_ID 2 get_players_too", None, "OK\r" + Sub},
      {"GET_CHANNEL_INFO_NAME Lobby", Disconnected, "ERROR -1 NOT CONNECTED"},
      {"GET_CHANNEL_INFO_NAME Lobby/Su", None, "ERROR -20 CHANNEL NOT FOUND"},
      {"GET_CHANNEL_INFO_NAME Lobby/Sub\rGET_PLAYERS_TOO", None, "OK\r" + Sub + Me + Ann},
      // player info
      {"GET_PLAYER_INFO_ID 1x", Disconnected, "ERROR -2 PARAM IS NOT VALID INTEGER"},
      {"GET_PLAYER_INFO_ID 11", Disconnected, "ERROR -1 NOT CONNECTED"},
      {"GET_PLAYER_INFO_ID 99", None, "ERROR -40 PLAYER NOT FOUND"},
      {"GET_PLAYER_INFO_ID 11", None, "OK\r" + Ann},
      {"GET_PLAYER_INFO_ID +11", None, "OK\r" + Ann},
      {"GET_PLAYER_INFO_ID 11 ", None, "ERROR -2 PARAM IS NOT VALID INTEGER"},
      {"GET_PLAYER_INFO_NAME ann", Disconnected, "ERROR -1 NOT CONNECTED"},
      {"GET_PLAYER_INFO_NAME aNN", None, "OK\r" + Ann},
      {"GET_PLAYER_INFO_NAME An", None, "ERROR -40 PLAYER NOT FOUND"},
      // lists
      {"GET_CHANNELS", Disconnected, "ERROR -1 NOT CONNECTED"},
      {"GET_CHANNELS", None,
       "OK\r" + Lobby + Sub + "3 99 0 0 none Orphan\r4 -1 1 1 cfModerated Top\r"},
      {"GET_PLAYERS", Disconnected, "ERROR -1 NOT CONNECTED"},
      {"GET_PLAYERS", None,
       "OK\r" + Me + Ann +
           "12 1 none ppUnregistered none bob\r13 4 none ppUnregistered none Carl\r"},
      {"GET_SPEAKERS", Disconnected, "ERROR -1 NOT CONNECTED"},
      {"GET_SPEAKERS", None, "OK\r11;12;"},
      // own flags
      {"SET_PLAYER_FLAGS pfAway", Disconnected, "ERROR -1 NOT CONNECTED"},
      {"SET_PLAYER_FLAGS pfAway",
       [](TFakeRemoteProgram& F) { F.Find(10)->Flags = AllPlayerFlags; },
       "OK\r",
       {"toggle output", "toggle input", Format("flags %d", Bit(pfAway) | Bit(pfRecording))}},
      {"SET_PLAYER_FLAGS pfInputMuted,pfOutputMuted pfNoWhisper pfWantVoice pfChannelCommander",
       None,
       "OK\r",
       {"toggle output", "toggle input",
        Format("flags %d", AllPlayerFlags & ~Bit(pfAway) & ~Bit(pfRecording))}},
      {"SET_PLAYER_FLAGS", None, "OK\r", {"flags 0"}},
      {"SET_WANT_VOICE_REASON x", Disconnected, "ERROR -1 NOT CONNECTED"},
      {"SET_WANT_VOICE_REASON", None, "ERROR -6 PARAMETER EXPECTED"},
      {"SET_WANT_VOICE_REASON " + std::string(300, 'r'),
       None,
       "OK\r",
       {"reason \"" + std::string(255, 'r') + "\""}},
      // grant and revoke
      {"SET_OPERATOR 11 grGrant", Disconnected, "ERROR -1 NOT CONNECTED"},
      {"SET_OPERATOR 11", None, "ERROR -6 PARAMETER EXPECTED"},
      {"SET_OPERATOR x grGrant", None, "ERROR -2 PARAM IS NOT VALID INTEGER"},
      {"SET_OPERATOR 5 grant", None, "ERROR -7 PARAM IS NOT VALID"},
      {"SET_OPERATOR 5 grGrant ", None, "ERROR -7 PARAM IS NOT VALID"},
      {"SET_OPERATOR 5 grGrant", None, "ERROR -40 PLAYER NOT FOUND"},
      {"SET_OPERATOR 12 grGrant", Own(ChanAdmin, 0), "ERROR -22 NOT IN CHANNEL"},
      {"SET_OPERATOR 12 grGrant", Own(ChanAdmin, 0, 1), "ERROR -23 CHANNEL IS NOT MODERATED"},
      {"SET_OPERATOR 11 grGrant", Own(Bit(pcpVoiced), 0), "ERROR -4 PERMISSION DENIED"},
      {"SET_OPERATOR 11 grGrant", Own(ChanAdmin, 0), "OK\r", {"operator 11 0"}},
      {"SET_OPERATOR 11 grRevoke", Own(Bit(pcpOperator), 0), "OK\r", {"operator 11 2"}},
      {"SET_VOICE 11 grGrant", Own(0, Admin), "OK\r", {"voice 11 0"}},
      {"SET_VOICE 13 grRevoke", Own(0, Admin, 4), "OK\r", {"voice 13 2"}},
      // kicks
      {"KICK_PLAYER_FROM_SERVER", Disconnected, "ERROR -6 PARAMETER EXPECTED"},
      {"KICK_PLAYER_FROM_SERVER x", Disconnected, "ERROR -2 PARAM IS NOT VALID INTEGER"},
      {"KICK_PLAYER_FROM_SERVER 11", Disconnected, "ERROR -1 NOT CONNECTED"},
      {"KICK_PLAYER_FROM_SERVER 11", Own(ChanAdmin, 0), "ERROR -4 PERMISSION DENIED"},
      {"KICK_PLAYER_FROM_SERVER 99", Own(0, Admin), "ERROR -40 PLAYER NOT FOUND"},
      {"KICK_PLAYER_FROM_SERVER 11 go away", Own(0, Admin), "OK\r", {"kick server 11 \"go away\""}},
      {"KICK_PLAYER_FROM_CHANNEL 12", Own(0, 0), "ERROR -4 PERMISSION DENIED"},
      {"KICK_PLAYER_FROM_CHANNEL 99", Own(ChanAdmin, 0), "ERROR -40 PLAYER NOT FOUND"},
      {"KICK_PLAYER_FROM_CHANNEL 12", Own(ChanAdmin, 0), "ERROR -4 PERMISSION DENIED"},
      {"KICK_PLAYER_FROM_CHANNEL 11", Own(ChanAdmin, 0), "OK\r", {"kick channel 11 \"\""}},
      {"KICK_PLAYER_FROM_CHANNEL 12 out", Own(0, Admin), "OK\r", {"kick channel 12 \"out\""}},
      // text messages
      {"SEND_TEXT_MESSAGE_TO_CHANNEL 2 hi", Disconnected, "ERROR -1 NOT CONNECTED"},
      {"SEND_TEXT_MESSAGE_TO_CHANNEL 2 hi", Own(Bit(pcpOperator), 0), "ERROR -4 PERMISSION DENIED"},
      {"SEND_TEXT_MESSAGE_TO_CHANNEL 2", Own(ChanAdmin, 0), "ERROR -6 PARAMETER EXPECTED"},
      {"SEND_TEXT_MESSAGE_TO_CHANNEL x hi", Own(ChanAdmin, 0),
       "ERROR -2 PARAM IS NOT VALID INTEGER"},
      {"SEND_TEXT_MESSAGE_TO_CHANNEL 2 ", Own(ChanAdmin, 0), "ERROR -6 PARAMETER EXPECTED"},
      {"SEND_TEXT_MESSAGE_TO_CHANNEL 2 hi all", Own(ChanAdmin, 0), "OK\r", {"text 2 \"hi all\""}},
      {"SEND_TEXT_MESSAGE hi", Disconnected, "ERROR -1 NOT CONNECTED"},
      {"SEND_TEXT_MESSAGE hi", Own(ChanAdmin, 0), "ERROR -4 PERMISSION DENIED"},
      {"SEND_TEXT_MESSAGE", Own(0, Admin), "ERROR -6 PARAMETER EXPECTED"},
      {"SEND_TEXT_MESSAGE to all", Own(0, Admin), "OK\r", {"text 4294967295 \"to all\""}},
      // talk held and the microphone, connected or not; other words change nothing
      {"TALK ON", Disconnected, "OK\rON", {"talk on"}},
      {"TALK OFF", TalkOn, "OK\rOFF", {"talk off"}},
      {"TALK TOGGLE", None, "OK\rON", {"talk on"}},
      {"TALK TOGGLE", TalkOn, "OK\rOFF", {"talk off"}},
      {"TALK", TalkOn, "ERROR -6 PARAMETER EXPECTED"},
      {"TALK on", None, "ERROR -7 PARAM IS NOT VALID"},
      {"TALK ON ", None, "ERROR -7 PARAM IS NOT VALID"},
      {"TALK ONWARD", None, "ERROR -7 PARAM IS NOT VALID"},
      {"TALK ON\n", None, "ERROR -7 PARAM IS NOT VALID"},
      {"talk ON", None, "ERROR -3 UNKNOWN COMMANDS"},
      {"TALK_ON", None, "ERROR -3 UNKNOWN COMMANDS"},
      {"MUTE_MIC TOGGLE", Disconnected, "OK\rMUTED", {"toggle input"}},
      {"MUTE_MIC TOGGLE", MicMuted, "OK\rUNMUTED", {"toggle input"}},
      {"MUTE_MIC", None, "ERROR -6 PARAMETER EXPECTED"},
      {"MUTE_MIC ON", None, "ERROR -7 PARAM IS NOT VALID"},
      {"MUTE_MIC toggle", MicMuted, "ERROR -7 PARAM IS NOT VALID"},
      {"mute_mic TOGGLE", None, "ERROR -3 UNKNOWN COMMANDS"},
  };
  // A case may fail several EXPECTs, and SCOPED_TRACE tags each one with the request text.
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Request);
    // Each case gets a fresh copy of the world, so one case's setup and recorded calls never leak
    // into the next.
    auto F = World();
    C.Setup(F);
    const bool TalkBefore = F.Talk, MicBefore = F.MicMuted;
    EXPECT_EQ(ExecuteRemoteCommand(&F, C.Request), C.Reply);
    EXPECT_EQ(F.Calls, C.Calls);
    // A reply starting with "ERROR" must leave the talk and microphone state untouched. The TALK
    // and MUTE_MIC rejections depend on this.
    if (C.Reply.rfind("ERROR", 0) == 0) {
      EXPECT_EQ(F.Talk, TalkBefore);
      EXPECT_EQ(F.MicMuted, MicBefore);
    }
  }
}

// The handler with no program argument reads the global set by SetRemoteProgram.
TEST(RemoteControl, NoProgramYetIsNotReady) {
  SetRemoteProgram(nullptr);
  EXPECT_EQ(ExecuteRemoteCommand("GET_VERSION"), "ERROR -5 PROGRAM NOT READY");
  auto F = World();
  SetRemoteProgram(&F);
  EXPECT_EQ(ExecuteRemoteCommand("GET_VERSION"), "OK\r2.0.32.60");
  // Cleared again because F is destroyed at the end of this test and the global would otherwise
  // point at it.
  SetRemoteProgram(nullptr);
}

TEST(RemoteControl, ListRepliesStayBelowTheLimit) {
  auto F = World();
  F.PlayerList.clear();
  // Player ids 1000 to 3999 all have four digits, so every line is the same 62 bytes. 3000 of them
  // are far more than fit in one reply.
  for (uint32_t I = 0; I < 3000; ++I)
    F.PlayerList.push_back({1000 + I, 2, 0, 0, 0, std::string(29, 'n')});
  for (const char* Request : {"GET_PLAYERS", "GET_CHANNEL_INFO_ID 2 GET_PLAYERS_TOO"}) {
    SCOPED_TRACE(Request);
    std::string Reply = ExecuteRemoteCommand(&F, Request);
    EXPECT_LT(Reply.size(), RemoteReplyLimit);
    const std::string Line = "1000 2 none ppUnregistered none " + std::string(29, 'n') + "\r";
    // The reply is full: adding one more 62-byte line would pass RemoteReplyLimit - 2.
    EXPECT_GT(Reply.size() + Line.size(), RemoteReplyLimit - 2) << "no room for another line";
    // The cut falls after a carriage return, so no player line is truncated.
    EXPECT_EQ(Reply.back(), '\r') << "whole lines only";
  }
  F.ChannelList.clear();
  // Each channel line here is at most about 61 bytes: a 4-digit id, -1, a count, 0, "none" and a
  // 40-byte name.
  for (uint32_t I = 0; I < 3000; ++I)
    F.ChannelList.push_back({I, -1, 0, 0, std::string(40, 'c')});
  std::string Reply = ExecuteRemoteCommand(&F, "GET_CHANNELS");
  EXPECT_LT(Reply.size(), RemoteReplyLimit);
  // Because one line is under 80 bytes, a reply more than 80 bytes short of the limit would mean a
  // line that still fit was dropped.
  EXPECT_GT(Reply.size(), RemoteReplyLimit - 80);
}

TEST(RemoteControl, FlagWords) {
  EXPECT_EQ(ChannelPrivilegeWords(0), "none");
  EXPECT_EQ(ChannelPrivilegeWords(31),
            "pcpAdmin,pcpOperator,pcpAutoOperator,pcpVoiced,pcpAutoVoice");
  // With no server privilege bits set, the word is ppUnregistered rather than "none".
  EXPECT_EQ(ServerPrivilegeWords(0), "ppUnregistered");
  EXPECT_EQ(ServerPrivilegeWords(7), "ppServerAdmin,ppCanRegister,ppRegistered");
  EXPECT_EQ(PlayerFlagWords(AllPlayerFlags),
            "pfChannelCommander,pfWantVoice,pfNoWhisper,pfAway,pfInputMuted,pfOutputMuted,"
            "pfRecording");
  EXPECT_EQ(ChannelFlagWords(31), "cfUnregistered,cfModerated,cfPassword,cfHierarchical,cfDefault");
  EXPECT_EQ(ServerTypeWords(0), "stClan,");
  EXPECT_EQ(ServerTypeWords(Bit(stPublic) | Bit(stCommercial)), "stPublic,stCommercial");
  // -8 is not among the codes used in the table above, and it yields an empty message.
  EXPECT_EQ(RemoteErrorMessage(-8), "");
}

} // namespace

TEST(RemoteControl, SocketSpeaksUtf8AndNamesGoBackByteIdentical) {
  TFakeRemoteProgram F = World();
  // The channel and player names are stored in the program's single-byte form. The request and
  // reply below carry the same names as UTF-8.
  F.ChannelList.push_back({5, -1, 0, 0, "K\xf6ln \x80"});
  F.PlayerList.push_back({14, 5, 0, 0, 0, "Zo\xeb J\xfcrgen"});
  F.ChannelNames["K\xf6ln \x80"] = 5;
  const std::string Channels = ExecuteUtf8RemoteCommand(&F, "GET_CHANNELS");
  const std::string Utf8Name = "K\xc3\xb6ln \xe2\x82\xac";
  // The channel line carries the UTF-8 bytes held in Utf8Name.
  ASSERT_NE(Channels.find("\r5 -1 1 0 none " + Utf8Name + "\r"), std::string::npos) << Channels;
  EXPECT_NE(ExecuteUtf8RemoteCommand(&F, "GET_PLAYER_INFO_NAME Zo\xc3\xab J\xc3\xbcrgen")
                .find(" Zo\xc3\xab J\xc3\xbcrgen\r"),
            std::string::npos);
  // The name as the reply gave it switches to that very channel.
  EXPECT_EQ(ExecuteUtf8RemoteCommand(&F, "SWITCH_CHANNEL_NAME " + Utf8Name + "\rp\xc3\xa4ss"),
            "OK");
  // The channel name and password arrive as UTF-8, but the switch call receives the program's
  // original single-byte password. The conversion therefore runs both ways.
  EXPECT_EQ(F.Calls, (TCalls{"switch 5 \"p\xe4ss\""}));
}

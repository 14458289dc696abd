// The remote-control program over a real TClient, as the window and the console client both
// run it: the registry read for the commands, the talking list, and the hooks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "integration/CallbackInterface.h"
#include "integration/CallbackSync.h"
#include "integration/ClientRemoteProgram.h"
#include "support/ClientHarness.h"
#include "voice/VoiceTestUtil.h"
#include "voice/libspeex.h"

namespace orlavonix {
namespace {

using testing::TBytes;
using testing::TClientHarness;
constexpr uint32_t Me = TClientHarness::Me;

class RemoteProgramOverClient : public ::testing::Test {
protected:
  // Logged in to "Lobby" (speex, codec 8) with three others there; the registry lists the
  // players in the order 3, Me, 7, 9.
  void SetUp() override {
    using namespace testing;
    H = std::make_unique<TClientHarness>();
    ASSERT_EQ(H->Login(), 0);
    H->Send(6, ChannelList({ChannelWire(1, "Lobby", -1, 0, 8), ChannelWire(2, "Sub", 1, 0, 8),
                            ChannelWire(4, std::string(30, 'x'), -1, 0, 8)}));
    H->Send(7, PlayerList({PlayerWire(3, 1, "ann"), PlayerWire(Me, 1, "me"),
                           PlayerWire(7, 1, "bob"), PlayerWire(9, 1, "cid")}));
    H->Send(8, LoginDone());
    ASSERT_TRUE(H->Log.WaitForKind(cb_initDone));
  }

  TRemoteProgramHooks ClientOnly() {
    TRemoteProgramHooks Hooks;
    Hooks.PostRecord = [this](const void* Data, int32_t Size) {
      Posted.push_back(TEventRecord(Data, static_cast<size_t>(Size)).Kind());
    };
    Hooks.Quit = [this] { ++Quits; };
    return Hooks;
  }

  // Count voice packets of 800 samples from Player.
  void Speak(uint32_t Player, uint16_t Count) {
    TSpeexCodec Enc;
    zqSpeexInitEncoder(Enc);
    zqSpeexSetMode(Enc, 3);
    for (uint16_t K = 0; K < Count; ++K) {
      auto Tone = test::Tone(1000, 8000, 800, K * 800);
      uint8_t Buf[1024];
      int32_t Length = sizeof Buf;
      zqSpeexEncode(Enc, 800, Tone.data(), Length, Buf);
      H->Client->HandleVoicePacket(testing::ServerVoice(
          Me, TClientHarness::Conn, ++VoiceSeq, Player, 8, 0, 3, K, TBytes(Buf, Buf + Length)));
    }
    zqSpeexDoneEncoder(Enc);
  }

  std::unique_ptr<TClientHarness> H;
  std::vector<int32_t> Posted;
  int Quits = 0;
  uint16_t VoiceSeq = 0;
};

// GET_SPEAKERS names the players heard now in the order of the client's talking list. The
// window used to answer from the talking events in the order they arrived, the console
// client sorted by id: after the first of three speakers stops, the list has moved its last
// entry into the freed place, which neither of them showed.
TEST_F(RemoteProgramOverClient, SpeakersFollowTheTalkingList) {
  TClientRemoteProgram P(*H->Client, ClientOnly());
  Speak(3, 24);
  Speak(7, 24);
  Speak(9, 8);
  std::vector<float> Out(1024);
  std::vector<uint32_t> AllThree, AfterFirstStop;
  for (int Round = 0; Round < 200 && AfterFirstStop.empty(); ++Round) {
    H->Client->snd_GetSoundData(Out.data(), 1024);
    auto Now = P.Speakers();
    if (Now.size() == 3 && AllThree.empty())
      AllThree = Now;
    if (Now.size() == 2 && !AllThree.empty())
      AfterFirstStop = Now;
  }
  // The mixer goes through the registry from its end: 9, 7, then 3 start talking.
  EXPECT_EQ(AllThree, (std::vector<uint32_t>{9, 7, 3}));
  // 9 ran out first; 3, the last entry, took its place.
  EXPECT_EQ(AfterFirstStop, (std::vector<uint32_t>{3, 7}));
  EXPECT_EQ(ExecuteRemoteCommand(&P, "GET_SPEAKERS"), "OK\r3;7;");
}

TEST_F(RemoteProgramOverClient, AnswersFromTheRegistry) {
  TClientRemoteProgram P(*H->Client, ClientOnly());
  EXPECT_EQ(ExecuteRemoteCommand(&P, "GET_CHANNELS"),
            "OK\r1 -1 4 8 none Lobby\r2 1 0 8 none Sub\r4 -1 0 8 none " + std::string(30, 'x') +
                "\r");
  EXPECT_EQ(ExecuteRemoteCommand(&P, "GET_CHANNEL_INFO_NAME " + std::string(30, 'x')),
            "OK\r4 -1 0 8 none " + std::string(30, 'x') + "\r");
  EXPECT_EQ(ExecuteRemoteCommand(&P, "GET_PLAYER_INFO_NAME BOB"),
            "OK\r7 1 none ppUnregistered none bob\r");
  EXPECT_EQ(ExecuteRemoteCommand(&P, "GET_USER_INFO"),
            "OK\r5 1 none ppUnregistered none me\r1 -1 4 8 none Lobby\r-1 0 0 0 none \r");
  // A sub-channel of the own channel by its name, as key actions resolve it.
  EXPECT_EQ(ExecuteRemoteCommand(&P, "SWITCH_CHANNEL_NAME SUB"), "OK");
  EXPECT_EQ(ExecuteRemoteCommand(&P, "SWITCH_CHANNEL_NAME Nowhere"), "ERROR -20 CHANNEL NOT FOUND");
}

TEST_F(RemoteProgramOverClient, TheClientAloneWithoutHooks) {
  TClientRemoteProgram P(*H->Client, ClientOnly());
  EXPECT_TRUE(P.DisconnectEnabled()) << "connected";
  EXPECT_EQ(ExecuteRemoteCommand(&P, "DISCONNECT"), "OK");
  EXPECT_EQ(ExecuteRemoteCommand(&P, "CONNECT host:8767"), "OK");
  EXPECT_EQ(Posted, (std::vector<int32_t>{cb_RemoteDisconnect, cb_RemoteConnect}));
  const bool Muted = H->Client->InputMuted();
  EXPECT_EQ(ExecuteRemoteCommand(&P, "MUTE_MIC TOGGLE"), Muted ? "OK\rUNMUTED" : "OK\rMUTED");
  EXPECT_EQ(H->Client->InputMuted(), !Muted);
  EXPECT_EQ(ExecuteRemoteCommand(&P, "TALK ON"), "OK\rON");
  EXPECT_TRUE(H->Client->TalkHeld());
  EXPECT_EQ(ExecuteRemoteCommand(&P, "QUIT"), "OK");
  EXPECT_EQ(Quits, 1);
}

// The window's own actions replace the client-only defaults: its disconnect action's state,
// its mute toggles (with their sounds) and talk held (with the tray and toolbar following).
TEST_F(RemoteProgramOverClient, HooksReplaceTheDefaults) {
  std::vector<std::string> Calls;
  TRemoteProgramHooks Hooks = ClientOnly();
  Hooks.DisconnectEnabled = [&] {
    Calls.push_back("disconnect enabled?");
    return false;
  };
  Hooks.ToggleInputMuted = [&] { Calls.push_back("input"); };
  Hooks.ToggleOutputMuted = [&] { Calls.push_back("output"); };
  Hooks.SetTalkHeld = [&](bool Held) { Calls.push_back(Held ? "talk on" : "talk off"); };
  TClientRemoteProgram P(*H->Client, std::move(Hooks));
  ASSERT_FALSE(H->Client->InputMuted());
  ASSERT_FALSE(H->Client->OutputMuted());
  EXPECT_EQ(ExecuteRemoteCommand(&P, "DISCONNECT"), "ERROR -1 NOT CONNECTED");
  ExecuteRemoteCommand(&P, "MUTE_MIC TOGGLE");
  ExecuteRemoteCommand(&P, "TALK ON");
  ExecuteRemoteCommand(&P, "SET_PLAYER_FLAGS pfOutputMuted");
  EXPECT_EQ(Calls, (std::vector<std::string>{"disconnect enabled?", "input", "talk on", "output"}));
  EXPECT_FALSE(H->Client->InputMuted()) << "the hook alone acts";
  EXPECT_FALSE(H->Client->TalkHeld());
  EXPECT_TRUE(Posted.empty());
}

TEST(RemoteProgram, PostAndQuitAreRequired) {
  testing::TEventLog Log;
  TClient Idle(Log.Callback(), coCallbackTransport);
  EXPECT_THROW(TClientRemoteProgram(Idle, TRemoteProgramHooks{}), std::invalid_argument);
}

} // namespace
} // namespace orlavonix

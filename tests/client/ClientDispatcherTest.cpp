/*
 * Tests that feed hand-built payloads straight into a logged-in client's command handlers, then
 * check three things: the callbacks recorded in the harness event log, the client's player and
 * channel tables, and the lines in the shared log capture. The Dispatch fixture's Start logs in
 * through the harness and then sends a channel list (type 6), a player list (type 7) and
 * login-done (type 8). Each test therefore begins connected, with four channels and four players,
 * and with both logs empty. Free helpers build the wire layouts for channel switches, scope leaves
 * and privilege changes. The last tests race the delayed close that follows the own player's
 * removal against user calls, and use a client subclass that records what its voice-storage hook
 * receives.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>

#include "client/ClientProtocol.h"
#include "protocol/ClientProtocolTypes.h"
#include "support/ClientHarness.h"
#include "support/LogCapture.h"

using namespace orlavonix;
using namespace orlavonix::testing;

namespace {
// The own player's id, as the harness logs in with it. Start places this player in Lobby, channel
// 1, like Other and Actor.
constexpr uint32_t Me = TClientHarness::Me;
constexpr uint32_t Other = 9;  // registered, in Lobby
constexpr uint32_t Gamer = 10; // in Chess
constexpr uint32_t Actor = 11; // in Lobby

// A logged-in client whose handlers the test calls directly.
class Dispatch : public ::testing::Test {
protected:
  // Channels must be sent before players, because a player whose channel id is unknown is skipped
  // (see PlayerListCountsAndUnknownChannels). The default clan server type keeps every player in
  // the table. A public server applies the scope rules that remove players outside the own channel
  // family.
  void Start(uint16_t ServerType = Bit(stClan)) {
    // Shared() is called before the login, so the capture is set up before any handler writes a
    // line.
    test::TLogCapture::Shared();
    TLoginReplyFields S;
    S.ServerType = ServerType;
    // An ASSERT inside this helper returns only from Start, not from the test. The asserts that
    // follow still report the failure.
    ASSERT_EQ(H->Login(S), 0);
    // The fifth argument is the channel's codec: switching into Chess later gives TransmitCodec 7,
    // and into Quiet gives 8. A parent of -1 marks a top-level channel, so Chess sits under the
    // hierarchical Games channel.
    Cmd(6, ChannelList({ChannelWire(1, "Lobby", -1, 0, 5),
                        ChannelWire(2, "Games", -1, Bit(cfHierarchical), 6),
                        ChannelWire(3, "Chess", 2, 0, 7), ChannelWire(4, "Quiet", -1, 0, 8)}));
    // Three players share Lobby with the own player; Gamer is alone in Chess. Only Other carries
    // the registered privilege, which shows up later as Registered in removal events.
    Cmd(7, PlayerList({PlayerWire(Me, 1, "me"), PlayerWire(Other, 1, "other", Bit(ppRegistered)),
                       PlayerWire(Gamer, 3, "gamer"), PlayerWire(Actor, 1, "actor")}));
    // Login-done moves the client to csConnected. From then on a type-7 list is ignored.
    Cmd(8, LoginDone());
    ASSERT_EQ(H->Client->State(), csConnected);
    // Both logs are cleared, so each test sees only the events and lines that its own commands
    // cause.
    H->Log.Clear();
    test::TLogCapture::Shared().Clear();
  }
  // The payload is wrapped in a command addressed to the own player on the harness connection,
  // with 0 in the fourth field. It is handed to HandleCommand on the calling thread, so the
  // handler has finished when Cmd returns.
  void Cmd(int16_t Type, const TBytes& Payload) {
    auto P = Command(Type, Me, TClientHarness::Conn, 0, Payload);
    H->Client->HandleCommand(*P);
  }
  // Outgoing send-packet records are filtered out. "No events" therefore means no callbacks to the
  // application, even if the handler sent a reply.
  std::vector<TRecord> Events() {
    std::vector<TRecord> Out;
    for (auto& R : H->Log.All())
      if (TEventLog::KindOf(R) != cb_SendPacket)
        Out.push_back(R);
    return Out;
  }
  // On a count other than one, a non-fatal failure naming the kind is recorded. With no record at
  // all, a value-initialised T comes back, so later checks compare against zeros instead of
  // reading past the list.
  template <typename T> T Only(int32_t Kind) {
    auto E = H->Log.OfKind(Kind);
    EXPECT_EQ(E.size(), 1u) << "kind " << Kind;
    return E.empty() ? T{} : TEventLog::As<T>(E[0]);
  }
  // A missing player records a failure and yields a zeroed record. The same holds for Channel
  // below.
  TPlayerRecord Player(uint32_t Id) {
    TPlayerRecord R{};
    EXPECT_TRUE(H->Client->GetPlayer(Id, R)) << Id;
    return R;
  }
  TChannelRecord Channel(uint32_t Id) {
    TChannelRecord R{};
    EXPECT_TRUE(H->Client->GetChannel(Id, R)) << Id;
    return R;
  }

  // Each fixture instance starts with its own harness. Tests that loop replace it so every round
  // begins from a fresh client.
  std::unique_ptr<TClientHarness> H = std::make_unique<TClientHarness>();
};

// Layout: player, old channel, new channel as 32-bit values, then 16-bit channel privileges. The
// reason text is appended only when WithReason is set, as used for kicks (type 102); a plain
// switch (type 103) has no reason.
TBytes Switch(uint32_t Player, uint32_t Old, uint32_t New, uint16_t Privileges,
              const std::string& Reason = "", bool WithReason = false) {
  TByteWriter W;
  W.U32(Player).U32(Old).U32(New).U16(Privileges);
  if (WithReason)
    W.ShortString(Reason, 29);
  return W.Data();
}

// Layout for a scope leave (type 101): player, 16-bit reason, acting player, then the reason text
// as a 29-character short string.
TBytes Left(uint32_t Player, uint16_t Reason, uint32_t By, const std::string& Text) {
  TByteWriter W;
  W.U32(Player).U16(Reason).U32(By).ShortString(Text, 29);
  return W.Data();
}

// Layout for privilege changes (types 106 and 107): player, grant-or-revoke byte, privilege
// ordinal byte, acting player.
TBytes Privilege(uint32_t Player, uint8_t GrantRevoke, uint8_t Ordinal, uint32_t By) {
  TByteWriter W;
  W.U32(Player).U8(GrantRevoke).U8(Ordinal).U32(By);
  return W.Data();
}
} // namespace

// Every listed handler gets a payload one byte below its minimum. It must produce no event and log
// its own name with "invalid packet size". Afterwards the tables and the connection state must
// still match what Start set up.
TEST_F(Dispatch, ShortPacketsAreLoggedAndChangeNothing) {
  Start();
  struct Case {
    int16_t Type;
    int32_t MinSize;
    const char* Name;
  } Cases[] = {{6, 28, "DoLoginStep4"},
               {7, 468, "DoLoginStep5"},
               {8, 280, "DoLoginStep6"},
               {100, 68, "DoNotifyPlayerEnteredScope"},
               {101, 64, "DoNotifyPlayerLeftScope"},
               {102, 68, "DoNotifyPlayerKickedFromChannel"},
               {103, 38, "DoNotifyPlayerSwitchedChannel"},
               {104, 30, "DoNotifyPlayerFlagsChanged"},
               {105, 58, "DoNotifyPlayerRequestedVoice"},
               {106, 34, "DoNotifyPlayerChannelPrivilegeChanged"},
               {107, 34, "DoNotifyPlayerPrivilegesChanged"},
               {108, 468, "DoNotifyPlayersInSwitchedChannel"},
               {109, 42, "DoNotifyPlayerMovedToChannel"},
               {110, 44, "DoNotifyChannelCreated"},
               {111, 32, "DoNotifyChannelNameChanged"},
               {112, 32, "DoNotifyChannelTopicChanged"},
               {113, 36, "DoNotifyChannelPropertiesChanged"},
               {114, 32, "DoNotifyChannelDescriptionChanged"},
               {115, 30, "DoNotifyChannelDestroyed"},
               {116, 34, "DoNotifyChannelMaxUsersChanged"},
               {117, 34, "DoNotifyChannelOrderChanged"},
               {130, 59, "DoNotifyTextMessage"},
               {140, 390, "DoNotifyServerPropertiesChanged"},
               {204, 28, "DoChannelPasswordChanged"},
               {321, 29, "DoPlayerMutePlayerReply"},
               {404, 164, "DoInfoReplyPlayerConnectionInfo"},
               {406, 100, "DoInfoReplyServerInfo"},
               {411, 28, "DoInfoReplyBanIpList"},
               {-111, 30, "DoErrorPacket"}};
  // MinSize counts the whole packet, and the payload is 24 bytes smaller. Subtracting one more
  // byte makes the payload just too short: type 104 with 30 gets a 5-byte payload.
  for (const Case& C : Cases) {
    // Ids that exist, so that only the size stops the handler.
    TBytes Payload(static_cast<size_t>(C.MinSize - 1 - 24), 0);
    // The leading id is set to an existing entry, so the size check is the only thing that can
    // reject the payload. Type 115 carries a channel id, hence channel 1. Payloads under four
    // bytes, for example type 6 with 28 giving 3 bytes, have no room for an id and stay zero.
    if (Payload.size() >= 4)
      PutLE<uint32_t>(Payload.data(), C.Type == 115 ? 1 : Other);
    Cmd(C.Type, Payload);
    EXPECT_TRUE(Events().empty()) << C.Type;
    EXPECT_TRUE(test::TLogCapture::Shared().Contains(std::string("TClientEventThread.") + C.Name +
                                                     "|invalid packet size"))
        << C.Name;
  }
  // The four players, four channels and the connected state are unchanged after all the short
  // packets.
  EXPECT_EQ(H->Client->ListPlayers().size(), 4u);
  EXPECT_EQ(H->Client->ListChannels().size(), 4u);
  EXPECT_EQ(H->Client->State(), csConnected);
  // Types without a handler are ignored.
  Cmd(999, TBytes(600, 1));
  Cmd(0, TBytes(600, 1));
  EXPECT_TRUE(Events().empty());
}

// This test logs in without Start, so the channel list arrives during login, as in a real login
// sequence.
TEST_F(Dispatch, ChannelListStopsAtABrokenRecord) {
  test::TLogCapture::Shared();
  ASSERT_EQ(H->Login(), 0);
  test::TLogCapture::Shared().Clear();
  // The second record's last byte, the description's terminator, is replaced by a letter. Its
  // description then runs to the end of the packet with no terminator.
  TBytes Broken = ChannelWire(2, "Two", -1, 0, 5, "topic");
  Broken.pop_back(); // the description's terminator
  Broken.push_back('d');
  // The count says 3 but only two records follow. The first record is added and produces one
  // new-channel event. The second is rejected, and the log names it as iteration 1, counting from
  // zero.
  Cmd(6, Concat({U32Bytes(3), ChannelWire(1, "One"), Broken}));
  EXPECT_EQ(H->Client->ListChannels().size(), 1u);
  EXPECT_EQ(H->Log.OfKind(cb_NewChannel).size(), 1u);
  EXPECT_TRUE(test::TLogCapture::Shared().Contains(
      "TClientEventThread.DoLoginStep4|Size error in loginstep4, iteration 1"));

  // A count far beyond what the packet holds ends at the packet's end.
  Cmd(6, Concat({U32Bytes(0xFFFFFFFFu), ChannelWire(5, "Five")}));
  EXPECT_EQ(H->Client->ListChannels().size(), 2u);
}

TEST_F(Dispatch, PlayerListCountsAndUnknownChannels) {
  test::TLogCapture::Shared();
  ASSERT_EQ(H->Login(), 0);
  Cmd(6, ChannelList({ChannelWire(1, "Lobby")}));
  // Counts of 0, 11 and 0xFFFFFFFF around a single record all leave the player table empty. The
  // channel list above, by contrast, still takes the records that are present when its count is
  // oversized.
  for (int64_t Count : {int64_t(0), int64_t(11), int64_t(0xFFFFFFFFu)})
    Cmd(7, PlayerList({PlayerWire(Other, 1, "other")}, Count));
  EXPECT_TRUE(H->Client->ListPlayers().empty());
  test::TLogCapture::Shared().Clear();
  // A record whose channel id is unknown is skipped and logged with its nick and id. The valid
  // record in the same list is still added.
  Cmd(7, PlayerList({PlayerWire(Other, 1, "other"), PlayerWire(Gamer, 42, "lost")}));
  EXPECT_EQ(H->Client->ListPlayers().size(), 1u);
  EXPECT_TRUE(test::TLogCapture::Shared().Contains(
      "TClientEventThread.DoLoginStep5|error adding player lost(10), channel id 42 not found"));
  // Once connected, the login list is no longer taken; the family list is.
  Cmd(8, LoginDone());
  Cmd(7, PlayerList({PlayerWire(Actor, 1, "late")}));
  EXPECT_FALSE(H->Client->GetPlayerNick(Actor).size());
  H->Log.Clear();
  // After connection the family list (type 108) is taken instead of type 7. Each record yields a
  // new-player event, yet the own channel id stays at -1 because the own player never entered the
  // table through the login list.
  Cmd(108, PlayerList({PlayerWire(Actor, 1, "late"), PlayerWire(Me, 1, "me")}));
  auto New = H->Log.OfKind(cb_NewPlayer);
  ASSERT_EQ(New.size(), 2u);
  EXPECT_EQ(V(TEventLog::As<TcbNewPlayer>(New[0]).AlreadyPresent), 1);
  EXPECT_EQ(H->Client->ChannelId(), -1) << "the family list does not touch the own fields";
}

TEST_F(Dispatch, OwnPlayerLeavingTheScopeEndsTheConnection) {
  Start();
  // A leave notice naming the own player ends the connection. It produces close then idle and no
  // delete-player event. The kicker's nick is looked up in the player table.
  Cmd(101, Left(Me, crKickedFromServer, Other, "bye"));
  auto K = H->Log.Kinds();
  ASSERT_EQ(K.size(), 2u);
  EXPECT_EQ(K[0], cb_close);
  EXPECT_EQ(K[1], cb_Idle);
  auto C = Only<TcbClose>(cb_close);
  EXPECT_EQ(V(C.Reason), crKickedFromServer);
  EXPECT_EQ(V(C.KickerId), Other);
  EXPECT_STREQ(C.KickerNick, "other");
  EXPECT_STREQ(C.ReasonText, "bye");
  EXPECT_EQ(H->Client->State(), csIdle);
}

// Being removed by the server waits a moment before closing. A user who
// disconnects or closes the program meanwhile must neither deadlock with that
// close nor find the sound side frozen. A round that does not finish ends the
// process: a hung test would otherwise hold CI until its time-out.
TEST_F(Dispatch, OwnLeaveDelayRacesAUserWhoDisconnects) {
  // Four rounds use a 200 ms delay with a disconnect or a shutdown. The sound round uses a 4000 ms
  // delay, so a sound call that waited for the delay would overrun its 2000 ms limit.
  enum TUser { Disconnects, ClosesTheProgram, TouchesTheSound };
  const struct {
    TUser User;
    int32_t DelayMs;
  } Rounds[] = {{Disconnects, 200},
                {ClosesTheProgram, 200},
                {Disconnects, 200},
                {ClosesTheProgram, 200},
                {TouchesTheSound, 4000}};
  for (const auto& R : Rounds) {
    SCOPED_TRACE(static_cast<int>(R.User));
    // Each round needs a fresh harness, because the previous round left the client idle.
    H = std::make_unique<TClientHarness>();
    Start();
    H->Client->SetOwnLeaveDelayMs(R.DelayMs);
    // The promise is set just before the dispatcher thread calls the handler. This keeps the user
    // call from starting before that thread runs, but it cannot guarantee the handler has already
    // entered its delay.
    std::promise<void> Dispatching;
    auto Kicked = std::async(std::launch::async, [&] {
      Dispatching.set_value();
      Cmd(101, Left(Me, crKickedFromServer, Other, "bye"));
    });
    Dispatching.get_future().wait();
    auto User = std::async(std::launch::async, [&] {
      switch (R.User) {
      case Disconnects:
        H->Client->Disconnect();
        break;
      case ClosesTheProgram:
        H->Client->Shutdown();
        break;
      case TouchesTheSound:
        H->Client->snd_SetVolume(0.5f);
        break;
      }
    });
    // The sound call must not wait out the delay; the others must end at all.
    const auto Limit = std::chrono::milliseconds(R.User == TouchesTheSound ? 2000 : 20000);
    // _Exit ends the process without unwinding. This is needed because destroying a std::async
    // future waits for its thread, so a blocked call would otherwise hang the test at scope exit.
    if (User.wait_for(Limit) != std::future_status::ready) {
      std::fprintf(stderr, "user-interface call still blocked after %lld ms\n",
                   static_cast<long long>(Limit.count()));
      std::fflush(stderr);
      std::_Exit(3);
    }
    // The sound round leaves the connection open, so a disconnect follows. Every round then ends
    // idle, with the one close and one idle event checked below.
    if (R.User == TouchesTheSound)
      H->Client->Disconnect();
    if (Kicked.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      std::fprintf(stderr, "dispatcher still blocked after 20 s\n");
      std::fflush(stderr);
      std::_Exit(3);
    }
    // Both the delayed close and the user's call can end the connection. Only one close and one
    // idle event may be reported.
    EXPECT_EQ(H->Log.OfKind(cb_close).size(), 1u) << "the end is reported once";
    EXPECT_EQ(H->Log.OfKind(cb_Idle).size(), 1u);
    EXPECT_EQ(H->Client->State(), csIdle);
  }
}

// The user logs out and in again while a removal notice waits: the notice
// spoke of the connection that ended, never of the new one.
TEST_F(Dispatch, OwnLeaveNoticeSparesTheNextConnection) {
  auto& Log = test::TLogCapture::Shared();
  for (bool NewLoginDone : {false, true}) {
    SCOPED_TRACE(NewLoginDone);
    H = std::make_unique<TClientHarness>();
    Start();
    H->Client->SetOwnLeaveDelayMs(400);
    auto Kicked = std::async(std::launch::async,
                             [&] { Cmd(101, Left(Me, crKickedFromServer, Other, "bye")); });
    // Waiting for this log line makes sure the handler is inside its 400 ms delay before the user
    // disconnects and logs in again.
    ASSERT_TRUE(Log.WaitFor("own player left, closing in 400 ms", 1, std::chrono::seconds(10)));
    H->Client->Disconnect();
    ASSERT_EQ(H->Client->State(), csIdle);
    ASSERT_EQ(H->Login(), 0);
    // The new connection is tested both still mid-login and fully connected. The state captured
    // before the old notice expires must survive it in both cases.
    if (NewLoginDone)
      Cmd(8, LoginDone());
    const uint8_t Before = H->Client->State();
    ASSERT_EQ(Kicked.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(H->Client->State(), Before) << "the new connection lives on";
    EXPECT_EQ(H->Log.OfKind(cb_close).size(), 1u);
    // The single close comes from the user's own disconnect, so its reason is crClosed and not the
    // kick.
    EXPECT_EQ(V(Only<TcbClose>(cb_close).Reason), crClosed);
    EXPECT_EQ(H->Log.OfKind(cb_Idle).size(), 1u);
    Log.Clear();
  }
}

TEST_F(Dispatch, OtherPlayersLeavingTheScope) {
  struct Case {
    uint32_t Player;
    uint16_t Reason;
    const char* ActorNick;
    uint8_t Registered;
  } Cases[] = {{Other, lrQuit, "", 1},
               {Gamer, lrKickedFromServer, "actor", 0},
               {Other, lrKickedFromChannel, "actor", 1},
               {Gamer, lrTimedOut, "", 0}};
  for (const Case& C : Cases) {
    H = std::make_unique<TClientHarness>();
    Start();
    Cmd(101, Left(C.Player, C.Reason, Actor, "why"));
    auto D = Only<TcbDeletePlayer>(cb_DeletePlayer);
    EXPECT_EQ(V(D.PlayerId), V(C.Player));
    EXPECT_EQ(V(D.ActorId), Actor);
    EXPECT_EQ(V(D.Reason), V(C.Reason));
    EXPECT_STREQ(D.ReasonText, "why");
    EXPECT_STREQ(D.ActorNick, C.ActorNick) << C.Reason;
    EXPECT_EQ(V(D.Registered), V(C.Registered));
    EXPECT_FALSE(H->Client->Players().Exists(C.Player));
  }
  // An unknown player changes nothing.
  H->Log.Clear();
  // Id 4242 is not in the table, so the notice yields no event at all.
  Cmd(101, Left(4242, 1, 0, ""));
  EXPECT_TRUE(Events().empty());
}

TEST_F(Dispatch, KickAndSwitchOnAClanServer) {
  Start();
  {
    TPlayerRecord R = Player(Other);
    // A voice request text is stored first, to show that moving the player clears it.
    SetShortString(R.VoiceRequest, 29, "let me talk");
    H->Client->Players().Update(R);
  }
  // On a clan server a kick is a channel switch event with Kicked set and the reason text. Channel
  // names are resolved from the channel table, and the new privileges are stored on the player.
  Cmd(102, Switch(Other, 1, 4, Bit(pcpVoiced), "out", true));
  auto E = Only<TcbPlayerSwitchChannel>(cb_PlayerSwitchChannel);
  EXPECT_EQ(V(E.PlayerId), Other);
  EXPECT_STREQ(E.Nick, "other");
  EXPECT_EQ(V(E.OldChannelId), 1u);
  EXPECT_STREQ(E.OldChannelName, "Lobby");
  EXPECT_EQ(V(E.NewChannelId), 4u);
  EXPECT_STREQ(E.NewChannelName, "Quiet");
  EXPECT_EQ(V(E.ChannelPrivileges), Bit(pcpVoiced));
  EXPECT_EQ(V(E.Kicked), 1);
  EXPECT_STREQ(E.ReasonText, "out");
  TPlayerRecord R = Player(Other);
  EXPECT_EQ(V(R.ChannelId), 4u);
  EXPECT_EQ(V(R.ChannelPrivileges), Bit(pcpVoiced));
  EXPECT_EQ(PlayerVoiceRequest(R), "");

  H->Log.Clear();
  // The own player's switch also updates the client's own channel id, the parent (Chess is under
  // Games), the privileges and the transmit codec, taken from Chess's codec of 7.
  Cmd(103, Switch(Me, 1, 3, Bit(pcpOperator)));
  E = Only<TcbPlayerSwitchChannel>(cb_PlayerSwitchChannel);
  EXPECT_EQ(V(E.Kicked), 0);
  EXPECT_STREQ(E.ReasonText, "");
  EXPECT_EQ(H->Client->ChannelId(), 3);
  EXPECT_EQ(H->Client->ChannelParentId(), 2);
  EXPECT_EQ(H->Client->ChannelPrivileges(), Bit(pcpOperator));
  EXPECT_EQ(H->Client->TransmitCodec(), 7);
  EXPECT_EQ(H->Client->ListPlayers().size(), 4u) << "no scope on a clan server";

  // A channel the client does not know: no parent.
  Cmd(103, Switch(Me, 3, 77, 0));
  EXPECT_EQ(H->Client->ChannelId(), 77);
  EXPECT_EQ(H->Client->ChannelParentId(), -1);
}

TEST_F(Dispatch, ScopeRulesOnAPublicServer) {
  Start(Bit(stPublic));
  // Another player kicked out of the own family leaves the scope.
  Cmd(102, Switch(Other, 1, 4, 0, "go", true));
  auto D = Only<TcbDeletePlayer>(cb_DeletePlayer);
  EXPECT_EQ(V(D.Reason), lrKickedFromChannel);
  EXPECT_EQ(V(D.ActorId), 0xFFFFFFFFu);
  EXPECT_STREQ(D.ReasonText, "go");
  EXPECT_FALSE(H->Client->Players().Exists(Other));
  EXPECT_TRUE(H->Log.OfKind(cb_PlayerSwitchChannel).empty());

  // Inside one family (Chess is under Games) a kick is an ordinary move.
  H->Log.Clear();
  Cmd(102, Switch(Gamer, 3, 2, 0, "", true));
  EXPECT_EQ(H->Log.OfKind(cb_PlayerSwitchChannel).size(), 1u);

  // The own player switching to another family clears the scope.
  H->Log.Clear();
  // After the own switch into Chess, the two other players still in the table are removed with
  // lrScopeCleared and actor 0. Only the own player remains, and the switch event is logged before
  // the removals.
  Cmd(103, Switch(Me, 1, 3, 0));
  auto Removed = H->Log.OfKind(cb_DeletePlayer);
  ASSERT_EQ(Removed.size(), 2u);
  for (auto& R : Removed) {
    auto Del = TEventLog::As<TcbDeletePlayer>(R);
    EXPECT_EQ(V(Del.Reason), lrScopeCleared);
    EXPECT_EQ(V(Del.ActorId), 0u);
    EXPECT_NE(V(Del.PlayerId), Me);
  }
  EXPECT_EQ(H->Log.Kinds().front(), cb_PlayerSwitchChannel);
  ASSERT_EQ(H->Client->ListPlayers().size(), 1u);
  EXPECT_EQ(V(H->Client->ListPlayers()[0].Id), Me);
}

TEST_F(Dispatch, FlagsAndVoiceRequests) {
  Start();
  struct Case {
    uint16_t Old, New;
    uint8_t RequestsVoice;
    bool KeepsText;
  } Cases[] = {{0, Bit(pfWantVoice), 1, true},
               {Bit(pfWantVoice), Bit(pfWantVoice) | Bit(pfAway), 0, true},
               {Bit(pfWantVoice), Bit(pfAway), 0, false},
               {0, 0, 0, false}};
  for (const Case& C : Cases) {
    TPlayerRecord R = Player(Other);
    R.Flags = C.Old;
    SetShortString(R.VoiceRequest, 29, "please");
    H->Client->Players().Update(R);
    H->Log.Clear();
    TByteWriter W;
    W.U32(Other).U16(C.New);
    Cmd(104, W.Data());
    auto E = Only<TcbPlayerFlagsChanged>(cb_PlayerFlagsChanged);
    EXPECT_EQ(V(E.OldFlags), V(C.Old));
    EXPECT_EQ(V(E.NewFlags), V(C.New));
    EXPECT_EQ(V(E.RequestsVoice), V(C.RequestsVoice));
    EXPECT_STREQ(E.VoiceRequest, "");
    EXPECT_EQ(V(Player(Other).Flags), V(C.New));
    EXPECT_EQ(PlayerVoiceRequest(Player(Other)), C.KeepsText ? "please" : "");
  }
  // A flags change for the own player is mirrored in the client's PlayerFlags.
  TByteWriter W;
  W.U32(Me).U16(Bit(pfAway));
  Cmd(104, W.Data());
  EXPECT_EQ(H->Client->PlayerFlags(), Bit(pfAway));

  H->Log.Clear();
  // A voice request (type 105) stores its text on the player. It is reported through the flags
  // callback with old and new flags equal, RequestsVoice 1 and the text.
  TByteWriter Ask;
  Ask.U32(Gamer).ShortString("may I speak", 29);
  Cmd(105, Ask.Data());
  auto E = Only<TcbPlayerFlagsChanged>(cb_PlayerFlagsChanged);
  EXPECT_EQ(V(E.RequestsVoice), 1);
  EXPECT_EQ(V(E.OldFlags), V(E.NewFlags));
  EXPECT_STREQ(E.VoiceRequest, "may I speak");
  EXPECT_EQ(PlayerVoiceRequest(Player(Gamer)), "may I speak");
}

TEST_F(Dispatch, PrivilegesGrantedAndRevoked) {
  Start();
  struct Case {
    int16_t Type;
    uint32_t Player;
    uint16_t Before;
    uint8_t GrantRevoke, Ordinal;
    uint32_t By;
    uint16_t After;
    const char* ByNick;
  } Cases[] = {
      {107, Gamer, Bit(ppCanRegister), grGrant, ppRegistered, Actor, Bit(ppRegistered), "actor"},
      {107, Gamer, Bit(ppCanRegister), grGrant, ppServerAdmin, 0,
       Bit(ppCanRegister) | Bit(ppServerAdmin), "The Server"},
      {107, Gamer, Bit(ppServerAdmin), grRevoke, ppServerAdmin, 0, 0, "The Server"},
      {107, Gamer, 0, grGrant, 16, 0, 0, "The Server"},
      {106, Gamer, 0, grGrant, pcpAutoVoice, Actor, Bit(pcpAutoVoice), "actor"},
      {106, Gamer, 0x1F, grRevoke, pcpAdmin, Actor, 0x1E, "actor"},
      {106, Gamer, 0x1F, 1, pcpAdmin, Actor, 0x1F, "actor"},
  };
  for (const Case& C : Cases) {
    TPlayerRecord R = Player(C.Player);
    (C.Type == 107 ? R.PlayerPrivileges : R.ChannelPrivileges) = C.Before;
    H->Client->Players().Update(R);
    H->Log.Clear();
    Cmd(C.Type, Privilege(C.Player, C.GrantRevoke, C.Ordinal, C.By));
    R = Player(C.Player);
    EXPECT_EQ(C.Type == 107 ? R.PlayerPrivileges : R.ChannelPrivileges, V(C.After))
        << C.Type << " " << int(C.Ordinal);
    auto E = Only<TcbPrivilegeChanged>(C.Type == 107 ? cb_PlayerPrivilegeChanged
                                                     : cb_ChannelPrivilegeChanged);
    EXPECT_EQ(V(E.PlayerId), V(C.Player));
    EXPECT_STREQ(E.Nick, "gamer");
    EXPECT_EQ(V(E.ActorId), V(C.By));
    EXPECT_STREQ(E.ActorNick, C.ByNick);
    EXPECT_EQ(V(E.GrantRevoke), V(C.GrantRevoke));
    EXPECT_EQ(V(E.Privilege), V(C.Ordinal));
  }
  // Changes to the own player are mirrored in the client's own privilege fields.
  Cmd(107, Privilege(Me, grGrant, ppServerAdmin, 0));
  Cmd(106, Privilege(Me, grGrant, pcpOperator, 0));
  EXPECT_EQ(H->Client->PlayerPrivileges(), Bit(ppServerAdmin));
  EXPECT_EQ(H->Client->ChannelPrivileges(), Bit(pcpOperator));
}

TEST_F(Dispatch, PlayerMovedBySomeone) {
  Start();
  TPlayerRecord R = Player(Gamer);
  R.Flags = Bit(pfWantVoice) | Bit(pfAway);
  SetShortString(R.VoiceRequest, 29, "x");
  H->Client->Players().Update(R);
  TByteWriter W;
  // Layout: player, old channel, new channel, acting player, 16-bit new channel privileges.
  W.U32(Gamer).U32(3).U32(1).U32(Actor).U16(Bit(pcpVoiced));
  Cmd(109, W.Data());
  auto E = Only<TcbPlayerMovedToChannel>(cb_PlayerMovedToChannel);
  EXPECT_STREQ(E.Nick, "gamer");
  EXPECT_STREQ(E.OldChannelName, "Chess");
  EXPECT_STREQ(E.NewChannelName, "Lobby");
  EXPECT_STREQ(E.ActorNick, "actor");
  EXPECT_EQ(V(E.ActorId), Actor);
  R = Player(Gamer);
  EXPECT_EQ(V(R.ChannelId), 1u);
  // Being moved clears pfWantVoice and the voice request text but keeps pfAway.
  EXPECT_EQ(V(R.Flags), Bit(pfAway));
  EXPECT_EQ(PlayerVoiceRequest(R), "");

  H->Log.Clear();
  TByteWriter M;
  // Actor 0 is named "The Server". Moving the own player into Quiet switches the transmit codec to
  // Quiet's 8.
  M.U32(Me).U32(1).U32(4).U32(0).U16(0);
  Cmd(109, M.Data());
  EXPECT_STREQ(Only<TcbPlayerMovedToChannel>(cb_PlayerMovedToChannel).ActorNick, "The Server");
  EXPECT_EQ(H->Client->ChannelId(), 4);
  EXPECT_EQ(H->Client->TransmitCodec(), 8);
}

TEST_F(Dispatch, ChannelChanges) {
  Start();
  // Layout for text changes: channel id, four zero bytes, then the text.
  auto Text = [](uint32_t Id, const TBytes& Tail) {
    return Concat({U32Bytes(Id), U32Bytes(0), Tail});
  };
  auto Str = [](const std::string& S, bool Terminated = true) {
    TBytes B(S.begin(), S.end());
    if (Terminated)
      B.push_back(0);
    return B;
  };
  struct Case {
    int16_t Type;
    TBytes Payload;
    std::function<void(const TChannelInfo&)> Check;
  };
  std::vector<Case> Cases;
  Cases.push_back({111, Text(1, Str("Hall")), [](auto& C) { EXPECT_STREQ(C.Name, "Hall"); }});
  // A 40-character name is cut to 30. An unterminated name ends at the packet's end. A
  // 5000-character description is cut to 4096.
  Cases.push_back({111, Text(1, Str(std::string(40, 'n'))),
                   [](auto& C) { EXPECT_EQ(ChannelName(C), std::string(30, 'n')); }});
  Cases.push_back({111, Text(1, Str("abc", false)),
                   [](auto& C) { EXPECT_STREQ(C.Name, "abc") << "bounded by the packet"; }});
  Cases.push_back({112, Text(1, Str("Topic")), [](auto& C) { EXPECT_STREQ(C.Topic, "Topic"); }});
  Cases.push_back({114, Text(1, Str(std::string(5000, 'd'))),
                   [](auto& C) { EXPECT_EQ(ChannelDescription(C), std::string(4096, 'd')); }});
  {
    TByteWriter W;
    // Layout for properties: channel id, 16-bit flags, 16-bit codec, four zero bytes.
    W.U32(1).U16(Bit(cfModerated)).U16(9).U32(0);
    Cases.push_back({113, W.Data(), [](auto& C) {
                       EXPECT_EQ(V(C.Flags), Bit(cfModerated));
                       EXPECT_EQ(V(C.Codec), 9);
                     }});
  }
  Cases.push_back({116, Concat({U32Bytes(1), TBytes{40, 0}, TBytes(4, 0)}),
                   [](auto& C) { EXPECT_EQ(V(C.MaxUsers), 40); }});
  // The 16-bit order is little-endian: bytes 7 and 1 give 0x107.
  Cases.push_back({117, Concat({U32Bytes(1), TBytes{7, 1}, TBytes(4, 0)}),
                   [](auto& C) { EXPECT_EQ(V(C.Order), 0x107); }});
  // The event's Before and After must match, byte for byte, the table record read before and after
  // the command.
  for (auto& C : Cases) {
    TChannelRecord Before = Channel(1);
    H->Log.Clear();
    Cmd(C.Type, C.Payload);
    auto E = Only<TcbChannelChanged>(cb_ChannelChanged);
    EXPECT_EQ(std::memcmp(&E.Before, &Before.Info, sizeof E.Before), 0) << C.Type;
    C.Check(E.After);
    TChannelRecord After = Channel(1);
    EXPECT_EQ(std::memcmp(&E.After, &After.Info, sizeof E.After), 0) << C.Type;
  }
  // Channel 1 is the own channel, so its codec change to 9 becomes the transmit codec.
  EXPECT_EQ(H->Client->TransmitCodec(), 9) << "the own channel's codec changed";

  // Created, then destroyed; an unknown id is still reported.
  H->Log.Clear();
  Cmd(110, Concat({U32Bytes(0), ChannelWire(300, "New", 2, 0, 5, "t", "d")}));
  EXPECT_STREQ(Only<TcbNewChannel>(cb_NewChannel).Channel.Name, "New");
  struct Gone {
    uint16_t Id;
    const char* Name;
  } Destroyed[] = {{300, "New"}, {301, ""}};
  for (auto& G : Destroyed) {
    H->Log.Clear();
    TByteWriter W;
    W.U16(G.Id).U32(Actor);
    Cmd(115, W.Data());
    auto D = Only<TcbDeleteChannel>(cb_DeleteChannel);
    EXPECT_EQ(V(D.ChannelId), V(G.Id));
    EXPECT_STREQ(D.ChannelName, G.Name);
    EXPECT_STREQ(D.ActorNick, "actor");
    EXPECT_FALSE(H->Client->Channels().Exists(G.Id));
  }
  // A record without its terminators is not added.
  H->Log.Clear();
  // A record of non-zero bytes with no string terminators produces no channel and no event.
  Cmd(110, Concat({U32Bytes(0), TBytes(16, 1), TBytes(40, 'x')}));
  EXPECT_TRUE(Events().empty());
}

TEST_F(Dispatch, TextMessages) {
  Start();
  struct Case {
    TBytes Tail;
    std::string Text;
  } Cases[] = {{{}, ""},
               {{'h', 'i', 0, 'x'}, "hi"},
               {{'n', 'o', 'z'}, "noz"},
               {TBytes(5000, 'a'), std::string(4096, 'a')}};
  for (auto& C : Cases) {
    H->Log.Clear();
    TByteWriter W;
    // Layout: 32-bit colour, kind byte, sender as a short string of at most 29 characters, then
    // the message text.
    W.U32(0x0000FF).U8(1).ShortString(std::string(29, 's'), 29);
    W.Bytes(C.Tail.data(), C.Tail.size());
    Cmd(130, W.Data());
    auto E = Only<TcbTextMessage>(cb_TextMessage);
    EXPECT_EQ(V(E.Colour), 0xFFu);
    EXPECT_EQ(V(E.MessageKind), 1);
    EXPECT_EQ(std::string(E.Sender), std::string(29, 's'));
    EXPECT_EQ(V(E.Sender[29]), 0) << "29 characters fill the field with its terminator";
    EXPECT_EQ(std::string(E.Text), V(C.Text));
  }
}

TEST_F(Dispatch, ServerPropertiesFromClanToPublic) {
  Start(Bit(stClan));
  TByteWriter W;
  // Layout: two 32-bit values, 16-bit server type, 66 permission bytes, 32-bit maximum users,
  // welcome text, server name.
  W.U32(0x1FFF).U32(0).U16(Bit(stPublic));
  TBytes Perm(66, 0xFF);
  W.Bytes(Perm.data(), Perm.size());
  W.U32(99).ShortString("Welcome back", 255).ShortString("Renamed", 29);
  Cmd(140, W.Data());
  EXPECT_EQ(H->Log.Kinds().front(), cb_ServerPropertiesChanged);
  EXPECT_EQ(H->Client->ServerName(), "Renamed");
  EXPECT_EQ(H->Client->WelcomeMessage(), "Welcome back");
  EXPECT_EQ(H->Client->ServerMaxUsers(), 99u);
  EXPECT_EQ(H->Client->ServerType(), Bit(stPublic));
  // Not every bit of the all-0xFF permission input is kept; the checked cell reads 0xF8.
  EXPECT_EQ(H->Client->Permissions()[5][0], 0xF8);
  // Own channel Lobby is top-level without sub-channels: nobody else is of
  // its family, so everyone else goes.
  auto Removed = H->Log.OfKind(cb_DeletePlayer);
  // Turning public applies the scope rules at once. All three other players are removed with
  // lrScopeCleared.
  EXPECT_EQ(Removed.size(), 3u);
  for (auto& R : Removed)
    EXPECT_EQ(V(TEventLog::As<TcbDeletePlayer>(R).Reason), lrScopeCleared);
  EXPECT_EQ(H->Client->ListPlayers().size(), 1u);
}

TEST_F(Dispatch, RepliesAndErrors) {
  Start();
  struct Case {
    size_t Size;
    uint32_t Second;
  } Errors[] = {{30, 0x7FFFFFFFu}, {33, 0x7FFFFFFFu}, {34, 12}};
  for (auto& C : Errors) {
    H->Log.Clear();
    TByteWriter W;
    W.I16(303).U32(0xAABBCCDD).U32(12);
    TBytes B = W.Data();
    B.resize(C.Size - 24);
    Cmd(-111, B);
    auto E = Only<TcbError>(cb_Error);
    EXPECT_EQ(V(E.ErrorCode), -111);
    EXPECT_EQ(V(E.RequestType), 303);
    EXPECT_EQ(V(E.Value1), 0xAABBCCDDu);
    EXPECT_EQ(V(E.Value2), V(C.Second)) << C.Size;
  }

  H->Log.Clear();
  // A ban list with count 3 and no entries still yields one 8-byte event, with the count at offset
  // 4.
  Cmd(411, U32Bytes(3));
  auto Bans = H->Log.OfKind(cb_BanList);
  ASSERT_EQ(Bans.size(), 1u);
  EXPECT_EQ(Bans[0].size(), 8u);
  EXPECT_EQ(GetLE<uint32_t>(Bans[0].data() + 4), 3u);
  H->Log.Clear();
  // Entry bytes are passed through unparsed, after the event's 8-byte head.
  TBytes Entry = {'1', '.', '2', 0, 5, 0, 'r', 0};
  Cmd(411, Concat({U32Bytes(1), Entry}));
  Bans = H->Log.OfKind(cb_BanList);
  ASSERT_EQ(Bans.size(), 1u);
  EXPECT_EQ(TBytes(Bans[0].begin() + 8, Bans[0].end()), Entry);

  H->Log.Clear();
  // A mute reply is reported and also stored on the player's Muted field.
  Cmd(321, Concat({U32Bytes(Other), TBytes{1}}));
  EXPECT_EQ(V(Only<TcbMuteReply>(cb_MuteReply).Muted), 1);
  EXPECT_EQ(V(Player(Other).Muted), 1);

  H->Log.Clear();
  TBytes Info(76);
  for (size_t I = 0; I < Info.size(); ++I)
    Info[I] = static_cast<uint8_t>(I);
  // The 76 server-info bytes reach the event unchanged.
  Cmd(406, Info);
  auto S = Only<TcbServerInfo>(cb_ServerInfo);
  EXPECT_EQ(TBytes(S.Info, S.Info + 76), Info);

  H->Log.Clear();
  TByteWriter C;
  // The nick and channel name in the event come from the client's tables, not from the packet.
  C.U32(Other).U32(100).U16(250).U16(40).U32(7).U16(2).U16(0).U16(32).U16(60);
  C.U32(1).U32(2).U32(3).U32(4).ShortString("10.0.0.1", 29).U16(5000);
  C.ShortString("login", 29).U32(1).U16(3).U16(4).ShortString("Linux", 29);
  Cmd(404, C.Data());
  auto I = Only<TcbConnectionInfo>(cb_ConnectionInfo);
  EXPECT_EQ(V(I.ConnectedSeconds), 100u);
  EXPECT_EQ(V(I.PacketLoss), 250);
  EXPECT_EQ(V(I.Ping), 40);
  EXPECT_EQ(V(I.ClientVersion[3]), 60);
  EXPECT_EQ(V(I.BytesReceived), 4u);
  EXPECT_STREQ(I.ClientAddress, "10.0.0.1");
  EXPECT_EQ(V(I.ClientPort), 5000);
  EXPECT_STREQ(I.LoginName, "login");
  EXPECT_STREQ(I.Nick, "other");
  EXPECT_STREQ(I.ChannelName, "Lobby");
  EXPECT_STREQ(I.ClientPlatform, "Linux");

  H->Log.Clear();
  // The channel id is resolved to the name of channel 2.
  Cmd(204, U32Bytes(2));
  EXPECT_STREQ(Only<TcbChannelPasswordChanged>(cb_ChannelPasswordChanged).ChannelName, "Games");
  H->Log.Clear();
  // An empty payload for type 311 yields exactly one register-ok callback.
  Cmd(311, {});
  EXPECT_EQ(H->Log.Kinds(), std::vector<int32_t>{cb_RegisterOk});
}

namespace {
// Records what the voice hook is given.
class TRecordingClient : public TClient {
public:
  using TClient::TClient;
  // Shutdown runs here while Calls and Accept still exist. The base destructor runs only after
  // these members are gone.
  ~TRecordingClient() override { Shutdown(); }
  struct TCall {
    uint32_t Player;
    TBytes Payload;
    uint8_t Codec;
    uint16_t PacketNr, SpeakNr;
  };
  std::vector<TCall> Calls;
  bool Accept = true;

protected:
  // Each call is recorded, and the result the test chose in Accept is returned.
  bool StoreVoice(TPlayerItem& P, std::span<const uint8_t> Payload, uint8_t Codec,
                  uint16_t PacketNr, uint16_t SpeakNr) override {
    Calls.push_back(
        {P.Record.Id, TBytes(Payload.begin(), Payload.end()), Codec, PacketNr, SpeakNr});
    return Accept;
  }
};
} // namespace

TEST(ClientVoice, VoiceReachesTheSpeakersHookAndMarksWhisperers) {
  TEventLog Log;
  TManualClock Clock;
  // The client is built directly around a manual clock and the callback transport, with no
  // harness. It logs in from a reply, gets a channel and player list, and is never sent
  // login-done.
  TRecordingClient C(Log.Callback(), coCallbackTransport, &Clock);
  TLoginReplyFields S;
  S.PlayerId = 5;
  S.ConnectionId = 77;
  TBytes Reply = LoginReplyBytes(S);
  std::string Err;
  ASSERT_EQ(C.LoginWithReply(Reply.data(), Reply.size(), {}, Err), 0);
  C.HandleCommand(*Command(6, 5, 77, 0, ChannelList({ChannelWire(1, "Lobby")})));
  C.HandleCommand(*Command(7, 5, 77, 0, PlayerList({PlayerWire(9, 1, "talker")})));
  struct Case {
    uint32_t Sender;
    uint8_t Flags;
    bool Accept;
    int32_t Whisperer;
    size_t Calls;
  } Cases[] = {{9, 0, true, -1, 1}, {9, 1, false, -1, 2}, {9, 1, true, 9, 3}, {44, 1, true, 9, 3}};
  for (auto& K : Cases) {
    C.Accept = K.Accept;
    C.HandleVoicePacket(ServerVoice(5, 77, 1, K.Sender, 6, K.Flags, 3, 12, TBytes{1, 2, 3}));
    EXPECT_EQ(C.LastWhisperer(), V(K.Whisperer));
    ASSERT_EQ(C.Calls.size(), V(K.Calls));
  }
  // The first hook call carries the sender, the payload bytes, the codec, and the packet and speak
  // numbers exactly as given to ServerVoice.
  EXPECT_EQ(V(C.Calls[0].Player), 9u);
  EXPECT_EQ(V(C.Calls[0].Payload), (TBytes{1, 2, 3}));
  EXPECT_EQ(V(C.Calls[0].Codec), 6);
  EXPECT_EQ(V(C.Calls[0].PacketNr), 12);
  EXPECT_EQ(V(C.Calls[0].SpeakNr), 3);
}

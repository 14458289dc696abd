// The client against the bundled test server over real UDP on loopback.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "client/ClientProtocol.h"
#include "protocol/ClientProtocolTypes.h"
#include "support/ClientHarness.h"
#include "support/TestServerProcess.h"

using namespace orlavonix;
using namespace orlavonix::testing;

namespace {
// Options every live client is built with; coDoTransport is only accepted together with
// coClientDoesLogin (see ClientCreate below), and it is what lets Connect drive the UDP exchange
// itself.
constexpr uint8_t ProgramOptions = coResend | coKeepAlive | coDoTransport | coClientDoesLogin;

// Log is declared before Client, so it is constructed first and Log.Callback() exists when the
// client is built; on destruction the client goes before the log it writes into.
struct TLiveClient {
  TEventLog Log;
  std::unique_ptr<TClient> Client = std::make_unique<TClient>(Log.Callback(), ProgramOptions);
  // Filled by Connect on failure; the refusal tests require it to be non-empty and several
  // assertions print it.
  std::string ErrorText;

  // Returns 0 on success or a negative result code, e.g. -21 for the wrong admin password in
  // RegisteredLoginsAndRefusals; the empty strings and the false/0 in the middle are fixed for
  // every test here.
  int32_t Connect(uint16_t Port, const std::string& Nick, bool Anonymous = true,
                  const std::string& Login = "", const std::string& Password = "",
                  const std::string& Host = "127.0.0.1") {
    return Client->Connect(Host, Port, Nick, Login, Password, "", "", "", Anonymous, false, 0,
                           ErrorText);
  }
  // Connects and waits for the end of the login.
  void Join(TTestServerProcess& S, const std::string& Nick) {
    // Each assertion carries context: the client's error text on a refused connect, the nick on a
    // missing cb_initDone, so with several clients the failing one is named.
    ASSERT_EQ(Connect(S.UdpPort(), Nick), 0) << ErrorText;
    ASSERT_TRUE(Log.WaitForKind(cb_initDone)) << Nick;
  }
  // Linear search of the client's own registry by channel name; an unknown name is a non-fatal
  // failure and yields 0, so the test goes on.
  uint32_t Channel(const std::string& Name) {
    for (auto& C : Client->ListChannels())
      if (ChannelName(C.Info) == Name)
        return C.Info.Id;
    ADD_FAILURE() << "no channel " << Name;
    return 0;
  }
  // Unlike Channel, a missing nick is not a failure here; 0 comes back and the caller decides.
  uint32_t PlayerId(const std::string& Nick) {
    for (auto& P : Client->ListPlayers())
      if (PlayerNick(P) == Nick)
        return P.Id;
    return 0;
  }
  // Converts every logged record of Kind, in log order; T has to be the struct of that kind, e.g.
  // TcbTextMessage for cb_TextMessage.
  template <typename T> std::vector<T> Records(int32_t Kind) {
    std::vector<T> Out;
    for (auto& R : Log.OfKind(Kind))
      Out.push_back(TEventLog::As<T>(R));
    return Out;
  }
};

// A failed Start is reported with the process's error text but does not stop the test; the object
// is returned either way.
std::unique_ptr<TTestServerProcess> StartServer(std::vector<std::string> Args = {},
                                                std::string Config = "") {
  auto S = std::make_unique<TTestServerProcess>(std::move(Args), std::move(Config));
  EXPECT_TRUE(S->Start()) << S->Error();
  return S;
}

// Reads "count" from the text that follows the first "players" key of the summary; when that key
// is absent N stays -1, which never equals the 0 the caller waits for.
int64_t ServerPlayerCount(TTestServerProcess& S) {
  int64_t N = -1;
  std::string R = S.Control(R"({"cmd":"state","summary":true})");
  auto At = R.find("\"players\"");
  if (At != std::string::npos)
    JsonNumber(R.substr(At), "count", N);
  return N;
}

// The client's own state follows an event a moment after it is raised.
bool WaitUntil(const std::function<bool()>& Done, int TimeoutMs = 5000) {
  // Counts 10 ms sleeps rather than reading a clock, so the 5000 ms default allows about 500
  // checks plus the time Done itself takes.
  for (int Waited = 0; !Done(); Waited += 10) {
    if (Waited >= TimeoutMs)
      return false;
    usleep(10000);
  }
  return true;
}

// Casts to TcbClose only after the kind check, so any other record simply gives false.
bool IsCloseWithReason(const TRecord& R, uint16_t Reason) {
  return TEventLog::KindOf(R) == cb_close && V(TEventLog::As<TcbClose>(R).Reason) == Reason;
}
} // namespace

TEST(ClientWithServer, AnonymousLoginFillsTheRegistryInOrderAndDisconnects) {
  auto S = StartServer();
  TLiveClient A;
  A.Join(*S, "alice");
  // One anonymous login logs cb_connecting, one cb_NewChannel per channel, one cb_NewPlayer per
  // player, then cb_initDone, hence at least four entries.
  auto K = A.Log.Kinds();
  ASSERT_GE(K.size(), 4u);
  EXPECT_EQ(K.front(), cb_connecting);
  EXPECT_EQ(K.back(), cb_initDone);
  // Channels first, then players, nothing else in between.
  size_t I = 1;
  while (I < K.size() && K[I] == cb_NewChannel)
    ++I;
  EXPECT_EQ(I - 1, 6u) << "the demo server's six channels";
  size_t Players = 0;
  while (I < K.size() && K[I] == cb_NewPlayer)
    ++I, ++Players;
  EXPECT_EQ(Players, 1u);
  EXPECT_EQ(I, K.size() - 1);

  EXPECT_EQ(A.Client->State(), csConnected);
  EXPECT_EQ(A.Client->ChannelId(), static_cast<int32_t>(A.Channel("Lobby")));
  EXPECT_EQ(A.Client->GetPlayerNick(A.Client->PlayerId()), "alice");
  EXPECT_EQ(A.Client->ServerAddress(), "127.0.0.1:" + std::to_string(S->UdpPort()));
  EXPECT_EQ(A.Client->ServerHost(), "127.0.0.1:" + std::to_string(S->UdpPort()));
  uint32_t Red = A.Channel("Red");
  TChannelRecord RedRecord;
  ASSERT_TRUE(A.Client->GetChannel(Red, RedRecord));
  // On the demo server Red sits under Teams, so the parent id read from the registry must match
  // Teams' id.
  EXPECT_EQ(RedRecord.Info.ParentId, static_cast<int32_t>(A.Channel("Teams")));

  // State() is already csIdle right after Disconnect, but cb_Idle and cb_close reach the log
  // through the callback and are waited for.
  A.Client->Disconnect();
  EXPECT_EQ(A.Client->State(), csIdle);
  ASSERT_TRUE(A.Log.WaitForKind(cb_Idle));
  EXPECT_TRUE(A.Log.WaitFor([](const TRecord& R) { return IsCloseWithReason(R, crClosed); }));
  EXPECT_TRUE(A.Client->ListPlayers().empty());
  // The server saw the logout.
  EXPECT_TRUE(WaitUntil([&] { return ServerPlayerCount(*S) == 0; }));

  // The same client connects again.
  A.Log.Clear();
  A.Join(*S, "alice");
  EXPECT_EQ(A.Client->State(), csConnected);
}

TEST(ClientWithServer, RegisteredLoginsAndRefusals) {
  auto S = StartServer();
  TLiveClient Admin;
  // Anonymous=false with login and password both "admin" gives a session holding both
  // ppServerAdmin and ppRegistered.
  ASSERT_EQ(Admin.Connect(S->UdpPort(), "boss", false, "admin", "admin"), 0) << Admin.ErrorText;
  ASSERT_TRUE(Admin.Log.WaitForKind(cb_initDone));
  EXPECT_TRUE(HasFlag(Admin.Client->PlayerPrivileges(), ppServerAdmin));
  EXPECT_TRUE(HasFlag(Admin.Client->PlayerPrivileges(), ppRegistered));

  struct Case {
    const char* Nick;
    bool Anonymous;
    const char* Login;
    const char* Password;
    int32_t Expected;
  } Cases[] = {{"x", false, "admin", "wrong", -21},
               {"y", false, "nobody", "pw", -21},
               {"boss", true, "", "", -116},
               {"z", false, "admin", "admin", -23}};
  for (const Case& C : Cases) {
    TLiveClient T;
    EXPECT_EQ(T.Connect(S->UdpPort(), C.Nick, C.Anonymous, C.Login, C.Password), C.Expected)
        << C.Nick;
    EXPECT_FALSE(T.ErrorText.empty()) << "the server's refusal text";
    EXPECT_EQ(T.Client->State(), csIdle);
    EXPECT_TRUE(T.Log.Kinds().empty());
  }
}

// A server on the same machine may answer before Connect has finished
// sending; its reply must still be taken.
TEST(ClientLogin, AnImmediateReplyIsNeverMissed) {
  int Fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in Addr{};
  Addr.sin_family = AF_INET;
  Addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(Fd, reinterpret_cast<sockaddr*>(&Addr), sizeof Addr), 0);
  socklen_t Len = sizeof Addr;
  getsockname(Fd, reinterpret_cast<sockaddr*>(&Addr), &Len);
  // A 100 ms receive timeout wakes recvfrom regularly so the loop can notice Stop.
  timeval Tick{0, 100000};
  setsockopt(Fd, SOL_SOCKET, SO_RCVTIMEO, &Tick, sizeof Tick);
  TLoginReplyFields Refusal;
  Refusal.Result = -21;
  // The reply is a refusal with -21, so every round trip that the client did take shows up as -21
  // from Connect.
  const TBytes Reply = LoginReplyBytes(Refusal);
  std::atomic<bool> Stop{false};
  std::thread Responder([&] {
    uint8_t Buf[1024];
    while (!Stop) {
      sockaddr_in From{};
      socklen_t FromLen = sizeof From;
      ssize_t N = recvfrom(Fd, Buf, sizeof Buf, 0, reinterpret_cast<sockaddr*>(&From), &FromLen);
      // 180 bytes is the size of the login step-1 packet (see LoginStep1Layout); any other
      // datagram is read and ignored.
      if (N == 180) // a login request: answer at once
        sendto(Fd, Reply.data(), Reply.size(), 0, reinterpret_cast<sockaddr*>(&From), FromLen);
    }
  });
  TLiveClient T;
  // Forty attempts on the same client give the race many chances; any result other than -21 means
  // the reply was lost.
  for (int I = 0; I < 40; ++I)
    ASSERT_EQ(T.Connect(ntohs(Addr.sin_port), "quick"), -21) << "attempt " << I;
  // The responder is joined before close, so it never reads from a closed descriptor.
  Stop = true;
  Responder.join();
  close(Fd);
}

TEST(ClientWithServer, ConnectFailures) {
  // A server announcing 2.0.16 is refused with -19, as ServerVersionCheck shows for the same
  // version.
  auto Old = StartServer({"--version-string", "2.0.16.0"});
  TLiveClient A;
  EXPECT_EQ(A.Connect(Old->UdpPort(), "a"), -19);

  // A port nobody listens on answers with a reset at once.
  int Fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in Addr{};
  Addr.sin_family = AF_INET;
  Addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(Fd, reinterpret_cast<sockaddr*>(&Addr), sizeof Addr), 0);
  socklen_t Len = sizeof Addr;
  getsockname(Fd, reinterpret_cast<sockaddr*>(&Addr), &Len);
  // Binding and then closing leaves a port that was just free and now has no listener, so the
  // datagram to it is rejected at once and Connect gives -20.
  close(Fd);
  EXPECT_EQ(A.Connect(ntohs(Addr.sin_port), "a"), -20);

  // The .invalid name cannot resolve, so Connect fails before sending anything, with -14.
  EXPECT_EQ(A.Connect(1, "a", true, "", "", "no-such-host.invalid"), -14);

  // A server that never answers: frozen from the start.
  auto Frozen = StartServer({"--freeze"});
  // -11 after the wait for an answer runs out; the client is idle again and has raised no
  // callback.
  EXPECT_EQ(A.Connect(Frozen->UdpPort(), "a"), -11);
  EXPECT_EQ(A.Client->State(), csIdle);
  EXPECT_TRUE(A.Log.Kinds().empty());
}

TEST(ClientWithServer, SwitchTextFlagsPrivilegesAndKicks) {
  auto S = StartServer();
  TLiveClient A, B, Admin;
  A.Join(*S, "alice");
  B.Join(*S, "bob");
  ASSERT_EQ(Admin.Connect(S->UdpPort(), "boss", false, "admin", "admin"), 0);
  ASSERT_TRUE(Admin.Log.WaitForKind(cb_initDone));
  const uint32_t AliceId = A.Client->PlayerId();
  const uint32_t BobId = B.Client->PlayerId();
  // A waits until it has learned of Bob, so later events that mention him find him in its
  // registry.
  ASSERT_TRUE(A.Log.WaitFor([&](const TRecord& R) {
    return TEventLog::KindOf(R) == cb_NewPlayer &&
           V(TEventLog::As<TcbNewPlayer>(R).PlayerId) == BobId;
  }));

  // Switching channel: both see it.
  const uint32_t Red = A.Channel("Red");
  A.Client->PlayerSwitchChannel(Red, "");
  // The same predicate matches Alice's switch in either client's log, and is reused below for the
  // kick.
  auto Switched = [&](const TRecord& R) {
    return TEventLog::KindOf(R) == cb_PlayerSwitchChannel &&
           V(TEventLog::As<TcbPlayerSwitchChannel>(R).PlayerId) == AliceId;
  };
  ASSERT_TRUE(A.Log.WaitFor(Switched));
  ASSERT_TRUE(B.Log.WaitFor(Switched));
  // ChannelId follows the event only a moment later, so it is polled rather than read once.
  EXPECT_TRUE(WaitUntil([&] { return A.Client->ChannelId() == static_cast<int32_t>(Red); }));
  EXPECT_EQ(A.Client->ChannelParentId(), static_cast<int32_t>(A.Channel("Teams")));

  // 2000 characters each way travel fragmented.
  std::string Long(2000, 'x');
  for (size_t I = 0; I < Long.size(); ++I)
    Long[I] = static_cast<char>('a' + I % 26);
  // Kind 2 with Bob's player id as target; 2000 characters do not fit one packet.
  A.Client->SendTextMessage(Long, 0x0000FF, 2, BobId);
  ASSERT_TRUE(B.Log.WaitForKind(cb_TextMessage));
  auto Got = B.Records<TcbTextMessage>(cb_TextMessage)[0];
  EXPECT_EQ(std::string(Got.Text), Long);
  EXPECT_STREQ(Got.Sender, "alice");
  EXPECT_EQ(V(Got.MessageKind), 2);
  // The sender logs a local copy of its own message, kind mkLocalCopy, with the receiver's nick in
  // Sender.
  auto Copy = A.Records<TcbTextMessage>(cb_TextMessage);
  ASSERT_EQ(Copy.size(), 1u);
  EXPECT_EQ(V(Copy[0].MessageKind), mkLocalCopy);
  EXPECT_STREQ(Copy[0].Sender, "bob");
  std::string Reply(2000, 'r');
  // The server injects a 2000-character message to Alice; an empty control reply means the command
  // was not taken.
  ASSERT_FALSE(S->Control(R"({"cmd":"text","kind":2,"target":)" + std::to_string(AliceId) +
                          R"(,"from":"ops","text":")" + Reply + "\"}")
                   .empty());
  // Count 2 because A's log already holds the local copy of its own message.
  ASSERT_TRUE(A.Log.WaitForKind(cb_TextMessage, 2));
  EXPECT_EQ(std::string(A.Records<TcbTextMessage>(cb_TextMessage)[1].Text), Reply);

  // Own flags, and a privilege granted from outside.
  A.Client->PlayerSetFlags(Bit(pfAway));
  ASSERT_TRUE(A.Log.WaitForKind(cb_PlayerFlagsChanged));
  EXPECT_TRUE(WaitUntil([&] { return A.Client->PlayerFlags() == Bit(pfAway); }));
  // The grant comes from the server's control channel, not from a client, and A learns of it only
  // through cb_PlayerPrivilegeChanged.
  S->Control(R"({"cmd":"grant","player":)" + std::to_string(AliceId) +
             R"(,"privilege":"ppCanRegister"})");
  ASSERT_TRUE(A.Log.WaitForKind(cb_PlayerPrivilegeChanged));
  EXPECT_TRUE(WaitUntil([&] { return HasFlag(A.Client->PlayerPrivileges(), ppCanRegister); }));

  // Kicked from the channel by the admin, then from the server.
  Admin.Client->PlayerKickFromChannel(AliceId, "out");
  ASSERT_TRUE(A.Log.WaitFor([&](const TRecord& R) {
    // Kicked == 1 tells this switch apart from Alice's earlier voluntary one; the kicked player
    // ends up in Lobby.
    return Switched(R) && V(TEventLog::As<TcbPlayerSwitchChannel>(R).Kicked) == 1;
  }));
  const int32_t Lobby = static_cast<int32_t>(A.Channel("Lobby"));
  EXPECT_TRUE(WaitUntil([&] { return A.Client->ChannelId() == Lobby; }));
  // A kick from the server closes Bob's session: exactly one cb_close with crKickedFromServer and
  // the server's reason text, then cb_Idle as the last record.
  S->Control(R"({"cmd":"kick","player":)" + std::to_string(BobId) + R"(,"reason":"bye"})");
  ASSERT_TRUE(B.Log.WaitForKind(cb_Idle));
  auto Close = B.Records<TcbClose>(cb_close);
  ASSERT_EQ(Close.size(), 1u);
  EXPECT_EQ(V(Close[0].Reason), crKickedFromServer);
  EXPECT_STREQ(Close[0].ReasonText, "bye");
  EXPECT_EQ(B.Log.Kinds().back(), cb_Idle);
}

TEST(ClientWithServer, ShutDownAndTimeOut) {
  auto S = StartServer();
  TLiveClient A, F;
  A.Join(*S, "alice");
  // With a grace of one, A sees exactly one cb_close with crServerShutDown before cb_Idle, and the
  // process must be gone within 10 s.
  S->Control(R"({"cmd":"shutdown","grace":1})");
  ASSERT_TRUE(A.Log.WaitForKind(cb_Idle));
  EXPECT_EQ(A.Log.OfKind(cb_close).size(), 1u);
  EXPECT_TRUE(
      A.Log.WaitFor([](const TRecord& R) { return IsCloseWithReason(R, crServerShutDown); }));
  EXPECT_TRUE(S->WaitExit(10000));

  auto T = StartServer();
  // Set before Join, so they apply to this connection; the wait below allows 10 s for the silence
  // after the freeze to end the session.
  F.Client->SetConnectionTimeouts(2000, 1500);
  F.Join(*T, "frozen");
  T->Control(R"({"cmd":"faults","freeze":true})");
  ASSERT_TRUE(F.Log.WaitForKind(cb_Idle, 1, 10000));
  auto K = F.Log.Kinds();
  ASSERT_GE(K.size(), 2u);
  // cb_close comes immediately before the final cb_Idle, with crTimedOut as its reason.
  EXPECT_EQ(K[K.size() - 2], cb_close);
  EXPECT_EQ(K.back(), cb_Idle);
  EXPECT_TRUE(IsCloseWithReason(F.Log.OfKind(cb_close)[0], crTimedOut));
  EXPECT_EQ(F.Client->State(), csIdle);
}

TEST(ClientWithServer, RequestsArriveCompleteAndInOrderUnderFaults) {
  // A fixed seed makes the injected drops, duplicates and reorders repeatable.
  auto S = StartServer({"--seed", "7"});
  TLiveClient A;
  A.Join(*S, "alice");
  // 10 % loss, 5 % duplication and 10 % reordering, both for packets the server receives and for
  // those it sends.
  std::string Faults =
      S->Control(R"({"cmd":"faults","in":{"drop":0.1,"duplicate":0.05,"reorder":0.1},)"
                 R"("out":{"drop":0.1,"duplicate":0.05,"reorder":0.1}})");
  ASSERT_NE(Faults.find("\"ok\": true"), std::string::npos) << Faults;
  const uint32_t Me = A.Client->PlayerId();
  std::vector<uint16_t> Sent;
  for (int I = 0; I < 200; ++I) {
    // Consecutive values always differ, so every request changes something.
    uint16_t Flags = static_cast<uint16_t>((I % 2 == 0 ? Bit(pfAway) : Bit(pfNoWhisper)) |
                                           ((I / 2) % 2 ? Bit(pfRecording) : 0));
    Sent.push_back(Flags);
    A.Client->PlayerSetFlags(Flags);
  }
  auto Mine = [Me](const TRecord& R) {
    return TEventLog::KindOf(R) == cb_PlayerFlagsChanged &&
           V(TEventLog::As<TcbPlayerFlagsChanged>(R).PlayerId) == Me;
  };
  // Waits for all 200 of its own flag events, allowing up to 60 s for resends.
  ASSERT_TRUE(A.Log.WaitFor(Mine, 200, 60000));
  std::vector<uint16_t> Seen;
  for (auto& R : A.Log.All())
    if (Mine(R))
      Seen.push_back(TEventLog::As<TcbPlayerFlagsChanged>(R).NewFlags);
  // Equality shows no request was lost, repeated or reordered on its way through despite the
  // faults.
  EXPECT_EQ(Seen, Sent);
  EXPECT_EQ(A.Client->State(), csConnected);
  auto Stats = A.Client->GetStatistics();
  // The 200 requests alone make 200 packets; the login traffic before them pushes the count past
  // that.
  EXPECT_GT(Stats.PacketsSent, 200);
}

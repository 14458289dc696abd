/*
 * These tests drive a client-side TCustomPacketBuffer with one connection on a TManualClock, so
 * time moves only when a test calls AdvanceMs. Packets go in through ReceivePacket or SendPacket.
 * The tests read what would go on the wire with TryGetPacketToSend, and what the owner would be
 * told with TryGetEvent, without blocking. They check the reliable-command reorder window,
 * acknowledgements, fragmenting and joining, the send window, resend timing and its ping-based
 * time-out, and voice loss counting across the 16-bit wrap. They also cover keep-alive, silence
 * time-outs, refusal of bad or oversized packets, the upload limiter and login-reply capture. Case
 * loops call SetUp again to get a fresh buffer on the same clock. The last test uses real threads
 * to check that Close wakes both blocking waiters.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "protocol/PacketBuffers.h"
#include "support/ServerPackets.h"

using namespace orlavonix;
using namespace orlavonix::testing;

namespace {
// These are the player and connection ids the fixture's connection is registered with. The
// received packets must carry both to be accepted.
constexpr uint32_t Me = 7;
constexpr uint32_t Conn = 99;

// A buffer with one connection on a clock that moves only when told.
class PacketBufferTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The buffer is given the fixture's clock, so resend, keep-alive and time-out checks see only
    // the time the test advances.
    Buf = std::make_unique<TCustomPacketBuffer>(pboClient | pboResend | pboKeepAlive, &Clock);
    Buf->AddConnection(Me, Conn, "127.0.0.1", 8767, 1, "");
  }

  // Drains every packet that is ready now without blocking. Packets held back by the window or the
  // limiter stay queued.
  std::vector<TPacketPtr> Sent() {
    std::vector<TPacketPtr> Out;
    while (TPacketPtr P = Buf->TryGetPacketToSend())
      Out.push_back(std::move(P));
    return Out;
  }
  // Collects received packets until the first event of another kind. That event is consumed and
  // lost, so tests that care about other events use NextEventKind instead.
  std::vector<TPacketPtr> Delivered() {
    std::vector<TPacketPtr> Out;
    for (;;) {
      int32_t Kind;
      uint32_t Id;
      TPacketPtr P;
      Buf->TryGetEvent(Kind, Id, P);
      if (Kind != bekPacketReceived)
        return Out;
      Out.push_back(std::move(P));
    }
  }
  // Takes one event and keeps only its kind. A packet that came with it is dropped.
  int32_t NextEventKind() {
    int32_t Kind;
    uint32_t Id = 0;
    TPacketPtr P;
    Buf->TryGetEvent(Kind, Id, P);
    return Kind;
  }
  void Receive(TPacketPtr P) { Buf->ReceivePacket(std::move(P)); }
  // Advances the clock in steps of one send pass until something is sent;
  // returns the milliseconds advanced, or -1.
  int StepUntilSent(std::vector<TPacketPtr>& Out, int MaxMs) {
    // Each 50 ms step matches one send pass. The return value is the total advanced when the first
    // packet appears; for example, a resend that first appears on the third step returns 150.
    for (int T = 50; T <= MaxMs; T += 50) {
      Clock.AdvanceMs(50);
      Out = Sent();
      if (!Out.empty())
        return T;
    }
    return -1;
  }
  // Fails the test if the player has no connection, and otherwise runs Fn on that connection's
  // state.
  template <typename F> void Inspect(F&& Fn) { ASSERT_TRUE(Buf->InspectConnection(Me, Fn)); }
  // Moves the connection to its connected state as LoginStep6 does.
  void Connected() {
    // Receives reliable command type 8 as sequence 1 with 256 zero bytes. The delivered packet and
    // its acknowledgement are then drained, so each test starts from empty queues.
    Receive(Command(8, Me, Conn, 1, TBytes(256, 0)));
    Delivered();
    Sent();
  }

  TManualClock Clock;
  std::unique_ptr<TCustomPacketBuffer> Buf;
};

TPacketPtr ClientCommand(int16_t Type, size_t Size) {
  // Builds a 24-byte command header plus a payload where each byte holds its own offset, truncated
  // to 8 bits. This lets joined fragments be checked by position. Size must be at least 24.
  TBytes B = CommandBytes(Type, Me, 0, 0, TBytes(Size - 24));
  for (size_t I = 24; I < B.size(); ++I)
    B[I] = static_cast<uint8_t>(I);
  return ToPacket(B, false);
}

TPacketPtr ClientVoice(uint32_t Player, size_t Payload = 20) {
  TByteWriter W;
  // The header fields add up to 16 bytes, so the packet is 16 + Payload bytes long; for example,
  // 544 bytes of payload give 560.
  W.U16(PacketClassClientVoice).U8(0).U8(5).U32(0).U32(Player).U16(0).U16(1);
  W.Zeros(Payload);
  return ToPacket(W.Data(), false);
}

// Returns an empty string when the packet is accepted. Otherwise it returns the exception's class
// name and message, in the form "Class: message".
std::string ReceiveError(TCustomPacketBuffer& B, TPacketPtr P) {
  try {
    B.ReceivePacket(std::move(P));
    return "";
  } catch (const Exception& E) {
    return std::string(E.ClassName()) + ": " + E.what();
  }
}
} // namespace

TEST_F(PacketBufferTest, ReorderWindowAcknowledgesAndHoldsOnlyInsideSixteen) {
  struct Case {
    uint32_t Seq;
    bool Acked;
  } Cases[] = {{1 + 15, true}, {1 + 16, false}, {0xFFFFFFFFu, false}, {0x80000000u, false}};
  for (const Case& C : Cases) {
    // Calling SetUp again replaces the buffer, so each case starts expecting sequence 1.
    SetUp();
    Receive(Command(100, Me, Conn, C.Seq, TBytes(44)));
    auto Out = Sent();
    ASSERT_EQ(Out.size(), C.Acked ? 1u : 0u) << C.Seq;
    if (C.Acked) {
      ASSERT_TRUE(Out[0]->IsAck());
      EXPECT_EQ(Out[0]->AckHeader()->Sequence, V(C.Seq));
      EXPECT_EQ(Out[0]->AckHeader()->PlayerId, Me);
      EXPECT_EQ(Out[0]->AckHeader()->ConnectionId, Conn);
    }
    EXPECT_TRUE(Delivered().empty());
    // Filling the gap delivers what was held, in order.
    for (uint32_t S = 1; S < 16; ++S)
      Receive(Command(100, Me, Conn, S));
    auto D = Delivered();
    // When 16 was held, it is delivered after 1 to 15, giving 16 packets; otherwise the count is
    // 15.
    ASSERT_EQ(D.size(), C.Acked ? 16u : 15u) << C.Seq;
    for (size_t I = 0; I < D.size(); ++I)
      EXPECT_EQ(D[I]->CommandHeader()->Sequence, I + 1);
  }
}

TEST_F(PacketBufferTest, OutOfOrderAndDuplicatesDeliverOnceInOrderAndReacknowledge) {
  Receive(Command(100, Me, Conn, 2));
  Receive(Command(100, Me, Conn, 3));
  EXPECT_TRUE(Delivered().empty());
  // Sequence 1 closes the gap, so 2 and 3, which were held, follow it in order. Each of the three
  // was acknowledged once.
  Receive(Command(100, Me, Conn, 1));
  auto D = Delivered();
  ASSERT_EQ(D.size(), 3u);
  for (uint32_t I = 0; I < 3; ++I)
    EXPECT_EQ(D[I]->CommandHeader()->Sequence, I + 1);
  EXPECT_EQ(Sent().size(), 3u);

  // A copy resent by the server after it missed our acknowledgement.
  Receive(Command(100, Me, Conn, 2, {}, 1));
  EXPECT_TRUE(Delivered().empty());
  auto A = Sent();
  ASSERT_EQ(A.size(), 1u);
  EXPECT_EQ(A[0]->AckHeader()->Sequence, 2u);
  EXPECT_EQ(A[0]->AckHeader()->ResendCount, 1u);
  Inspect([](const TSingleConnection& C) { EXPECT_EQ(C.ExpectedReliable(), 4u); });
}

TEST_F(PacketBufferTest, LongCommandIsSplitAndJoinedAgain) {
  // The 1200 bytes are 24 of header and 1176 of payload, which split into 536 + 536 + 104.
  // FragmentsFollowing counts down 2, 1, 0, and each piece gets its own sequence, 1 to 3.
  Buf->SendPacket(ClientCommand(430, 1200));
  auto Out = Sent();
  ASSERT_EQ(Out.size(), 3u);
  const int32_t Payload[] = {536, 536, 104};
  TBytes Joined;
  for (int I = 0; I < 3; ++I) {
    EXPECT_EQ(Out[I]->Size(), 24 + Payload[I]);
    EXPECT_EQ(Out[I]->CommandHeader()->FragmentsFollowing, 2 - I);
    EXPECT_EQ(Out[I]->CommandHeader()->Sequence, static_cast<uint32_t>(I + 1));
    EXPECT_EQ(Out[I]->CommandHeader()->ConnectionId, Conn);
    EXPECT_EQ(Out[I]->CommandHeader()->PacketType, 430);
    EXPECT_TRUE(Out[I]->CheckCrc());
    Joined.insert(Joined.end(), Out[I]->Memory() + 24, Out[I]->Memory() + Out[I]->Size());
  }
  // The same fragments coming from the server are delivered as one packet.
  for (int I = 0; I < 3; ++I) {
    TBytes F(Out[I]->Memory(), Out[I]->Memory() + Out[I]->Size());
    // Offset 8 holds the player id. It is set to Me so that the buffer accepts the fragment as one
    // from the server.
    PutLE<uint32_t>(F.data() + 8, Me);
    Receive(ToPacket(F));
    if (I < 2) {
      EXPECT_TRUE(Delivered().empty());
    }
  }
  auto D = Delivered();
  ASSERT_EQ(D.size(), 1u);
  ASSERT_EQ(D[0]->Size(), 24 + 1176);
  EXPECT_EQ(TBytes(D[0]->Memory() + 24, D[0]->Memory() + 1200), Joined);
  // The first joined payload byte comes from offset 24 of the original command, which proves the
  // pieces were joined in order.
  EXPECT_EQ(Joined[0], 24);
}

TEST_F(PacketBufferTest, FragmentsThatNeverEndAreCutAtTheGuard) {
  uint32_t Seq = 1;
  size_t Delivered_ = 0;
  for (; Seq <= 250 && Delivered_ == 0; ++Seq) {
    // Each fragment claims 255 more to follow, so it never completes. Delivery happens only when
    // the accumulated size passes the guard.
    Receive(Command(130, Me, Conn, Seq, TBytes(536, 'x'), 0, 255));
    Delivered_ = Delivered().size();
    Sent();
  }
  EXPECT_EQ(Delivered_, 1u);
  // 560 bytes, then 536 more a fragment: 200 fragments make 107224 > 107200.
  EXPECT_EQ(Seq - 1, 200u);
  // Cutting at the guard also empties the partial buffer, so no stale data is left to prefix a
  // later command.
  Inspect([](const TSingleConnection& C) { EXPECT_EQ(C.PartialSize(), 0); });
}

TEST_F(PacketBufferTest, WindowOfEightHoldsTheNinthUntilAnAcknowledgement) {
  for (int I = 0; I < 9; ++I)
    Buf->SendPacket(ClientCommand(304, 26));
  auto Out = Sent();
  ASSERT_EQ(Out.size(), 8u);
  EXPECT_EQ(Out.back()->CommandHeader()->Sequence, 8u);
  // Acknowledging sequence 1 frees one slot, so sequence 9 goes out on the next drain.
  Receive(Ack(Me, Conn, 1));
  Out = Sent();
  ASSERT_EQ(Out.size(), 1u);
  EXPECT_EQ(Out[0]->CommandHeader()->Sequence, 9u);
}

TEST_F(PacketBufferTest, ResendAfterTimeoutAndLossFromAcknowledgement) {
  Buf->SendPacket(ClientCommand(304, 26));
  ASSERT_EQ(Sent().size(), 1u);
  // Passes run every 50 ms; at 100 ms the time-out has not been exceeded yet.
  std::vector<TPacketPtr> R;
  // The time-out starts at 100 ms, so the first pass that exceeds it is at 150 ms. The second
  // resend also waits 150 ms after the first.
  EXPECT_EQ(StepUntilSent(R, 1000), 150);
  ASSERT_EQ(R.size(), 1u);
  EXPECT_EQ(R[0]->CommandHeader()->Sequence, 1u);
  EXPECT_EQ(R[0]->CommandHeader()->ResendCount, 1u);
  EXPECT_TRUE(R[0]->CheckCrc());
  EXPECT_EQ(StepUntilSent(R, 1000), 150);
  ASSERT_EQ(R.size(), 1u);
  EXPECT_EQ(R[0]->CommandHeader()->ResendCount, 2u);

  // The acknowledgement echoes resend count 2. Both extra copies are counted as lost, and the
  // packet leaves flight.
  Receive(Ack(Me, Conn, 1, 2));
  Inspect([](const TSingleConnection& C) {
    EXPECT_EQ(C.PacketsLost(), 2);
    EXPECT_EQ(C.InFlightCount(), 0);
    EXPECT_EQ(C.ResendTimeout(), 100) << "a resent copy gives no ping sample";
  });
  // An acknowledgement for nothing in flight changes nothing.
  Receive(Ack(Me, Conn, 1, 0));
  Inspect([](const TSingleConnection& C) { EXPECT_EQ(C.PacketsLost(), 2); });
}

TEST_F(PacketBufferTest, PingSamplesSetTheResendTimeout) {
  struct Case {
    double Ms;
    int32_t Average;
    int32_t Timeout;
  } Cases[] = {{300.5, 300, 450}, {20.5, 20, 100}, {100.5, 100, 150}};
  for (const Case& C : Cases) {
    SetUp();
    // Sixteen round trips with one packet in flight at a time give sixteen fresh samples of the
    // case's delay. These replace whatever the average held before.
    for (uint32_t I = 1; I <= 16; ++I) {
      Buf->SendPacket(ClientCommand(304, 26));
      ASSERT_EQ(Sent().size(), 1u);
      Clock.AdvanceMs(C.Ms);
      Receive(Ack(Me, Conn, I, 0));
    }
    Inspect([&](const TSingleConnection& T) {
      EXPECT_EQ(T.AveragePing(), V(C.Average));
      EXPECT_EQ(T.ResendTimeout(), V(C.Timeout));
    });
  }
}

TEST_F(PacketBufferTest, VoiceLossAccountingWithWrapAround) {
  struct Case {
    uint32_t Expected;
    uint16_t Seq;
    int64_t Lost;
    uint32_t NextExpected;
  } Cases[] = {
      {65534, 3, 0, 4}, {10, 14, 4, 15}, {10, 65534, 0, 65535},
      {10, 5, 0, 10},   {1, 1, 0, 2},    {65535, 65535, 0, 0},
  };
  for (const Case& C : Cases) {
    SetUp();
    Connected();
    if (C.Expected != 1) {
      // Bring the expectation where the case wants it.
      Receive(ServerVoice(Me, Conn, static_cast<uint16_t>(C.Expected - 1), 3));
    }
    int64_t Before = 0;
    Inspect([&](const TSingleConnection& T) {
      ASSERT_EQ(T.ExpectedVoice(), V(C.Expected));
      Before = T.PacketsLost();
    });
    Receive(ServerVoice(Me, Conn, C.Seq, 3));
    Inspect([&](const TSingleConnection& T) {
      EXPECT_EQ(T.PacketsLost() - Before, V(C.Lost)) << C.Expected << " " << C.Seq;
      EXPECT_EQ(T.ExpectedVoice(), V(C.NextExpected)) << C.Expected << " " << C.Seq;
    });
    EXPECT_EQ(Delivered().size(), C.Expected != 1 ? 2u : 1u) << "voice is always delivered";
  }
}

TEST_F(PacketBufferTest, KeepAlivePingAndPongSamples) {
  Connected();
  std::vector<TPacketPtr> P;
  // Passes fall on multiples of 50 ms, so the first one at least 1010 ms after the last send is at
  // 1050.
  EXPECT_EQ(StepUntilSent(P, 5000), 1050) << "the first pass at least 1010 ms after the last send";
  ASSERT_EQ(P.size(), 1u);
  ASSERT_TRUE(P[0]->IsMaintenance());
  EXPECT_EQ(P[0]->MaintenanceHeader()->PacketType, mtPing);
  EXPECT_EQ(P[0]->Size(), 20);
  EXPECT_TRUE(P[0]->CheckCrc());
  const uint32_t PingSeq = P[0]->MaintenanceHeader()->Sequence;

  Clock.AdvanceMs(80.5);
  // The average starts at 50, and a pong for a sequence never sent adds no sample. The matching
  // pong at 80.5 ms then counts as 80: (15 × 50 + 80) / 16 = 51.
  Receive(Maintenance(mtPong, Me, Conn, 10, U32Bytes(PingSeq + 1)));
  Inspect([](const TSingleConnection& T) { EXPECT_EQ(T.AveragePing(), 50); });
  Receive(Maintenance(mtPong, Me, Conn, 11, U32Bytes(PingSeq)));
  // One sample of 80 among fifteen of 50.
  Inspect([](const TSingleConnection& T) { EXPECT_EQ(T.AveragePing(), (15 * 50 + 80) / 16); });
  // A pong without its payload is not read past its end.
  Receive(Maintenance(mtPong, Me, Conn, 12));

  // The server's ping is answered with a pong carrying its sequence.
  Receive(Maintenance(mtPing, Me, Conn, 40));
  auto A = Sent();
  ASSERT_EQ(A.size(), 1u);
  EXPECT_EQ(A[0]->MaintenanceHeader()->PacketType, mtPong);
  // The reply is a 20-byte maintenance header followed by the server's 4-byte sequence.
  ASSERT_EQ(A[0]->Size(), 24);
  EXPECT_EQ(GetLE<uint32_t>(A[0]->Memory() + 20), 40u);
  EXPECT_TRUE(A[0]->CheckCrc());
}

TEST_F(PacketBufferTest, ConnectionTimesOutAfterSilence) {
  struct Case {
    bool Connected;
    double Quiet;
  } Cases[] = {{false, 2000}, {true, 30000}};
  for (const Case& C : Cases) {
    SetUp();
    if (C.Connected)
      Connected();
    Clock.AdvanceMs(C.Quiet - 60);
    EXPECT_EQ(NextEventKind(), bekNone);
    Clock.AdvanceMs(61);
    EXPECT_EQ(NextEventKind(), bekConnectionTimedOut);
  }
}

TEST_F(PacketBufferTest, ReceivingRejectsBadPackets) {
  Connected();
  // This is a valid command for sequence 2, but ToPacket is called with false, which the case
  // below expects to be rejected as invalid.
  TBytes BadCrc = CommandBytes(100, Me, Conn, 2);
  struct Case {
    TPacketPtr Packet;
    std::string Error;
  };
  std::vector<Case> Cases;
  Cases.push_back({ToPacket(BadCrc, false), "ECustomPacketBuffer: Invalid Packet"});
  Cases.push_back({ToPacket(TBytes{0xF0, 0xBE, 1}), "ECustomPacketBuffer: Invalid Packet"});
  Cases.push_back({ClientVoice(Me), "ECustomPacketBuffer: C2S recv on Client"});
  Cases.push_back(
      {Command(100, Me, Conn + 1, 2), "ECustomPacketBuffer: wrong Connection + player combo"});
  // A packet for a player without a connection is ignored without an error.
  Cases.push_back({Command(100, Me + 1, Conn, 2), ""});
  for (auto& C : Cases)
    EXPECT_EQ(ReceiveError(*Buf, std::move(C.Packet)), V(C.Error));

  // The fresh buffer has not seen the connecting command, so voice is refused and nothing is
  // delivered.
  SetUp(); // still logging in
  EXPECT_EQ(ReceiveError(*Buf, ServerVoice(Me, Conn, 1, 3)),
            "ECustomPacketBuffer: Recv voice data during login");
  EXPECT_TRUE(Delivered().empty());
}

TEST_F(PacketBufferTest, QueuingRejectsWhatCannotBeSent) {
  try {
    Buf->SendPacket(ClientVoice(Me));
    FAIL();
  } catch (const ECustomPacketBuffer& E) {
    EXPECT_STREQ(E.what(), "Sending voice packet to pre connected, closing or closed connection");
  }
  try {
    // An acknowledgement cannot be queued for sending; only the buffer itself produces them.
    Buf->SendPacket(Ack(Me, Conn, 1));
    FAIL();
  } catch (const ECustomPacketBuffer& E) {
    EXPECT_STREQ(E.what(), "Invalid packet on buffer");
  }
  // No connection for the player: dropped silently.
  Buf->SendPacket(Command(300, Me + 1, 0, 0));
  EXPECT_TRUE(Sent().empty());
}

// Only commands are split: any other packet longer than one datagram is
// refused whole, and nothing of it reaches the wire.
TEST_F(PacketBufferTest, PacketsThatNoDatagramCarriesAreRefused) {
  Connected();
  // The maintenance header is 20 bytes, so Size is the whole packet length. The limit checked
  // below is 560 bytes.
  auto MaintenanceOf = [](size_t Size) { return Maintenance(mtPing, Me, 0, 0, TBytes(Size - 20)); };
  struct TCase {
    const char* Name;
    std::function<TPacketPtr()> Make;
    bool Unbound;
    bool Refused;
  };
  const TCase Cases[] = {
      {"maintenance at the limit", [&] { return MaintenanceOf(560); }, false, false},
      {"maintenance one over", [&] { return MaintenanceOf(561); }, false, true},
      {"maintenance far over", [&] { return MaintenanceOf(1192); }, false, true},
      {"voice at the limit", [] { return ClientVoice(Me, 560 - 16); }, false, false},
      {"voice one over", [] { return ClientVoice(Me, 561 - 16); }, false, true},
      {"unbound at the limit", [] { return ClientCommand(5, 560); }, true, false},
      {"unbound command one over", [] { return ClientCommand(5, 561); }, true, true},
      {"unbound maintenance over", [&] { return MaintenanceOf(600); }, true, true},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    std::string Error;
    try {
      if (C.Unbound)
        Buf->SendUnbound(C.Make());
      else
        Buf->SendPacket(C.Make());
    } catch (const ECustomPacketBuffer& E) {
      Error = E.what();
    }
    std::vector<TPacketPtr> Out;
    // Voice may wait for the limiter's next tick: step until the queue is empty.
    for (int I = 0; I < 4 && Out.empty(); ++I) {
      Out = Sent();
      Clock.AdvanceMs(50);
    }
    // Keep-alive pings can fall due while the clock is stepped, so they are removed before
    // counting.
    std::erase_if(Out, [](const TPacketPtr& P) {
      return P->IsMaintenance() && P->Size() == 20; // keep-alive pings
    });
    if (C.Refused) {
      EXPECT_EQ(Error, "Packet too long for one datagram");
      EXPECT_TRUE(Out.empty());
    } else {
      EXPECT_EQ(Error, "");
      ASSERT_EQ(Out.size(), 1u);
      EXPECT_EQ(Out[0]->Size(), 560);
      EXPECT_TRUE(Out[0]->IsValid());
    }
  }
  // A long command is still split, never refused.
  Buf->SendPacket(ClientCommand(304, 1192));
  auto Pieces = Sent();
  ASSERT_EQ(Pieces.size(), 3u);
  for (const auto& P : Pieces)
    EXPECT_TRUE(P->IsCommand() && P->Size() <= 560);
}

TEST_F(PacketBufferTest, VoiceIsNumberedAndThrottledUnderTheUploadLimit) {
  Connected();
  for (int I = 0; I < 3; ++I)
    Buf->SendPacket(ClientVoice(Me));
  auto V = Sent();
  ASSERT_EQ(V.size(), 3u);
  for (uint16_t I = 0; I < 3; ++I) {
    // Voice gets its own numbering, starting at 1, separate from the reliable commands.
    EXPECT_EQ(V[I]->ClientVoiceHeader()->Sequence, I + 1);
    EXPECT_EQ(V[I]->ClientVoiceHeader()->ConnectionId, Conn);
  }
  Clock.AdvanceMs(1000); // the ticks of those packets are over
  // 1 kbit/s = 128 bytes a second: quota 33 bytes a tick.
  Buf->SetUploadLimit(Me, 1);
  for (int I = 0; I < 10; ++I)
    Buf->SendPacket(ClientVoice(Me, 64));
  EXPECT_EQ(Sent().size(), 1u) << "the first packet uses the tick, then the limiter waits";
  bool Throttled = false;
  Inspect([&](const TSingleConnection& T) { Throttled = T.Throttled(); });
  EXPECT_TRUE(Throttled);
  // While throttled, voice beyond twice the limit is dropped on queuing.
  int32_t Before = 0;
  Inspect([&](const TSingleConnection& T) { Before = T.VoiceQueueCount(); });
  Buf->SendPacket(ClientVoice(Me, 64));
  // The queue count does not change, so the new packet was dropped rather than queued.
  Inspect([&](const TSingleConnection& T) { EXPECT_EQ(T.VoiceQueueCount(), Before); });
  // Acknowledgements are never held back by the limiter.
  Receive(Command(100, Me, Conn, 2));
  auto A = Sent();
  ASSERT_EQ(A.size(), 1u);
  EXPECT_TRUE(A[0]->IsAck());
}

TEST_F(PacketBufferTest, LoginReplyIsCapturedOnlyWhenAskedFor) {
  TLoginReplyFields S;
  // With capture off, the reply is handled without being kept for TakeLoginReply.
  Receive(ToPacket(LoginReplyBytes(S)));
  EXPECT_EQ(Buf->TakeLoginReply(), nullptr);
  Buf->SetCaptureLoginReply(true);
  Receive(ToPacket(LoginReplyBytes(S)));
  auto R = Buf->TakeLoginReply();
  ASSERT_NE(R, nullptr);
  EXPECT_EQ(R->Size(), 436);
  Receive(ToPacket(LoginReplyBytes(S)));
  Buf->SetCaptureLoginReply(false);
  // The third reply was captured, but turning capture off discards it.
  EXPECT_EQ(Buf->TakeLoginReply(), nullptr) << "switching drops a reply not taken";
}

TEST_F(PacketBufferTest, UnboundPacketsGoOutWithChecksum) {
  Buf->SendUnbound(Command(5, 3, 0, 1, TBytes(96)));
  auto Out = Sent();
  ASSERT_EQ(Out.size(), 1u);
  EXPECT_EQ(Out[0]->CommandHeader()->PacketType, 5);
  EXPECT_TRUE(Out[0]->CheckCrc());
  auto S = Buf->GetStatistics();
  EXPECT_EQ(V(S.PacketsSent), 1);
  // 24 bytes of header plus 96 of payload give 120 bytes, counted as one packet.
  EXPECT_EQ(V(S.BytesSent), 120);
}

TEST_F(PacketBufferTest, OverfullCommandQueueEndsTheConnection) {
  // 521 queued commands go past what the queue accepts, and the connection reports a time-out
  // instead of sending them.
  for (int I = 0; I < 521; ++I)
    Buf->SendPacket(ClientCommand(304, 26));
  EXPECT_EQ(NextEventKind(), bekConnectionTimedOut);
}

TEST(PacketBufferThreads, CloseWakesBothWaitersAndWaitsForTheirStop) {
  // No clock is passed here, so the buffer runs on real time and the threads block for real.
  TCustomPacketBuffer Buf(pboClient | pboResend | pboKeepAlive);
  Buf.AddConnection(Me, Conn, "127.0.0.1", 1, 1, "");
  std::atomic<int> Sent{0}, Events{0};
  std::thread Sender([&] {
    // A wait time of −1 blocks until a packet is ready, and null is returned once the buffer
    // closes.
    while (TPacketPtr P = Buf.GetPacketToSend(-1))
      ++Sent;
    // Reporting the stop is what lets Close return; Took below depends on both threads doing it.
    Buf.ThreadStopped(tsSendThread);
  });
  std::thread Eventer([&] {
    for (;;) {
      int32_t Kind;
      uint32_t Id;
      TPacketPtr P;
      Buf.WaitForEvent(Kind, Id, P);
      if (Kind == bekClosing)
        break;
      if (Kind == bekPacketReceived)
        ++Events;
    }
    Buf.ThreadStopped(tsEventThread);
  });
  // One command goes out, and the received command produces an acknowledgement: two sends and one
  // delivery event.
  Buf.SendPacket(ClientCommand(304, 26));
  Buf.ReceivePacket(Command(100, Me, Conn, 1));
  auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while ((Sent < 2 || Events < 1) && std::chrono::steady_clock::now() < Deadline)
    std::this_thread::yield();
  EXPECT_EQ(Sent.load(), 2) << "the command and the acknowledgement";
  EXPECT_EQ(Events.load(), 1);
  auto Start = std::chrono::steady_clock::now();
  // Close must wake the sender and the event waiter and wait for both stop reports. It returns
  // well under 1900 ms only if both threads reported.
  Buf.Close();
  auto Took = std::chrono::steady_clock::now() - Start;
  Sender.join();
  Eventer.join();
  EXPECT_LT(Took, std::chrono::milliseconds(1900)) << "both threads reported their stop";
  // After Close, a blocking wait returns null at once.
  EXPECT_EQ(Buf.GetPacketToSend(-1), nullptr);
}

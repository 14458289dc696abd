// One player's volume through the protocol object: real received voice, the real mixer,
// the setting kept with the player's registry entry, and the sound thread mixing while the
// user interface turns players up and down.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "client/ClientProtocol.h"
#include "support/ClientHarness.h"
#include "voice/ClientSoundBase.h"
#include "voice/VoiceTestUtil.h"
#include "voice/libspeex.h"

namespace orlavonix {
namespace {

using namespace orlavonix::testing;
constexpr uint32_t Me = TClientHarness::Me;
constexpr uint32_t Loud = 9;
constexpr uint32_t Calm = 10;

class PlayerVolumeMix : public ::testing::Test {
protected:
  void SetUp() override {
    FSequence = 0;
    H = std::make_unique<TClientHarness>();
    ASSERT_EQ(H->Login(), 0);
    H->Send(6, ChannelList({ChannelWire(1, "Lobby", -1, 0, 8)}));
    H->Send(7, PlayerList({PlayerWire(Me, 1, "me"), PlayerWire(Loud, 1, "loud"),
                           PlayerWire(Calm, 1, "calm")}));
    H->Send(8, LoginDone());
    ASSERT_TRUE(H->Log.WaitForKind(cb_initDone));
    ASSERT_EQ(H->Client->State(), csConnected);
  }

  // Sends Packets packets of a tone from Sender and returns what a decoder of its own makes
  // of them: the samples the mixer takes from that player.
  std::vector<float> Speak(uint32_t Sender, double Hz, double Amplitude, uint16_t Packets) {
    TSpeexCodec Enc, Ref;
    zqSpeexInitEncoder(Enc);
    zqSpeexSetMode(Enc, 3);
    zqSpeexInitDecoder(Ref);
    std::vector<float> Decoded;
    for (uint16_t K = 0; K < Packets; ++K) {
      auto Tone = test::Tone(Hz, Amplitude, 800, K * 800);
      uint8_t Buf[1024];
      int32_t Length = sizeof(Buf);
      zqSpeexEncode(Enc, 800, Tone.data(), Length, Buf);
      float Dec[4096];
      int32_t Count = 4096;
      zqSpeexDecode(Ref, Buf, Length, Dec, Count);
      Decoded.insert(Decoded.end(), Dec, Dec + Count);
      H->Client->HandleVoicePacket(ServerVoice(Me, TClientHarness::Conn, FSequence++, Sender, 8, 0,
                                               1, K, TBytes(Buf, Buf + Length)));
    }
    zqSpeexDoneEncoder(Enc);
    zqSpeexDoneDecoder(Ref);
    return Decoded;
  }

  // The first round with sound, after the pre-buffer.
  std::vector<float> FirstHeard(int32_t Count) {
    std::vector<float> Out(static_cast<size_t>(Count));
    for (int Round = 0; Round < 20; ++Round)
      if (H->Client->snd_GetSoundData(Out.data(), Count))
        return Out;
    return {};
  }

  std::unique_ptr<TClientHarness> H;
  uint16_t FSequence = 0;
};

TEST_F(PlayerVolumeMix, EachPlayerIsScaledAloneInTheMix) {
  struct {
    int32_t LoudPercent;
    int32_t CalmPercent;
  } Cases[] = {{100, 100}, {50, 100}, {200, 100}, {0, 100}, {25, 150}};
  for (const auto& C : Cases) {
    SetUp(); // a fresh connection per case
    ASSERT_TRUE(H->Client->SetPlayerVolume(Loud, C.LoudPercent));
    ASSERT_TRUE(H->Client->SetPlayerVolume(Calm, C.CalmPercent));
    auto L = Speak(Loud, 1000, 12000, 8);
    auto Q = Speak(Calm, 300, 2000, 8);
    auto Out = FirstHeard(1024);
    ASSERT_EQ(Out.size(), 1024u) << C.LoudPercent;
    const float GL = C.LoudPercent / 100.0f, GQ = C.CalmPercent / 100.0f;
    for (size_t I = 0; I < Out.size(); ++I)
      ASSERT_NEAR(Out[I], L[I] * GL + Q[I] * GQ, 0.01f) << C.LoudPercent << " sample " << I;
  }
}

TEST_F(PlayerVolumeMix, VolumeBelongsToThePlayerEntryAndIsClamped) {
  EXPECT_EQ(H->Client->PlayerVolume(Loud), 100);
  EXPECT_TRUE(H->Client->SetPlayerVolume(Loud, 500));
  EXPECT_EQ(H->Client->PlayerVolume(Loud), 200);
  EXPECT_TRUE(H->Client->SetPlayerVolume(Loud, -3));
  EXPECT_EQ(H->Client->PlayerVolume(Loud), 0);
  EXPECT_EQ(H->Client->PlayerVolume(Calm), 100); // untouched
  EXPECT_FALSE(H->Client->SetPlayerVolume(4242, 50));
  EXPECT_EQ(H->Client->PlayerVolume(4242), 100);

  // Silenced, the player still counts as talking (the tree shows who speaks), yet adds
  // nothing to the sound.
  Speak(Loud, 1000, 12000, 8);
  auto Out = FirstHeard(1024);
  ASSERT_EQ(Out.size(), 1024u);
  EXPECT_TRUE(std::all_of(Out.begin(), Out.end(), [](float S) { return S == 0.0f; }));
  EXPECT_TRUE(H->Client->IsTalking(Loud));

  // The player leaves: the setting goes with the entry; back under the same id, it is 100%.
  TByteWriter W;
  W.U32(Loud).U16(1).U32(0).ShortString("", 29);
  H->Client->HandleCommand(*Command(101, Me, TClientHarness::Conn, 0, W.Data()));
  EXPECT_EQ(H->Client->PlayerVolume(Loud), 100);
  EXPECT_FALSE(H->Client->SetPlayerVolume(Loud, 50));
}

TEST_F(PlayerVolumeMix, SoundThreadMixesWhileTheUserTurnsVolumes) {
  std::atomic<bool> Stop{false};
  std::atomic<int> Rounds{0};
  std::thread Sound([&] {
    std::vector<float> Out(256);
    while (!Stop) {
      H->Client->snd_GetSoundData(Out.data(), 256);
      ++Rounds;
    }
  });
  for (int I = 0; I < 200; ++I) {
    Speak(I % 2 ? Loud : Calm, 500, 8000, 1);
    H->Client->SetPlayerVolume(I % 2 ? Calm : Loud, I % 201);
    EXPECT_EQ(H->Client->PlayerVolume(I % 2 ? Calm : Loud), I % 201);
  }
  // Bounded: the mixer must have run alongside.
  for (int Wait = 0; Wait < 5000 && Rounds < 50; ++Wait)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  Stop = true;
  Sound.join();
  EXPECT_GE(Rounds.load(), 50);
}

} // namespace
} // namespace orlavonix

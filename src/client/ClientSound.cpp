// The sound side of TClient: opening the codec libraries, storing received
// voice, mixing for the output device and the transmit path.
#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>

#include "client/ClientProtocol.h"
#include "protocol/ClientProtocolTypes.h"
#include "protocol/logdebug.h"
#include "voice/HawkVoice.h"
#include "voice/PlayerSoundData.h"
#include "voice/SoundUtils.h"
#include "voice/libspeex.h"

namespace orlavonix {

// Holds all sound state of one client; it is created by OpenCodecLibraries and guarded by
// FSoundLock. FSendBuffer gathers captured samples until whole codec blocks are there, and
// FLoopbackBuffer holds decoded loopback output waiting for the mixer.
struct TClient::TSoundState {
  bool FInputMuted = false;
  bool FOutputMuted = false;
  bool FCodecUnsupported = false;
  int32_t FSCodec = 0;
  TTalkingList FTalking;
  std::array<float, 8192> FSendBuffer{};
  int32_t FSendCount = 0;
  std::array<float, 8192> FLoopbackBuffer{};
  int32_t FLoopbackCount = 0;
  bool FLoopback = false;
  int32_t FLoopbackCodec = 3;
  int32_t FCurrentCodec = 0;
  // The loopback codec once its encoder accepted it, else -1, which makes LoopbackStep do nothing.
  int32_t FLoopbackCodecOK = -1;
  hvdi_enc_state* FHawkEncoder = nullptr;
  hvdi_enc_state* FHawkLoopbackEncoder = nullptr;
  hvdi_dec_state* FHawkLoopbackDecoder = nullptr;
  TSpeexCodec FSpeexEncoder;
  TSpeexCodec FSpeexLoopbackEncoder;
  TSpeexCodec FSpeexLoopbackDecoder;
  float FVolume = 1.0f;
  TVox FVox{300};
  TVoiceNormalizer FNormalizer;
  bool FPushToTalk = false;
  bool FPushToTalkPressed = false;
  bool FTalkHeld = false;
  // The program's own speech plays where the echo canceller cannot hear it.
  bool FVoxSuppressed = false;
  std::vector<uint8_t> FWhisperTargets; // empty: none
  bool FWhispering = false;
  // Burst number put in each voice packet; it advances modulo 65536 when the client's own talking
  // stops.
  int32_t FSpeakNr = 0;
  TVoiceMixer FMixer;
  std::array<int16_t, 8192> FPcm{};
  std::array<float, 8192> FDecoded{};
};

void TClient::TSoundStateDeleter::operator()(TSoundState* State) const {
  delete State;
}

namespace {
// Both libraries are process-wide; every TClient of the process shares them
// and the last one closes them.
std::mutex GLibraryLock;
// Number of clients that have the libraries open; guarded by GLibraryLock.
int GLibraryUsers = 0;
} // namespace

// The first user loads both libraries. If Speex fails, HawkVoice is unloaded again and the count
// is not raised. Each client then gets its own encoder and loopback codec states.
void TClient::OpenCodecLibraries() {
  {
    std::lock_guard G(GLibraryLock);
    if (GLibraryUsers == 0) {
      int32_t R = LoadHawkVoice();
      if (R < 0)
        throw Exception(HawkVoiceErrorText(R));
      HawkVoice.hvdiHint(1, 0);
      R = LoadSpeex();
      if (R < 0) {
        // Leave nothing half open, so that a later attempt can succeed.
        UnloadHawkVoice();
        throw Exception(SpeexErrorText(R));
      }
    }
    ++GLibraryUsers;
  }
  FSnd.reset(new TSoundState());
  auto& S = *FSnd;
  S.FHawkEncoder = HawkVoice.hvdiNewEncState();
  S.FHawkLoopbackEncoder = HawkVoice.hvdiNewEncState();
  S.FHawkLoopbackDecoder = HawkVoice.hvdiNewDecState();
  zqSpeexInitEncoder(S.FSpeexEncoder);
  zqSpeexInitEncoder(S.FSpeexLoopbackEncoder);
  zqSpeexInitDecoder(S.FSpeexLoopbackDecoder);
  // Sets FLoopbackCodec to 3 and records whether the loopback encoder accepts it.
  snd_SetLoopbackCodec(3);
}

// States are freed under FSoundLock, so no mixing or capture call uses them meanwhile. Each
// library is unloaded only when the count reaches 0, and only after this client's states of that
// library are deleted.
void TClient::CloseCodecLibraries() {
  if (!FSnd)
    return;
  std::lock_guard L(FSoundLock);
  auto& S = *FSnd;
  std::lock_guard G(GLibraryLock);
  const bool Last = --GLibraryUsers == 0;
  HawkVoice.hvdiDeleteEncState(S.FHawkEncoder);
  HawkVoice.hvdiDeleteEncState(S.FHawkLoopbackEncoder);
  HawkVoice.hvdiDeleteDecState(S.FHawkLoopbackDecoder);
  S.FHawkEncoder = S.FHawkLoopbackEncoder = nullptr;
  S.FHawkLoopbackDecoder = nullptr;
  if (Last)
    UnloadHawkVoice();
  zqSpeexDoneEncoder(S.FSpeexEncoder);
  zqSpeexDoneEncoder(S.FSpeexLoopbackEncoder);
  zqSpeexDoneDecoder(S.FSpeexLoopbackDecoder);
  if (Last)
    UnloadSpeex();
  // A null FSnd makes any later call return at once.
  FSnd.reset();
}

// ---------------------------------------------------------------------------
// Received voice

bool TClient::VoiceOutputWanted(uint8_t) {
  std::lock_guard L(FSoundLock);
  return FSnd && !FSnd->FOutputMuted && !FSnd->FCodecUnsupported;
}

bool TClient::StoreVoice(TPlayerItem& Player, std::span<const uint8_t> Payload, uint8_t Codec,
                         uint16_t PacketNr, uint16_t SpeakNr) {
  // Creates the player's receive buffer on the player's first voice packet.
  if (!Player.SoundData)
    Player.SoundData = std::make_shared<TPlayerSoundData>(4096);
  auto* Buffer = static_cast<TPlayerSoundData*>(Player.SoundData.get());
  // The header is rebuilt from the arguments, and the payload follows it in the packet handed to
  // the player's buffer; StorePacket's result is returned.
  TServerVoiceHeader H{};
  H.Magic = PacketClassServerVoice;
  H.Codec = Codec;
  H.PlayerId = FPlayerId;
  H.SpeakNr = SpeakNr;
  H.SenderId = Player.Record.Id;
  H.PacketNr = PacketNr;
  auto P = std::make_unique<TPacket>();
  P->WriteBuffer(&H, sizeof(H));
  if (!Payload.empty())
    P->WriteBuffer(Payload.data(), static_cast<int32_t>(Payload.size()));
  return Buffer->StorePacket(std::move(P));
}

void TClient::ClearReceiveBuffers() {
  // The list lock keeps players from being removed while their buffers are cleared.
  std::lock_guard PL(FPlayers.Mutex());
  FPlayers.ForEachReverse([](TPlayerItem& I) {
    if (I.SoundData)
      static_cast<TPlayerSoundData*>(I.SoundData.get())->Clear();
  });
}

// ---------------------------------------------------------------------------
// Talking list

void TClient::StartTalking(uint32_t Id) {
  // Raises cb_SpeakStartStop only when the id actually changes state; callers hold FSoundLock with
  // FSnd present.
  if (FSnd->FTalking.Start(Id)) {
    TcbSpeakStartStop R{cb_SpeakStartStop, Id, 1};
    Raise(R);
  }
}

void TClient::StopTalking(uint32_t Id) {
  if (FSnd->FTalking.Stop(Id)) {
    TcbSpeakStartStop R{cb_SpeakStartStop, Id, 0};
    Raise(R);
  }
}

bool TClient::IsTalking(uint32_t Id) {
  std::lock_guard L(FSoundLock);
  return FSnd->FTalking.IsTalking(Id);
}

void TClient::snd_GetSpeakers(std::string& Text) {
  std::lock_guard L(FSoundLock);
  Text = FSnd->FTalking.Text();
}

std::vector<uint32_t> TClient::snd_Speakers() {
  std::lock_guard L(FSoundLock);
  std::vector<uint32_t> Ids;
  // Returns an empty list once sound is closed.
  if (!FSnd)
    return Ids;
  for (int32_t I = 0; I < FSnd->FTalking.Count(); ++I)
    Ids.push_back(FSnd->FTalking.At(I));
  return Ids;
}

// ---------------------------------------------------------------------------
// Mixing

bool TClient::snd_GetSoundData(float* Buffer, int32_t Count) {
  // If neither loopback nor connected, or if output is muted or the codec unsupported, all
  // received voice and pending loopback output is discarded so nothing stale plays later.
  std::lock_guard L(FSoundLock);
  auto& S = *FSnd;
  if ((!S.FLoopback && State() != csConnected) || S.FOutputMuted || S.FCodecUnsupported) {
    ClearReceiveBuffers();
    S.FLoopbackCount = 0;
    return false;
  }
  // Count of 0 or less returns before Buffer is touched.
  if (Count <= 0)
    return false;
  if (S.FLoopback) {
    // Example: 300 loopback samples and Count 256 play 256 and keep the other 44 at the front for
    // the next call. With only 100 samples, 156 zeros follow.
    int32_t K = std::min(Count, S.FLoopbackCount);
    for (int32_t I = 0; I < K; ++I)
      Buffer[I] = S.FLoopbackBuffer[static_cast<size_t>(I)] * S.FVolume;
    std::fill(Buffer + K, Buffer + Count, 0.0f);
    std::memmove(S.FLoopbackBuffer.data(), S.FLoopbackBuffer.data() + K,
                 static_cast<size_t>(S.FLoopbackCount - K) * sizeof(float));
    S.FLoopbackCount -= K;
    return K > 0;
  }
  {
    std::lock_guard PL(FPlayers.Mutex());
    // The mix length is capped by the ring size of the player buffers.
    S.FMixer.Begin(std::min(Count, TPlayerSoundData::RingSize));
    FPlayers.ForEachReverse([&](TPlayerItem& I) {
      if (!I.SoundData)
        return;
      const uint32_t Id = I.Record.Id;
      // A player whose buffer Collect reports for this mix is marked as talking.
      if (S.FMixer.Collect(*static_cast<TPlayerSoundData*>(I.SoundData.get()), Id,
                           PlayerVolumeGain(I.Volume)) &&
          !S.FTalking.IsTalking(Id))
        StartTalking(Id);
    });
  }
  const uint32_t Own = FPlayerId;
  // Walks backwards and rechecks the count, since StopTalking removes entries. The client's own id
  // is skipped, because the transmit path sets it.
  for (int32_t I = S.FTalking.Count(); I-- > 0;) {
    if (I >= S.FTalking.Count())
      continue;
    const uint32_t Id = S.FTalking.At(I);
    if (Id != Own && !S.FMixer.Contains(Id))
      StopTalking(Id);
  }
  const bool Any = S.FMixer.Mix(Buffer, S.FVolume);
  std::lock_guard PL(FPlayers.Mutex());
  FPlayers.ForEachReverse([](TPlayerItem& I) {
    if (I.SoundData)
      static_cast<TPlayerSoundData*>(I.SoundData.get())->DataUsed();
  });
  return Any;
}

bool TClient::SetPlayerVolume(uint32_t PlayerId, int32_t Percent) {
  // The list lock alone: the mixer reads the value under it.
  std::lock_guard PL(FPlayers.Mutex());
  TPlayerItem* P = FPlayers.Find(PlayerId);
  if (!P)
    return false;
  P->Volume = ClampPlayerVolume(Percent);
  return true;
}

int32_t TClient::PlayerVolume(uint32_t PlayerId) const {
  std::lock_guard PL(FPlayers.Mutex());
  const TPlayerItem* P = FPlayers.Find(PlayerId);
  // Unknown players report the normal volume.
  return P ? P->Volume : PlayerVolumeNormal;
}

void TClient::snd_SetVolume(float Gain) {
  std::lock_guard L(FSoundLock);
  FSnd->FVolume = Gain;
}

// ---------------------------------------------------------------------------
// Codec configuration

bool TClient::sndi_SetCodec(int32_t Codec, hvdi_enc_state* HawkEncoder, TSpeexCodec& SpeexEncoder) {
  // Codecs 0 to 3 go to HawkVoice with the setting from the Codecs table. A Speex codec C becomes
  // Speex mode C - 5. Anything else logs a warning and returns false.
  std::lock_guard L(FSoundLock);
  if (Codec >= 0 && Codec <= 3) {
    HawkVoice.hvdiEncStateSetCodec(HawkEncoder, static_cast<uint8_t>(Codecs[Codec].Setting));
    return true;
  }
  if (IsSpeexCodec(Codec)) {
    zqSpeexSetMode(SpeexEncoder, Codec - 5);
    return true;
  }
  LogFmt(lkWarning, "TClient.sndi_SetCodec", "invalid codec %1", Codec);
  return false;
}

void TClient::SetTransmitCodec(uint16_t Codec) {
  FTransmitCodec = Codec;
  std::lock_guard L(FSoundLock);
  FSnd->FSCodec = Codec;
  sndi_ChangeCodec(Codec);
}

void TClient::sndi_ChangeCodec(int32_t Codec) {
  std::lock_guard L(FSoundLock);
  auto& S = *FSnd;
  S.FCurrentCodec = Codec;
  S.FCodecUnsupported = !sndi_SetCodec(Codec, S.FHawkEncoder, S.FSpeexEncoder);
  sndi_UpdateFlags();
  // An unsupported codec raises cb_Error with code -105 and stops every talking entry.
  if (S.FCodecUnsupported) {
    TcbError E{cb_Error, -105, 0, 0, 0};
    Raise(E);
    for (int32_t I = S.FTalking.Count(); I-- > 0;)
      if (I < S.FTalking.Count())
        StopTalking(S.FTalking.At(I));
  }
}

// Derives the two muted flags from the switches, forcing both on while the codec is unsupported.
// They are sent only when connected and when the word changed. Example: with flags 0, muting input
// sets In and sends once; a repeated call returns false.
bool TClient::sndi_UpdateFlags() {
  std::lock_guard L(FSoundLock);
  auto& S = *FSnd;
  const uint16_t In = Bit(pfInputMuted), Out = Bit(pfOutputMuted);
  uint16_t Old = FPlayerFlags, Word = Old;
  if (S.FCodecUnsupported) {
    Word = static_cast<uint16_t>(Word | In | Out);
  } else {
    Word = static_cast<uint16_t>(S.FInputMuted ? (Word | In) : (Word & ~In));
    Word = static_cast<uint16_t>(S.FOutputMuted ? (Word | Out) : (Word & ~Out));
  }
  if (Word == Old)
    return false;
  FPlayerFlags = Word;
  if (State() == csConnected)
    PlayerSetFlags(Word);
  return true;
}

// ---------------------------------------------------------------------------
// Switches of the user interface

void TClient::snd_SetInputMuted(bool Muted) {
  std::lock_guard L(FSoundLock);
  FSnd->FInputMuted = Muted;
  // Drops a partly filled block, so audio from before the mute is never sent later.
  FSnd->FSendCount = 0;
  if (Muted)
    FSnd->FVox.Reset();
  sndi_UpdateFlags();
}

void TClient::snd_SetOutputMuted(bool Muted) {
  std::lock_guard L(FSoundLock);
  auto& S = *FSnd;
  S.FOutputMuted = Muted;
  S.FLoopbackCount = 0;
  if (Muted)
    for (int32_t I = S.FTalking.Count(); I-- > 0;)
      if (I < S.FTalking.Count())
        StopTalking(S.FTalking.At(I));
  sndi_UpdateFlags();
}

void TClient::snd_MuteBoth() {
  std::lock_guard L(FSoundLock);
  auto& S = *FSnd;
  S.FInputMuted = S.FOutputMuted = true;
  S.FSendCount = 0;
  S.FLoopbackCount = 0;
  S.FVox.Reset();
  sndi_UpdateFlags();
}

void TClient::snd_CaptureStopped() {
  std::lock_guard L(FSoundLock);
  if (!FSnd)
    return;
  auto& S = *FSnd;
  // The burst ends as when the key is let go; half a packet from a dead device is dropped.
  S.FSendCount = 0;
  S.FVox.Reset();
  if (S.FTalking.IsTalking(FPlayerId)) {
    StopTalking(FPlayerId);
    // The next burst gets a new number.
    S.FSpeakNr = (S.FSpeakNr + 1) % 65536;
  }
}

void TClient::snd_SetPushToTalk(bool Enabled) {
  std::lock_guard L(FSoundLock);
  FSnd->FPushToTalk = Enabled;
}

void TClient::snd_SetPushToTalkPressed(bool Pressed) {
  std::lock_guard L(FSoundLock);
  FSnd->FPushToTalkPressed = Pressed;
  if (Pressed)
    FSnd->FVox.Reset();
}

void TClient::snd_SetTalkHeld(bool Held) {
  std::lock_guard L(FSoundLock);
  FSnd->FTalkHeld = Held;
  if (Held)
    FSnd->FVox.Reset();
}

void TClient::snd_SetVoxSuppressed(bool Suppressed) {
  std::lock_guard L(FSoundLock);
  // VOX starts fresh when suppression ends.
  if (FSnd->FVoxSuppressed && !Suppressed)
    FSnd->FVox.Reset();
  FSnd->FVoxSuppressed = Suppressed;
}

bool TClient::VoxSuppressed() {
  std::lock_guard L(FSoundLock);
  return FSnd->FVoxSuppressed;
}

void TClient::snd_SetVoxLevel(int32_t Level) {
  std::lock_guard L(FSoundLock);
  FSnd->FVox.SetLevel(Level);
}

void TClient::snd_SetWhisper(std::vector<uint8_t> Targets, bool Whispering) {
  std::lock_guard L(FSoundLock);
  // A block must hold the entries its count announces; a short one is no block.
  if (!Targets.empty() && Targets.size() < size_t(1 + 5 * Targets[0]))
    Targets.clear();
  if (!Targets.empty())
    Targets.resize(size_t(1 + 5 * Targets[0]));
  FSnd->FWhisperTargets = std::move(Targets);
  FSnd->FWhispering = Whispering;
}

void TClient::snd_SetLoopback(bool Enabled) {
  std::lock_guard L(FSoundLock);
  auto& S = *FSnd;
  if (Enabled == S.FLoopback)
    return;
  // Switching loopback either way ends the client's own talking and drops received voice; turning
  // it off also drops pending loopback output.
  S.FLoopback = Enabled;
  if (!Enabled)
    S.FLoopbackCount = 0;
  StopTalking(FPlayerId);
  ClearReceiveBuffers();
}

void TClient::snd_SetLoopbackCodec(int32_t Codec) {
  if (Codec < 0 || Codec > 12)
    throw Exception("illegal loopback codec");
  std::lock_guard L(FSoundLock);
  auto& S = *FSnd;
  S.FLoopbackCodec = Codec;
  // A codec the encoder refuses leaves loopback encoding off without an error.
  S.FLoopbackCodecOK =
      sndi_SetCodec(Codec, S.FHawkLoopbackEncoder, S.FSpeexLoopbackEncoder) ? Codec : -1;
}

bool TClient::InputMuted() {
  std::lock_guard L(FSoundLock);
  return FSnd->FInputMuted;
}
bool TClient::OutputMuted() {
  std::lock_guard L(FSoundLock);
  return FSnd->FOutputMuted;
}
bool TClient::CodecUnsupported() {
  std::lock_guard L(FSoundLock);
  return FSnd->FCodecUnsupported;
}
int32_t TClient::SpeakNr() {
  std::lock_guard L(FSoundLock);
  return FSnd->FSpeakNr;
}
int32_t TClient::CurrentCodec() {
  std::lock_guard L(FSoundLock);
  return FSnd->FCurrentCodec;
}
float TClient::Volume() {
  std::lock_guard L(FSoundLock);
  return FSnd->FVolume;
}
int32_t TClient::VoxLevel() {
  std::lock_guard L(FSoundLock);
  return FSnd->FVox.Level();
}
bool TClient::PushToTalk() {
  std::lock_guard L(FSoundLock);
  return FSnd->FPushToTalk;
}
bool TClient::TalkHeld() {
  std::lock_guard L(FSoundLock);
  return FSnd->FTalkHeld;
}
bool TClient::Loopback() {
  std::lock_guard L(FSoundLock);
  return FSnd->FLoopback;
}
int32_t TClient::LoopbackCodec() {
  std::lock_guard L(FSoundLock);
  return FSnd->FLoopbackCodec;
}

// ---------------------------------------------------------------------------
// Transmit path

bool TClient::ChannelHasFlags(int32_t ChannelId, uint16_t Flags) {
  // A subchannel is judged by its parent's flags, one level up. Every bit in Flags must be set. A
  // negative id means no channel.
  if (ChannelId < 0)
    return false;
  std::lock_guard CL(FChannels.Mutex());
  const TChannelRecord* C = FChannels.Find(static_cast<uint32_t>(ChannelId));
  if (C && C->Info.ParentId != -1)
    C = FChannels.Find(static_cast<uint32_t>(C->Info.ParentId));
  return C && (C->Info.Flags & Flags) == Flags;
}

void TClient::AppendSendBlock(const float* Samples, int32_t Count, float& Level) {
  auto& S = *FSnd;
  // Copies as many samples as fit into the 8192-sample buffer and drops the rest. Only the
  // appended part is normalized, in place, and Level comes from that. Example: with 8000 queued,
  // 400 given keeps 192.
  const int32_t K = std::clamp(Count, 0, 8192 - S.FSendCount);
  float* Dest = S.FSendBuffer.data() + S.FSendCount;
  std::copy(Samples, Samples + K, Dest);
  Level = S.FNormalizer.Process(Dest, K);
  S.FSendCount += K;
}

int32_t TClient::EncodeBlock(int32_t Codec, hvdi_enc_state* Hawk, TSpeexCodec& Speex,
                             uint8_t* Out) {
  auto& S = *FSnd;
  // Encodes the first N send samples; the caller removes them afterwards. Speex is called with
  // Length 1024, the callers' payload size, and its Length is returned. HawkVoice gets the samples
  // converted to integers, and a negative result becomes an empty payload.
  const int32_t N = GetSendSamples(Codec);
  if (IsSpeexCodec(Codec)) {
    int32_t Length = 1024;
    zqSpeexEncode(Speex, N, S.FSendBuffer.data(), Length, Out);
    return Length;
  }
  FloatsToSmallInts(S.FSendBuffer.data(), S.FPcm.data(), N);
  return std::max(0, HawkVoice.hvdiPacketEncode(Out, N, S.FPcm.data(), 1024, nullptr, Hawk));
}

void TClient::LoopbackStep(int32_t N) {
  auto& S = *FSnd;
  // Each whole block waiting in the send buffer is encoded and decoded with the loopback codec.
  // The decoded samples are appended to the loopback buffer, cut to the room left, and the block
  // is removed.
  if (N <= 0 || S.FLoopbackCodecOK < 0)
    return;
  const int32_t Codec = S.FLoopbackCodecOK;
  uint8_t Payload[1024];
  while (S.FSendCount >= N) {
    int32_t Length = EncodeBlock(Codec, S.FHawkLoopbackEncoder, S.FSpeexLoopbackEncoder, Payload);
    const int32_t Room = 8192 - S.FLoopbackCount;
    float* Dest = S.FLoopbackBuffer.data() + S.FLoopbackCount;
    int32_t Got = 0;
    if (IsSpeexCodec(Codec)) {
      Got = 4096;
      zqSpeexDecode(S.FSpeexLoopbackDecoder, Payload, Length, S.FDecoded.data(), Got);
      Got = std::min(Got, Room);
      std::copy(S.FDecoded.data(), S.FDecoded.data() + Got, Dest);
    } else {
      Got = std::max(0, HawkVoice.hvdiPacketDecode(Payload, Length, S.FPcm.data(), Room, nullptr,
                                                   S.FHawkLoopbackDecoder));
      SmallIntsToFloats(S.FPcm.data(), Dest, Got);
    }
    S.FLoopbackCount += Got;
    std::memmove(S.FSendBuffer.data(), S.FSendBuffer.data() + N,
                 static_cast<size_t>(S.FSendCount - N) * sizeof(float));
    S.FSendCount -= N;
  }
}

bool TClient::snd_StoreSoundData(float* Samples, int32_t Count, float& Level) {
  Level = 0.0f;
  std::lock_guard L(FSoundLock);
  if (!FSnd)
    return false;
  auto& S = *FSnd;
  const uint32_t Own = FPlayerId;
  const uint16_t Flags = FPlayerFlags;
  // Refused when input is muted by switch or flag, output is muted, the client is away, or the
  // codec is unsupported. Also refused in a moderated channel (or parent) without any of the low
  // five channel privilege bits or server admin.
  const bool Refused =
      S.FInputMuted || S.FCodecUnsupported || HasFlag(Flags, pfInputMuted) ||
      HasFlag(Flags, pfOutputMuted) || HasFlag(Flags, pfAway) ||
      (ChannelHasFlags(FChannelId, Bit(cfModerated)) && (FChannelPrivileges & 0x1F) == 0 &&
       !HasFlag(FPlayerPrivileges, ppServerAdmin));
  if (Refused) {
    StopTalking(Own);
    return false;
  }

  if (S.FLoopback) {
    const int32_t N = GetSendSamples(S.FLoopbackCodec);
    // The first step flushes blocks left from earlier calls; the second handles what this call
    // appended.
    LoopbackStep(N);
    const bool Taken =
        S.FTalkHeld ||
        (S.FPushToTalk ? S.FPushToTalkPressed : !S.FVoxSuppressed && S.FVox.Check(Samples, Count));
    if (Taken && N > 0) {
      StartTalking(Own);
      float Ignored;
      AppendSendBlock(Samples, Count, Ignored);
      LoopbackStep(N);
    } else {
      StopTalking(Own);
    }
    // Loopback never sends, so it reports false.
    return false;
  }

  std::lock_guard B(FBufferLock);
  if (State() != csConnected || !FBuffer || FBuffer->Closing())
    return false;
  const int32_t N = GetSendSamples(S.FSCodec);
  const bool Whispering = S.FWhispering && !S.FWhisperTargets.empty();
  // Whispering to a nonempty target block always transmits. Otherwise a held talk key, the pressed
  // push-to-talk key, or VOX on these samples decides.
  const bool Taken =
      Whispering || S.FTalkHeld ||
      (S.FPushToTalk ? S.FPushToTalkPressed : !S.FVoxSuppressed && S.FVox.Check(Samples, Count));
  if (!Taken || N <= 0) {
    if (S.FTalking.IsTalking(Own)) {
      StopTalking(Own);
      // Ending a burst advances its number, so the next burst is told apart.
      S.FSpeakNr = (S.FSpeakNr + 1) % 65536;
    }
    return false;
  }
  if (!S.FTalking.IsTalking(Own))
    // What is left of the last burst goes out first and shifts this one; the
    // latency benchmark reads it from here.
    LogFmt(lkDebug, "TClient.snd_StoreSoundData", "Burst %1 starts behind %2 samples", S.FSpeakNr,
           S.FSendCount);
  StartTalking(Own);
  AppendSendBlock(Samples, Count, Level);
  TClientVoiceHeader H{};
  H.Magic = PacketClassClientVoice;
  H.Flags = Whispering ? 1 : 0;
  H.Codec = static_cast<uint8_t>(S.FCurrentCodec);
  H.PlayerId = Own;
  H.SpeakNr = static_cast<uint16_t>(S.FSpeakNr);
  // Block size N comes from FSCodec, while the header and encoder use FCurrentCodec.
  if (S.FSCodec != S.FCurrentCodec)
    LogDebug("TClient.snd_StoreSoundData", "FSCodec <> FCurrentCodec");
  uint8_t Payload[1024];
  // Each whole block becomes one packet: header, then the whisper block, then the payload. A
  // failed send is logged, and the block is consumed anyway.
  while (S.FSendCount >= N) {
    auto P = std::make_unique<TPacket>();
    P->WriteBuffer(&H, sizeof(H));
    if (Whispering)
      P->WriteBuffer(S.FWhisperTargets.data(), static_cast<int32_t>(S.FWhisperTargets.size()));
    int32_t Length = EncodeBlock(S.FCurrentCodec, S.FHawkEncoder, S.FSpeexEncoder, Payload);
    P->WriteBuffer(Payload, Length);
    try {
      FBuffer->SendPacket(std::move(P));
    } catch (const std::exception& E) {
      LogException("TClient.snd_StoreSoundData", E);
    }
    std::memmove(S.FSendBuffer.data(), S.FSendBuffer.data() + N,
                 static_cast<size_t>(S.FSendCount - N) * sizeof(float));
    S.FSendCount -= N;
  }
  return true;
}

// Clears talking state without raising cb_SpeakStartStop, drops queued send and loopback samples,
// and forgets the whisper targets.
void TClient::ResetTransmitPath() {
  std::lock_guard L(FSoundLock);
  if (!FSnd)
    return;
  FSnd->FTalking.Clear();
  FSnd->FSendCount = 0;
  FSnd->FLoopbackCount = 0;
  FSnd->FWhisperTargets.clear();
  FSnd->FWhispering = false;
}

} // namespace orlavonix

/*
 * Buffers one speaker's voice packets in a window of numbered slots and decodes them into a float
 * ring only when the mixer asks for sound. StorePacket files each packet under its number and
 * adapts the playback delay to how full the slots run. GetSoundDataBufferPointer spends that delay
 * as leading silence, decodes slot by slot and hands out up to two spans, which DataUsed then
 * releases.
 */
#include "voice/PlayerSoundData.h"

#include <algorithm>

#include "protocol/logdebug.h"
#include "voice/HawkVoice.h"
#include "voice/SoundUtils.h"

namespace orlavonix {

TPlayerSoundData::TPlayerSoundData(int32_t InitialDelay)
    : FDelay(InitialDelay), FInitialDelay(InitialDelay) {
  FHawkDecoder = HawkVoice.hvdiNewDecState();
  zqSpeexInitDecoder(FSpeexDecoder);
}

TPlayerSoundData::~TPlayerSoundData() {
  FreeSlots();
  zqSpeexDoneDecoder(FSpeexDecoder);
  if (FHawkDecoder)
    HawkVoice.hvdiDeleteDecState(FHawkDecoder);
}

void TPlayerSoundData::FreeSlots() {
  for (auto& S : FSlots)
    S.reset();
  FSlotsFilled = 0;
}

// True only when the packet was kept; short, unsupported, out-of-window, duplicate or non-voice
// Hawk packets are refused.
bool TPlayerSoundData::StorePacket(TPacketPtr Packet) {
  if (!Packet || Packet->Size() < ServerVoiceHeaderSize)
    return false;
  const TServerVoiceHeader H = *Packet->ServerVoiceHeader();
  if (H.Codec == UnsupportedCodec)
    return false;
  // An empty window restarts at this packet. RestartSlots still sees the previous FLastSpeakNr,
  // which is updated only further down, so it can tell a new burst from the same one.
  if (FSlotsFilled == 0)
    RestartSlots(H.PacketNr, H.SpeakNr);

  int32_t Slot = -1;
  for (int32_t I = 0; I < SlotCount; ++I)
    if (FSlotNr[static_cast<size_t>(I)] == H.PacketNr) {
      Slot = I;
      break;
    }
  if (Slot < 0) {
    LogFmt(lkDebug, "TPlayerSoundData.StorePacket", "packet nr %1 (speak %2) was not stored",
           H.PacketNr, H.SpeakNr);
    return false;
  }
  auto& Entry = FSlots[static_cast<size_t>(Slot)];
  if (Entry) {
    LogFmt(lkDebug, "TPlayerSoundData.StorePacket", "packet nr %1 (speak %2) was already filled",
           H.PacketNr, H.SpeakNr);
    return false;
  }
  if (!IsSpeexCodec(H.Codec)) {
    const uint8_t* Payload = Packet->Memory() + ServerVoiceHeaderSize;
    int32_t Length = Packet->Size() - ServerVoiceHeaderSize;
    if (HawkVoice.hvdiPacketIsVoice(Payload, Length) != 1) {
      LogFmt(lkDebug, "TPlayerSoundData.StorePacket", "packet nr %1 (speak %2) was invalid",
             H.PacketNr, H.SpeakNr);
      return false;
    }
  }
  Entry = std::move(Packet);
  ++FSlotsFilled;

  // The histogram covers at most StatRestart stored packets; then it is cleared and counting
  // restarts at 1.
  if (FStatCount < StatRestart) {
    ++FStatCount;
  } else {
    FStatCount = 1;
    FDelayHistogram.fill(0);
  }
  if (H.Codec != FLastCodec) {
    FStatCount = 1;
    FDelayHistogram.fill(0);
    FMinDelay = InitialMinDelay;
    FDelay = FInitialDelay;
    FLastCodec = H.Codec;
  }
  if (H.SpeakNr != FLastSpeakNr)
    FLastSpeakNr = H.SpeakNr;

  // More than two packets waiting lets the delay shrink a step toward FMinDelay. Only this one
  // waiting means the slots nearly ran dry, so the delay grows a step toward MaxDelay.
  if (FActive) {
    if (FSlotsFilled > 2 && FDelay > FMinDelay) {
      FDelay -= DelayStep;
    } else if (FSlotsFilled < 2 && FDelay < MaxDelay) {
      int32_t Bucket = FDelay / DelayStep;
      if (Bucket >= 0 && Bucket < HistogramBuckets) {
        uint32_t& Hits = FDelayHistogram[static_cast<size_t>(Bucket)];
        ++Hits;
        // E.g. FStatCount 40 and this bucket at 3 hits: 3 > 2 and 3/40 = 0.075 > 0.01, so
        // FMinDelay becomes FDelay + DelayStep and later shrinking stops above the delay that ran
        // dry.
        if (FStatCount > 10 && Hits > 2 && static_cast<double>(Hits) / FStatCount > 0.01 &&
            FMinDelay < MaxDelay && FDelay >= FMinDelay)
          FMinDelay = FDelay + DelayStep;
      }
      FDelay += DelayStep;
    }
  }
  return true;
}

// Numbers wrap at 65536: PacketNr 65535 gives slots expecting 65535, 0, 1 and so on.
void TPlayerSoundData::RestartSlots(uint16_t PacketNr, uint16_t SpeakNr) {
  FreeSlots();
  for (int32_t I = 0; I < SlotCount; ++I)
    FSlotNr[static_cast<size_t>(I)] = static_cast<uint16_t>(PacketNr + I);
  FNextSlot = 0;
  // Packets are decoded only when the mixer needs sound, so the slots run
  // empty while the last packet is still playing. A packet of the same burst
  // that comes then joins the sound already decoded: dropping that sound and
  // waiting a new pre-buffer would cut a gap into the burst and add the whole
  // delay to everything after it.
  const bool SameBurstPlaying = FActive && SpeakNr == FLastSpeakNr;
  if (!SameBurstPlaying) {
    FSoundDataSize = 0;
    FReadPos = 0;
  }
  if (SpeakNr != FLastSpeakNr) {
    // FDelay is read here, so a new burst starts with that many samples of silence.
    FPreBuffer = FDelay;
    // The latency benchmark reads the pre-buffer of each burst from here.
    LogFmt(lkDebug, "TPlayerSoundData.RestartSlots", "Pre-buffer %1 samples, speak %2", FPreBuffer,
           SpeakNr);
  }
  FActive = true;
}

// False means nothing to play for this request. On true, First holds FirstCount samples up to the
// ring's end and Second holds the rest from its start; DataUsed must follow.
bool TPlayerSoundData::GetSoundDataBufferPointer(int32_t Count, const float*& First,
                                                 int32_t& FirstCount, const float*& Second,
                                                 int32_t& SecondCount) {
  if (Count > RingSize) {
    LogError("TPlayerSoundData.GetSoundDataBufferPointer",
             "Requested samples is bigger than buffer");
    throw Exception("Requested samples is bigger than buffer");
  }
  if (!FActive || Count <= 0)
    return false;
  // E.g. FPreBuffer 300, Count 256: this call leaves 44 and returns false; the next call appends
  // 44 zeros ahead of the sound.
  if (Count <= FPreBuffer) {
    FPreBuffer -= Count;
    return false;
  }
  FLastRequested = Count;
  if (FPreBuffer > 0) {
    AddZeros(FPreBuffer);
    FPreBuffer = 0;
  }
  // With no packet left the burst ends: any remainder is padded with zeros to a full request and
  // played once, and nothing more plays until RestartSlots.
  if (Count > FSoundDataSize) {
    if (FSlotsFilled == 0) {
      if (FSoundDataSize == 0) {
        FActive = false;
        FLastRequested = 0;
        return false;
      }
      AddZeros(Count - FSoundDataSize);
      FActive = false;
    } else {
      while (FSoundDataSize < Count)
        DecodeNextPacket();
    }
  }
  // E.g. FReadPos = RingSize - 100 and Count 256 give FirstCount 100 and SecondCount 156.
  FirstCount = std::min(Count, RingSize - FReadPos);
  First = FRing.data() + FReadPos;
  Second = FRing.data();
  SecondCount = Count - FirstCount;
  return true;
}

// Releases only what the last successful call handed out; a second call adds 0.
void TPlayerSoundData::DataUsed() {
  FReadPos = (FReadPos + FLastRequested) % RingSize;
  FSoundDataSize -= FLastRequested;
  FLastRequested = 0;
}

void TPlayerSoundData::Clear() {
  FreeSlots();
  FNextSlot = 0;
  FSoundDataSize = 0;
  FReadPos = 0;
  FLastRequested = 0;
  FLastSpeakNr = -1;
  FActive = false;
}

void TPlayerSoundData::AppendSamples(const float* Samples, int32_t Count) {
  int32_t Pos = (FReadPos + FSoundDataSize) % RingSize;
  int32_t FirstPart = std::min(Count, RingSize - Pos);
  std::copy(Samples, Samples + FirstPart, FRing.begin() + Pos);
  std::copy(Samples + FirstPart, Samples + Count, FRing.begin());
  FSoundDataSize += Count;
}

void TPlayerSoundData::AddZeros(int32_t Count) {
  // E.g. FSoundDataSize RingSize - 10 and Count 30: Excess 20 is logged and only 10 zeros are
  // written.
  if (FSoundDataSize + Count > RingSize) {
    int32_t Excess = FSoundDataSize + Count - RingSize;
    Count -= Excess;
    GlobalLog().Log(lkWarning, llAll, "TPlayerSoundData.AddZeros",
                    Format("Buffer wrap %d", Excess));
  }
  if (Count <= 0)
    return;
  int32_t Pos = (FReadPos + FSoundDataSize) % RingSize;
  int32_t FirstPart = std::min(Count, RingSize - Pos);
  std::fill(FRing.begin() + Pos, FRing.begin() + Pos + FirstPart, 0.0f);
  std::fill(FRing.begin(), FRing.begin() + (Count - FirstPart), 0.0f);
  FSoundDataSize += Count;
}

// Uses up exactly one slot per call, and an empty slot yields LostPacketSamples of silence. True
// only when a packet decoded.
bool TPlayerSoundData::DecodeNextPacket() {
  auto& Entry = FSlots[static_cast<size_t>(FNextSlot)];
  bool Result = false;
  if (!Entry) {
    AddZeros(LostPacketSamples);
    int32_t Counted = 0;
    for (const auto& S : FSlots)
      Counted += S ? 1 : 0;
    if (Counted != FSlotsFilled)
      LogFmt(lkError, "TPlayerSoundData.DecodeNextPacket", "FSlotsFilled is incorrect!!!  %1 vs %2",
             FSlotsFilled, Counted);
  } else {
    TPacketPtr Packet = std::move(Entry);
    --FSlotsFilled;
    const uint8_t Codec = Packet->ServerVoiceHeader()->Codec;
    const uint8_t* Payload = Packet->Memory() + ServerVoiceHeaderSize;
    const int32_t Length = Packet->Size() - ServerVoiceHeaderSize;
    int32_t Decoded = 0;
    try {
      if (IsSpeexCodec(Codec)) {
        // Decoded goes in as the capacity and comes back as the number of samples written.
        Decoded = DecodeCapacity;
        zqSpeexDecode(FSpeexDecoder, Payload, Length, FDecodeBuffer.data(), Decoded);
      } else {
        int32_t N = HawkVoice.hvdiPacketDecode(Payload, Length, FHawkBuffer.data(), DecodeCapacity,
                                               nullptr, FHawkDecoder);
        Decoded = std::clamp(N, 0, DecodeCapacity);
        SmallIntsToFloats(FHawkBuffer.data(), FDecodeBuffer.data(), Decoded);
      }
      AppendSamples(FDecodeBuffer.data(), Decoded);
      Result = true;
    } catch (const std::exception& E) {
      // A payload that cannot be decoded counts as lost: its turn is silence.
      LogException("TPlayerSoundData.DecodeNextPacket", E);
      AddZeros(LostPacketSamples);
    }
    if (FSoundDataSize > RingSize) {
      int32_t Excess = FSoundDataSize - RingSize;
      LogFmt(lkWarning, "decode packet", "FSoundDataSize (%1)to big (%2 samples)", FSoundDataSize,
             Excess);
      // The newest samples overwrote the oldest; play on from the oldest kept.
      FReadPos = (FReadPos + Excess) % RingSize;
      FSoundDataSize = RingSize;
    }
  }
  // The window slides: a slot that expected N now expects N + SlotCount.
  FSlotNr[static_cast<size_t>(FNextSlot)] =
      static_cast<uint16_t>(FSlotNr[static_cast<size_t>(FNextSlot)] + SlotCount);
  FNextSlot = (FNextSlot + 1) % SlotCount;
  return Result;
}

} // namespace orlavonix

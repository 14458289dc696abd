/*
 * Reads and writes the fixed binary layouts of the program's configuration sections, each a memory
 * stream that TConfigFile hands out by name. Every reader asks for its section without creating
 * it, rewinds it, and reads fields in exactly the order its writer wrote them, so a field added,
 * moved or resized in one must change in the other. Most readers go through ReadSection, which
 * turns a short read into an error naming the section. The clean-voice, message-log, toolbar and
 * first-start readers check sizes themselves and fall back to defaults instead. Where an older
 * layout exists, its name is tried only after the newest one.
 */
#include "config/ConfigSections.h"

#include <vector>

#include "base/Format.h"

namespace orlavonix {

namespace {

// Runs a reader over a section from position 0 and turns a short read into
// an error that names the section.
template <typename Fn> auto ReadSection(TMemoryStream& S, const char* Name, Fn&& Body) {
  // Rewinding matters because the stream may have been read or written before; without it the
  // fields would be taken from wherever the last access stopped.
  S.Seek(0);
  try {
    return Body(S);
  } catch (const EReadError&) {
    // EConfigReadError derives from EReadError, so callers catching EReadError still see it, now
    // naming the section; this also covers an EReadError thrown by Body itself, as the
    // update-check reader does.
    throw EConfigReadError(Format("Section \"%s\" is shorter than its layout", Name));
  }
}

// These are the fields shared by the beta 4 and beta 6 main-form layouts, in stored order. The
// beta 6 caller reads its extra leading byte before calling this.
void ReadMainFormTail(TMemoryStream& S, TMainFormSettings& M) {
  M.BlockWhispersDefault = S.ReadBool();
  M.DefaultNickname = S.ReadShortString(29);
  M.DebugLevel = S.ReadI32();
  M.Top = S.ReadI32();
  M.Left = S.ReadI32();
  M.Height = S.ReadI32();
  M.Width = S.ReadI32();
  M.TreeAreaHeight = S.ReadI32();
  M.TreeWidth = S.ReadI32();
  M.Maximised = S.ReadBool();
}

// Both sound-device layouts store the two names back to back after their fixed head, so each
// reader calls this at that point.
void ReadDeviceNames(TMemoryStream& S, TSoundDeviceSettings& D) {
  D.InputDevice = S.ReadShortString(99);
  D.OutputDevice = S.ReadShortString(99);
}

} // namespace

std::optional<TMainFormSettings> ReadMainFormSettings(TConfigFile& Config) {
  // The newest name wins when both sections exist; the beta 4 section is read only when this one
  // is missing.
  if (auto* S = Config.GetSection(SectionMainForm, false))
    return ReadSection(*S, SectionMainForm, [](TMemoryStream& In) {
      TMainFormSettings M;
      M.PlatformOption = In.ReadBool();
      ReadMainFormTail(In, M);
      return M;
    });
  // PlatformOption is not stored in this layout, so it keeps its default false.
  if (auto* S = Config.GetSection(SectionMainFormBeta4, false))
    return ReadSection(*S, SectionMainFormBeta4, [](TMemoryStream& In) {
      TMainFormSettings M;
      ReadMainFormTail(In, M);
      return M;
    });
  return std::nullopt;
}

void WriteMainFormSettings(TConfigFile& Config, const TMainFormSettings& M) {
  // Always the beta 6 name, so a file that had only the beta 4 section afterwards holds both, and
  // later reads take the new one.
  auto* S = Config.GetSection(SectionMainForm, true);
  S->Seek(0);
  S->WriteBool(M.PlatformOption);
  S->WriteBool(M.BlockWhispersDefault);
  S->WriteShortString(M.DefaultNickname, 29);
  S->WriteI32(M.DebugLevel);
  S->WriteI32(M.Top);
  S->WriteI32(M.Left);
  S->WriteI32(M.Height);
  S->WriteI32(M.Width);
  S->WriteI32(M.TreeAreaHeight);
  S->WriteI32(M.TreeWidth);
  S->WriteBool(false);
}

std::optional<TSoundDeviceSettings> ReadSoundDeviceSettings(TConfigFile& Config) {
  if (auto* S = Config.GetSection(SectionSoundDevices, false))
    return ReadSection(*S, SectionSoundDevices, [](TMemoryStream& In) {
      TSoundDeviceSettings D;
      D.BufferSize = In.ReadI32();
      D.InputKind = In.ReadI32();
      D.OutputKind = In.ReadI32();
      // OpenFlag sits between the kinds and the names only in the beta 2 layout.
      D.OpenFlag = In.ReadBool();
      ReadDeviceNames(In, D);
      // The three trailing bytes are read and dropped, so a section that ends before them still
      // raises through ReadSection.
      uint8_t Pad[3];
      In.Read(Pad, sizeof Pad);
      return D;
    });
  if (auto* S = Config.GetSection(SectionSoundDevicesBeta1, false))
    return ReadSection(*S, SectionSoundDevicesBeta1, [](TMemoryStream& In) {
      TSoundDeviceSettings D;
      D.BufferSize = In.ReadI32();
      D.InputKind = In.ReadI32();
      D.OutputKind = In.ReadI32();
      // The beta 1 layout has no flag byte, so the names follow the kinds directly.
      D.OpenFlag = false;
      ReadDeviceNames(In, D);
      return D;
    });
  return std::nullopt;
}

void WriteSoundDeviceSettings(TConfigFile& Config, const TSoundDeviceSettings& D) {
  auto* S = Config.GetSection(SectionSoundDevices, true);
  S->Seek(0);
  S->WriteI32(D.BufferSize);
  S->WriteI32(D.InputKind);
  S->WriteI32(D.OutputKind);
  S->WriteBool(false);
  S->WriteShortString(D.InputDevice, 99);
  S->WriteShortString(D.OutputDevice, 99);
  // The padding keeps the written size equal to what the beta 2 reader consumes, so a freshly
  // written section reads back without error.
  const uint8_t Pad[3] = {0, 0, 0};
  S->Write(Pad, sizeof Pad);
}

std::optional<TDesktopSoundSettings> ReadDesktopSoundSettings(TConfigFile& Config) {
  auto* S = Config.GetSection(SectionDesktopSound, false);
  if (!S)
    return std::nullopt;
  return ReadSection(*S, SectionDesktopSound, [](TMemoryStream& In) {
    TDesktopSoundSettings D;
    D.Chosen = In.ReadBool();
    D.BufferSize = In.ReadI32();
    D.Source = In.ReadShortString(255);
    D.Sink = In.ReadShortString(255);
    return D;
  });
}

void WriteDesktopSoundSettings(TConfigFile& Config, const TDesktopSoundSettings& D) {
  // The check runs before GetSection can create anything, so a rejected name leaves the file
  // untouched. For example, a 300-byte Source raises with "(300)" in the message.
  for (const std::string* Name : {&D.Source, &D.Sink})
    if (Name->size() > 255)
      throw EConfigWriteError(Format("Desktop sound device name longer than 255 bytes (%d)",
                                     static_cast<int>(Name->size())));
  auto* S = Config.GetSection(SectionDesktopSound, true);
  S->Seek(0);
  S->WriteBool(D.Chosen);
  S->WriteI32(D.BufferSize);
  S->WriteShortString(D.Source, 255);
  S->WriteShortString(D.Sink, 255);
}

std::optional<TEventSoundSettings> ReadEventSoundSettings(TConfigFile& Config) {
  auto* S = Config.GetSection(SectionSounds, false);
  if (!S)
    return std::nullopt;
  return ReadSection(*S, SectionSounds, [](TMemoryStream& In) {
    TEventSoundSettings E;
    E.Disabled = In.ReadBool();
    E.Volume = In.ReadI32();
    // One string is read per slot of the fixed-size array, so the section must hold
    // EventSoundCount names; fewer raises.
    for (auto& F : E.Files)
      F = In.ReadShortString(255);
    return E;
  });
}

void WriteEventSoundSettings(TConfigFile& Config, const TEventSoundSettings& E) {
  auto* S = Config.GetSection(SectionSounds, true);
  S->SetSize(0);
  S->Seek(0);
  S->WriteBool(E.Disabled);
  S->WriteI32(E.Volume);
  for (const auto& F : E.Files)
    S->WriteShortString(F, 255);
}

std::optional<TBandwidthSettings> ReadBandwidthSettings(TConfigFile& Config) {
  auto* S = Config.GetSection(SectionBandwidth, false);
  if (!S)
    return std::nullopt;
  return ReadSection(*S, SectionBandwidth, [](TMemoryStream& In) {
    TBandwidthSettings B;
    B.Upload = In.ReadI32();
    B.Download = In.ReadI32();
    return B;
  });
}

void WriteBandwidthSettings(TConfigFile& Config, const TBandwidthSettings& B) {
  auto* S = Config.GetSection(SectionBandwidth, true);
  S->Seek(0);
  S->WriteI32(B.Upload);
  S->WriteI32(B.Download);
}

TConnectInfo ReadQuickConnect(TConfigFile& Config) {
  TConnectInfo Info;
  // Clear gives the zeroed record that a missing section returns.
  Info.Clear();
  auto* S = Config.GetSection(SectionQuickConnect, false);
  if (!S)
    return Info;
  return ReadSection(*S, SectionQuickConnect, [&Info](TMemoryStream& In) {
    // This copies raw bytes over Info, so the section must be the in-memory layout of TConnectInfo
    // as WriteQuickConnect stored it; a shorter section raises.
    In.Read(&Info, sizeof Info);
    return Info;
  });
}

void WriteQuickConnect(TConfigFile& Config, const TConnectInfo& Info) {
  auto* S = Config.GetSection(SectionQuickConnect, true);
  S->Seek(0);
  // The record is written byte for byte, so any change to TConnectInfo's members or their sizes
  // changes what existing sections decode to.
  S->Write(&Info, sizeof Info);
}

std::optional<TVolumeSettings> ReadVolumeSettings(TConfigFile& Config) {
  auto* S = Config.GetSection(SectionVolumes, false);
  if (!S)
    return std::nullopt;
  return ReadSection(*S, SectionVolumes, [](TMemoryStream& In) {
    TVolumeSettings V;
    V.OutputVolume = In.ReadI32();
    V.PushToTalk = In.ReadBool();
    V.ActivationLevel = In.ReadI32();
    return V;
  });
}

void WriteVolumeSettings(TConfigFile& Config, const TVolumeSettings& V) {
  auto* S = Config.GetSection(SectionVolumes, true);
  S->Seek(0);
  S->WriteI32(V.OutputVolume);
  S->WriteBool(V.PushToTalk);
  S->WriteI32(V.ActivationLevel);
}

std::optional<std::string> ReadRecordingDir(TConfigFile& Config) {
  auto* S = Config.GetSection(SectionRecording, false);
  if (!S)
    return std::nullopt;
  return ReadSection(*S, SectionRecording,
                     [](TMemoryStream& In) { return In.ReadShortString(255); });
}

void WriteRecordingDir(TConfigFile& Config, const std::string& Dir) {
  auto* S = Config.GetSection(SectionRecording, true);
  S->Seek(0);
  S->WriteShortString(Dir, 255);
}

std::string ReadUpdateCheckText(TConfigFile& Config) {
  auto* S = Config.GetSection(SectionUpdateCheck, false);
  if (!S)
    return {};
  return ReadSection(*S, SectionUpdateCheck, [](TMemoryStream& In) {
    // The text is length-prefixed: a 32-bit count, then that many raw bytes, as
    // WriteUpdateCheckText stores them.
    int32_t Len = In.ReadI32();
    if (Len < 0)
      throw EReadError("negative text length");
    // The buffer never exceeds the bytes left, so a huge count cannot request a large allocation.
    // For example, a count of 10 with 6 bytes left makes a 6-byte buffer, and the next check then
    // raises.
    std::string Text(static_cast<size_t>(std::min<size_t>(Len, In.Remaining())), '\0');
    if (static_cast<size_t>(Len) > In.Remaining())
      throw EReadError("text past end");
    In.Read(Text.data(), Text.size());
    return Text;
  });
}

void WriteUpdateCheckText(TConfigFile& Config, const std::string& Text) {
  auto* S = Config.GetSection(SectionUpdateCheck, true);
  S->Seek(0);
  S->WriteI32(static_cast<int32_t>(Text.size()));
  S->Write(Text.data(), Text.size());
}

TCleanVoiceSettings ReadCleanVoiceSettings(TConfigFile& Config) {
  TCleanVoiceSettings C;
  auto* S = Config.GetSection(SectionCleanVoice, false);
  if (!S)
    return C;
  S->Seek(0);
  // Reads a byte only if one is left; a missing byte or any value but 1 gives off. For example, a
  // one-byte section holding 1 turns echo cancellation on and leaves noise suppression off.
  auto Switch = [&] {
    if (S->Remaining() < 1)
      return false;
    uint8_t B = S->ReadU8();
    return B == 1;
  };
  C.EchoCancel = Switch();
  C.NoiseSuppression = Switch();
  return C;
}

void WriteCleanVoiceSettings(TConfigFile& Config, const TCleanVoiceSettings& C) {
  auto* S = Config.GetSection(SectionCleanVoice, true);
  S->Seek(0);
  S->WriteBool(C.EchoCancel);
  S->WriteBool(C.NoiseSuppression);
}

TMessageLogSettings ReadMessageLogSettings(TConfigFile& Config) {
  TMessageLogSettings L;
  auto* S = Config.GetSection(SectionMessageLog, false);
  // Fewer than four bytes cannot hold the count, and returning early avoids a read that would
  // raise.
  if (!S || S->Size() < 4)
    return L;
  S->Seek(0);
  const int32_t Lines = S->ReadI32();
  // For example, a stored 0 or 2000000 leaves MaxLines at its default 5000.
  if (Lines >= MessageLogMinLines && Lines <= MessageLogMaxLines)
    L.MaxLines = Lines;
  return L;
}

void WriteMessageLogSettings(TConfigFile& Config, const TMessageLogSettings& L) {
  auto* S = Config.GetSection(SectionMessageLog, true);
  S->Seek(0);
  S->WriteI32(L.MaxLines);
}

TToolbarSettings ReadToolbarSettings(TConfigFile& Config) {
  TToolbarSettings T;
  auto* S = Config.GetSection(SectionToolbar, false);
  if (!S || S->Size() < 1)
    return T;
  // Reads the first byte directly from the section's bytes, without moving the stream position.
  // For example, a byte of 2 leaves Shown at its default true.
  const uint8_t Shown = S->Bytes()[0];
  if (Shown <= 1)
    T.Shown = Shown == 1;
  return T;
}

void WriteToolbarSettings(TConfigFile& Config, const TToolbarSettings& T) {
  auto* S = Config.GetSection(SectionToolbar, true);
  S->Seek(0);
  S->WriteBool(T.Shown);
}

std::optional<TFirstStartState> ReadFirstStartState(TConfigFile& Config) {
  auto* S = Config.GetSection(SectionFirstStart, false);
  if (!S || S->Size() < 1)
    return std::nullopt;
  S->Seek(0);
  const uint8_t B = S->ReadU8();
  // For example, a byte of 3 gives nothing, since Dismissed is the highest value, 2.
  if (B > static_cast<uint8_t>(TFirstStartState::Dismissed))
    return std::nullopt;
  return static_cast<TFirstStartState>(B);
}

void WriteFirstStartState(TConfigFile& Config, TFirstStartState State) {
  auto* S = Config.GetSection(SectionFirstStart, true);
  S->Seek(0);
  S->WriteU8(static_cast<uint8_t>(State));
}

} // namespace orlavonix

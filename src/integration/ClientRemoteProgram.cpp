/*
 * Adapts a TClient to the remote-program interface. Queries such as channels, players, server info
 * and speakers are read straight from the client, and commands are forwarded to its player and
 * message calls. Optional hooks in TRemoteProgramHooks, when set, replace the client calls for
 * disconnect state, muting and talk hold. PostRecord and Quit have no fallback, so the constructor
 * requires both.
 */
#include "integration/ClientRemoteProgram.h"

#include <stdexcept>
#include <utility>

#include "client/ClientProtocol.h"
#include "client/ClientRegistry.h"
#include "keys/ClientKeyPressBase.h"

namespace orlavonix {

TClientRemoteProgram::TClientRemoteProgram(TClient& Client, TRemoteProgramHooks Hooks)
    : FClient(Client), FHooks(std::move(Hooks)) {
  // Checking here lets PostRecord and Quit call their hooks later without testing them.
  if (!FHooks.PostRecord || !FHooks.Quit)
    throw std::invalid_argument("TClientRemoteProgram: PostRecord and Quit are required");
}

void TClientRemoteProgram::PostRecord(const void* Data, int32_t Size) {
  FHooks.PostRecord(Data, Size);
}

void TClientRemoteProgram::Quit() {
  FHooks.Quit();
}

bool TClientRemoteProgram::DisconnectEnabled() {
  if (FHooks.DisconnectEnabled)
    return FHooks.DisconnectEnabled();
  // Without a hook, disconnecting is offered while connecting as well as when connected.
  const uint8_t S = FClient.State();
  return S == csConnecting || S == csConnected;
}

// Without a hook, the toggle reads the current muted state and sets its opposite.
void TClientRemoteProgram::ToggleOutputMuted() {
  if (FHooks.ToggleOutputMuted)
    FHooks.ToggleOutputMuted();
  else
    FClient.snd_SetOutputMuted(!FClient.OutputMuted());
}

void TClientRemoteProgram::ToggleInputMuted() {
  if (FHooks.ToggleInputMuted)
    FHooks.ToggleInputMuted();
  else
    FClient.snd_SetInputMuted(!FClient.InputMuted());
}

bool TClientRemoteProgram::InputMuted() {
  return FClient.InputMuted();
}

uint16_t TClientRemoteProgram::OwnFlags() {
  return FClient.PlayerFlags();
}

bool TClientRemoteProgram::TalkHeld() {
  return FClient.TalkHeld();
}

void TClientRemoteProgram::SetTalkHeld(bool Held) {
  if (FHooks.SetTalkHeld)
    FHooks.SetTalkHeld(Held);
  else
    FClient.snd_SetTalkHeld(Held);
}

bool TClientRemoteProgram::Connected() {
  return FClient.State() == csConnected;
}

std::optional<uint32_t> TClientRemoteProgram::ResolveChannelName(const std::string& Name) {
  std::vector<TKeyChannel> List;
  for (const auto& C : FClient.ListChannels())
    List.push_back({C.Info.Id, C.Info.ParentId, ChannelName(C.Info)});
  const int64_t Id =
      orlavonix::ResolveChannelName(List, FClient.ChannelId(), FClient.ChannelParentId(), Name);
  // A negative id from the resolver means the name matched no channel.
  if (Id < 0)
    return std::nullopt;
  return static_cast<uint32_t>(Id);
}

std::vector<TRemoteChannel> TClientRemoteProgram::Channels() {
  std::vector<TRemoteChannel> Out;
  for (const auto& C : FClient.ListChannels())
    Out.push_back({C.Info.Id, C.Info.ParentId, C.Info.Codec, C.Info.Flags, ChannelName(C.Info)});
  return Out;
}

std::vector<TRemotePlayer> TClientRemoteProgram::Players() {
  std::vector<TRemotePlayer> Out;
  for (const auto& P : FClient.ListPlayers())
    Out.push_back(
        {P.Id, P.ChannelId, P.ChannelPrivileges, P.PlayerPrivileges, P.Flags, PlayerNick(P)});
  return Out;
}

std::optional<uint32_t> TClientRemoteProgram::OwnPlayerId() {
  // Only a fully connected client reports a player id; while connecting this gives nothing.
  if (FClient.State() != csConnected)
    return std::nullopt;
  return FClient.PlayerId();
}

TRemoteServerInfo TClientRemoteProgram::ServerInfo() {
  TRemoteServerInfo S;
  S.Name = FClient.ServerName();
  S.WelcomeMessage = FClient.WelcomeMessage();
  const auto V = FClient.ServerVersion();
  // Only the first four version parts are kept, each narrowed to a byte.
  for (size_t I = 0; I < 4; ++I)
    S.Version[I] = static_cast<uint8_t>(V[I]);
  S.Platform = FClient.ServerPlatform();
  S.ResolvedAddress = FClient.ServerAddress();
  S.EnteredAddress = FClient.ServerHost();
  S.ServerType = FClient.ServerType();
  S.MaxUsers = static_cast<int32_t>(FClient.ServerMaxUsers());
  S.CodecMask = FClient.SupportedCodecs();
  return S;
}

std::vector<uint32_t> TClientRemoteProgram::Speakers() {
  return FClient.snd_Speakers();
}

void TClientRemoteProgram::SwitchChannel(uint32_t ChannelId, const std::string& Password) {
  FClient.PlayerSwitchChannel(ChannelId, Password);
}
void TClientRemoteProgram::SetOwnFlags(uint16_t Flags) {
  FClient.PlayerSetFlags(Flags);
}
void TClientRemoteProgram::SetVoiceRequestReason(const std::string& Reason) {
  FClient.PlayerRequestVoice(Reason);
}
void TClientRemoteProgram::GrantOperator(uint32_t PlayerId, TGrantRevoke Grant) {
  // Operator and voice grants go through the same privilege call, differing only in the privilege
  // passed.
  FClient.PlayerSetChannelPrivilege(PlayerId, Grant, pcpOperator);
}
void TClientRemoteProgram::GrantVoice(uint32_t PlayerId, TGrantRevoke Grant) {
  FClient.PlayerSetChannelPrivilege(PlayerId, Grant, pcpVoiced);
}
void TClientRemoteProgram::KickFromServer(uint32_t PlayerId, const std::string& Reason) {
  FClient.PlayerKickFromServer(PlayerId, Reason);
}
void TClientRemoteProgram::KickFromChannel(uint32_t PlayerId, const std::string& Reason) {
  FClient.PlayerKickFromChannel(PlayerId, Reason);
}
void TClientRemoteProgram::SendChannelMessage(uint32_t ChannelId, const std::string& Text) {
  FClient.SendTextMessage(Text, 0, 1, ChannelId);
}

} // namespace orlavonix

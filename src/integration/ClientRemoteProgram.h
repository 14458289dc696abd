#pragma once

// The remote-control program over a TClient: the window and the console client drive the
// same connection, so they answer remote commands through this one class. What only the
// program around it can do goes through its hooks.

#include <functional>

#include "integration/RemoteControl.h"

namespace orlavonix {

class TClient;

struct TRemoteProgramHooks {
  // Required: queues a record on the program's own event road (copied at once).
  std::function<void(const void* Data, int32_t Size)> PostRecord;
  // Required: ends the program as the user would, after the current command has returned.
  std::function<void()> Quit;
  // The rest are optional. Without them the client alone acts: disconnecting is possible
  // while connecting or connected, the mute toggles and talk held switch the client.
  // The window puts its own actions here (their sounds, check marks and tray follow).
  std::function<bool()> DisconnectEnabled;
  std::function<void()> ToggleInputMuted;
  std::function<void()> ToggleOutputMuted;
  std::function<void(bool Held)> SetTalkHeld;
};

class TClientRemoteProgram final : public TRemoteProgram {
public:
  TClientRemoteProgram(TClient& Client, TRemoteProgramHooks Hooks);

  void PostRecord(const void* Data, int32_t Size) override;
  void Quit() override;
  bool DisconnectEnabled() override;
  void ToggleOutputMuted() override;
  void ToggleInputMuted() override;
  bool InputMuted() override;
  uint16_t OwnFlags() override;
  bool TalkHeld() override;
  void SetTalkHeld(bool Held) override;
  bool Connected() override;
  std::optional<uint32_t> ResolveChannelName(const std::string& Name) override;
  std::vector<TRemoteChannel> Channels() override;
  std::vector<TRemotePlayer> Players() override;
  std::optional<uint32_t> OwnPlayerId() override;
  TRemoteServerInfo ServerInfo() override;
  // The client's talking list, in its own order: the players heard now.
  std::vector<uint32_t> Speakers() override;
  void SwitchChannel(uint32_t ChannelId, const std::string& Password) override;
  void SetOwnFlags(uint16_t Flags) override;
  void SetVoiceRequestReason(const std::string& Reason) override;
  void GrantOperator(uint32_t PlayerId, TGrantRevoke Grant) override;
  void GrantVoice(uint32_t PlayerId, TGrantRevoke Grant) override;
  void KickFromServer(uint32_t PlayerId, const std::string& Reason) override;
  void KickFromChannel(uint32_t PlayerId, const std::string& Reason) override;
  void SendChannelMessage(uint32_t ChannelId, const std::string& Text) override;

private:
  TClient& FClient;
  TRemoteProgramHooks FHooks;
};

} // namespace orlavonix

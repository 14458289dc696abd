#pragma once

// The enabled and checked rules of the main window's actions and menus as plain functions
// over a state table, so they are tested without a display. The window copies the table
// onto its QActions after each rule has run.

#include <array>
#include <cstdint>
#include <optional>

namespace orlavonix {

enum TActionId : int {
  acConnect,
  acQuickConnect,
  acDisconnect,
  acQuit,
  acSwitchChannel,
  acCreateChannel,
  acCreateSubChannel,
  acEditChannel,
  acDeleteChannel,
  acSendTextMessageToChannel,
  acSendTextMessageToAll,
  acSendTextMessageToPlayer,
  acPlayerKick,
  acPlayerKickReason,
  acPlayerKickFromChannel,
  acPlayerBan,
  acPlayerMute,
  acPlayerConnectionInfo,
  acServerInfo,
  acShowLocalConnectionInfo,
  acShowPermissions,
  acShowBans,
  acpcfChannelAdmin,
  acpcfAutoOps,
  acpcfAutoVoice,
  acpcfOps,
  acpcfVoice,
  acppServerAdmin,
  acppCanRegister,
  acppRegisteredRemove,
  acpfAway,
  acpfInputMuted,
  acpfOutputMuted,
  acpfNoWhisper,
  acpfChannelCommander,
  acpfWantVoice,
  acPlayerRegister,
  acPlayerAdminRegister,
  acChangePassword,
  mniStartRecording,
  mniStopRecording,
  mniSoundSettings,
  mniKeySettings,
  Options1,
  mniReadManual,
  mniWebsite,
  mniForum,
  mniFaq,
  mniAbout,
  ActionCount
};

enum TMenuId : int {
  muConnection,
  muChannels,
  muPlayers,
  muSelf,
  muRecording,
  muInfo,
  muSettings,
  muHelp,
  MenuCount
};

struct TActionState {
  bool Enabled = true;
  bool Checked = false;
};

struct TActionStates {
  std::array<TActionState, ActionCount> Actions{};
  std::array<bool, MenuCount> Menus{};

  TActionStates() {
    Menus.fill(true);
    Actions[mniStopRecording].Enabled = false;
  }
  TActionState& operator[](TActionId Id) { return Actions[static_cast<size_t>(Id)]; }
  const TActionState& operator[](TActionId Id) const { return Actions[static_cast<size_t>(Id)]; }
  bool Enabled(TActionId Id) const { return (*this)[Id].Enabled; }
  bool Checked(TActionId Id) const { return (*this)[Id].Checked; }
  void Enable(TActionId Id, bool On) { (*this)[Id].Enabled = On; }
};

// The action's object name ("acConnect", "mniStartRecording", ...).
const char* ActionName(TActionId Id);
// The menu's object name ("mnuConnection", ...).
const char* MenuName(TMenuId Id);

// The own player's permission set (ordinals 0 to 87 in 11 bytes).
using TPermissionSet = std::array<uint8_t, 11>;
bool HasPermission(const TPermissionSet& P, int Ordinal);
bool HasAnyPermission(const TPermissionSet& P, std::initializer_list<int> Ordinals);

// The six stored sets in the order Server Admin, Channel Admin, Operator, Voiced,
// Registered, Anonymous.
using TPermissionTable = std::array<std::array<uint8_t, 11>, 6>;
// What the own player may do in a channel: the union of the sets of every user type that
// applies. PlayerPrivileges are pp bits; ChannelPrivileges the pcp bits held in that channel
// (none for channel -1 or a channel the own player is not in).
TPermissionSet OwnPermissionSet(const TPermissionTable& Table, uint16_t PlayerPrivileges,
                                uint16_t ChannelPrivileges);

// The reset after start and after every close event.
void SetDisconnectedState(TActionStates& S);
// A connection request that the client accepted.
void ConnectAccepted(TActionStates& S);
// The connecting event.
void EnableConnectedMenus(TActionStates& S);

struct TSelfState {
  uint16_t OwnFlags = 0;             // pf bits
  uint16_t OwnChannelFlags = 0;      // cf bits of the own channel
  uint16_t OwnChannelPrivileges = 0; // pcp bits
  TPermissionSet OwnChannelPermissions{};
};
void UpdateSelfActions(TActionStates& S, const TSelfState& Self);

// The own flags to send after login, or nothing when they would not change.
std::optional<uint16_t> ApplyOwnFlags(uint16_t CurrentFlags, bool BlockWhispersDefault,
                                      bool Recording);

enum class TNodeKind : uint8_t { None, Server, Channel, Player };

struct TSelection {
  TNodeKind Kind = TNodeKind::None;
  bool Connected = false;
  // Channel node: whether it is the own channel, and the flags that decide joining (for a
  // sub-channel its parent's).
  bool OwnChannel = false;
  uint16_t DecidingChannelFlags = 0;
  // The permission set for the selected channel, or for the selected player's channel.
  TPermissionSet NodePermissions{};
  // The permission set for the own channel, and the own player privileges.
  TPermissionSet OwnChannelPermissions{};
  uint16_t OwnPlayerPrivileges = 0;
};
// The enabled rules of a selection change.
void SelectionActions(TActionStates& S, const TSelection& Sel);

// Recording started or stopped.
void SetRecordingActions(TActionStates& S, bool Recording);

// Menus disabled while the window closes with a connection open.
void DisableMenusForClose(TActionStates& S);

// Whether joining a channel needs no extra permission: unregistered (1) or default (16).
bool ChannelOpenToJoin(uint16_t DecidingChannelFlags);

} // namespace orlavonix

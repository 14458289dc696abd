#pragma once

// The enabled and checked rules of the main window's actions and menus as plain functions
// over a state table, so they are tested without a display. The window copies the table
// onto its QActions after each rule has run.

#include <array>
#include <cstdint>
#include <optional>

#include "app/ClientRoutines.h"
#include "app/FormDialogs.h"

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

// Copies the rules of a selection change onto the table; nothing while not connected.
void ApplySelectionActions(TActionStates& S, const TSelectionActions& A);

// The dialog an action opens, if any: without it the action stays disabled.
std::optional<TDialog> DialogOfAction(TActionId Id);
// What the window shows: the rule's state, and the dialog the action needs is there.
bool EffectiveEnabled(const TActionStates& S, TActionId Id, const TFormDialogs& Dialogs);

// The toolbar's buttons, in the order they show: each stands for a menu action.
struct TToolbarButton {
  TActionId Action;
  TMenuId Menu; // the menu that holds the action
};
inline constexpr std::array<TToolbarButton, 5> ToolbarButtons = {{
    {acConnect, muConnection},
    {acDisconnect, muConnection},
    {acpfInputMuted, muSelf},
    {acpfOutputMuted, muSelf},
    {acpfAway, muSelf},
}};
// A button is as its menu entry is: on when the entry's rule and dialog allow it and its menu
// is on; checked as the entry is.
TActionState ToolbarButtonState(const TActionStates& S, const TToolbarButton& B,
                                const TFormDialogs& Dialogs);

// Recording started or stopped.
void SetRecordingActions(TActionStates& S, bool Recording);

// Menus disabled while the window closes with a connection open.
void DisableMenusForClose(TActionStates& S);

} // namespace orlavonix

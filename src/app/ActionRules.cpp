/*
 * Turns connection, selection, self and recording events into enabled and checked values in a
 * TActionStates table. Each rule is a free function that edits only the entries it names and
 * leaves the rest as earlier rules set them. The name tables map the action and menu enums to
 * object names by index. DialogOfAction ties actions to the dialog they open. EffectiveEnabled and
 * ToolbarButtonState combine a rule's value with whether the dialog chain provides that dialog, so
 * an action stays off when its dialog is absent.
 */
#include "app/ActionRules.h"

#include <utility>

#include "protocol/ClientProtocolTypes.h"

namespace orlavonix {

namespace {

// Indexed by TActionId, so the entries must stay in the enum's order; a missing or moved name
// shifts the object name of every action after it.
constexpr const char* ActionNames[ActionCount] = {
    "acConnect",
    "acQuickConnect",
    "acDisconnect",
    "acQuit",
    "acSwitchChannel",
    "acCreateChannel",
    "acCreateSubChannel",
    "acEditChannel",
    "acDeleteChannel",
    "acSendTextMessageToChannel",
    "acSendTextMessageToAll",
    "acSendTextMessageToPlayer",
    "acPlayerKick",
    "acPlayerKickReason",
    "acPlayerKickFromChannel",
    "acPlayerBan",
    "acPlayerMute",
    "acPlayerConnectionInfo",
    "acServerInfo",
    "acShowLocalConnectionInfo",
    "acShowPermissions",
    "acShowBans",
    "acpcfChannelAdmin",
    "acpcfAutoOps",
    "acpcfAutoVoice",
    "acpcfOps",
    "acpcfVoice",
    "acppServerAdmin",
    "acppCanRegister",
    "acppRegisteredRemove",
    "acpfAway",
    "acpfInputMuted",
    "acpfOutputMuted",
    "acpfNoWhisper",
    "acpfChannelCommander",
    "acpfWantVoice",
    "acPlayerRegister",
    "acPlayerAdminRegister",
    "acChangePassword",
    "mniStartRecording",
    "mniStopRecording",
    "mniSoundSettings",
    "mniKeySettings",
    "Options1",
    "mniReadManual",
    "mniWebsite",
    "mniForum",
    "mniFaq",
    "mniAbout",
};

constexpr const char* MenuNames[MenuCount] = {
    "mnuConnection", "mnuChannels", "mnuPlayers",  "mnuSelf",
    "mnuRecording",  "mnuInfo",     "mnuSettings", "mnuHelp",
};

} // namespace

// Ids outside 0..ActionCount-1 yield an empty name instead of reading past the table.
const char* ActionName(TActionId Id) {
  return Id >= 0 && Id < ActionCount ? ActionNames[Id] : "";
}

const char* MenuName(TMenuId Id) {
  return Id >= 0 && Id < MenuCount ? MenuNames[Id] : "";
}

// The Connection, Recording, Info, Settings and Help menus, and actions not listed here, keep
// whatever state they had.
void SetDisconnectedState(TActionStates& S) {
  S.Enable(acConnect, true);
  S.Enable(acQuickConnect, true);
  for (TActionId Id : {acDisconnect, acSwitchChannel, acCreateChannel, acPlayerRegister,
                       acPlayerAdminRegister, acSendTextMessageToAll, acShowLocalConnectionInfo,
                       acShowPermissions, acServerInfo, acShowBans})
    S.Enable(Id, false);
  S.Menus[muPlayers] = false;
  S.Menus[muSelf] = false;
  S.Menus[muChannels] = false;
}

// acConnect stays on while connected; QuickConnect is the only connect entry turned off.
void ConnectAccepted(TActionStates& S) {
  S.Enable(acConnect, true);
  S.Enable(acDisconnect, true);
  S.Enable(acQuickConnect, false);
}

void EnableConnectedMenus(TActionStates& S) {
  S.Menus[muPlayers] = true;
  S.Menus[muChannels] = true;
  S.Menus[muSelf] = true;
  for (TActionId Id : {acServerInfo, acShowBans, acShowLocalConnectionInfo, acShowPermissions})
    S.Enable(Id, true);
}

void UpdateSelfActions(TActionStates& S, const TSelfState& Self) {
  // Each checked mark mirrors one pf bit of the own flags.
  auto Flag = [&](TPlayerFlag F) { return (Self.OwnFlags & Bit(F)) != 0; };
  S[acpfAway].Checked = Flag(pfAway);
  S[acpfNoWhisper].Checked = Flag(pfNoWhisper);
  S[acpfInputMuted].Checked = Flag(pfInputMuted);
  S[acpfOutputMuted].Checked = Flag(pfOutputMuted);
  S[acpfWantVoice].Checked = Flag(pfWantVoice);
  S[acpfChannelCommander].Checked = Flag(pfChannelCommander);
  // acpfWantVoice is usable only in a moderated channel by a player without operator, voice or
  // admin rights there; a voiced player in a moderated channel sees it disabled.
  const uint16_t GivesVoice = Bit(pcpOperator) | Bit(pcpVoiced) | Bit(pcpAdmin);
  S.Enable(acpfWantVoice, (Self.OwnChannelFlags & Bit(cfModerated)) != 0 &&
                              (Self.OwnChannelPrivileges & GivesVoice) == 0);
  S.Enable(acpfChannelCommander, HasPermission(Self.OwnChannelPermissions, pmChannelCommander));
}

// Only adds bits and never clears any. With pfNoWhisper already set, BlockWhispersDefault true and
// Recording false, the flags match and nothing is returned, so no request is sent.
std::optional<uint16_t> ApplyOwnFlags(uint16_t CurrentFlags, bool BlockWhispersDefault,
                                      bool Recording) {
  uint16_t Flags = CurrentFlags;
  if (BlockWhispersDefault)
    Flags |= Bit(pfNoWhisper);
  if (Recording)
    Flags |= Bit(pfRecording);
  if (Flags == CurrentFlags)
    return std::nullopt;
  return Flags;
}

void ApplySelectionActions(TActionStates& S, const TSelectionActions& A) {
  // An invalid selection leaves every entry as it was.
  if (!A.Valid)
    return;
  const std::pair<TActionId, bool> Rules[] = {
      {acSwitchChannel, A.SwitchChannel},
      {acCreateSubChannel, A.CreateSubChannel},
      {acDeleteChannel, A.DeleteChannel},
      {acEditChannel, A.EditChannel},
      {acSendTextMessageToChannel, A.SendTextMessageToChannel},
      {acSendTextMessageToPlayer, A.SendTextMessageToPlayer},
      {acPlayerConnectionInfo, A.PlayerConnectionInfo},
      {acPlayerKick, A.PlayerKick},
      {acPlayerKickReason, A.PlayerKickReason},
      {acPlayerKickFromChannel, A.PlayerKickFromChannel},
      {acPlayerBan, A.PlayerBan},
      {acppServerAdmin, A.ppServerAdmin},
      {acppCanRegister, A.ppCanRegister},
      {acppRegisteredRemove, A.ppRegisteredRemove},
      {acpcfChannelAdmin, A.pcfChannelAdmin},
      {acpcfAutoOps, A.pcfAutoOps},
      {acpcfAutoVoice, A.pcfAutoVoice},
      {acpcfOps, A.pcfOps},
      {acpcfVoice, A.pcfVoice},
      {acPlayerMute, A.PlayerMute},
      {acSendTextMessageToAll, A.SendTextMessageToAll},
      {acPlayerRegister, A.PlayerRegister},
      {acPlayerAdminRegister, A.PlayerAdminRegister},
      {acCreateChannel, A.CreateChannel},
  };
  for (const auto& [Id, On] : Rules)
    S.Enable(Id, On);
}

// Actions without a case, such as acDisconnect or the player flag toggles, need no dialog and are
// never disabled for lack of one.
std::optional<TDialog> DialogOfAction(TActionId Id) {
  switch (Id) {
  case acConnect:
    return TDialog::Connect;
  case acQuickConnect:
    return TDialog::QuickConnect;
  case acCreateChannel:
  case acCreateSubChannel:
  case acEditChannel:
    return TDialog::CreateChannel;
  case acSendTextMessageToChannel:
  case acSendTextMessageToAll:
  case acSendTextMessageToPlayer:
    return TDialog::SendMessage;
  case acPlayerConnectionInfo:
    return TDialog::ConnectionInfo;
  case acServerInfo:
    return TDialog::ServerInfo;
  case acShowLocalConnectionInfo:
    return TDialog::LocalConnection;
  case acShowPermissions:
    return TDialog::Permissions;
  case acShowBans:
    return TDialog::IpBans;
  case acPlayerRegister:
  case acPlayerAdminRegister:
    return TDialog::RegisterPlayer;
  case mniSoundSettings:
    return TDialog::SoundSettings;
  case mniKeySettings:
    return TDialog::KeyBindings;
  case Options1:
    return TDialog::Settings;
  case mniAbout:
    return TDialog::About;
  default:
    return std::nullopt;
  }
}

// Both conditions must hold: an action mapped to a dialog that no dialog group Has stays off even
// when its rule enables it.
bool EffectiveEnabled(const TActionStates& S, TActionId Id, const TFormDialogs& Dialogs) {
  auto D = DialogOfAction(Id);
  return S.Enabled(Id) && (!D || Dialogs.Has(*D));
}

TActionState ToolbarButtonState(const TActionStates& S, const TToolbarButton& B,
                                const TFormDialogs& Dialogs) {
  TActionState State;
  // The button also follows its menu: with muSelf off, the mute and away buttons are off whatever
  // their entries say.
  State.Enabled = S.Menus[static_cast<size_t>(B.Menu)] && EffectiveEnabled(S, B.Action, Dialogs);
  State.Checked = S.Checked(B.Action);
  return State;
}

void SetRecordingActions(TActionStates& S, bool Recording) {
  // Exactly one of start and stop is enabled at a time.
  S.Enable(mniStartRecording, !Recording);
  S.Enable(mniStopRecording, Recording);
}

void DisableMenusForClose(TActionStates& S) {
  // Channels, Players and Self are left as they are.
  for (TMenuId M : {muConnection, muSettings, muHelp, muRecording, muInfo})
    S.Menus[M] = false;
}

} // namespace orlavonix

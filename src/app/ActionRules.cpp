#include "app/ActionRules.h"

#include "protocol/ClientProtocolTypes.h"

namespace orlavonix {

namespace {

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

constexpr TActionId ChannelActions[] = {acSwitchChannel, acCreateSubChannel, acEditChannel,
                                        acDeleteChannel, acSendTextMessageToChannel};
constexpr TActionId PlayerActions[] = {acSendTextMessageToPlayer,
                                       acPlayerConnectionInfo,
                                       acPlayerKick,
                                       acPlayerKickReason,
                                       acPlayerKickFromChannel,
                                       acPlayerBan,
                                       acppServerAdmin,
                                       acppCanRegister,
                                       acppRegisteredRemove,
                                       acpcfChannelAdmin,
                                       acpcfAutoOps,
                                       acpcfAutoVoice,
                                       acpcfOps,
                                       acpcfVoice,
                                       acPlayerMute};

void Unite(TPermissionSet& Into, const std::array<uint8_t, 11>& Set) {
  for (size_t I = 0; I < Into.size(); ++I)
    Into[I] |= Set[I];
}

} // namespace

const char* ActionName(TActionId Id) {
  return Id >= 0 && Id < ActionCount ? ActionNames[Id] : "";
}

const char* MenuName(TMenuId Id) {
  return Id >= 0 && Id < MenuCount ? MenuNames[Id] : "";
}

bool HasPermission(const TPermissionSet& P, int Ordinal) {
  if (Ordinal < 0 || Ordinal >= 88)
    return false;
  return (P[static_cast<size_t>(Ordinal / 8)] >> (Ordinal % 8)) & 1;
}

bool HasAnyPermission(const TPermissionSet& P, std::initializer_list<int> Ordinals) {
  for (int O : Ordinals)
    if (HasPermission(P, O))
      return true;
  return false;
}

TPermissionSet OwnPermissionSet(const TPermissionTable& Table, uint16_t PlayerPrivileges,
                                uint16_t ChannelPrivileges) {
  TPermissionSet P{};
  if (PlayerPrivileges & Bit(ppServerAdmin))
    Unite(P, Table[0]);
  if (ChannelPrivileges & Bit(pcpAdmin))
    Unite(P, Table[1]);
  if (ChannelPrivileges & Bit(pcpOperator))
    Unite(P, Table[2]);
  if (ChannelPrivileges & Bit(pcpVoiced))
    Unite(P, Table[3]);
  Unite(P, (PlayerPrivileges & Bit(ppRegistered)) ? Table[4] : Table[5]);
  return P;
}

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
  auto Flag = [&](TPlayerFlag F) { return (Self.OwnFlags & Bit(F)) != 0; };
  S[acpfAway].Checked = Flag(pfAway);
  S[acpfNoWhisper].Checked = Flag(pfNoWhisper);
  S[acpfInputMuted].Checked = Flag(pfInputMuted);
  S[acpfOutputMuted].Checked = Flag(pfOutputMuted);
  S[acpfWantVoice].Checked = Flag(pfWantVoice);
  S[acpfChannelCommander].Checked = Flag(pfChannelCommander);
  const uint16_t GivesVoice = Bit(pcpOperator) | Bit(pcpVoiced) | Bit(pcpAdmin);
  S.Enable(acpfWantVoice, (Self.OwnChannelFlags & Bit(cfModerated)) != 0 &&
                              (Self.OwnChannelPrivileges & GivesVoice) == 0);
  S.Enable(acpfChannelCommander, HasPermission(Self.OwnChannelPermissions, 79));
}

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

bool ChannelOpenToJoin(uint16_t DecidingChannelFlags) {
  return (DecidingChannelFlags & (Bit(cfUnregistered) | Bit(cfDefault))) != 0;
}

void SelectionActions(TActionStates& S, const TSelection& Sel) {
  if (!Sel.Connected)
    return;
  const TPermissionSet& P = Sel.NodePermissions;
  for (TActionId Id : ChannelActions)
    S.Enable(Id, false);
  for (TActionId Id : PlayerActions)
    S.Enable(Id, false);
  if (Sel.Kind == TNodeKind::Channel) {
    S.Enable(acSwitchChannel, !Sel.OwnChannel && (ChannelOpenToJoin(Sel.DecidingChannelFlags) ||
                                                  HasPermission(P, 33)));
    S.Enable(acCreateSubChannel, HasPermission(P, 37));
    S.Enable(acDeleteChannel, HasPermission(P, 39));
    S.Enable(acEditChannel, HasAnyPermission(P, {40, 41, 42, 43, 44}));
    S.Enable(acSendTextMessageToChannel, HasAnyPermission(P, {74, 75}));
  } else if (Sel.Kind == TNodeKind::Player) {
    S.Enable(acSendTextMessageToPlayer, HasPermission(P, 76));
    S.Enable(acPlayerConnectionInfo, true);
    S.Enable(acPlayerKick, HasPermission(P, 77));
    S.Enable(acPlayerKickReason, HasPermission(P, 77));
    S.Enable(acPlayerKickFromChannel, HasPermission(P, 78));
    S.Enable(acPlayerBan, HasPermission(P, 24));
    S.Enable(acppServerAdmin, HasAnyPermission(P, {49, 56}));
    S.Enable(acppCanRegister, HasAnyPermission(P, {55, 62}));
    S.Enable(acppRegisteredRemove, HasPermission(P, 64));
    S.Enable(acpcfChannelAdmin, HasAnyPermission(P, {50, 57}));
    S.Enable(acpcfAutoOps, HasAnyPermission(P, {51, 58}));
    S.Enable(acpcfAutoVoice, HasAnyPermission(P, {53, 60}));
    S.Enable(acpcfOps, HasAnyPermission(P, {52, 59}));
    S.Enable(acpcfVoice, HasAnyPermission(P, {54, 61}));
    S.Enable(acPlayerMute, true);
  }
  const TPermissionSet& Own = Sel.OwnChannelPermissions;
  S.Enable(acSendTextMessageToAll, HasPermission(Own, 73));
  S.Enable(acPlayerRegister,
           (Sel.OwnPlayerPrivileges & Bit(ppRegistered)) == 0 &&
               ((Sel.OwnPlayerPrivileges & Bit(ppCanRegister)) != 0 || HasPermission(Own, 65)));
  S.Enable(acPlayerAdminRegister, HasPermission(Own, 63));
  S.Enable(acCreateChannel, HasAnyPermission(Own, {34, 35, 36}));
}

void SetRecordingActions(TActionStates& S, bool Recording) {
  S.Enable(mniStartRecording, !Recording);
  S.Enable(mniStopRecording, Recording);
}

void DisableMenusForClose(TActionStates& S) {
  for (TMenuId M : {muConnection, muSettings, muHelp, muRecording, muInfo})
    S.Menus[M] = false;
}

} // namespace orlavonix

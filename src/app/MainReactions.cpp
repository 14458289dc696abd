// TMainForm.ZQCallback: what the main window does for every event record.

#include <algorithm>
#include <cstring>

#include <QLabel>

#include "app/ChannelTree.h"
#include "app/DesktopComforts.h"
#include "app/InfoView.h"
#include "app/MainWindow.h"
#include "app/MessageLog.h"
#include "app/PlayerVolume.h"
#include "app/SleepWatch.h"
#include "app/Speech.h"
#include "app/TreeClientView.h"
#include "client/ClientEvents.h"
#include "client/ClientProtocol.h"
#include "config/ServerLink.h"
#include "integration/CallbackInterface.h"
#include "keys/KeyProgram.h"
#include "keys/WireQt.h"
#include "notify/EventSoundNames.h"
#include "notify/SoundNotifications.h"
#include "protocol/ClientProtocolStrings.h"
#include "protocol/logdebug.h"

namespace orlavonix {

namespace {

// Copies a T from the front of the event bytes. A payload shorter than T gives false and leaves R
// as it was, so each handler drops short records. memcpy copies bytewise, so the buffer needs no
// alignment for T.
template <typename T> bool Take(const uint8_t* Data, size_t Size, T& R) {
  if (Size < sizeof R)
    return false;
  std::memcpy(&R, Data, sizeof R);
  return true;
}

} // namespace

void TMainForm::PlaySound(int32_t Event) {
  if (FSoundNotifications)
    FSoundNotifications->Play(Event);
}

// Plays only when the own player has neither the away flag nor the output-muted flag: with either
// bit set, the masked value is non-zero and the sound is skipped.
void TMainForm::PlaySoundUnlessAway(int32_t Event) {
  if ((FClient->PlayerFlags() & (Bit(pfAway) | Bit(pfOutputMuted))) == 0)
    PlaySound(Event);
}

// Hands one event record to the handler for its kind. A null item returns at once; every other
// record, whatever its kind, ends with the follow-up steps below.
void TMainForm::ZQCallback(std::unique_ptr<TEventRecord> Item) {
  if (!Item)
    return;
  const uint8_t* D = Item->Data();
  size_t N = Item->Size();
  int32_t Kind = Item->Kind();
  // Kinds without a name are dispatched without a debug line.
  if (const char* Name = ClientEventName(Kind))
    GlobalLog().Log(lkDebug, llAll, "TMainForm.ZQCallback", Name);
  switch (Kind) {
  case cb_Error:
    OnError(D, N);
    break;
  case cb_close:
    OnClose(D, N);
    break;
  case cb_connecting:
    OnConnecting(D, N);
    break;
  case cb_NewChannel:
    OnNewChannel(D, N);
    break;
  case cb_DeleteChannel:
    OnDeleteChannel(D, N);
    break;
  case cb_NewPlayer:
    OnNewPlayer(D, N);
    break;
  case cb_DeletePlayer:
    OnDeletePlayer(D, N);
    break;
  case cb_PlayerSwitchChannel:
    OnPlayerSwitchChannel(D, N);
    break;
  case cb_ChannelPasswordChanged: {
    TcbChannelPasswordChanged R;
    if (Take(D, N, R))
      AddMessage(clBlack, true,
                 "Password for " + FieldText(R.ChannelName) + " changed successfully");
    break;
  }
  case cb_initDone:
    OnInitDone(D, N);
    break;
  case cb_ChannelChanged:
    OnChannelChanged(D, N);
    break;
  case cb_RegisterOk:
    AddMessage(clBlack, true, "Registration was successful");
    PlaySound(esRegistrationComplete);
    break;
  case cb_PlayerFlagsChanged:
    OnPlayerFlagsChanged(D, N);
    break;
  case cb_ChannelPrivilegeChanged:
    OnChannelPrivilegeChanged(D, N);
    break;
  case cb_PlayerPrivilegeChanged:
    OnPlayerPrivilegeChanged(D, N);
    break;
  case cb_TextMessage:
    OnTextMessage(D, N);
    break;
  case cb_SpeakStartStop:
    OnSpeakStartStop(D, N);
    break;
  case cb_ShowReconnect: {
    // The dialog edits a copy, so a cancelled offer keeps FConnectInfo. An accepted copy is
    // stored, and a connect is started here only when the client is idle.
    TConnectInfo Info = FConnectInfo;
    if (FDialogs->ExecuteReconnect(DialogContext(), Info)) {
      FConnectInfo = Info;
      if (FClient->State() == csIdle)
        Connect(false);
    }
    break;
  }
  case cb_ConnectionInfo: {
    TcbConnectionInfo R;
    if (Take(D, N, R))
      FDialogs->ShowConnectionInfo(DialogContext(), R);
    break;
  }
  case cb_ServerInfo: {
    TcbServerInfo R;
    if (Take(D, N, R))
      FDialogs->ShowServerInfo(DialogContext(), R);
    break;
  }
  case cb_MuteReply: {
    TcbMuteReply R;
    if (Take(D, N, R))
      PlayerFlagsChanged(R.PlayerId);
    break;
  }
  // The record's bytes are not read; the name comes from the client.
  case cb_ServerPropertiesChanged:
    FTree->SetServerName(FClient->ServerName());
    break;
  case cb_BanList: {
    TcbBanList R;
    // The entries are the bytes after the fixed record. Take has already required N to be at least
    // sizeof R, so the tail length is zero or more.
    if (Take(D, N, R))
      FDialogs->ShowBanList(DialogContext(), R,
                            std::span<const uint8_t>(D + sizeof R, N - sizeof R));
    break;
  }
  case cb_PlayerMovedToChannel:
    OnPlayerMoved(D, N);
    break;
  case cb_StartupParameters:
    OnStartupParameters();
    break;
  case cb_RemoteDisconnect:
    // Only an enabled disconnect action runs, so the remote request does nothing while the window
    // offers no disconnect.
    if (FActions.Enabled(acDisconnect))
      RunAction(acDisconnect);
    break;
  case cb_RemoteConnect:
    OnRemoteConnect(D, N);
    break;
  case cb_NextChannel:
    WalkChannels(true);
    break;
  case cb_PreviousChannel:
    WalkChannels(false);
    break;
  case cb_ConnectBookmark:
    OnConnectBookmark(D, N);
    break;
  case cb_Idle:
    OnIdle();
    break;
  default:
    break;
  }
  // Runs for every record, including unknown kinds, records too short to take and the reconnect
  // record OnIdle feeds back in, so no handler refreshes these itself.
  FollowChatLine();
  FollowTalkState();
  if (FComforts)
    FComforts->Refresh();
  if (FSleep)
    FSleep->Follow(ConnectionOpen());
}

// Every error reply is logged at debug level with the request type it answers, before the message
// and sound are chosen by code.
void TMainForm::OnError(const uint8_t* Data, size_t Size) {
  TcbError R;
  if (!Take(Data, Size, R))
    return;
  GlobalLog().Fmt(lkDebug, llImportant, "Command Reply", "Received error %1 on sending command %2",
                  R.ErrorCode, R.RequestType);
  std::string Text = ErrorCodeText(R.ErrorCode);
  // Codes -143 to -140 get the registration-failed sound. Code -111 with a Value2 other than
  // 0x7FFFFFFF goes to the channel password prompt with Value2 as the channel id and adds no
  // message here; with 0x7FFFFFFF it reports a wrong password. Any other code is a red message
  // with the error sound.
  if (R.ErrorCode >= -143 && R.ErrorCode <= -140) {
    AddMessage(clRed, true, Text);
    PlaySound(esRegistrationFailed);
  } else if (R.ErrorCode == -111) {
    if (R.Value2 != 0x7FFFFFFFu) {
      AskChannelPassword(R.Value2);
    } else {
      AddMessage(clRed, true, Text);
      PlaySound(esIncorrectPassword);
    }
  } else {
    AddMessage(clRed, true, Text);
    PlaySound(esError);
  }
}

void TMainForm::AskChannelPassword(uint32_t ChannelId) {
  // Only the answer to this client's own switch request asks: the prompt holds the event
  // handling until the user answers, and a server must not open it at will.
  if (!FClient->TakeSwitchRequest(ChannelId))
    return;
  // The prompt opens only for a channel the client knows that still has the password flag;
  // otherwise the reply is dropped without a message.
  TChannelRecord C{};
  if (!FClient->GetChannel(ChannelId, C) || (C.Info.Flags & Bit(cfPassword)) == 0)
    return;
  PlaySound(esIncorrectPassword);
  std::string Password;
  // A confirmed password is cut to its first 255 characters and the switch request is sent again;
  // a cancelled prompt sends nothing.
  if (FPrompts->AskText("Wrong Password", "Enter Password For " + ChannelName(C.Info), Password,
                        true))
    FClient->PlayerSwitchChannel(ChannelId, Password.substr(0, 255));
}

// Clears the silent flag and returns to the disconnected state for every close record, even one
// too short to read, so a silent disconnect such as LeaveForSleep mutes only its own close sound.
void TMainForm::OnClose(const uint8_t* Data, size_t Size) {
  TcbClose R;
  if (Take(Data, Size, R)) {
    switch (R.Reason) {
    case crClosed:
      AddMessage(clBlue, false, "Connection closed");
      if (!FSilentDisconnect)
        PlaySound(esDisconnected);
      break;
    case crKickedFromServer:
      AddMessage(clBlue, false,
                 "You were kicked by player " + FieldText(R.KickerNick) + " (" +
                     FieldText(R.ReasonText) + ")");
      PlaySound(esKickAndDisconnected);
      Announce(tr("You were kicked from the server by %1.").arg(FromWire(FieldText(R.KickerNick))));
      if (FComforts)
        FComforts->Notify(
            TNotifyKind::KickedOrMoved,
            KickedFromServerNotification(FieldText(R.KickerNick), FieldText(R.ReasonText)));
      break;
    case crTimedOut:
    case crServerShutDown:
      AddMessage(clBlue, false,
                 R.Reason == crTimedOut ? "Connection timed out" : "Server shut down");
      PlaySound(esConnectionLost);
      Announce(tr("The connection to the server was lost."));
      if (FComforts)
        FComforts->Notify(TNotifyKind::ConnectionLost,
                          ConnectionLostNotification(R.Reason == crTimedOut));
      // The reconnect is only marked here; OnIdle turns the mark into a reconnect offer once the
      // client is idle. A connect already pending wins, so then no offer is queued.
      if (!FPendingConnect && FConnectInfo.AutoReconnect)
        FReconnectPending = true;
      break;
    default:
      break;
    }
  }
  FSilentDisconnect = false;
  SetDisconnectedState();
}

void TMainForm::OnConnecting(const uint8_t* Data, size_t Size) {
  TcbConnecting R;
  if (!Take(Data, Size, R))
    return;
  // The connected menus open as soon as the server answers, before login completes in OnInitDone;
  // an empty welcome message adds no line.
  EnableConnectedMenus();
  AddMessage(clBlue, false, "Connected to server " + FieldText(R.ServerName));
  std::string Welcome = FieldText(R.WelcomeMessage);
  if (!Welcome.empty())
    AddMessage(clBlack, true, Welcome);
}

void TMainForm::OnNewChannel(const uint8_t* Data, size_t Size) {
  TcbNewChannel R;
  if (Take(Data, Size, R))
    FTree->AddChannel(ChannelViewOf(R.Channel));
}

void TMainForm::OnDeleteChannel(const uint8_t* Data, size_t Size) {
  TcbDeleteChannel R;
  if (Take(Data, Size, R))
    FTree->RemoveChannel(static_cast<uint32_t>(R.ChannelId));
}

void TMainForm::OnNewPlayer(const uint8_t* Data, size_t Size) {
  TcbNewPlayer R;
  if (!Take(Data, Size, R))
    return;
  if (FPlayerVolumes)
    FPlayerVolumes->PlayerAppeared(R.PlayerId);
  // The tree entry takes its mute state from the client's registry when the player is known there,
  // and its talk mark from FSpeakers, so a speak record that came before the player's record still
  // shows.
  TPlayerView V = PlayerViewOf(R);
  TPlayerView Live;
  if (PlayerViewFromClient(*FClient, R.PlayerId, Live))
    V.Muted = Live.Muted;
  bool Talking = std::find(FSpeakers.begin(), FSpeakers.end(), R.PlayerId) != FSpeakers.end();
  if (!FTree->AddPlayer(V, Talking))
    return;
  // Players listed while the tree loads, or marked as already present, appear without a message.
  // Only a newcomer to the own channel other than the own player is logged and announced, with the
  // registered-join sound when the ppRegistered bit is set.
  if (FTree->TreeLoading() || R.AlreadyPresent)
    return;
  if (static_cast<int32_t>(R.ChannelId) == FClient->ChannelId() &&
      R.PlayerId != FClient->PlayerId()) {
    AddMessage(clGreen, false, V.Nick + " joined channel");
    Announce(tr("%1 joined your channel.").arg(FromWire(V.Nick)));
    PlaySoundUnlessAway((R.PlayerPrivileges & Bit(ppRegistered)) ? esRegisteredJoined
                                                                 : esPlayerJoined);
  }
}

void TMainForm::OnDeletePlayer(const uint8_t* Data, size_t Size) {
  TcbDeletePlayer R;
  if (!Take(Data, Size, R))
    return;
  // The player leaves the talker list first, even when the tree turns out not to know it.
  FSpeakers.erase(std::remove(FSpeakers.begin(), FSpeakers.end(), R.PlayerId), FSpeakers.end());
  // Read before RemovePlayer, since it asks the tree for the player's channel.
  const bool WasWithUs =
      R.PlayerId != FClient->PlayerId() && FTree->PlayerChannel(R.PlayerId) == FClient->ChannelId();
  if (!FTree->RemovePlayer(R.PlayerId))
    return;
  std::string Nick = FieldText(R.Nick), Actor = FieldText(R.ActorNick),
              Reason = FieldText(R.ReasonText);
  if (WasWithUs)
    Announce(tr("%1 left your channel.").arg(FromWire(Nick)));
  // Registered players use their own leave sound for quit, time-out and shutdown. Both kinds of
  // kick use the kick sound, and leaving a channel is only logged, with no sound and no away
  // check.
  int32_t Left = R.Registered ? esRegisteredLeft : esPlayerLeft;
  switch (R.Reason) {
  case lrQuit:
    AddMessage(clBlue, false, Nick + " quit");
    PlaySoundUnlessAway(Left);
    break;
  case lrKickedFromServer:
    AddMessage(clBlue, false,
               Nick + " was kicked from the server by player " + Actor + " (" + Reason + ")");
    PlaySoundUnlessAway(esPlayerKicked);
    break;
  case lrTimedOut:
    AddMessage(clBlue, false, Nick + " timed out");
    PlaySoundUnlessAway(Left);
    break;
  case lrServerShutDown:
    AddMessage(clBlue, false, Nick + " quit (Server shut down)");
    PlaySoundUnlessAway(Left);
    break;
  case lrKickedFromChannel:
    if (Actor.empty())
      AddMessage(clBlue, false, Nick + " was kicked from channel (" + Reason + ")");
    else
      AddMessage(clBlue, false,
                 Nick + " was kicked from channel by player " + Actor + " (" + Reason + ")");
    PlaySoundUnlessAway(esPlayerKicked);
    break;
  case lrLeftChannel:
    AddMessage(clBlue, false, Nick + " Left channel");
    break;
  default:
    break;
  }
}

// Stores the new channel in the record the next connection uses. A channel whose parent the client
// knows is stored as parent plus subchannel; any other is stored as a top channel with the
// subchannel cleared. The tree's own-channel mark follows, and the self actions are refreshed even
// when the channel is unknown.
void TMainForm::OwnChannelChanged(uint32_t NewChannelId) {
  TChannelRecord C{};
  if (FClient->GetChannel(NewChannelId, C)) {
    TChannelRecord Parent{};
    if (C.Info.ParentId >= 0 &&
        FClient->GetChannel(static_cast<uint32_t>(C.Info.ParentId), Parent)) {
      FConnectInfo.SetChannel(ChannelName(Parent.Info));
      FConnectInfo.SetSubChannel(ChannelName(C.Info));
    } else {
      FConnectInfo.SetChannel(ChannelName(C.Info));
      FConnectInfo.SetSubChannel("");
    }
    FConnectInfo.SetChannelPassword(GetShortString(C.Password, 29));
    FTree->SetOwnChannel(static_cast<int32_t>(NewChannelId), C.Info.ParentId);
  }
  UpdateSelfActions();
}

namespace {
// The player of a switch or move record as it stands after it: the registry's view where the
// client knows the player, else the record's own fields.
template <typename TRecord> TPlayerView MovedPlayerView(const TClient& Client, const TRecord& R) {
  TPlayerView V;
  if (!PlayerViewFromClient(Client, R.PlayerId, V)) {
    V.Id = R.PlayerId;
    V.Nick = FieldText(R.Nick);
  }
  // The new channel and channel privileges always come from the record, overriding what the
  // registry holds.
  V.ChannelId = R.NewChannelId;
  V.ChannelPrivileges = R.ChannelPrivileges;
  return V;
}
} // namespace

void TMainForm::OnPlayerSwitchChannel(const uint8_t* Data, size_t Size) {
  TcbPlayerSwitchChannel R;
  if (!Take(Data, Size, R))
    return;
  // A switch the tree does not take produces no message, sound or record update.
  if (!FTree->MovePlayer(MovedPlayerView(*FClient, R), false))
    return;
  std::string Nick = FieldText(R.Nick);
  bool Own = R.PlayerId == FClient->PlayerId();
  int32_t OwnChannel = FClient->ChannelId();
  if (R.Kicked)
    AddMessage(clGreen, false,
               Nick + " was kicked from channel " + FieldText(R.OldChannelName) + " (" +
                   FieldText(R.ReasonText) + ")");
  // For the own player, the switch is logged, the connection record updated and a switch or kick
  // sound played; the kick announcement and desktop notice come only with a kick. Other players
  // get only join and leave lines for the own channel, and an announcement only when not kicked.
  if (Own) {
    AddMessage(clGreen, false, "You switched to channel " + FieldText(R.NewChannelName));
    OwnChannelChanged(R.NewChannelId);
    PlaySound(R.Kicked ? esKickedFromChannel : esSwitchedChannel);
    if (R.Kicked)
      Announce(tr("You were kicked from channel %1.").arg(FromWire(FieldText(R.OldChannelName))));
    if (R.Kicked && FComforts)
      FComforts->Notify(
          TNotifyKind::KickedOrMoved,
          KickedFromChannelNotification(FieldText(R.OldChannelName), FieldText(R.ReasonText)));
    return;
  }
  if (!R.Kicked && static_cast<int32_t>(R.OldChannelId) == OwnChannel) {
    AddMessage(clGreen, false, Nick + " Left channel");
    Announce(tr("%1 left your channel.").arg(FromWire(Nick)));
  } else if (!R.Kicked && static_cast<int32_t>(R.NewChannelId) == OwnChannel) {
    AddMessage(clGreen, false, Nick + " joined channel");
    Announce(tr("%1 joined your channel.").arg(FromWire(Nick)));
  }
}

void TMainForm::OnPlayerMoved(const uint8_t* Data, size_t Size) {
  TcbPlayerMovedToChannel R;
  if (!Take(Data, Size, R))
    return;
  // Unlike a switch, a move passes true to MovePlayer and is logged only when it touches the own
  // player or the own channel.
  if (!FTree->MovePlayer(MovedPlayerView(*FClient, R), true))
    return;
  bool Own = R.PlayerId == FClient->PlayerId();
  int32_t OwnChannel = FClient->ChannelId();
  if (Own || static_cast<int32_t>(R.OldChannelId) == OwnChannel ||
      static_cast<int32_t>(R.NewChannelId) == OwnChannel)
    AddMessage(clGreen, false,
               FieldText(R.Nick) + " moved by " + FieldText(R.ActorNick) + " to channel " +
                   FieldText(R.NewChannelName));
  if (!Own && static_cast<int32_t>(R.OldChannelId) == OwnChannel)
    Announce(tr("%1 left your channel.").arg(FromWire(FieldText(R.Nick))));
  else if (!Own && static_cast<int32_t>(R.NewChannelId) == OwnChannel)
    Announce(tr("%1 joined your channel.").arg(FromWire(FieldText(R.Nick))));
  // A move of the own player always plays the switch sound and names the mover in the announcement
  // and the desktop notice.
  if (Own) {
    OwnChannelChanged(R.NewChannelId);
    PlaySound(esSwitchedChannel);
    Announce(tr("%1 moved you to channel %2.")
                 .arg(FromWire(FieldText(R.ActorNick)), FromWire(FieldText(R.NewChannelName))));
    if (FComforts)
      FComforts->Notify(TNotifyKind::KickedOrMoved,
                        MovedNotification(FieldText(R.ActorNick), FieldText(R.NewChannelName)));
  }
}

void TMainForm::OnInitDone(const uint8_t* Data, size_t Size) {
  TcbInitDone R;
  if (!Take(Data, Size, R))
    return;
  // The completion of a login that was ended before this record came up (a CONNECT that
  // disconnects to connect again): it speaks of no connection there is, and above all it
  // must not drop the connect that waits for the idle state.
  if (FClient->State() != csConnected)
    return;
  // The own channel is marked in the tree only for a non-negative id the client knows.
  int32_t Own = FClient->ChannelId();
  TChannelRecord C{};
  if (Own >= 0 && FClient->GetChannel(static_cast<uint32_t>(Own), C))
    FTree->SetOwnChannel(Own, C.Info.ParentId);
  FTree->LoginComplete((FClient->ServerType() & Bit(stClan)) != 0);
  FStatus0->setText(FromWire("Connected as " + FClient->GetPlayerNick(FClient->PlayerId())));
  UpdateSelfActions();
  PlaySound(esConnected);
  ApplyOwnFlags();
  // The login is done, so OnIdle does not start the pending connect again.
  FPendingConnect = false;
  SelectionChanged();
  FBannerLinkUrl = FieldText(R.BannerLinkUrl);
  ShowHosterImage(FieldText(R.BannerUrl));
}

void TMainForm::OnChannelChanged(const uint8_t* Data, size_t Size) {
  TcbChannelChanged R;
  if (!Take(Data, Size, R))
    return;
  FTree->UpdateChannel(ChannelViewOf(R.After));
  // Only a change of the own channel refreshes the self actions.
  if (static_cast<int32_t>(R.After.Id) == FClient->ChannelId())
    UpdateSelfActions();
}

// Shared by flag records and mute replies. A player the client does not know is logged as a
// warning, and the tree stays as it was.
void TMainForm::PlayerFlagsChanged(uint32_t PlayerId) {
  TPlayerView V;
  if (!PlayerViewFromClient(*FClient, PlayerId, V)) {
    GlobalLog().Log(lkWarning, llImportant, "TMainForm.PlayerFlagsChanged", "Player not found");
    return;
  }
  bool Talking = std::find(FSpeakers.begin(), FSpeakers.end(), PlayerId) != FSpeakers.end();
  FTree->UpdatePlayerFlags(V, Talking);
  if (PlayerId == FClient->PlayerId())
    UpdateSelfActions();
}

void TMainForm::PlayerPrivilegesChanged(uint32_t PlayerId) {
  TPlayerView V;
  if (!PlayerViewFromClient(*FClient, PlayerId, V)) {
    GlobalLog().Log(lkWarning, llImportant, "TMainForm.PlayerPrivilegesChanged",
                    "Player not found");
    return;
  }
  FTree->UpdatePlayerPrivileges(V);
  if (PlayerId == FClient->PlayerId())
    UpdateSelfActions();
}

void TMainForm::OnPlayerFlagsChanged(const uint8_t* Data, size_t Size) {
  TcbPlayerFlagsChanged R;
  if (!Take(Data, Size, R))
    return;
  PlayerFlagsChanged(R.PlayerId);
  // A voice request sounds only for a known, unmuted player. It then sounds either for the own
  // player, or for a requester in the own channel while the own player is server admin or channel
  // admin or operator.
  if (!R.RequestsVoice)
    return;
  TPlayerRecord P{};
  if (!FClient->GetPlayer(R.PlayerId, P) || P.Muted)
    return;
  bool Own = R.PlayerId == FClient->PlayerId();
  bool Moderator = (FClient->PlayerPrivileges() & Bit(ppServerAdmin)) ||
                   (FClient->ChannelPrivileges() & (Bit(pcpAdmin) | Bit(pcpOperator)));
  if (Own || (static_cast<int32_t>(P.ChannelId) == FClient->ChannelId() && Moderator))
    PlaySound(esVoiceRequested);
}

void TMainForm::OnChannelPrivilegeChanged(const uint8_t* Data, size_t Size) {
  TcbPrivilegeChanged R;
  if (!Take(Data, Size, R))
    return;
  PlayerPrivilegesChanged(R.PlayerId);
  bool Own = R.PlayerId == FClient->PlayerId();
  // A GrantRevoke of 0 is a grant and any other value a revoke. Every change is logged, but sounds
  // play only for the own player and only for admin, operator and voice.
  bool Grant = R.GrantRevoke == 0;
  AddMessage(
      clGreen, true,
      ChannelPrivilegeText(FieldText(R.ActorNick), FieldText(R.Nick), Own, Grant, R.Privilege));
  if (!Own)
    return;
  switch (R.Privilege) {
  case pcpAdmin:
    PlaySound(Grant ? esAdminGranted : esAdminRevoked);
    break;
  case pcpOperator:
    PlaySound(Grant ? esOperatorGranted : esOperatorRevoked);
    break;
  case pcpVoiced:
    PlaySound(Grant ? esVoiceGranted : esVoiceRevoked);
    break;
  default:
    break;
  }
}

void TMainForm::OnPlayerPrivilegeChanged(const uint8_t* Data, size_t Size) {
  TcbPrivilegeChanged R;
  if (!Take(Data, Size, R))
    return;
  PlayerPrivilegesChanged(R.PlayerId);
  // Other players' server privilege changes update the tree but add no message or sound.
  if (R.PlayerId != FClient->PlayerId())
    return;
  bool Grant = R.GrantRevoke == 0;
  AddMessage(clGreen, true, PlayerPrivilegeText(FieldText(R.ActorNick), Grant, R.Privilege));
  // Server admin has a sound both ways; the register privilege plays one only when granted.
  if (R.Privilege == ppServerAdmin)
    PlaySound(Grant ? esServerAdminGranted : esServerAdminRevoked);
  else if (R.Privilege == ppCanRegister && Grant)
    PlaySound(esRegistrationComplete);
}

void TMainForm::OnTextMessage(const uint8_t* Data, size_t Size) {
  TcbTextMessage R;
  if (!Take(Data, Size, R))
    return;
  // Kinds 0, 1 and 2 are tagged all, chan and priv, and any other kind gets an arrow; a kind 1
  // message hi from sender S reads *chan* S: hi.
  const char* Word = R.MessageKind == 0   ? "all"
                     : R.MessageKind == 1 ? "chan"
                     : R.MessageKind == 2 ? "priv"
                                          : "==>";
  AddMessage(R.Colour, false,
             "*" + std::string(Word) + "* " + FieldText(R.Sender) + ": " + FieldText(R.Text));
  // The user's own messages come back as local copies, and on channel and server-wide
  // messages under the own nickname.
  TPlayerView Own;
  const bool FromSelf =
      R.MessageKind == mkLocalCopy ||
      (PlayerViewFromClient(*FClient, FClient->PlayerId(), Own) && Own.Nick == FieldText(R.Sender));
  if (!FromSelf)
    Announce(SaysText(FromWire(FieldText(R.Sender)), FromWire(FieldText(R.Text))));
  // Only kind 2 messages raise a desktop notice, whether or not they count as the user's own.
  if (R.MessageKind == 2 && FComforts)
    FComforts->Notify(TNotifyKind::PrivateMessage,
                      PrivateMessageNotification(FieldText(R.Sender), FieldText(R.Text)));
}

void TMainForm::OnSpeakStartStop(const uint8_t* Data, size_t Size) {
  TcbSpeakStartStop R;
  if (!Take(Data, Size, R))
    return;
  // Removing before the optional push keeps each player at most once in FSpeakers, whatever order
  // start and stop records come in. The talk indicator follows the own player in any state, the
  // tree only while connected.
  FSpeakers.erase(std::remove(FSpeakers.begin(), FSpeakers.end(), R.PlayerId), FSpeakers.end());
  if (R.Talking)
    FSpeakers.push_back(R.PlayerId);
  if (R.PlayerId == FClient->PlayerId())
    FDialogs->SetTalkIndicator(R.Talking != 0);
  if (FClient->State() == csConnected)
    FTree->SetTalking(R.PlayerId, R.Talking != 0, false);
}

// Marks a connect as pending and starts it at once from idle. When connected, it disconnects
// first, and OnIdle starts the pending connect once the client is idle. In any other state, only
// the mark is set.
void TMainForm::ConnectOrChain() {
  FPendingConnect = true;
  uint8_t S = FClient->State();
  if (S == csIdle)
    Connect(false);
  else if (S == csConnected)
    RunAction(acDisconnect);
}

void TMainForm::OnStartupParameters() {
  std::string Param = GetServerParameter(FOptions.Args);
  if (Param.empty())
    return;
  // A parameter that is not a server link is taken as a plain server address; either way, a
  // connect starts at once.
  if (!ParseServerLink(Param, FConnectInfo, FDefaultNickname))
    FConnectInfo.SetServerAddress(Param);
  FPendingConnect = true;
  Connect(false);
}

void TMainForm::OnRemoteConnect(const uint8_t* Data, size_t Size) {
  TKindTextRecord R;
  if (!Take(Data, Size, R))
    return;
  std::string Text = R.GetText();
  // Text that is not a server link is taken as a plain server address, then connected or chained
  // after the current connection.
  if (!ParseServerLink(Text, FConnectInfo, FDefaultNickname))
    FConnectInfo.SetServerAddress(Text);
  ConnectOrChain();
}

void TMainForm::OnConnectBookmark(const uint8_t* Data, size_t Size) {
  TKindTextRecord R;
  if (!Take(Data, Size, R))
    return;
  std::string Label = R.GetText();
  // A request for the bookmark already in use is ignored unless the client is idle, so a repeat
  // keeps the live or opening connection.
  if (Label == FConnectInfo.GetLabel() && FClient->State() != csIdle)
    return;
  TConnectInfo Info{};
  if (!FDialogs->FindBookmark(DialogContext(), Label, Info))
    return;
  FConnectInfo = Info;
  // While connecting, the new record only replaces FConnectInfo and clears the pending connect:
  // the connection under way goes on, and no second connect follows it.
  if (FClient->State() == csConnecting) {
    FPendingConnect = false;
    return;
  }
  ConnectOrChain();
}

// Switches the own player, without a password, to the channel after or before the current one in
// the tree's display order. Nothing happens when not connected, when no next channel is found, or
// when the target or its parent is unknown to the client.
void TMainForm::WalkChannels(bool Forward) {
  if (FClient->State() != csConnected)
    return;
  const std::vector<uint32_t> Order = FTree->ChannelsInDisplayOrder();
  uint32_t Next = 0;
  if (!NextChannelInOrder(Order, static_cast<uint32_t>(FClient->ChannelId()), Forward, Next))
    return;
  TChannelRecord C{};
  if (!FClient->GetChannel(Next, C))
    return;
  TChannelRecord Parent{};
  if (C.Info.ParentId >= 0 && !FClient->GetChannel(static_cast<uint32_t>(C.Info.ParentId), Parent))
    return;
  FClient->PlayerSwitchChannel(Next, "");
}

void TMainForm::OnIdle() {
  // All talk marks are dropped on reaching idle. A marked reconnect becomes a reconnect record run
  // through ZQCallback at once and takes the place of a pending connect, whose flag stays set for
  // a later idle.
  FSpeakers.clear();
  if (FReconnectPending) {
    FReconnectPending = false;
    TKindOnlyRecord R = MakeKindOnlyRecord(cb_ShowReconnect);
    ZQCallback(std::make_unique<TEventRecord>(&R, sizeof R));
  } else if (FPendingConnect) {
    Connect(false);
  }
}

bool TMainForm::ConnectionOpen() const {
  const uint8_t S = FClient->State();
  return S == csConnecting || S == csConnected;
}

// Before the machine sleeps: a clean logout now, so the server sees the player leave rather
// than time out, and the user finds the reason in the log on waking.
void TMainForm::LeaveForSleep() {
  if (FClosing || !ConnectionOpen())
    return;
  // The flag lets ResumeAfterSleep act only after a sleep that ended a connection. Pending
  // connects and reconnects are cleared, and the disconnect is made silent so OnClose skips the
  // closed sound.
  FLeftForSleep = true;
  FPendingConnect = false;
  FReconnectPending = false;
  FSilentDisconnect = true;
  FClient->Disconnect();
  AddMessage(clBlue, false,
             ToWire(tr("The computer is going to sleep: disconnected from %1.")
                        .arg(FromWire(FConnectInfo.GetServerAddress()))));
}

// A planned absence: no countdown, the record alone decides whether to go back.
void TMainForm::ResumeAfterSleep() {
  if (!FLeftForSleep || FClosing)
    return;
  // Cleared first, so a second wake without a new sleep does nothing.
  FLeftForSleep = false;
  const QString Address = FromWire(FConnectInfo.GetServerAddress());
  if (!FConnectInfo.AutoReconnect) {
    AddMessage(clBlue, false,
               ToWire(tr("The computer woke up. Not connecting to %1 again: automatic "
                         "reconnection is off for this server.")
                          .arg(Address)));
    return;
  }
  const uint8_t S = FClient->State();
  if (S == csConnecting || S == csConnected)
    return; // connected meanwhile
  if (S != csIdle) {
    FPendingConnect = true; // still closing: the idle state connects
    return;
  }
  if (Connect(false)) {
    AddMessage(clBlue, false,
               ToWire(tr("The computer woke up: connecting to %1 again.").arg(Address)));
    return;
  }
  // The network may not be back yet: the countdown tries again.
  TKindOnlyRecord R = MakeKindOnlyRecord(cb_ShowReconnect);
  ClientCallback(&R, sizeof R);
}

} // namespace orlavonix

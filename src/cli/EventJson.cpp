/*
 * Turns one raw client event record into one JSON line. It reads the record's kind from its first
 * four bytes, little-endian, and adds the kind and its name. It then copies the record into the
 * struct for that kind and adds each field through chained TJsonLine calls. Texts pass through
 * FieldText, and binary blocks are written as hex. A record too short for its kind still gets its
 * kind and name, plus an error key. A kind with no case of its own gets only its kind and name.
 */
#include "cli/EventJson.h"

#include <cstring>

#include "base/Bytes.h"
#include "cli/JsonLine.h"
#include "client/ClientEvents.h"

namespace orlavonix {

namespace {

// P prefixes every key, so one channel gives keys such as "channel.id", or "before.name" and
// "after.name" when a change carries two snapshots.
void AddChannel(TJsonLine& J, const std::string& P, const TChannelInfo& C) {
  J.Add(P + "id", C.Id)
      .Add(P + "flags", C.Flags)
      .Add(P + "codec", C.Codec)
      .Add(P + "parentId", C.ParentId)
      .Add(P + "order", C.Order)
      .Add(P + "maxUsers", C.MaxUsers)
      .Add(P + "name", FieldText(C.Name))
      .Add(P + "topic", FieldText(C.Topic))
      .Add(P + "description", FieldText(C.Description));
}

// The fields a channel switch and a move by someone share.
template <typename T> TJsonLine& AddMove(TJsonLine& J, const T& R) {
  // Returns J so that callers can chain the fields that only their own kind has.
  return J.Add("playerId", R.PlayerId)
      .Add("nick", FieldText(R.Nick))
      .Add("oldChannelId", R.OldChannelId)
      .Add("oldChannelName", FieldText(R.OldChannelName))
      .Add("newChannelId", R.NewChannelId)
      .Add("newChannelName", FieldText(R.NewChannelName))
      .Add("channelPrivileges", R.ChannelPrivileges);
}

// Each byte becomes two lowercase digits, high nibble first. For example, bytes 0x3A 0x05 give
// "3a05", and N of 0 gives an empty string.
std::string Hex(const uint8_t* P, size_t N) {
  static const char* Digits = "0123456789abcdef";
  std::string S;
  S.reserve(N * 2);
  for (size_t I = 0; I < N; ++I) {
    S += Digits[P[I] >> 4];
    S += Digits[P[I] & 15];
  }
  return S;
}

// Copies the record when it is long enough for T.
template <typename T> bool Get(const void* Data, size_t Size, T& Out) {
  // Only the length is checked. Bytes beyond sizeof(T) are ignored, and on failure Out is left as
  // the caller built it.
  if (Size < sizeof(T))
    return false;
  std::memcpy(&Out, Data, sizeof(T));
  return true;
}
} // namespace

std::string ClientEventToJson(const void* Data, size_t Size) {
  TJsonLine J;
  // Fewer than four bytes cannot hold the kind, so not even the name can be looked up.
  if (Size < 4)
    return J.Add("kind", -1).Add("error", "record too short").Str();
  int32_t Kind = GetLE<int32_t>(Data);
  const char* Name = ClientEventName(Kind);
  J.Add("kind", Kind).Add("name", Name ? Name : "unknown");
  bool Ok = true;
  switch (Kind) {
  case cb_Error: {
    TcbError R;
    // The assignment inside the condition records a short record, and the shared check after the
    // switch reports it.
    if ((Ok = Get(Data, Size, R)))
      J.Add("errorCode", R.ErrorCode)
          .Add("requestType", R.RequestType)
          .Add("value1", R.Value1)
          .Add("value2", R.Value2);
    break;
  }
  case cb_close: {
    TcbClose R;
    if ((Ok = Get(Data, Size, R)))
      J.Add("kickerId", R.KickerId)
          .Add("kickerNick", FieldText(R.KickerNick))
          .Add("reason", R.Reason)
          .Add("reasonText", FieldText(R.ReasonText));
    break;
  }
  case cb_connecting: {
    TcbConnecting R;
    if ((Ok = Get(Data, Size, R)))
      J.Add("serverName", FieldText(R.ServerName))
          .Add("welcomeMessage", FieldText(R.WelcomeMessage));
    break;
  }
  case cb_NewChannel: {
    TcbNewChannel R;
    if ((Ok = Get(Data, Size, R)))
      AddChannel(J, "channel.", R.Channel);
    break;
  }
  case cb_DeleteChannel: {
    TcbDeleteChannel R;
    if ((Ok = Get(Data, Size, R)))
      J.Add("channelId", R.ChannelId)
          .Add("actorId", R.ActorId)
          .Add("channelName", FieldText(R.ChannelName))
          .Add("actorNick", FieldText(R.ActorNick));
    break;
  }
  case cb_NewPlayer: {
    TcbNewPlayer R;
    if ((Ok = Get(Data, Size, R)))
      J.Add("playerId", R.PlayerId)
          .Add("channelId", R.ChannelId)
          .Add("channelPrivileges", R.ChannelPrivileges)
          .Add("playerPrivileges", R.PlayerPrivileges)
          .Add("flags", R.Flags)
          .Add("nick", FieldText(R.Nick))
          .Add("voiceRequest", FieldText(R.VoiceRequest))
          .Add("alreadyPresent", R.AlreadyPresent);
    break;
  }
  case cb_DeletePlayer: {
    TcbDeletePlayer R;
    if ((Ok = Get(Data, Size, R)))
      J.Add("playerId", R.PlayerId)
          .Add("actorId", R.ActorId)
          .Add("reason", R.Reason)
          .Add("reasonText", FieldText(R.ReasonText))
          .Add("nick", FieldText(R.Nick))
          .Add("actorNick", FieldText(R.ActorNick))
          .Add("registered", R.Registered);
    break;
  }
  case cb_PlayerSwitchChannel: {
    TcbPlayerSwitchChannel R;
    if ((Ok = Get(Data, Size, R)))
      AddMove(J, R).Add("kicked", R.Kicked).Add("reasonText", FieldText(R.ReasonText));
    break;
  }
  case cb_ChannelPasswordChanged: {
    TcbChannelPasswordChanged R;
    if ((Ok = Get(Data, Size, R)))
      J.Add("channelId", R.ChannelId).Add("channelName", FieldText(R.ChannelName));
    break;
  }
  case cb_initDone: {
    TcbInitDone R;
    if ((Ok = Get(Data, Size, R)))
      J.Add("bannerUrl", FieldText(R.BannerUrl)).Add("bannerLinkUrl", FieldText(R.BannerLinkUrl));
    break;
  }
  case cb_ChannelChanged: {
    TcbChannelChanged R;
    if ((Ok = Get(Data, Size, R))) {
      AddChannel(J, "before.", R.Before);
      AddChannel(J, "after.", R.After);
    }
    break;
  }
  case cb_PlayerFlagsChanged: {
    TcbPlayerFlagsChanged R;
    if ((Ok = Get(Data, Size, R)))
      J.Add("playerId", R.PlayerId)
          .Add("nick", FieldText(R.Nick))
          .Add("oldFlags", R.OldFlags)
          .Add("newFlags", R.NewFlags)
          .Add("requestsVoice", R.RequestsVoice)
          .Add("voiceRequest", FieldText(R.VoiceRequest));
    break;
  }
  // Both privilege kinds share one layout; only the kind and name written above tell them apart.
  case cb_ChannelPrivilegeChanged:
  case cb_PlayerPrivilegeChanged: {
    TcbPrivilegeChanged R;
    if ((Ok = Get(Data, Size, R)))
      J.Add("playerId", R.PlayerId)
          .Add("nick", FieldText(R.Nick))
          .Add("actorId", R.ActorId)
          .Add("actorNick", FieldText(R.ActorNick))
          .Add("grantRevoke", R.GrantRevoke)
          .Add("privilege", R.Privilege);
    break;
  }
  case cb_TextMessage: {
    TcbTextMessage R;
    if ((Ok = Get(Data, Size, R)))
      J.Add("colour", R.Colour)
          .Add("messageKind", R.MessageKind)
          .Add("sender", FieldText(R.Sender))
          .Add("text", FieldText(R.Text));
    break;
  }
  case cb_SpeakStartStop: {
    TcbSpeakStartStop R;
    if ((Ok = Get(Data, Size, R)))
      J.Add("playerId", R.PlayerId).Add("talking", R.Talking);
    break;
  }
  case cb_ConnectionInfo: {
    TcbConnectionInfo R;
    if ((Ok = Get(Data, Size, R))) {
      std::string Version = std::to_string(R.ClientVersion[0]);
      for (int I = 1; I < 4; ++I)
        Version += "." + std::to_string(R.ClientVersion[I]);
      J.Add("playerId", R.PlayerId)
          .Add("connectedSeconds", R.ConnectedSeconds)
          .Add("packetLoss", R.PacketLoss)
          .Add("ping", R.Ping)
          .Add("idleSeconds", R.IdleSeconds)
          .Add("clientVersion", Version)
          .Add("packetsSent", R.PacketsSent)
          .Add("bytesSent", R.BytesSent)
          .Add("packetsReceived", R.PacketsReceived)
          .Add("bytesReceived", R.BytesReceived)
          .Add("clientAddress", FieldText(R.ClientAddress))
          .Add("clientPort", R.ClientPort)
          .Add("loginName", FieldText(R.LoginName))
          .Add("channelId", R.ChannelId)
          .Add("channelPrivileges", R.ChannelPrivileges)
          .Add("playerPrivileges", R.PlayerPrivileges)
          .Add("nick", FieldText(R.Nick))
          .Add("channelName", FieldText(R.ChannelName))
          .Add("clientPlatform", FieldText(R.ClientPlatform));
    }
    break;
  }
  case cb_ServerInfo: {
    TcbServerInfo R;
    if ((Ok = Get(Data, Size, R)))
      J.Add("info", Hex(R.Info, sizeof R.Info));
    break;
  }
  case cb_MuteReply: {
    TcbMuteReply R;
    if ((Ok = Get(Data, Size, R)))
      J.Add("playerId", R.PlayerId).Add("muted", R.Muted);
    break;
  }
  case cb_BanList: {
    TcbBanList R;
    if ((Ok = Get(Data, Size, R)))
      J.Add("count", R.Count)
          .Add("entries", Hex(static_cast<const uint8_t*>(Data) + sizeof R, Size - sizeof R));
    break;
  }
  case cb_PlayerMovedToChannel: {
    TcbPlayerMovedToChannel R;
    if ((Ok = Get(Data, Size, R)))
      AddMove(J, R).Add("actorNick", FieldText(R.ActorNick)).Add("actorId", R.ActorId);
    break;
  }
  case cb_SendPacket: {
    TcbSendPacket R;
    if ((Ok = Get(Data, Size, R)))
      J.Add("size", R.Size)
          .Add("reliable", R.Reliable)
          .Add("data", Hex(R.Data, std::min<size_t>(R.Size, sizeof R.Data)));
    break;
  }
  default:
    break; // kinds with no fields
  }
  // The error key comes after the kind, name and any fields, so a consumer still sees which kind
  // fell short.
  if (!Ok)
    J.Add("error", "record too short");
  return J.Str();
}

} // namespace orlavonix

/*
 * Answers the remote-control text protocol. A request is a command word, a space and a parameter;
 * the word picks a TDispatcher handler, which checks the connection and the own rights, reads
 * channels and players through TRemoteProgram, and then asks the program to act or formats reply
 * lines. Replies start with OK and carry lines ended by carriage returns, or read "ERROR <code>
 * <message>". Each request gets a fresh dispatcher, so its cached lists last for one command only.
 * The UTF-8 entry points convert the request and the reply around the same path.
 */
#include "integration/RemoteControl.h"

#include <exception>
#include <functional>
#include <map>

#include "base/Format.h"
#include "base/WireText.h"
#include "integration/CallbackInterface.h"
#include "protocol/logdebug.h"

namespace orlavonix {

namespace {

// The version GET_VERSION reports, joined with dots.
constexpr int ClientVersion[4] = {2, 0, 32, 60};
// Longest text passed on from a parameter: the connect text, passwords and reasons are cut to this
// length.
constexpr size_t RemoteTextMax = 255;

// The program that the one-argument entry points drive; it is not owned and stays null until
// SetRemoteProgram.
TRemoteProgram* GProgram = nullptr;

// For example, Error(-20) gives "ERROR -20 CHANNEL NOT FOUND"; a code without a message leaves an
// empty text after the number.
std::string Error(int32_t Code) {
  return Format("ERROR %d %s", Code, RemoteErrorMessage(Code));
}

// Text before and after the first Separator; the rest is empty without one.
std::pair<std::string, std::string> SplitAt(const std::string& S, char Separator) {
  // Splitting "5 secret" at a space gives "5" and "secret". Only the first separator counts, so "5
  // a b" keeps "a b" as the second part.
  auto At = S.find(Separator);
  if (At == std::string::npos)
    return {S, ""};
  return {S.substr(0, At), S.substr(At + 1)};
}

char LowerAscii(char C) {
  return (C >= 'A' && C <= 'Z') ? static_cast<char>(C - 'A' + 'a') : C;
}
// Case-insensitive for ASCII letters only: bytes above 127 must match exactly, and texts of
// different lengths never match.
bool SameText(const std::string& A, const std::string& B) {
  if (A.size() != B.size())
    return false;
  for (size_t I = 0; I < A.size(); ++I)
    if (LowerAscii(A[I]) != LowerAscii(B[I]))
      return false;
  return true;
}

// Joins the words of the set bits in table order with commas: pcpAdmin and pcpVoiced give
// "pcpAdmin,pcpVoiced", and an empty set gives "none". Bits not in the table are not shown.
std::string Words(uint16_t Set, std::initializer_list<std::pair<uint16_t, const char*>> Table) {
  std::string S;
  for (const auto& [Mask, Word] : Table)
    if (Set & Mask) {
      S += Word;
      S += ',';
    }
  if (S.empty())
    return "none";
  S.pop_back();
  return S;
}

// Runs one request against a program. It keeps the channel and player lists it has fetched, so one
// command sees one view and asks the program at most once per list until Forget.
class TDispatcher {
public:
  explicit TDispatcher(TRemoteProgram& P) : FP(P) {}

  // The command word is matched exactly, upper case included, and an unknown word gives -3. Each
  // handler receives the text after the first space, or an empty text.
  std::string Run(const std::string& Request) {
    auto [Command, Param] = SplitAt(Request, ' ');
    using THandler = std::string (TDispatcher::*)(const std::string&);
    static const std::map<std::string, THandler> Commands = {
        {"CONNECT", &TDispatcher::Connect},
        {"DISCONNECT", &TDispatcher::Disconnect},
        {"QUIT", &TDispatcher::Quit},
        {"FOREGROUND", &TDispatcher::Foreground},
        {"SWITCH_CHANNEL_NAME", &TDispatcher::SwitchChannelName},
        {"SWITCH_CHANNEL_ID", &TDispatcher::SwitchChannelId},
        {"GET_VERSION", &TDispatcher::GetVersion},
        {"GET_SERVER_INFO", &TDispatcher::GetServerInfo},
        {"GET_USER_INFO", &TDispatcher::GetUserInfo},
        {"GET_CHANNEL_INFO_ID", &TDispatcher::GetChannelInfoId},
        {"GET_CHANNEL_INFO_NAME", &TDispatcher::GetChannelInfoName},
        {"GET_PLAYER_INFO_ID", &TDispatcher::GetPlayerInfoId},
        {"GET_PLAYER_INFO_NAME", &TDispatcher::GetPlayerInfoName},
        {"GET_CHANNELS", &TDispatcher::GetChannels},
        {"GET_PLAYERS", &TDispatcher::GetPlayers},
        {"GET_SPEAKERS", &TDispatcher::GetSpeakers},
        {"SET_PLAYER_FLAGS", &TDispatcher::SetPlayerFlags},
        {"SET_WANT_VOICE_REASON", &TDispatcher::SetWantVoiceReason},
        {"SET_OPERATOR", &TDispatcher::SetOperator},
        {"SET_VOICE", &TDispatcher::SetVoice},
        {"KICK_PLAYER_FROM_SERVER", &TDispatcher::KickFromServer},
        {"KICK_PLAYER_FROM_CHANNEL", &TDispatcher::KickFromChannel},
        {"SEND_TEXT_MESSAGE_TO_CHANNEL", &TDispatcher::SendTextToChannel},
        {"SEND_TEXT_MESSAGE", &TDispatcher::SendText},
        {"TALK", &TDispatcher::Talk},
        {"MUTE_MIC", &TDispatcher::MuteMic},
    };
    auto It = Commands.find(Command);
    if (It == Commands.end())
      return Error(-3);
    return (this->*It->second)(Param);
  }

private:
  // --- registry views ---------------------------------------------------------
  std::optional<TRemoteChannel> Channel(uint32_t Id) {
    for (auto& C : Channels())
      if (C.Id == Id)
        return C;
    return std::nullopt;
  }
  std::optional<TRemotePlayer> Player(uint32_t Id) {
    for (auto& P : Players())
      if (P.Id == Id)
        return P;
    return std::nullopt;
  }
  std::optional<TRemotePlayer> Own() {
    auto Id = FP.OwnPlayerId();
    return Id ? Player(*Id) : std::nullopt;
  }
  // The returned reference is valid only until the next Forget.
  const std::vector<TRemoteChannel>& Channels() {
    if (!FChannels)
      FChannels = FP.Channels();
    return *FChannels;
  }
  const std::vector<TRemotePlayer>& Players() {
    if (!FPlayers)
      FPlayers = FP.Players();
    return *FPlayers;
  }
  // A command that changes the program reads the registry anew afterwards.
  void Forget() {
    FChannels.reset();
    FPlayers.reset();
  }

  // One player line: id, channel id, channel privileges, server privileges, flags and nickname,
  // separated by spaces and ended by a carriage return; the nickname comes last.
  std::string PlayerLine(const TRemotePlayer& P) {
    return Format("%d %d %s %s %s %s\r", static_cast<int32_t>(P.Id),
                  static_cast<int32_t>(P.ChannelId), ChannelPrivilegeWords(P.ChannelPrivileges),
                  ServerPrivilegeWords(P.Privileges), PlayerFlagWords(P.Flags), P.Nickname);
  }
  // One channel line: id, parent id (-1 at top level), the number of its players counted from the
  // player list, codec, flags and name.
  std::string ChannelLine(const TRemoteChannel& C) {
    int32_t Count = 0;
    for (const auto& P : Players())
      if (P.ChannelId == C.Id)
        ++Count;
    return Format("%d %d %d %d %s %s\r", static_cast<int32_t>(C.Id), C.ParentId, Count, C.Codec,
                  ChannelFlagWords(C.Flags), C.Name);
  }
  static bool IsServerAdmin(const std::optional<TRemotePlayer>& P) {
    return P && HasFlag(P->Privileges, ppServerAdmin);
  }
  static bool IsChannelAdmin(const std::optional<TRemotePlayer>& P) {
    return P && HasFlag(P->ChannelPrivileges, pcpAdmin);
  }

  // --- commands -----------------------------------------------------------------
  std::string Connect(const std::string& Param) {
    // The connect text goes to the program as a record and is acted on later, so OK means only
    // that the request was queued.
    auto R = MakeKindTextRecord(cb_RemoteConnect, std::string_view(Param).substr(0, RemoteTextMax));
    FP.PostRecord(&R, sizeof R);
    return "OK";
  }
  std::string Disconnect(const std::string&) {
    // The program decides when disconnecting is possible; otherwise the reply is -1.
    if (!FP.DisconnectEnabled())
      return Error(-1);
    auto R = MakeKindOnlyRecord(cb_RemoteDisconnect);
    FP.PostRecord(&R, sizeof R);
    return "OK";
  }
  std::string Quit(const std::string&) {
    // The program must not end before this reply returns, so OK still reaches the caller.
    FP.Quit();
    return "OK";
  }
  std::string Foreground(const std::string&) { return "OK"; }

  // Both reply with the state they leave behind, so a desktop shortcut's script can show it.
  std::string Talk(const std::string& Param) {
    if (Param.empty())
      return Error(-6);
    // ON and OFF set the state, and TOGGLE flips the state read just before. Any other word,
    // including lower-case ones, gives -7.
    if (Param == "ON" || Param == "OFF" || Param == "TOGGLE")
      FP.SetTalkHeld(Param == "TOGGLE" ? !FP.TalkHeld() : Param == "ON");
    else
      return Error(-7);
    // The state is read back after the change: TOGGLE while not held replies OK, a carriage return
    // and ON.
    return FP.TalkHeld() ? "OK\rON" : "OK\rOFF";
  }
  std::string MuteMic(const std::string& Param) {
    if (Param.empty())
      return Error(-6);
    // Only TOGGLE is accepted; this command cannot set the mute directly.
    if (Param != "TOGGLE")
      return Error(-7);
    FP.ToggleInputMuted();
    return FP.InputMuted() ? "OK\rMUTED" : "OK\rUNMUTED";
  }

  std::string SwitchChannelName(const std::string& Param) {
    if (!FP.Connected())
      return Error(-1);
    // A name may contain spaces, so a carriage return separates it from the password; without one,
    // the password is empty.
    auto [Name, Password] = SplitAt(Param, '\r');
    auto Id = FP.ResolveChannelName(Name);
    if (!Id)
      return Error(-20);
    FP.SwitchChannel(*Id, Password.substr(0, RemoteTextMax));
    return "OK";
  }
  std::string SwitchChannelId(const std::string& Param) {
    if (!FP.Connected())
      return Error(-1);
    // Here a space separates the id from the password, as in "12 secret". The id must name a
    // channel in the registry, else the reply is -20.
    auto [IdText, Password] = SplitAt(Param, ' ');
    auto Id = ParseInt32(IdText);
    if (!Id)
      return Error(-2);
    if (!Channel(static_cast<uint32_t>(*Id)))
      return Error(-20);
    FP.SwitchChannel(static_cast<uint32_t>(*Id), Password.substr(0, RemoteTextMax));
    return "OK";
  }
  std::string GetVersion(const std::string&) {
    return Format("OK\r%d.%d.%d.%d", ClientVersion[0], ClientVersion[1], ClientVersion[2],
                  ClientVersion[3]);
  }
  std::string GetServerInfo(const std::string&) {
    if (!FP.Connected())
      return Error(-1);
    auto S = FP.ServerInfo();
    // Eleven fields, one per line: name, welcome message, version, platform, resolved and entered
    // address, server type words, maximum users and codec mask, then the channel and player
    // counts.
    return Format("OK\r%s\r%s\r%s\r%s\r%s\r%s\r%s\r%d\r%d\r%d\r%d", S.Name, S.WelcomeMessage,
                  Format("%d.%d.%d.%d", S.Version[0], S.Version[1], S.Version[2], S.Version[3]),
                  S.Platform, S.ResolvedAddress, S.EnteredAddress, ServerTypeWords(S.ServerType),
                  S.MaxUsers, static_cast<int32_t>(S.CodecMask),
                  static_cast<int32_t>(Channels().size()), static_cast<int32_t>(Players().size()));
  }
  std::string GetUserInfo(const std::string&) {
    if (!FP.Connected())
      return Error(-1);
    auto Me = Own();
    if (!Me)
      return Error(-40);
    auto Mine = Channel(Me->ChannelId);
    if (!Mine)
      return Error(-20);
    // A top-level channel gets a placeholder parent, which prints as id -1, parent 0, codec 0,
    // flags none and an empty name.
    TRemoteChannel Parent;
    if (Mine->ParentId == -1) {
      // A top-level channel: an empty parent line.
      Parent.Id = static_cast<uint32_t>(-1);
      Parent.ParentId = 0;
    } else {
      auto Found = Channel(static_cast<uint32_t>(Mine->ParentId));
      if (!Found)
        return Error(-21);
      Parent = *Found;
    }
    return "OK\r" + PlayerLine(*Me) + ChannelLine(*Mine) + ChannelLine(Parent);
  }
  std::string ChannelInfo(uint32_t Id, const std::string& Option) {
    if (!FP.Connected())
      return Error(-1);
    auto C = Channel(Id);
    if (!C)
      return Error(-20);
    std::string Reply = "OK\r" + ChannelLine(*C);
    // With this option the channel's players follow its line. Whole lines are added only while the
    // reply stays below RemoteReplyLimit, so a crowded channel is cut short without an error.
    if (Option == "GET_PLAYERS_TOO") {
      std::string Lines;
      for (const auto& P : Players()) {
        if (P.ChannelId != Id)
          continue;
        std::string Line = PlayerLine(P);
        if (Reply.size() + Lines.size() + Line.size() >= RemoteReplyLimit)
          break;
        Lines += Line;
      }
      Reply += Lines;
    }
    return Reply;
  }
  std::string GetChannelInfoId(const std::string& Param) {
    auto [IdText, Option] = SplitAt(Param, ' ');
    // The id is parsed before ChannelInfo checks the connection, so a bad id gives -2 even when
    // not connected.
    auto Id = ParseInt32(IdText);
    if (!Id)
      return Error(-2);
    return ChannelInfo(static_cast<uint32_t>(*Id), Option);
  }
  std::string GetChannelInfoName(const std::string& Param) {
    if (!FP.Connected())
      return Error(-1);
    auto [Name, Option] = SplitAt(Param, '\r');
    auto Id = FP.ResolveChannelName(Name);
    if (!Id)
      return Error(-20);
    return ChannelInfo(*Id, Option);
  }
  std::string PlayerInfo(uint32_t Id) {
    auto P = Player(Id);
    if (!P)
      return Error(-40);
    return "OK\r" + PlayerLine(*P);
  }
  std::string GetPlayerInfoId(const std::string& Param) {
    // Parsing comes before the connection check here too, so bad input reports -2 first.
    auto Id = ParseInt32(Param);
    if (!Id)
      return Error(-2);
    if (!FP.Connected())
      return Error(-1);
    return PlayerInfo(static_cast<uint32_t>(*Id));
  }
  std::string GetPlayerInfoName(const std::string& Param) {
    if (!FP.Connected())
      return Error(-1);
    // Nicknames are compared ignoring ASCII case, and the first match in registry order wins.
    for (const auto& P : Players())
      if (SameText(P.Nickname, Param))
        return PlayerInfo(P.Id);
    return Error(-40);
  }
  // Adds one line per item until the next line would bring the reply to RemoteReplyLimit. At 65530
  // characters, a 10-character line would make 65540, so the list stops there and still replies
  // OK.
  template <typename T, typename Fn> std::string List(const std::vector<T>& Items, Fn&& LineOf) {
    if (!FP.Connected())
      return Error(-1);
    std::string Reply = "OK\r";
    for (const auto& I : Items) {
      std::string Line = LineOf(I);
      if (Reply.size() + Line.size() >= RemoteReplyLimit)
        break;
      Reply += Line;
    }
    return Reply;
  }
  std::string GetChannels(const std::string&) {
    return List(Channels(), [this](const TRemoteChannel& C) { return ChannelLine(C); });
  }
  std::string GetPlayers(const std::string&) {
    return List(Players(), [this](const TRemotePlayer& P) { return PlayerLine(P); });
  }
  std::string GetSpeakers(const std::string&) {
    if (!FP.Connected())
      return Error(-1);
    std::string Reply = "OK\r";
    // Each id is followed by a semicolon, so speakers 3 and 7 give "3;7;" after the OK line; when
    // nobody is talking, only the OK line remains.
    for (uint32_t Id : FP.Speakers())
      Reply += Format("%d;", static_cast<int32_t>(Id));
    return Reply;
  }
  // Read from the program each time rather than from the cached player list, so a toggle shows at
  // once.
  uint16_t OwnFlags() { return FP.OwnFlags(); }
  std::string SetPlayerFlags(const std::string& Param) {
    if (!FP.Connected())
      return Error(-1);
    // A word counts if it appears anywhere in the parameter, in any order and with any separator.
    auto Has = [&](const char* Word) { return Param.find(Word) != std::string::npos; };
    // The mutes change only through the program's toggles, and only when the wish differs from the
    // current flag. The cached lists are dropped after each toggle.
    if (Has("pfOutputMuted") != HasFlag(OwnFlags(), pfOutputMuted))
      FP.ToggleOutputMuted();
    Forget();
    if (Has("pfInputMuted") != HasFlag(OwnFlags(), pfInputMuted))
      FP.ToggleInputMuted();
    Forget();
    uint16_t Now = OwnFlags();
    // The new flags keep both mutes and recording as they stand now and set each of the other four
    // only when named, so an unnamed one is cleared. For example, "pfAway pfInputMuted" with
    // nothing muted toggles the input mute, then sends pfInputMuted and pfAway.
    uint16_t New = Now & (Bit(pfOutputMuted) | Bit(pfInputMuted) | Bit(pfRecording));
    if (Has("pfChannelCommander"))
      New |= Bit(pfChannelCommander);
    if (Has("pfNoWhisper"))
      New |= Bit(pfNoWhisper);
    if (Has("pfAway"))
      New |= Bit(pfAway);
    if (Has("pfWantVoice"))
      New |= Bit(pfWantVoice);
    FP.SetOwnFlags(New);
    return "OK\r";
  }
  std::string SetWantVoiceReason(const std::string& Param) {
    if (!FP.Connected())
      return Error(-1);
    if (Param.empty())
      return Error(-6);
    FP.SetVoiceRequestReason(Param.substr(0, RemoteTextMax));
    return "OK\r";
  }
  // The checks run in this order: connected (-1), a space (-6), an integer id (-2), grGrant or
  // grRevoke (-7), the target exists (-40), the target is in the own channel (-22), that channel
  // is known (-20) and moderated (-23), and finally the own rights (-4).
  std::string GrantOrRevoke(const std::string& Param, bool Operator) {
    if (!FP.Connected())
      return Error(-1);
    if (Param.find(' ') == std::string::npos)
      return Error(-6);
    auto [IdText, What] = SplitAt(Param, ' ');
    auto Id = ParseInt32(IdText);
    if (!Id)
      return Error(-2);
    What = What.substr(0, RemoteTextMax);
    if (What != "grGrant" && What != "grRevoke")
      return Error(-7);
    auto P = Player(static_cast<uint32_t>(*Id));
    if (!P)
      return Error(-40);
    auto Me = Own();
    if (!Me || P->ChannelId != Me->ChannelId)
      return Error(-22);
    auto Mine = Channel(Me->ChannelId);
    if (!Mine)
      return Error(-20);
    if (!HasFlag(Mine->Flags, cfModerated))
      return Error(-23);
    // A channel admin, a channel operator or a server admin may grant and revoke.
    if (!HasFlag(Me->ChannelPrivileges, pcpAdmin) && !HasFlag(Me->ChannelPrivileges, pcpOperator) &&
        !IsServerAdmin(Me))
      return Error(-4);
    TGrantRevoke G = What == "grGrant" ? grGrant : grRevoke;
    if (Operator)
      FP.GrantOperator(P->Id, G);
    else
      FP.GrantVoice(P->Id, G);
    return "OK\r";
  }
  std::string SetOperator(const std::string& Param) { return GrantOrRevoke(Param, true); }
  std::string SetVoice(const std::string& Param) { return GrantOrRevoke(Param, false); }

  std::string Kick(const std::string& Param, bool FromServer) {
    if (Param.empty())
      return Error(-6);
    auto [IdText, Reason] = SplitAt(Param, ' ');
    auto Id = ParseInt32(IdText);
    if (!Id)
      return Error(-2);
    if (!FP.Connected())
      return Error(-1);
    auto Me = Own();
    bool Admin = IsServerAdmin(Me);
    // A server kick needs server admin; a channel kick needs server admin or channel admin.
    if (FromServer ? !Admin : !(Admin || IsChannelAdmin(Me)))
      return Error(-4);
    auto P = Player(static_cast<uint32_t>(*Id));
    if (!P)
      return Error(-40);
    // A channel admin who is not a server admin may kick only from the own channel. Me is set here
    // because the channel-admin test passed.
    if (!FromServer && !Admin && P->ChannelId != Me->ChannelId)
      return Error(-4);
    Reason = Reason.substr(0, RemoteTextMax);
    if (FromServer)
      FP.KickFromServer(P->Id, Reason);
    else
      FP.KickFromChannel(P->Id, Reason);
    return "OK\r";
  }
  std::string KickFromServer(const std::string& Param) { return Kick(Param, true); }
  std::string KickFromChannel(const std::string& Param) { return Kick(Param, false); }

  std::string SendTextToChannel(const std::string& Param) {
    if (!FP.Connected())
      return Error(-1);
    auto Me = Own();
    // Only server admins and channel admins may send. The channel id is passed on without checking
    // the registry, and the text is not cut to RemoteTextMax.
    if (!IsServerAdmin(Me) && !IsChannelAdmin(Me))
      return Error(-4);
    if (Param.find(' ') == std::string::npos)
      return Error(-6);
    auto [IdText, Text] = SplitAt(Param, ' ');
    auto Id = ParseInt32(IdText);
    if (!Id)
      return Error(-2);
    if (Text.empty())
      return Error(-6);
    FP.SendChannelMessage(static_cast<uint32_t>(*Id), Text);
    return "OK\r";
  }
  std::string SendText(const std::string& Param) {
    if (!FP.Connected())
      return Error(-1);
    if (!IsServerAdmin(Own()))
      return Error(-4);
    // A server-wide message uses the channel form with id -1: "hello" becomes "-1 hello", which
    // reaches SendChannelMessage as id 0xFFFFFFFF after the cast.
    return SendTextToChannel("-1 " + Param);
  }

  TRemoteProgram& FP;
  std::optional<std::vector<TRemoteChannel>> FChannels;
  std::optional<std::vector<TRemotePlayer>> FPlayers;
};

} // namespace

// Codes -1 to -7 are request and program errors, -20 to -23 are channel errors and -40 is a
// missing player; any other code gives an empty message.
std::string RemoteErrorMessage(int32_t Code) {
  switch (Code) {
  case -1:
    return "NOT CONNECTED";
  case -2:
    return "PARAM IS NOT VALID INTEGER";
  case -3:
    return "UNKNOWN COMMANDS";
  case -4:
    return "PERMISSION DENIED";
  case -5:
    return "PROGRAM NOT READY";
  case -6:
    return "PARAMETER EXPECTED";
  case -7:
    return "PARAM IS NOT VALID";
  case -20:
    return "CHANNEL NOT FOUND";
  case -21:
    return "PARENT CHANNEL NOT FOUND";
  case -22:
    return "NOT IN CHANNEL";
  case -23:
    return "CHANNEL IS NOT MODERATED";
  case -40:
    return "PLAYER NOT FOUND";
  default:
    return "";
  }
}

std::string ChannelPrivilegeWords(uint16_t Set) {
  return Words(Set, {{Bit(pcpAdmin), "pcpAdmin"},
                     {Bit(pcpOperator), "pcpOperator"},
                     {Bit(pcpAutoOperator), "pcpAutoOperator"},
                     {Bit(pcpVoiced), "pcpVoiced"},
                     {Bit(pcpAutoVoice), "pcpAutoVoice"}});
}

// Always ends with ppRegistered or ppUnregistered, so it never reads none; a registered server
// admin gives "ppServerAdmin,ppRegistered".
std::string ServerPrivilegeWords(uint16_t Set) {
  std::string S;
  if (HasFlag(Set, ppServerAdmin))
    S += "ppServerAdmin,";
  if (HasFlag(Set, ppCanRegister))
    S += "ppCanRegister,";
  S += HasFlag(Set, ppRegistered) ? "ppRegistered" : "ppUnregistered";
  return S;
}

std::string PlayerFlagWords(uint16_t Set) {
  return Words(Set, {{Bit(pfChannelCommander), "pfChannelCommander"},
                     {Bit(pfWantVoice), "pfWantVoice"},
                     {Bit(pfNoWhisper), "pfNoWhisper"},
                     {Bit(pfAway), "pfAway"},
                     {Bit(pfInputMuted), "pfInputMuted"},
                     {Bit(pfOutputMuted), "pfOutputMuted"},
                     {Bit(pfRecording), "pfRecording"}});
}

std::string ChannelFlagWords(uint16_t Set) {
  return Words(Set, {{Bit(cfUnregistered), "cfUnregistered"},
                     {Bit(cfModerated), "cfModerated"},
                     {Bit(cfPassword), "cfPassword"},
                     {Bit(cfHierarchical), "cfHierarchical"},
                     {Bit(cfDefault), "cfDefault"}});
}

std::string ServerTypeWords(uint16_t Set) {
  // Starts with stPublic or stClan and then appends stFreeware or stCommercial, so public and
  // freeware give "stPublic,stFreeware".
  std::string S = HasFlag(Set, stPublic) ? "stPublic," : "stClan,";
  if (HasFlag(Set, stFreeware))
    S += "stFreeware";
  if (HasFlag(Set, stCommercial))
    S += "stCommercial";
  return S;
}

// The pointer is stored as given and not owned; passing null makes later commands answer -5.
void SetRemoteProgram(TRemoteProgram* Program) {
  GProgram = Program;
}

std::string ExecuteRemoteCommand(const std::string& Request) {
  return ExecuteRemoteCommand(GProgram, Request);
}

std::string ExecuteUtf8RemoteCommand(const std::string& Request) {
  return ExecuteUtf8RemoteCommand(GProgram, Request);
}

std::string ExecuteUtf8RemoteCommand(TRemoteProgram* Program, const std::string& Request) {
  // The request is converted from UTF-8 to the wire encoding before dispatch, and the reply is
  // converted back to UTF-8.
  return Utf8FromWire(ExecuteRemoteCommand(Program, WireFromUtf8(Request)));
}

std::string ExecuteRemoteCommand(TRemoteProgram* Program, const std::string& Request) {
  // With no program yet the reply is -5. Any std::exception from a handler is logged and also
  // becomes -5, so a failing handler still yields a reply text.
  if (!Program)
    return Error(-5);
  try {
    return TDispatcher(*Program).Run(Request);
  } catch (const std::exception& E) {
    LogException("ExecuteRemoteCommand", E);
    return Error(-5);
  }
}

} // namespace orlavonix

/*
 * Stateless helpers for the client's display and rules, apart from constant name tables. One group
 * formats durations, counts, byte sizes and rates as short text. Another builds the tree's labels,
 * icons, accessible descriptions and sort order for channels and players from their flags and
 * privileges. Permission sets are bit arrays: OwnPermissions joins rows of a table into the own
 * set, HasPermission tests single bits, and SelectionActions turns the sets into the menu actions
 * allowed for a selection. The rest escapes text into the rich-text message log and builds
 * info-panel entries and privilege-change messages.
 */
#include "app/ClientRoutines.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "base/Bytes.h"
#include "protocol/ClientProtocolTypes.h"
#include "voice/SoundUtils.h"

namespace orlavonix {

namespace {

// Formats into a fixed 64-byte buffer; snprintf cuts longer output to 63 characters, so callers
// keep formats short.
template <typename... Args> std::string Printf(const char* Fmt, Args... A) {
  char Buf[64];
  std::snprintf(Buf, sizeof Buf, Fmt, A...);
  return Buf;
}

} // namespace

std::string FormatDuration(int64_t S) {
  // Example: 90061 seconds gives days 1, hours 25 % 24 = 1, minutes 1501 % 60 = 1 and seconds 1,
  // which prints "1D 01:01:01".
  const long long Days = S / 86400, Hours = (S / 3600) % 24, Minutes = (S / 60) % 60, Secs = S % 60;
  // Under one day the day part is left out, so 3725 prints "01:02:05".
  if (Days == 0)
    return Printf("%2.2lld:%2.2lld:%2.2lld", Hours, Minutes, Secs);
  return Printf("%lldD %2.2lld:%2.2lld:%2.2lld", Days, Hours, Minutes, Secs);
}

std::string FormatCount(int64_t Value) {
  // Steps are decimal (1000-based), so 1500 prints "1.50 K"; values below 1000, including
  // negatives, print as plain integers.
  if (Value >= 1000000000)
    return Printf("%2.2f G", static_cast<double>(Value) / 1e9);
  if (Value >= 1000000)
    return Printf("%2.2f M", static_cast<double>(Value) / 1e6);
  if (Value >= 1000)
    return Printf("%2.2f K", static_cast<double>(Value) / 1e3);
  return Printf("%lld", static_cast<long long>(Value));
}

std::string FormatBytes(int64_t Value) {
  // Steps are binary (1024-based), so 1536 prints "1.50 KB", unlike FormatCount.
  if (Value >= 1073741824)
    return Printf("%2.2f GB", static_cast<double>(Value) / 1073741824.0);
  if (Value >= 1048576)
    return Printf("%2.2f MB", static_cast<double>(Value) / 1048576.0);
  if (Value >= 1024)
    return Printf("%2.2f KB", static_cast<double>(Value) / 1024.0);
  return Printf("%lld Bytes", static_cast<long long>(Value));
}

std::string FormatRate(double BytesPerSecond) {
  // Same 1024-based steps as FormatBytes, but with a fractional value and a minimum width of 4.
  if (BytesPerSecond >= 1073741824)
    return Printf("%4.2f GB/s", BytesPerSecond / 1073741824.0);
  if (BytesPerSecond >= 1048576)
    return Printf("%4.2f MB/s", BytesPerSecond / 1048576.0);
  if (BytesPerSecond >= 1024)
    return Printf("%4.2f KB/s", BytesPerSecond / 1024.0);
  return Printf("%4.2f Bytes/s", BytesPerSecond);
}

const char* PermissionName(int Ordinal) {
  // Built once as a constant array indexed by permission ordinal; slots that no group fills stay
  // nullptr.
  static constexpr std::array<const char*, PermissionOrdinals> Names = [] {
    std::array<const char*, PermissionOrdinals> N{};
    const char* Admin[] = {"Webadmin register player",
                           "List registered users",
                           "Change own password",
                           "Change all user passwords",
                           "Set permissions",
                           "List all servers",
                           "Add server",
                           "Delete server",
                           "Edit server port",
                           "Edit webpost url",
                           "Edit server name",
                           "Edit server max users",
                           "Edit welcome message",
                           "Edit server password",
                           "Edit server type",
                           "Edit allowed codecs",
                           "Ban ip",
                           "Move players between channels  ",
                           "Stop the server",
                           "Start the server"};
    const char* Channel[] = {
        "Join registered", "Create registered",   "Create unregistered",
        "Create default",  "Create subchanneled", "Create moderated",
        "Delete channel",  "Edit name",           "Edit password",
        "Edit topic",      "Edit description",    "Edit order",
        "Edit maxusers",   "Edit codec",          "Join without giving password"};
    const char* Player[] = {"Grant SA",
                            "Grant CA",
                            "Grant auto-OP",
                            "Grant OP",
                            "Grant auto-Voice",
                            "Grant Voice",
                            "Grant allow registration",
                            "Revoke SA",
                            "Revoke CA",
                            "Revoke Auto-OP",
                            "Revoke OP",
                            "Revoke Auto-Voice",
                            "Revoke Voice",
                            "Revoke allow registration",
                            "Register player",
                            "Delete player registration",
                            "Allow self-registration"};
    const char* Other[] = {"Send text to everyone",     "Send text to own channel",
                           "Send text to all channels", "Send text to player",
                           "Kick player from server",   "Kick player from channel",
                           "Allow channel commander"};
    // The groups go into ordinals 8-27, 33-47, 49-65 and 73-79, so "Send text to own channel" is
    // ordinal 74, matching the text rules.
    for (int I = 0; I < 20; ++I)
      N[8 + I] = Admin[I];
    for (int I = 0; I < 15; ++I)
      N[33 + I] = Channel[I];
    for (int I = 0; I < 17; ++I)
      N[49 + I] = Player[I];
    for (int I = 0; I < 7; ++I)
      N[73 + I] = Other[I];
    return N;
  }();
  // Out-of-range ordinals give nullptr, as do the gaps between the groups.
  if (Ordinal < 0 || Ordinal >= PermissionOrdinals)
    return nullptr;
  return Names[static_cast<size_t>(Ordinal)];
}

TChannelView ChannelViewOf(const TChannelInfo& C) {
  TChannelView V;
  V.Id = C.Id;
  V.Flags = C.Flags;
  V.Codec = C.Codec;
  V.ParentId = C.ParentId;
  V.Order = C.Order;
  V.MaxUsers = C.MaxUsers;
  // Name, topic and description go through their helpers rather than being copied from raw fields.
  V.Name = ChannelName(C);
  V.Topic = ChannelTopic(C);
  V.Description = ChannelDescription(C);
  return V;
}

TPlayerView PlayerViewOf(const TPlayerRecord& P) {
  return {P.Id,    P.ChannelId,   P.ChannelPrivileges,   P.PlayerPrivileges,
          P.Flags, PlayerNick(P), PlayerVoiceRequest(P), P.Muted != 0};
}

TPlayerView PlayerViewOf(const TcbNewPlayer& R) {
  // A player that has just joined is never marked as locally muted.
  return {R.PlayerId, R.ChannelId,       R.ChannelPrivileges,       R.PlayerPrivileges,
          R.Flags,    FieldText(R.Nick), FieldText(R.VoiceRequest), false};
}

std::string ChannelLabel(const std::string& Name, const TChannelView& Channel) {
  // Only top-level channels (ParentId -1) get the flag suffix. Example: an unregistered, moderated
  // channel shows "Name    (UM)"; a registered default one with a password shows "Name    (RPD)".
  if (Channel.ParentId != -1)
    return Name;
  const uint16_t F = Channel.Flags;
  std::string L = Name + "    (";
  L += HasFlag(F, cfUnregistered) ? "U" : "R";
  if (HasFlag(F, cfModerated))
    L += "M";
  if (HasFlag(F, cfPassword))
    L += "P";
  if (HasFlag(F, cfHierarchical))
    L += "S";
  if (HasFlag(F, cfDefault))
    L += "D";
  return L + ")";
}

std::string PlayerLabel(const TPlayerView& P) {
  // Example: a registered server admin with operator rights shows "Nick  (R SA O)". A voice
  // request is added after the closing parenthesis as " WV:" plus its text.
  std::string L = P.Nick + "  (";
  L += HasFlag(P.PlayerPrivileges, ppRegistered) ? "R" : "U";
  if (HasFlag(P.PlayerPrivileges, ppServerAdmin))
    L += " SA";
  if (HasFlag(P.PlayerPrivileges, ppSticky))
    L += " St";
  if (HasFlag(P.ChannelPrivileges, pcpAdmin))
    L += " CA";
  if (HasFlag(P.ChannelPrivileges, pcpAutoOperator))
    L += " AO";
  if (HasFlag(P.ChannelPrivileges, pcpAutoVoice))
    L += " AV";
  if (HasFlag(P.ChannelPrivileges, pcpOperator))
    L += " O";
  if (HasFlag(P.ChannelPrivileges, pcpVoiced))
    L += " V";
  if (HasFlag(P.Flags, pfRecording))
    L += " Rec";
  L += ")";
  if (HasFlag(P.Flags, pfWantVoice))
    L += " WV:" + P.VoiceRequest;
  return L;
}

int PlayerIcon(bool Talking, uint16_t Flags, bool LocallyMuted) {
  // Priority order: local mute, away, speakers muted, microphone muted; only when none of these
  // holds does talking choose between the talking and silent icons.
  if (LocallyMuted)
    return iiLocallyMuted;
  if (HasFlag(Flags, pfAway))
    return iiPlayerAway;
  if (HasFlag(Flags, pfOutputMuted))
    return iiOutputMuted;
  if (HasFlag(Flags, pfInputMuted))
    return iiInputMuted;
  if (HasFlag(Flags, pfChannelCommander))
    return Talking ? iiCommanderTalking : iiCommanderSilent;
  return Talking ? iiPlayerTalking : iiPlayerSilent;
}

int TalkingIcon(int Icon, bool Talking) {
  // Swaps only the talking and silent icons of the plain player and the commander; away or muted
  // icons pass through unchanged, so a talking update never hides them.
  if (Talking) {
    if (Icon == iiPlayerSilent)
      return iiPlayerTalking;
    if (Icon == iiCommanderSilent)
      return iiCommanderTalking;
  } else {
    if (Icon == iiPlayerTalking)
      return iiPlayerSilent;
    if (Icon == iiCommanderTalking)
      return iiCommanderSilent;
  }
  return Icon;
}

std::string PlayerAccessibleText(const TPlayerView& P, bool Talking) {
  std::string T = P.Nick;
  auto Add = [&T](bool On, const char* Text) {
    if (On)
      T += std::string(", ") + Text;
  };
  Add(Talking, "talking");
  Add(P.Muted, "muted by you");
  Add(HasFlag(P.Flags, pfInputMuted), "microphone muted");
  Add(HasFlag(P.Flags, pfOutputMuted), "speakers muted");
  Add(HasFlag(P.Flags, pfAway), "away");
  Add(HasFlag(P.Flags, pfChannelCommander), "channel commander");
  Add(HasFlag(P.Flags, pfRecording), "recording");
  Add(HasFlag(P.Flags, pfNoWhisper), "blocks whispers");
  // The registration state is always spoken, either way; the other items appear only when they
  // hold.
  T += HasFlag(P.PlayerPrivileges, ppRegistered) ? ", registered" : ", unregistered";
  Add(HasFlag(P.PlayerPrivileges, ppServerAdmin), "server admin");
  Add(HasFlag(P.PlayerPrivileges, ppSticky), "sticky");
  Add(HasFlag(P.ChannelPrivileges, pcpAdmin), "channel admin");
  Add(HasFlag(P.ChannelPrivileges, pcpAutoOperator), "auto-operator");
  Add(HasFlag(P.ChannelPrivileges, pcpAutoVoice), "auto-voice");
  Add(HasFlag(P.ChannelPrivileges, pcpOperator), "operator");
  Add(HasFlag(P.ChannelPrivileges, pcpVoiced), "voice");
  if (HasFlag(P.Flags, pfWantVoice))
    T += ", requests voice" + (P.VoiceRequest.empty() ? std::string() : ": " + P.VoiceRequest);
  return T;
}

std::string ChannelAccessibleText(const TChannelView& C, int PlayerCount) {
  std::string T = C.Name + (C.ParentId == -1 ? ", channel" : ", sub-channel");
  if (!C.Topic.empty())
    T += ", topic: " + C.Topic;
  T += HasFlag(C.Flags, cfUnregistered) ? ", unregistered" : ", registered";
  if (HasFlag(C.Flags, cfModerated))
    T += ", moderated";
  if (HasFlag(C.Flags, cfPassword))
    T += ", password";
  if (HasFlag(C.Flags, cfHierarchical))
    T += ", sub-channels";
  if (HasFlag(C.Flags, cfDefault))
    T += ", default";
  // Example: 1 gives ", 1 player", while 0 or 2 give "players".
  T += ", " + std::to_string(PlayerCount) + (PlayerCount == 1 ? " player" : " players");
  return T;
}

int PlayerRank(uint16_t PlayerPrivileges, uint16_t ChannelPrivileges) {
  // The highest privilege wins: server admin 8, channel admin 4, operator 2, voice 1; CompareNodes
  // sorts players by this value, highest first.
  if (HasFlag(PlayerPrivileges, ppServerAdmin))
    return 8;
  if (HasFlag(ChannelPrivileges, pcpAdmin))
    return 4;
  if (HasFlag(ChannelPrivileges, pcpOperator))
    return 2;
  if (HasFlag(ChannelPrivileges, pcpVoiced))
    return 1;
  return 0;
}

int CompareTextsNoCase(const std::string& A, const std::string& B) {
  auto Fold = [](const std::string& S) {
    std::string F(S);
    for (char& C : F)
      C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
    return F;
  };
  // Both texts are lower-cased byte by byte and then collated by the current locale; the result is
  // narrowed to -1, 0 or 1.
  const int R = std::strcoll(Fold(A).c_str(), Fold(B).c_str());
  return R < 0 ? -1 : R > 0 ? 1 : 0;
}

int CompareNodes(const TSortKey* A, const TSortKey* B) {
  // A missing key sorts first; if both are missing the answer is still -1.
  if (!A)
    return -1;
  if (!B)
    return 1;
  auto Class = [](TNodeKind K) {
    return K == TNodeKind::Channel ? 1 : K == TNodeKind::Player ? 2 : 0;
  };
  const int CA = Class(A->Kind), CB = Class(B->Kind);
  // Nodes that are neither channel nor player (class 0) sort before both, and channels sort before
  // players.
  if (CA == 0)
    return -1;
  if (CB == 0)
    return 1;
  if (CA != CB)
    return CA < CB ? -1 : 1;
  // Order and rank count only when both nodes have records; otherwise, and on ties, the
  // case-folded text decides.
  if (A->HasRecord && B->HasRecord) {
    if (CA == 1 && A->Order != B->Order)
      return A->Order < B->Order ? -1 : 1;
    if (CA == 2 && A->Rank != B->Rank)
      return A->Rank > B->Rank ? -1 : 1;
  }
  return CompareTextsNoCase(A->Text, B->Text);
}

bool NextChannelInOrder(const std::vector<uint32_t>& Order, uint32_t Own, bool Forward,
                        uint32_t& Next) {
  const auto It = std::find(Order.begin(), Order.end(), Own);
  if (It == Order.end())
    return false;
  const size_t N = Order.size(), At = static_cast<size_t>(It - Order.begin());
  // Wraps around both ways. Example: Order {3, 5, 7} with Own 7 forward gives 3; with Own 3
  // backward, (0 + 3 - 1) % 3 = 2 gives 7.
  Next = Order[Forward ? (At + 1) % N : (At + N - 1) % N];
  // False when Own is not listed or is the only entry, since the step then lands on Own again.
  return Next != Own;
}

bool HasPermission(const TPermissionSet& P, int Ordinal) {
  if (Ordinal < 0 || Ordinal >= PermissionOrdinals)
    return false;
  // Ordinal bits are packed eight to a byte, lowest bit first. Example: ordinal 74 is bit 74 % 8 =
  // 2 of byte 74 / 8 = 9; out-of-range ordinals are false.
  return (P[static_cast<size_t>(Ordinal / 8)] >> (Ordinal % 8)) & 1;
}

bool HasAnyPermission(const TPermissionSet& P, std::initializer_list<int> Ordinals) {
  return std::any_of(Ordinals.begin(), Ordinals.end(), [&P](int O) { return HasPermission(P, O); });
}

TPermissionSet OwnPermissions(const std::array<std::array<uint8_t, 11>, 6>& Table,
                              uint16_t OwnPlayerPrivileges, uint16_t ChannelPrivilegesThere) {
  TPermissionSet P{};
  // Each matching table row is ORed in byte by byte, so the result is the union of every row that
  // applies.
  auto Join = [&](size_t UserType) {
    for (size_t I = 0; I < P.size(); ++I)
      P[I] = static_cast<uint8_t>(P[I] | Table[UserType][I]);
  };
  if (HasFlag(OwnPlayerPrivileges, ppServerAdmin))
    Join(0);
  if (HasFlag(ChannelPrivilegesThere, pcpAdmin))
    Join(1);
  if (HasFlag(ChannelPrivilegesThere, pcpOperator))
    Join(2);
  if (HasFlag(ChannelPrivilegesThere, pcpVoiced))
    Join(3);
  // Exactly one of the registered and unregistered rows is always added, on top of any privilege
  // rows.
  Join(HasFlag(OwnPlayerPrivileges, ppRegistered) ? 4 : 5);
  return P;
}

bool CanSwitchToChannel(bool IsOwnChannel, uint16_t SwitchFlags, const TPermissionSet& P) {
  // The channel one is already in is never offered as a switch target.
  if (IsOwnChannel)
    return false;
  // Unregistered and default channels are open to anyone; other channels need the join-registered
  // permission.
  return HasFlag(SwitchFlags, cfUnregistered) || HasFlag(SwitchFlags, cfDefault) ||
         HasPermission(P, pmJoinRegistered);
}

TSelectionActions SelectionActions(const TSelectionInput& In) {
  TSelectionActions A;
  // While disconnected, the default-constructed result goes back without Valid set and with no
  // actions.
  if (!In.Connected)
    return A;
  A.Valid = true;
  // Actions on the selected node test the permission set that applies there; the global actions
  // below use the own set In.Own.
  const TPermissionSet& P = In.Selected;
  if (In.Kind == TNodeKind::Channel) {
    A.SwitchChannel = CanSwitchToChannel(In.ChannelIsOwn, In.SwitchFlags, P);
    A.CreateSubChannel = HasPermission(P, pmCreateSubChanneled);
    A.DeleteChannel = HasPermission(P, pmDeleteChannel);
    A.EditChannel = HasAnyPermission(
        P, {pmEditName, pmEditPassword, pmEditTopic, pmEditDescription, pmEditOrder});
    A.SendTextMessageToChannel = HasAnyPermission(P, {pmTextToOwnChannel, pmTextToAllChannels});
  } else if (In.Kind == TNodeKind::Player) {
    A.SendTextMessageToPlayer = HasPermission(P, pmTextToPlayer);
    A.PlayerConnectionInfo = true;
    // One permission covers both the plain kick and the kick with a reason.
    A.PlayerKick = A.PlayerKickReason = HasPermission(P, pmKickFromServer);
    A.PlayerKickFromChannel = HasPermission(P, pmKickFromChannel);
    A.PlayerBan = HasPermission(P, pmBanIp);
    A.ppServerAdmin = HasAnyPermission(P, {pmGrantServerAdmin, pmRevokeServerAdmin});
    A.ppCanRegister = HasAnyPermission(P, {pmGrantAllowRegistration, pmRevokeAllowRegistration});
    A.ppRegisteredRemove = HasPermission(P, pmDeleteRegistration);
    A.pcfChannelAdmin = HasAnyPermission(P, {pmGrantChannelAdmin, pmRevokeChannelAdmin});
    A.pcfAutoOps = HasAnyPermission(P, {pmGrantAutoOperator, pmRevokeAutoOperator});
    A.pcfAutoVoice = HasAnyPermission(P, {pmGrantAutoVoice, pmRevokeAutoVoice});
    A.pcfOps = HasAnyPermission(P, {pmGrantOperator, pmRevokeOperator});
    A.pcfVoice = HasAnyPermission(P, {pmGrantVoice, pmRevokeVoice});
    A.PlayerMute = true;
  }
  const TPermissionSet& O = In.Own;
  A.SendTextMessageToAll = HasPermission(O, pmTextToEveryone);
  // Offered only to an unregistered player who either has the can-register privilege or holds the
  // self-registration permission.
  A.PlayerRegister =
      !HasFlag(In.OwnPlayerPrivileges, ppRegistered) &&
      (HasFlag(In.OwnPlayerPrivileges, ppCanRegister) || HasPermission(O, pmSelfRegistration));
  A.PlayerAdminRegister = HasPermission(O, pmRegisterPlayer);
  A.CreateChannel =
      HasAnyPermission(O, {pmCreateRegistered, pmCreateUnregistered, pmCreateDefault});
  return A;
}

std::string EscapeMessageText(std::string_view Text) {
  std::string R;
  R.reserve(Text.size() + 16);
  for (size_t I = 0; I < Text.size(); ++I) {
    const char C = Text[I];
    switch (C) {
    case '&':
      R += "&amp;";
      break;
    case '<':
      R += "&lt;";
      break;
    case '>':
      R += "&gt;";
      break;
    case '\r':
    case '\n':
      // A pair of CR and LF in either order is one break; a lone one is one too, since
      // rich text would otherwise show it as a space and split the document's lines.
      if (I + 1 < Text.size() && (Text[I + 1] == '\r' || Text[I + 1] == '\n') && Text[I + 1] != C)
        ++I;
      R += "<br>";
      break;
    default:
      R += C;
    }
  }
  return R;
}

std::string ColorText(uint32_t Color) {
  char Buf[16];
  std::snprintf(Buf, sizeof Buf, "%.8X", Color);
  // Writes eight hex digits and emits the byte pairs lowest first. Example: 0x00112233 prints
  // "00112233" and returns "332211", so the lowest byte becomes the first pair (red) in "#RRGGBB";
  // the top byte is dropped.
  return std::string(Buf + 6, 2) + std::string(Buf + 4, 2) + std::string(Buf + 2, 2);
}

std::string InfoLine(uint32_t Color, bool Bold, std::string_view Text) {
  // The text is escaped before the tags are added, so markup in a message shows as literal
  // characters.
  std::string Line = EscapeMessageText(Text);
  if (Bold)
    Line = "<b>" + Line + "</b>";
  return "<font color=\"#" + ColorText(Color) + "\">" + Line + "</font><br>";
}

std::string MessageLine(uint32_t Color, bool Bold, const std::string& Time, std::string_view Text) {
  std::string Line = "[" + Time + "] ";
  // The time stamp is joined before escaping, so InfoLine escapes it together with the text.
  Line += Text;
  return InfoLine(Color, Bold, Line);
}

namespace {

void Item(std::vector<TInfoItem>& Items, const char* Label, std::vector<std::string> Values) {
  // Each group is a header entry marked true, its values marked false, and an empty entry as a
  // spacer.
  Items.push_back({Label, true});
  for (auto& V : Values)
    Items.push_back({std::move(V), false});
  Items.push_back({"", false});
}

} // namespace

std::vector<TInfoItem> ChannelInfoItems(const TChannelView* Channel, const std::string& Users) {
  std::vector<TInfoItem> I;
  // A null channel shows "unknown" in each field, and the codec lookup gets -1.
  Item(I, "Channel:", {Channel ? Channel->Name : "unknown"});
  Item(I, "Topic:", {Channel ? Channel->Topic : "unknown"});
  Item(I, "User in channel:", {Users});
  Item(I, "Codec:", {CodecName(Channel ? Channel->Codec : -1)});
  Item(I, "Description:", {Channel ? Channel->Description : "unknown"});
  return I;
}

std::vector<TInfoItem> PlayerInfoItems(const TPlayerView* Player) {
  // A null player shows as "unknown" with all flags clear, so every flag group reads "None".
  const TPlayerView Unknown{0, 0, 0, 0, 0, "unknown", "", false};
  const TPlayerView& P = Player ? *Player : Unknown;
  std::vector<TInfoItem> I;
  Item(I, "Player:", {P.Nick});
  auto Lines = [](std::initializer_list<std::pair<bool, std::string>> L) {
    std::vector<std::string> R;
    for (const auto& [On, Text] : L)
      if (On)
        R.push_back(Text);
    // An empty group still gets one "None" line, so its header never stands alone.
    if (R.empty())
      R.push_back("None");
    return R;
  };
  const uint16_t PP = P.PlayerPrivileges, CP = P.ChannelPrivileges, F = P.Flags;
  Item(I, "Global flags:",
       Lines({{HasFlag(PP, ppServerAdmin), "Server Administrator"},
              {HasFlag(PP, ppSticky), "Sticky"},
              {HasFlag(PP, ppCanRegister), "Allowed to register with server"},
              {HasFlag(PP, ppRegistered), "Registered"}}));
  Item(I, "Channel Privileges:",
       Lines({{HasFlag(CP, pcpAdmin), "Channel Admin"},
              {HasFlag(CP, pcpAutoOperator), "Auto-Ops"},
              {HasFlag(CP, pcpAutoVoice), "Auto-Voice"},
              {HasFlag(CP, pcpOperator), "Ops"},
              {HasFlag(CP, pcpVoiced), "Voice"}}));
  const std::string Voice =
      P.VoiceRequest.empty() ? "Requests Voice" : "Requests Voice (" + P.VoiceRequest + ")";
  Item(I, "Player Attributes:",
       Lines({{HasFlag(F, pfWantVoice), Voice},
              {HasFlag(F, pfNoWhisper), "Does not accept whispers"},
              {HasFlag(F, pfAway), "Player is away"},
              {HasFlag(F, pfInputMuted), "Microphone muted"},
              {HasFlag(F, pfOutputMuted), "Speaker/Headphone muted"},
              {HasFlag(F, pfChannelCommander), "Channel Commander"}}));
  return I;
}

std::vector<TInfoItem> ServerInfoItems(const TServerInfoView& S) {
  std::vector<TInfoItem> I;
  Item(I, "Server:", {S.Name});
  Item(I, "Server IP:", {S.Host, "(" + S.Address + ")"});
  Item(I, "Version:", {S.Version});
  Item(I, "Type:", {S.TypeText});
  Item(I, "Platform:", {S.Platform});
  Item(I, "Welcome Message:", {S.Welcome});
  return I;
}

std::string UsersInChannelText(bool IsDefault, bool PublicServer, bool InOwnFamily, int Players,
                               int MaxUsers) {
  if (IsDefault)
    return std::to_string(Players);
  // On a public server, channels outside one's own family hide their player count as "?". Example:
  // 3 of 10 elsewhere shows "3/10", while a default channel shows only "3".
  if (PublicServer && !InOwnFamily)
    return "?/" + std::to_string(MaxUsers);
  return std::to_string(Players) + "/" + std::to_string(MaxUsers);
}

std::string ChannelPrivilegeText(const std::string& Actor, const std::string& Target,
                                 bool OwnPlayer, bool Grant, int Ordinal) {
  static const char* const Names[] = {"Channel Admin", "Operator", "Voice", "Auto-Operator",
                                      "Auto-Voice"};
  // Ordinals 0-4 index the names; anything else gives the generic text.
  if (Ordinal < 0 || Ordinal > 4)
    return "Unknown privilege changed";
  // For the own player the word depends on the verb: "Actor grants you Operator rights", but
  // "Actor revokes your Operator rights".
  const std::string Whom = OwnPlayer ? (Grant ? "you" : "your") : Target;
  return Actor + (Grant ? " grants " : " revokes ") + Whom + " " + Names[Ordinal] + " rights";
}

std::string PlayerPrivilegeText(const std::string& Actor, bool Grant, int Ordinal) {
  switch (Ordinal) {
  case ppServerAdmin:
    return Grant ? Actor + " made you an server admin"
                 : Actor + " revoked your server admin rights";
  case ppCanRegister:
    return Grant ? Actor + " grants you the right to register with the server"
                 : Actor + " revoked your right to register with the server";
  case ppRegistered:
    return Grant ? "Registration was successful"
                 : Actor + " removed your registration. Cheer up, every cloud has a silver lining";
  case ppSticky:
    return Grant ? Actor + " stuck you to this channel" : Actor + " unstuck you from this channel";
  default:
    // Any other privilege value gives the generic text; for registration, a grant does not name
    // the actor.
    return "Unknown privilege changed";
  }
}

} // namespace orlavonix

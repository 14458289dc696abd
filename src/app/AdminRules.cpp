/*
 * Holds the display-free rules behind the admin dialogs. These cover text trimming and line-break
 * conversion, the channel dialog's control enabling, validation and edit requests, and
 * registration and message checks. They also build the information window lines, filter
 * permissions, and parse and format the IP ban list. Most functions are pure over plain values;
 * only SendChannelEdit and SendChannelCreate talk to a TClient, sending what ChannelResultOf and
 * ChannelEditRequests worked out. Validation functions return an empty string when the input is
 * accepted and a message otherwise, and binary replies are read little-endian at fixed offsets
 * through GetLE.
 */
#include "app/AdminRules.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <limits>

#include "app/ClientRoutines.h"
#include "base/Bytes.h"
#include "client/ClientProtocol.h"
#include "protocol/ClientProtocolTypes.h"

namespace orlavonix {

namespace {

// Output longer than 95 characters is cut by snprintf, which still ends the buffer with a NUL.
template <typename... Args> std::string Printf(const char* Fmt, Args... A) {
  char Buf[96];
  std::snprintf(Buf, sizeof Buf, Fmt, A...);
  return Buf;
}

// Counts above the int64 range come out as the int64 maximum instead of turning negative.
int64_t Clamped(uint64_t V) {
  return V > uint64_t(std::numeric_limits<int64_t>::max()) ? std::numeric_limits<int64_t>::max()
                                                           : int64_t(V);
}

// Accepts at most 12 characters, so even twelve digits stay far inside long long and the loop can
// not overflow. One leading sign is allowed but a sign alone is not, and any other non-digit
// fails.
bool WholeNumber(std::string_view T, long long& Value) {
  if (T.empty() || T.size() > 12)
    return false;
  size_t I = 0;
  bool Negative = false;
  if (T[0] == '-' || T[0] == '+') {
    Negative = T[0] == '-';
    I = 1;
    if (T.size() == 1)
      return false;
  }
  long long V = 0;
  for (; I < T.size(); ++I) {
    if (T[I] < '0' || T[I] > '9')
      return false;
    V = V * 10 + (T[I] - '0');
  }
  Value = Negative ? -V : V;
  return true;
}

} // namespace

// Ordinal O sets bit O % 8 of byte O / 8, so 10 sets bit 2 of byte 1; ordinals outside the set are
// ignored.
TPermissionSet PermissionSetOf(std::initializer_list<int> Ordinals) {
  TPermissionSet S{};
  for (int O : Ordinals)
    if (O >= 0 && O < int(S.size() * 8))
      S[size_t(O / 8)] = uint8_t(S[size_t(O / 8)] | (1u << (O % 8)));
  return S;
}

std::string CutText(std::string_view Text, size_t Size) {
  return std::string(Text.substr(0, std::min(Size, Text.size())));
}

std::string TrimText(std::string_view Text) {
  size_t B = 0, E = Text.size();
  // Bytes up to space, control characters included, are trimmed. The unsigned cast keeps bytes of
  // 0x80 and above, such as UTF-8 sequences, from counting as blank.
  while (B < E && static_cast<unsigned char>(Text[B]) <= ' ')
    ++B;
  while (E > B && static_cast<unsigned char>(Text[E - 1]) <= ' ')
    --E;
  return std::string(Text.substr(B, E - B));
}

std::string BareLineFeedsToCrLf(std::string_view Text) {
  std::string Out;
  Out.reserve(Text.size() + 16);
  for (size_t I = 0; I < Text.size(); ++I) {
    // Only a LF without a CR just before it gains one, so a LF b CR LF c becomes a CR LF b CR LF c
    // and existing pairs are not doubled.
    if (Text[I] == '\n' && (I == 0 || Text[I - 1] != '\r'))
      Out += '\r';
    Out += Text[I];
  }
  return Out;
}

std::string WithoutCarriageReturns(std::string_view Text) {
  std::string Out;
  for (char C : Text)
    if (C != '\r')
      Out += C;
  return Out;
}

// ---------------------------------------------------------------------------
// Channel dialog

TChannelControls ChannelControlEnabling(TChannelMode Mode, bool SubChannel, bool AlreadyDefault,
                                        const TPermissionSet& P) {
  const bool Edit = Mode == TChannelMode::Edit;
  TChannelControls C{};
  C.OrderVisible = Edit;
  // Creating a sub-channel, or editing one, offers none of SubChannels, Moderated, Registered,
  // Default and Password. Otherwise each follows its create permission, and the password is always
  // open while creating.
  if (Mode == TChannelMode::CreateSub || (Edit && SubChannel)) {
    C.SubChannels = C.Moderated = C.Registered = C.Default = C.Password = false;
  } else {
    C.SubChannels = HasPermission(P, pmCreateSubChanneled);
    C.Moderated = HasPermission(P, pmCreateModerated);
    C.Registered = HasPermission(P, pmCreateRegistered);
    C.Default = HasPermission(P, pmCreateDefault);
    C.Password = !Edit || HasPermission(P, pmEditPassword);
  }
  // A channel that is already the default can not be made default here.
  if (AlreadyDefault)
    C.Default = false;
  // While creating, every text and number field is open; while editing, each needs its own edit
  // permission.
  C.Name = !Edit || HasPermission(P, pmEditName);
  C.Topic = !Edit || HasPermission(P, pmEditTopic);
  C.Codec = !Edit || HasPermission(P, pmEditCodec);
  C.Description = !Edit || HasPermission(P, pmEditDescription);
  C.MaxUsers = !Edit || HasPermission(P, pmEditMaxUsers);
  C.Order = !Edit || HasPermission(P, pmEditOrder);
  return C;
}

bool CodecInMask(uint32_t SupportedCodecs, int Codec) {
  return Codec >= 0 && Codec < 32 && ((SupportedCodecs >> Codec) & 1u);
}

std::vector<int> ChannelCodecList(uint32_t SupportedCodecs, int OwnCodec) {
  std::vector<int> Out;
  // Offers codecs 0 to 12 except 4 and keeps the channel's own codec even when the server's mask
  // lacks it. Mask 0b1001 with own codec 5 gives 0, 3, 5.
  for (int C = 0; C <= 12; ++C)
    if (C != 4 && (C == OwnCodec || CodecInMask(SupportedCodecs, C)))
      Out.push_back(C);
  return Out;
}

bool IsWholeNumber(std::string_view Text) {
  long long V = 0;
  return WholeNumber(Text, V) && V >= std::numeric_limits<int>::min() &&
         V <= std::numeric_limits<int>::max();
}

// An empty field counts as 0. Text that is not a whole number in int range returns Last, so typing
// 12a keeps the previous value.
int NumberFieldValue(std::string_view Text, int Last) {
  if (Text.empty())
    return 0;
  long long V = 0;
  if (!WholeNumber(Text, V) || V < std::numeric_limits<int>::min() ||
      V > std::numeric_limits<int>::max())
    return Last;
  return int(V);
}

std::string ValidateChannel(const TChannelFields& F, uint32_t SupportedCodecs) {
  // Checks run in this order and the first failure is the message; the length rule is skipped
  // while the field only shows the placeholder.
  if (!F.Password.empty() && F.Default)
    return "A default channel can not have a password";
  if (F.Codec < 0 || !CodecInMask(SupportedCodecs, F.Codec))
    return "Selected codec is not supported by the server";
  if (!F.PasswordPlaceholder && !F.Password.empty() && F.Password.size() < 4)
    return "Password is to small (need atleast 4 characters)";
  return {};
}

TChannelResult ChannelResultOf(const TChannelFields& F) {
  TChannelResult R;
  R.Name = CutText(F.Name, ChannelNameSize);
  R.Topic = CutText(F.Topic, ChannelTopicSize);
  // The description is cut after LF is widened to CRLF, so the added CRs count toward
  // ChannelDescriptionSize.
  R.Description = CutText(BareLineFeedsToCrLf(F.Description), ChannelDescriptionSize);
  uint16_t Flags = 0;
  if (F.SubChannels)
    Flags |= Bit(cfHierarchical);
  if (F.Moderated)
    Flags |= Bit(cfModerated);
  // cfUnregistered is set when the registered box is off, and the default flag clears it:
  // Registered off with Default on gives cfDefault without cfUnregistered.
  if (!F.Registered)
    Flags |= Bit(cfUnregistered);
  if (F.Default)
    Flags = uint16_t((Flags | Bit(cfDefault)) & ~Bit(cfUnregistered));
  R.PasswordPlaceholder = F.PasswordPlaceholder;
  // A placeholder sends no password text but still sets cfPassword.
  R.Password = F.PasswordPlaceholder ? std::string() : CutText(F.Password, ChannelPasswordSize);
  if (F.PasswordPlaceholder || !R.Password.empty())
    Flags |= Bit(cfPassword);
  R.Flags = Flags;
  // A codec of -1 becomes 0.
  R.Codec = uint16_t(F.Codec < 0 ? 0 : F.Codec);
  R.MaxUsers = F.MaxUsers;
  R.Order = F.Order;
  return R;
}

TChannelInfo ChannelForEdit(const TChannelInfo& Record) {
  TChannelInfo C = Record;
  // Stored values above the dialog's limits are clamped so the fields can hold them.
  C.MaxUsers = uint16_t(std::min<int>(C.MaxUsers, ChannelMaxUsersLimit));
  C.Order = uint16_t(std::min<int>(C.Order, ChannelOrderLimit));
  return C;
}

std::vector<TChannelRequest> ChannelEditRequests(const TChannelInfo& Before,
                                                 const TChannelResult& After) {
  std::vector<TChannelRequest> Out;
  const uint16_t PasswordBit = Bit(cfPassword);
  // The password request comes first, and only when a new password was typed rather than the
  // placeholder.
  if ((After.Flags & PasswordBit) && !After.PasswordPlaceholder)
    Out.push_back(TChannelRequest::SetPassword);
  // Adding only cfPassword is not a flag change, since SetPassword covers it. Before moderated and
  // After moderated plus password sends no SetFlagsCodec.
  const bool FlagsChanged =
      After.Flags != Before.Flags && After.Flags != uint16_t(Before.Flags | PasswordBit);
  if (After.Codec != Before.Codec || FlagsChanged)
    Out.push_back(TChannelRequest::SetFlagsCodec);
  if (After.Name != ChannelName(Before))
    Out.push_back(TChannelRequest::SetName);
  if (After.Topic != ChannelTopic(Before))
    Out.push_back(TChannelRequest::SetTopic);
  if (After.Description != ChannelDescription(Before))
    Out.push_back(TChannelRequest::SetDescription);
  if (After.MaxUsers != Before.MaxUsers)
    Out.push_back(TChannelRequest::SetMaxUsers);
  if (After.Order != Before.Order)
    Out.push_back(TChannelRequest::SetOrder);
  return Out;
}

// Clamps into the 16-bit wire range: 70000 becomes 65535 and -5 becomes 0.
uint16_t WireWord(int Value) {
  return uint16_t(std::clamp(Value, 0, 65535));
}

void SendChannelEdit(TClient& Client, const TChannelInfo& Before, const TChannelResult& After) {
  const uint32_t Id = Before.Id;
  for (TChannelRequest Q : ChannelEditRequests(Before, After)) {
    switch (Q) {
    case TChannelRequest::SetPassword:
      Client.ChannelSetPassword(Id, After.Password);
      break;
    case TChannelRequest::SetFlagsCodec:
      Client.ChannelSetFlagsCodec(Id, After.Flags, After.Codec);
      break;
    case TChannelRequest::SetName:
      Client.ChannelSetName(Id, After.Name);
      break;
    case TChannelRequest::SetTopic:
      Client.ChannelSetTopic(Id, After.Topic);
      break;
    case TChannelRequest::SetDescription:
      Client.ChannelSetDescription(Id, After.Description);
      break;
    case TChannelRequest::SetMaxUsers:
      Client.ChannelSetMaxUsers(Id, WireWord(After.MaxUsers));
      break;
    case TChannelRequest::SetOrder:
      Client.ChannelSetOrder(Id, WireWord(After.Order));
      break;
    }
  }
}

void SendChannelCreate(TClient& Client, int32_t ParentId, const TChannelResult& R) {
  // New channels get CreatedChannelOrder; R.Order is not sent here.
  Client.ChannelCreate(R.Flags, R.Codec, WireWord(R.MaxUsers), uint16_t(CreatedChannelOrder),
                       ParentId, R.Name, R.Topic, R.Password, R.Description);
}

// ---------------------------------------------------------------------------
// Registration and text messages

std::string ValidateRegistration(std::string_view Name, std::string_view Password,
                                 std::string_view Check) {
  if (Name.empty())
    return "Login name is empty";
  // The match check comes before the emptiness checks, so an empty password with a filled check
  // reports that they differ.
  if (Password != Check)
    return "The two passwords are not the same";
  if (Password.empty())
    return "Password is empty";
  if (Password.size() < 4)
    return "Password is to small (need atleast 4 characters)";
  return {};
}

std::string MessageTextForSending(std::string_view Text) {
  // The cut to MessageSize comes first; trailing line breaks are then dropped and LF widened to
  // CRLF.
  std::string T(Text.substr(0, std::min<size_t>(Text.size(), MessageSize)));
  // An empty line at the end is a line break with nothing (or only its CR) after it.
  while (!T.empty() && (T.back() == '\n' || T.back() == '\r'))
    T.pop_back();
  return BareLineFeedsToCrLf(T);
}

// ---------------------------------------------------------------------------
// Information windows

namespace {
// Present names are joined with comma and space in list order, and none present gives None.
// ServerAdmin plus Registered reads Server Administrator, Registered.
std::string JoinNames(std::initializer_list<std::pair<bool, const char*>> Items) {
  std::string Out;
  for (const auto& [Present, Name] : Items)
    if (Present)
      Out += (Out.empty() ? "" : ", ") + std::string(Name);
  return Out.empty() ? "None" : Out;
}
} // namespace

std::string PlayerPrivilegeNames(uint16_t P) {
  return JoinNames({{(P & Bit(ppServerAdmin)) != 0, "Server Administrator"},
                    {(P & Bit(ppSticky)) != 0, "Sticky"},
                    {(P & Bit(ppCanRegister)) != 0, "Allowed to register with server"},
                    {(P & Bit(ppRegistered)) != 0, "Registered"}});
}

std::string ChannelPrivilegeNames(uint16_t P) {
  return JoinNames({{(P & Bit(pcpAdmin)) != 0, "Channel Admin"},
                    {(P & Bit(pcpAutoOperator)) != 0, "Auto-Ops"},
                    {(P & Bit(pcpAutoVoice)) != 0, "Auto-Voice"},
                    {(P & Bit(pcpOperator)) != 0, "Ops"},
                    {(P & Bit(pcpVoiced)) != 0, "Voice"}});
}

TInfoLines ConnectionInfoLines(const TcbConnectionInfo& R, bool OwnIsServerAdmin) {
  const auto& V = R.ClientVersion;
  // PacketLoss is divided by 100 and shown with two decimals, so 250 reads 2.50%. The client
  // address and port are shown only when the own player is a server administrator; others see
  // Hidden.
  return {
      {"Nick Name:", FieldText(R.Nick)},
      {"Login Name:", FieldText(R.LoginName)},
      {"Player Privileges:", PlayerPrivilegeNames(R.PlayerPrivileges)},
      {"Current Channel:", FieldText(R.ChannelName)},
      {"Current Channel Flags:", ChannelPrivilegeNames(R.ChannelPrivileges)},
      {"Client Version:", Printf("%d.%d.%d.%d", V[0], V[1], V[2], V[3])},
      {"Client Platform:", FieldText(R.ClientPlatform)},
      {"Connected:", FormatDuration(R.ConnectedSeconds)},
      {"Ping:", Printf("%d ms", int(R.Ping))},
      {"Idle:", FormatDuration(R.IdleSeconds)},
      {"PacketLoss:", Printf("%3.2f", R.PacketLoss / 100.0) + "%"},
      {"Packets sent by server:", FormatCount(R.PacketsSent)},
      {"Packets recieved by server:", FormatCount(R.PacketsReceived)},
      {"Bytes sent by server:", FormatBytes(R.BytesSent)},
      {"Bytes received by server:", FormatBytes(R.BytesReceived)},
      {"Client IP:", OwnIsServerAdmin
                         ? FieldText(R.ClientAddress) + ":" + std::to_string(R.ClientPort)
                         : std::string("Hidden")},
  };
}

uint32_t ServerInfoUptime(const TcbServerInfo& R) {
  // The uptime is the first four bytes of Info, read little-endian.
  return GetLE<uint32_t>(R.Info);
}

TInfoLines ServerInfoLines(const TcbServerInfo& R, uint32_t Uptime) {
  // Packet offset n of the reply is Info[n - 24].
  const uint8_t* I = R.Info;
  // Byte and packet counters are clamped to int64 for the formatters; the total login count is
  // printed unclamped.
  auto U64 = [I](size_t At) { return Clamped(GetLE<uint64_t>(I + At)); };
  auto Rate = [I](size_t At) { return FormatRate(double(GetLE<uint32_t>(I + At))); };
  return {
      {"Uptime:", FormatDuration(Uptime)},
      {"Server Version:", Printf("%d.%d.%d.%d", GetLE<uint16_t>(I + 8), GetLE<uint16_t>(I + 10),
                                 GetLE<uint16_t>(I + 12), GetLE<uint16_t>(I + 14))},
      {"Current nr of users:", std::to_string(GetLE<uint32_t>(I + 16))},
      {"Total logins:", std::to_string(GetLE<uint64_t>(I + 68))},
      {"Packets sent by server:", FormatCount(U64(20))},
      {"Packets recieved by server:", FormatCount(U64(36))},
      {"Bytes sent by server:", FormatBytes(U64(28))},
      {"Bytes received by server:", FormatBytes(U64(44))},
      {"Input bandwidth (last sec):", Rate(52)},
      {"Output bandwidth (last sec):", Rate(56)},
      {"Input bandwidth (last min):", Rate(60)},
      {"Output bandwidth (last min):", Rate(64)},
  };
}

TInfoLines LocalConnectionLines(const TBufferStatistics& S) {
  return {
      {"Packets sent:", FormatCount(S.PacketsSent)},
      {"Bytes sent:", FormatBytes(S.BytesSent)},
      {"Packets recieved:", FormatCount(S.PacketsReceived)},
      {"Bytes recieved:", FormatBytes(S.BytesReceived)},
      {"Last second In:", FormatRate(S.InPerSecond)},
      {"Last second Out:", FormatRate(S.OutPerSecond)},
      {"Last Minute In:", FormatRate(S.InPerMinute)},
      {"Last Minute Out:", FormatRate(S.OutPerMinute)},
  };
}

// ---------------------------------------------------------------------------
// Permissions window

bool PermissionMasked(int T, int O) {
  // Returns true for ordinals hidden from a user type. For type 5, ordinal 25 is shown while 24
  // and 26 are hidden. Types other than 0, 1, 2, 3 and 5 hide none.
  auto In = [O](int From, int To) { return O >= From && O <= To; };
  switch (T) {
  case 0:
    return In(13, 16) || O == 19;
  case 1:
  case 2:
  case 3:
    return In(0, 2) || In(8, 27) || In(33, 36) || O == 47 || O == 49 || In(55, 56) || In(62, 65) ||
           O == 75;
  case 5:
    return In(0, 2) || In(8, 24) || In(26, 27);
  default:
    return false;
  }
}

std::vector<TPermissionEntry> PermissionList(int UserType, int Group, const TPermissionSet& Set) {
  std::vector<TPermissionEntry> Out;
  // An unknown group gives an empty list, and ordinals in the group that have no name are skipped.
  if (Group < 0 || Group >= int(std::size(PermissionGroups)))
    return Out;
  const auto& G = PermissionGroups[Group];
  for (int O = G.First; O <= G.Last; ++O) {
    const char* Name = PermissionName(O);
    if (Name && !PermissionMasked(UserType, O))
      Out.push_back({O, Name, HasPermission(Set, O)});
  }
  return Out;
}

// ---------------------------------------------------------------------------
// IP bans

std::vector<TBanEntry> BanListEntries(const void* Record, size_t Size) {
  std::vector<TBanEntry> Out;
  // Reads a 32-bit entry count at offset 4. From offset 8, each entry is a NUL-terminated address,
  // a 16-bit minutes value and a NUL-terminated text.
  if (!Record || Size < 8)
    return Out;
  const auto* B = static_cast<const uint8_t*>(Record);
  const uint32_t Count = GetLE<uint32_t>(B + 4);
  size_t At = 8;
  auto Terminated = [&](std::string& Text) {
    const void* Zero = std::memchr(B + At, 0, Size - At);
    if (!Zero)
      return false;
    const size_t End = size_t(static_cast<const uint8_t*>(Zero) - B);
    Text.assign(reinterpret_cast<const char*>(B + At), End - At);
    At = End + 1;
    return true;
  };
  // Parsing stops at the count or at the first entry that is cut short, keeping the complete
  // entries before it.
  while (Out.size() < Count && At < Size) {
    TBanEntry E;
    if (!Terminated(E.Address) || Size - At < 2)
      break;
    E.Minutes = GetLE<uint16_t>(B + At);
    At += 2;
    if (!Terminated(E.Text))
      break;
    Out.push_back(std::move(E));
  }
  return Out;
}

std::string BanLine(const TBanEntry& E) {
  const std::string Duration =
      E.Minutes == 0 ? std::string("Unlimited") : Printf("%d min", int(E.Minutes));
  return E.Address + ", " + Duration + ", " + E.Text;
}

std::string AddedBanLine(std::string_view Address) {
  return std::string(Address) + ", Unlimited,";
}

std::string BanLineAddress(std::string_view Line) {
  // The address is everything before the first comma, which fits both BanLine and AddedBanLine
  // lines: 10.0.0.*, 30 min, spam gives 10.0.0.*.
  return std::string(Line.substr(0, Line.find(',')));
}

bool ValidBanAddress(std::string_view Text, std::string& Address) {
  const std::string T = TrimText(Text);
  size_t Dots[3];
  size_t From = 0;
  // Needs at least three dots; any further dot lands in the last part and fails the digit check.
  for (size_t& D : Dots) {
    D = T.find('.', From);
    if (D == std::string::npos)
      return false;
    From = D + 1;
  }
  const std::string_view S(T);
  const std::string_view Parts[4] = {
      S.substr(0, Dots[0]), S.substr(Dots[0] + 1, Dots[1] - Dots[0] - 1),
      S.substr(Dots[1] + 1, Dots[2] - Dots[1] - 1), S.substr(Dots[2] + 1)};
  for (int I = 0; I < 4; ++I) {
    // Any part but the first may be the * wildcard. The others must be non-empty digit strings of
    // value at most 255, so 192.168.*.* passes and *.1.2.3 does not.
    if (I > 0 && Parts[I] == "*")
      continue;
    long long V = 0;
    const bool Digits =
        std::all_of(Parts[I].begin(), Parts[I].end(), [](char C) { return C >= '0' && C <= '9'; });
    if (!Digits || !WholeNumber(Parts[I], V) || V > 255)
      return false;
  }
  // The trimmed text is stored, not the text as given.
  Address = T;
  return true;
}

} // namespace orlavonix

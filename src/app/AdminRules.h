#pragma once

// The rules of the administration and information dialogs as plain functions: which controls a
// permission set enables, what is valid, which requests an edit sends, how server records read.
// No Qt here, so they are tested with tables and no display.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/ClientRoutines.h"
#include "client/ClientEvents.h"
#include "client/ClientRegistry.h"
#include "protocol/PacketBuffers.h"

namespace orlavonix {

class TClient;

// A permission set (TPermissionSet, HasPermission: ClientRoutines) holding these ordinals.
TPermissionSet PermissionSetOf(std::initializer_list<int> Ordinals);

// Cuts a text to at most Size characters (bytes).
std::string CutText(std::string_view Text, size_t Size);
// Blanks (spaces and control characters) removed at both ends.
std::string TrimText(std::string_view Text);
// Every line feed not preceded by a carriage return gets one.
std::string BareLineFeedsToCrLf(std::string_view Text);
std::string WithoutCarriageReturns(std::string_view Text);

// ---------------------------------------------------------------------------
// Channel dialog

enum class TChannelMode { Create, CreateSub, Edit };

constexpr uint16_t ChannelNameSize = 29;
constexpr uint16_t ChannelPasswordSize = 29;
constexpr uint16_t ChannelTopicSize = 255;
constexpr uint16_t ChannelDescriptionSize = 4095;
constexpr int ChannelOrderDigits = 5;
constexpr int ChannelMaxUsersLimit = 32000;
constexpr int ChannelOrderLimit = 64000;
constexpr int CreatedChannelOrder = 3200;
// What the password field shows for an existing password; never sent.
inline constexpr const char* PasswordPlaceholder = "*****";

struct TChannelControls {
  bool SubChannels, Moderated, Registered, Default, Password;
  bool Name, Topic, Codec, Description, MaxUsers, Order;
  bool OrderVisible;
};
// SubChannel: the channel being edited is a sub-channel; AlreadyDefault: it is the default one.
TChannelControls ChannelControlEnabling(TChannelMode Mode, bool SubChannel, bool AlreadyDefault,
                                        const TPermissionSet& P);

// The codecs the list offers: every codec but 4, without those the server does not support,
// keeping the channel's own.
std::vector<int> ChannelCodecList(uint32_t SupportedCodecs, int OwnCodec);
bool CodecInMask(uint32_t SupportedCodecs, int Codec);

// A number field's new value: empty means 0, a whole number is taken, anything else keeps Last.
int NumberFieldValue(std::string_view Text, int Last);
bool IsWholeNumber(std::string_view Text);

// What the dialog's fields hold when OK is pressed.
struct TChannelFields {
  std::string Name, Password, Topic, Description;
  bool SubChannels = false, Moderated = false, Registered = true, Default = false;
  int Codec = -1; // -1: nothing selected
  int MaxUsers = 0, Order = 0;
  bool PasswordPlaceholder = false;
};

// The first failure's text, empty when the fields may be taken.
std::string ValidateChannel(const TChannelFields& F, uint32_t SupportedCodecs);

// The dialog's results, cut to the field sizes.
struct TChannelResult {
  std::string Name, Password, Topic, Description;
  uint16_t Flags = 0;
  uint16_t Codec = 0;
  int MaxUsers = 0, Order = 0;
  bool PasswordPlaceholder = false;
};
TChannelResult ChannelResultOf(const TChannelFields& F);

// A channel record as the edit compares it: maximum of users and order cut to their limits.
TChannelInfo ChannelForEdit(const TChannelInfo& Record);

enum class TChannelRequest {
  SetPassword,
  SetFlagsCodec,
  SetName,
  SetTopic,
  SetDescription,
  SetMaxUsers,
  SetOrder
};
// What an edit sends, in sending order. Before is the record as ChannelForEdit made it.
std::vector<TChannelRequest> ChannelEditRequests(const TChannelInfo& Before,
                                                 const TChannelResult& After);
// A typed number as the 16-bit field carries it: out-of-range values are held at the ends
// rather than wrapped (-1 would otherwise become 65535).
uint16_t WireWord(int Value);
void SendChannelEdit(TClient& Client, const TChannelInfo& Before, const TChannelResult& After);
void SendChannelCreate(TClient& Client, int32_t ParentId, const TChannelResult& R);

// ---------------------------------------------------------------------------
// Registration and text messages

constexpr size_t LoginFieldSize = 29;
std::string ValidateRegistration(std::string_view Name, std::string_view Password,
                                 std::string_view Check);

constexpr int MessageSize = 1024;
// Empty lines at the end removed, bare line feeds turned into CR LF.
std::string MessageTextForSending(std::string_view Text);

// ---------------------------------------------------------------------------
// Information windows

using TInfoLines = std::vector<std::pair<std::string, std::string>>;

std::string PlayerPrivilegeNames(uint16_t Privileges);
std::string ChannelPrivilegeNames(uint16_t Privileges);
// Label and value of each line of the connection information, in window order.
TInfoLines ConnectionInfoLines(const TcbConnectionInfo& R, bool OwnIsServerAdmin);
TInfoLines ServerInfoLines(const TcbServerInfo& R, uint32_t Uptime);
uint32_t ServerInfoUptime(const TcbServerInfo& R);
TInfoLines LocalConnectionLines(const TBufferStatistics& S);

// ---------------------------------------------------------------------------
// Permissions window

constexpr int UserTypeCount = 6;
// Whether the client masks this ordinal out of a user type's set (types 0 to 5).
bool PermissionMasked(int UserType, int Ordinal);
struct TPermissionEntry {
  int Ordinal;
  std::string Name;
  bool Granted;
  bool operator==(const TPermissionEntry&) const = default;
};
// One list of the window: Group indexes PermissionGroups.
std::vector<TPermissionEntry> PermissionList(int UserType, int Group, const TPermissionSet& Set);

// ---------------------------------------------------------------------------
// IP bans

struct TBanEntry {
  std::string Address;
  uint16_t Minutes = 0;
  std::string Text;
};
// The entries of a ban list record (kind 23) of Size bytes; entries past the record's end or
// beyond its count are not read.
std::vector<TBanEntry> BanListEntries(const void* Record, size_t Size);
std::string BanLine(const TBanEntry& E);
std::string AddedBanLine(std::string_view Address);
// The address of a line: its text before the first comma.
std::string BanLineAddress(std::string_view Line);
// Trims Text and checks it: four parts 0..255, the last three may be "*".
bool ValidBanAddress(std::string_view Text, std::string& Address);

} // namespace orlavonix

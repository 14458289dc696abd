#pragma once

// Plain functions of the windows: text formatters, permission names, the rules of the
// channel tree and the texts of the message log and information views. No Qt here,
// so they are tested with tables and no display.

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "client/ClientEvents.h"
#include "client/ClientRegistry.h"

namespace orlavonix {

std::string FormatDuration(int64_t Seconds);
std::string FormatCount(int64_t Value);
std::string FormatBytes(int64_t Value);
std::string FormatRate(double BytesPerSecond);

// The own player's permission set: ordinals 0 to 87 in 11 bytes, ordinal n at bit n mod 8
// of byte n div 8.
inline constexpr int PermissionOrdinals = 88;

// The ordinals the program asks about, by name (PermissionName gives the shown text).
enum TPermission : int {
  pmBanIp = 24,
  pmJoinRegistered = 33,
  pmCreateRegistered = 34,
  pmCreateUnregistered = 35,
  pmCreateDefault = 36,
  pmCreateSubChanneled = 37,
  pmCreateModerated = 38,
  pmDeleteChannel = 39,
  pmEditName = 40,
  pmEditPassword = 41,
  pmEditTopic = 42,
  pmEditDescription = 43,
  pmEditOrder = 44,
  pmEditMaxUsers = 45,
  pmEditCodec = 46,
  pmJoinWithoutPassword = 47,
  pmGrantServerAdmin = 49,
  pmGrantChannelAdmin = 50,
  pmGrantAutoOperator = 51,
  pmGrantOperator = 52,
  pmGrantAutoVoice = 53,
  pmGrantVoice = 54,
  pmGrantAllowRegistration = 55,
  pmRevokeServerAdmin = 56,
  pmRevokeChannelAdmin = 57,
  pmRevokeAutoOperator = 58,
  pmRevokeOperator = 59,
  pmRevokeAutoVoice = 60,
  pmRevokeVoice = 61,
  pmRevokeAllowRegistration = 62,
  pmRegisterPlayer = 63,
  pmDeleteRegistration = 64,
  pmSelfRegistration = 65,
  pmTextToEveryone = 73,
  pmTextToOwnChannel = 74,
  pmTextToAllChannels = 75,
  pmTextToPlayer = 76,
  pmKickFromServer = 77,
  pmKickFromChannel = 78,
  pmChannelCommander = 79,
};

// The name of a permission ordinal, or nullptr for an ordinal that has none.
const char* PermissionName(int Ordinal);

struct TPermissionGroup {
  const char* Caption;
  int First; // first and last ordinal of the group
  int Last;
};
// "Administration", "Channel Permissions", "Player Privileges", "Other", in that order.
inline constexpr TPermissionGroup PermissionGroups[4] = {
    {"Administration", 8, 27},
    {"Channel Permissions", 33, 47},
    {"Player Privileges", 49, 65},
    {"Other", 73, 79},
};

// ---- Channel tree, message log and information views: plain records and rules ----

// Image indexes of the tree and menu pictures; fixed, the pictures are ours.
enum TImageIndex : int {
  iiPlayerSilent = 0,
  iiPlayerTalking = 1,
  iiChannel = 2,
  iiServer = 3,
  iiPlayerAway = 4,
  iiOutputMuted = 5,
  iiInputMuted = 6,
  iiCommanderSilent = 7,
  iiCommanderTalking = 8,
  iiLocallyMuted = 49,
};

// What the tree and the views read of a channel: a copy, so the rules test without a
// connection and the registry lock is never held while a widget is touched.
struct TChannelView {
  uint32_t Id = 0;
  uint16_t Flags = 0; // cf bits (ClientProtocolTypes.h ordinals)
  uint16_t Codec = 0;
  int32_t ParentId = -1;
  uint16_t Order = 0;
  uint16_t MaxUsers = 0;
  std::string Name;
  std::string Topic;
  std::string Description;
};

struct TPlayerView {
  uint32_t Id = 0;
  uint32_t ChannelId = 0;
  uint16_t ChannelPrivileges = 0; // pcp bits
  uint16_t PlayerPrivileges = 0;  // pp bits
  uint16_t Flags = 0;             // pf bits
  std::string Nick;
  std::string VoiceRequest;
  bool Muted = false; // locally muted by this client
};

TChannelView ChannelViewOf(const TChannelInfo& Channel);
TPlayerView PlayerViewOf(const TPlayerRecord& Player);
// A player as the join event tells of it; not muted here (the registry knows).
TPlayerView PlayerViewOf(const TcbNewPlayer& Joined);

// "Lobby    (RMD)" for a top-level channel, the name alone for a sub-channel.
std::string ChannelLabel(const std::string& Name, const TChannelView& Channel);
// "Alice  (R SA O) WV:please".
std::string PlayerLabel(const TPlayerView& Player);
// The first rule that applies: locally muted, away, output muted, input muted,
// channel commander (talking or not), plain (talking or not).
int PlayerIcon(bool Talking, uint16_t Flags, bool LocallyMuted);
// A talk start turns 0 into 1 and 7 into 8, a stop the reverse; other icons stay.
int TalkingIcon(int Icon, bool Talking);

// Screen-reader text of a node: what its picture and label show.
std::string PlayerAccessibleText(const TPlayerView& Player, bool Talking);
std::string ChannelAccessibleText(const TChannelView& Channel, int PlayerCount);

// 8 server admin, 4 channel admin, 2 operator, 1 voiced, else 0.
int PlayerRank(uint16_t PlayerPrivileges, uint16_t ChannelPrivileges);

enum class TNodeKind : uint8_t { Other, Server, Channel, Player };

// What CompareNodes needs of one node.
struct TSortKey {
  TNodeKind Kind = TNodeKind::Other;
  bool HasRecord = true; // false: the registry has no record; texts decide
  uint16_t Order = 0;    // channels
  int Rank = 0;          // players
  std::string Text;      // the node's label
};

// Negative, 0 or positive as A sorts before, with or after B; nullptr is a missing node.
int CompareNodes(const TSortKey* A, const TSortKey* B);
// Texts compared without regard to case in the user's locale.
int CompareTextsNoCase(const std::string& A, const std::string& B);

// The quicksort of SortChildren over Items[First..Last] (not stable). Swap(I, J) is
// called for every exchange, after the two elements were exchanged in Items.
template <typename T, typename TCompare, typename TSwap>
void QuickSortNodes(std::vector<T>& Items, int First, int Last, TCompare&& Compare, TSwap&& Swap) {
  int L = First, R = Last;
  const T Pivot = Items[static_cast<size_t>((First + Last) / 2)];
  do {
    // The bounds matter only for an order that is not one (a node that sorts before
    // itself); a consistent one stops at the pivot anyway.
    while (L < Last && Compare(Items[static_cast<size_t>(L)], Pivot) < 0)
      ++L;
    while (R > First && Compare(Items[static_cast<size_t>(R)], Pivot) > 0)
      --R;
    if (L <= R) {
      if (L < R) {
        std::swap(Items[static_cast<size_t>(L)], Items[static_cast<size_t>(R)]);
        Swap(L, R);
      }
      ++L;
      --R;
    }
  } while (L <= R);
  if (First < R)
    QuickSortNodes(Items, First, R, Compare, Swap);
  if (L < Last)
    QuickSortNodes(Items, L, Last, Compare, Swap);
}

// The channel after (Forward) or before the own one in display order, wrapping around at
// the ends; false when the own channel is not in the order or is the only one.
bool NextChannelInOrder(const std::vector<uint32_t>& Order, uint32_t Own, bool Forward,
                        uint32_t& Next);

// ---- Permissions and the actions a selection enables ----

using TPermissionSet = std::array<uint8_t, 11>;
bool HasPermission(const TPermissionSet& P, int Ordinal);
bool HasAnyPermission(const TPermissionSet& P, std::initializer_list<int> Ordinals);
// The own player's permissions in a channel: the union of the sets of every user type
// the player is (server admin; channel admin, operator, voiced from the channel
// privileges held in that channel; registered, else anonymous).
TPermissionSet OwnPermissions(const std::array<std::array<uint8_t, 11>, 6>& Table,
                              uint16_t OwnPlayerPrivileges, uint16_t ChannelPrivilegesThere);

// Whether a switch to a channel is allowed: SwitchFlags are the channel's flags, or its
// parent's for a sub-channel.
bool CanSwitchToChannel(bool IsOwnChannel, uint16_t SwitchFlags, const TPermissionSet& P);

struct TSelectionInput {
  bool Connected = false;
  TNodeKind Kind = TNodeKind::Other;
  // Channel node:
  bool ChannelIsOwn = false;
  uint16_t SwitchFlags = 0; // the channel's flags, or its parent's for a sub-channel
  // Permissions for the selected channel (channel node) or the selected player's channel.
  TPermissionSet Selected{};
  // Permissions for the own channel.
  TPermissionSet Own{};
  uint16_t OwnPlayerPrivileges = 0;
};

// The actions the selection of the tree decides.
struct TSelectionActions {
  bool SwitchChannel = false, CreateSubChannel = false, DeleteChannel = false, EditChannel = false,
       SendTextMessageToChannel = false;
  bool SendTextMessageToPlayer = false, PlayerConnectionInfo = false, PlayerKick = false,
       PlayerKickReason = false, PlayerKickFromChannel = false, PlayerBan = false,
       ppServerAdmin = false, ppCanRegister = false, ppRegisteredRemove = false,
       pcfChannelAdmin = false, pcfAutoOps = false, pcfAutoVoice = false, pcfOps = false,
       pcfVoice = false, PlayerMute = false;
  // Decided only while connected; unchanged otherwise (Valid false).
  bool Valid = false;
  bool SendTextMessageToAll = false, PlayerRegister = false, PlayerAdminRegister = false,
       CreateChannel = false;
};
TSelectionActions SelectionActions(const TSelectionInput& In);

// ---- Texts of the message log and the information views ----

// "&", "<", ">" as entities; CR LF, LF CR and a lone LF or CR as "<br>".
std::string EscapeMessageText(std::string_view Text);
// Toolkit colour (blue-green-red, 0x0000FF red) as six hexadecimal digits "FF0000".
std::string ColorText(uint32_t Color);
// One log line: "<font color="#RRGGBB">[hh:nn:ss] text</font><br>", bold inside the font.
std::string MessageLine(uint32_t Color, bool Bold, const std::string& Time, std::string_view Text);
// One information line: the same without the time.
std::string InfoLine(uint32_t Color, bool Bold, std::string_view Text);

inline constexpr const char* EmptyDocument = "<QT bgcolor=\"#A3A3CB\">\n</QT>";
inline constexpr const char* WelcomeDocument =
    "<QT bgcolor=\"#A3A3CB\"><div align=\"center\"><font color=\"#8f0000\" >*** Welcome to "
    "Orlavonix 2 ***</font></div><br>\n</QT>";

// Toolkit colours used by the window.
inline constexpr uint32_t clBlack = 0x000000, clRed = 0x0000FF, clGreen = 0x008000,
                          clBlue = 0xFF0000;

struct TInfoItem {
  std::string Text;
  bool Bold = false;
};
// Label lines bold, value lines plain, an empty line after each item.
std::vector<TInfoItem> ChannelInfoItems(const TChannelView* Channel, const std::string& Users);
std::vector<TInfoItem> PlayerInfoItems(const TPlayerView* Player);
struct TServerInfoView {
  std::string Name, Host, Address, Version, TypeText, Platform, Welcome;
};
std::vector<TInfoItem> ServerInfoItems(const TServerInfoView& Server);
// "User in channel:": the count for the default channel; "?/max" on a public server for
// a channel outside the own family; else "count/max".
std::string UsersInChannelText(bool IsDefault, bool PublicServer, bool InOwnFamily, int Players,
                               int MaxUsers);

// ---- Privilege change texts ----
// Channel privilege ordinal 0 to 4 (Channel Admin, Operator, Voice, Auto-Operator,
// Auto-Voice); Target is the target's nickname, replaced by "you"/"your" for the own player.
std::string ChannelPrivilegeText(const std::string& Actor, const std::string& Target,
                                 bool OwnPlayer, bool Grant, int Ordinal);
// A player privilege change of the own player.
std::string PlayerPrivilegeText(const std::string& Actor, bool Grant, int Ordinal);

} // namespace orlavonix

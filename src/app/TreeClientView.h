#pragma once

// Reads what the tree and the information views show out of a live connection.

#include <cstdint>
#include <string>

#include "app/ClientRoutines.h"

namespace orlavonix {

class TClient;
class TChannelTree;
class TInfoView;

bool ChannelViewFromClient(const TClient& Client, uint32_t ChannelId, TChannelView& View);
bool PlayerViewFromClient(const TClient& Client, uint32_t PlayerId, TPlayerView& View);
// The own permissions in a channel (-1: outside any channel).
TPermissionSet OwnPermissionsFor(const TClient& Client, int32_t ChannelId);
std::string UsersInChannelFor(TClient& Client, const TChannelView& Channel);
TServerInfoView ServerInfoFromClient(const TClient& Client);
// What tvChannelsChange needs of the connection and the selection.
TSelectionInput SelectionInputFor(const TClient& Client, const TChannelTree& Tree);
// Resets reInfo and shows what the selected node is (nothing when not connected).
void ShowSelectionInfo(TInfoView& Info, const TChannelTree& Tree, TClient& Client);

} // namespace orlavonix

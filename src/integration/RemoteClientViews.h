#pragma once

// What the remote commands read of a connection, taken from a TClient's registry: the
// window and the console client answer them alike.

#include <cstdint>
#include <optional>
#include <vector>

#include "integration/RemoteControl.h"

namespace orlavonix {

class TClient;

std::vector<TRemoteChannel> RemoteChannelsOf(const TClient& Client);
std::vector<TRemotePlayer> RemotePlayersOf(const TClient& Client);
// The own player id while connected.
std::optional<uint32_t> RemoteOwnPlayerIdOf(const TClient& Client);
TRemoteServerInfo RemoteServerInfoOf(const TClient& Client);

} // namespace orlavonix

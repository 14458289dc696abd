/*
 * Copies a TClient's registry into the plain structures the remote commands read: channels and
 * players in the client's list order, the own player id and the server's details. Each call builds
 * fresh vectors and structures from the client's current lists.
 */
#include "integration/RemoteClientViews.h"

#include "base/Bytes.h"
#include "client/ClientProtocol.h"
#include "client/ClientRegistry.h"

namespace orlavonix {

std::vector<TRemoteChannel> RemoteChannelsOf(const TClient& Client) {
  std::vector<TRemoteChannel> Out;
  for (const auto& C : Client.ListChannels())
    Out.push_back({C.Info.Id, C.Info.ParentId, C.Info.Codec, C.Info.Flags, ChannelName(C.Info)});
  return Out;
}

std::vector<TRemotePlayer> RemotePlayersOf(const TClient& Client) {
  std::vector<TRemotePlayer> Out;
  for (const auto& P : Client.ListPlayers())
    Out.push_back({P.Id, P.ChannelId, P.ChannelPrivileges, P.PlayerPrivileges, P.Flags,
                   GetShortString(P.Nick, 29)});
  return Out;
}

std::optional<uint32_t> RemoteOwnPlayerIdOf(const TClient& Client) {
  // Any state other than csConnected gives no id.
  if (Client.State() != csConnected)
    return std::nullopt;
  return Client.PlayerId();
}

TRemoteServerInfo RemoteServerInfoOf(const TClient& Client) {
  TRemoteServerInfo S;
  S.Name = Client.ServerName();
  S.WelcomeMessage = Client.WelcomeMessage();
  auto V = Client.ServerVersion();
  // Each of the four version parts is narrowed to one byte.
  for (int I = 0; I < 4; ++I)
    S.Version[I] = static_cast<uint8_t>(V[static_cast<size_t>(I)]);
  S.Platform = Client.ServerPlatform();
  S.ResolvedAddress = Client.ServerAddress();
  S.EnteredAddress = Client.ServerHost();
  S.ServerType = Client.ServerType();
  S.MaxUsers = static_cast<int32_t>(Client.ServerMaxUsers());
  S.CodecMask = Client.SupportedCodecs();
  return S;
}

} // namespace orlavonix

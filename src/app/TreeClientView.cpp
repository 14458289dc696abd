/*
 * Builds what the channel tree and the information panel show from the live client: channel and
 * player views looked up by id, the own permissions in a channel, the user count text and the
 * server's details. SelectionInputFor and ShowSelectionInfo both start from the tree's selected id
 * and kind and read everything else from the client at the time of the call.
 */
#include "app/TreeClientView.h"

#include "app/ChannelTree.h"
#include "app/InfoView.h"
#include "client/ClientProtocol.h"
#include "protocol/ClientProtocolTypes.h"

namespace orlavonix {

bool ChannelViewFromClient(const TClient& Client, uint32_t ChannelId, TChannelView& View) {
  TChannelRecord R;
  // A channel the client does not know leaves View untouched and returns false.
  if (!Client.GetChannel(ChannelId, R))
    return false;
  View = ChannelViewOf(R.Info);
  return true;
}

bool PlayerViewFromClient(const TClient& Client, uint32_t PlayerId, TPlayerView& View) {
  TPlayerRecord R;
  if (!Client.GetPlayer(PlayerId, R))
    return false;
  View = PlayerViewOf(R);
  return true;
}

TPermissionSet OwnPermissionsFor(const TClient& Client, int32_t ChannelId) {
  // Channel privileges are known only for the channel the own player is in.
  const uint16_t There =
      ChannelId != -1 && ChannelId == Client.ChannelId() ? Client.ChannelPrivileges() : 0;
  return OwnPermissions(Client.Permissions(), Client.PlayerPrivileges(), There);
}

std::string UsersInChannelFor(TClient& Client, const TChannelView& Channel) {
  int Players = 0;
  for (const auto& P : Client.ListPlayers())
    if (P.ChannelId == Channel.Id)
      ++Players;
  const int32_t Own = Client.ChannelId(), OwnParent = Client.ChannelParentId();
  const auto Id = static_cast<int32_t>(Channel.Id);
  // True for the own channel, its parent, and any channel whose parent is one of these: with the
  // own player in 5 under 2, channel 7 under 2 counts, and so does 2 itself.
  const bool Family = Id == Own || (OwnParent != -1 && Id == OwnParent) ||
                      Channel.ParentId == Own || (OwnParent != -1 && Channel.ParentId == OwnParent);
  return UsersInChannelText(HasFlag(Channel.Flags, cfDefault),
                            HasFlag(Client.ServerType(), stPublic), Family, Players,
                            Channel.MaxUsers);
}

TServerInfoView ServerInfoFromClient(const TClient& Client) {
  TServerInfoView S;
  S.Name = Client.ServerName();
  S.Host = Client.ServerHost();
  S.Address = Client.ServerAddress();
  S.Version = Client.ServerVersionText();
  S.TypeText = Client.ServerTypeText();
  S.Platform = Client.ServerPlatform();
  S.Welcome = Client.WelcomeMessage();
  return S;
}

TSelectionInput SelectionInputFor(const TClient& Client, const TChannelTree& Tree) {
  TSelectionInput In;
  In.Connected = Client.State() == csConnected;
  In.Kind = Tree.SelectedKind();
  const int32_t Id = Tree.SelectedId();
  if (In.Kind == TNodeKind::Channel) {
    In.ChannelIsOwn = Id == Client.ChannelId();
    Tree.SwitchFlags(static_cast<uint32_t>(Id), In.SwitchFlags);
    In.Selected = OwnPermissionsFor(Client, Id);
  } else if (In.Kind == TNodeKind::Player) {
    // A player's entries depend on the permissions in the channel that player is in, not on the
    // own channel.
    In.Selected = OwnPermissionsFor(Client, Tree.PlayerChannel(static_cast<uint32_t>(Id)));
  }
  In.Own = OwnPermissionsFor(Client, Client.ChannelId());
  In.OwnPlayerPrivileges = Client.PlayerPrivileges();
  return In;
}

void ShowSelectionInfo(TInfoView& Info, const TChannelTree& Tree, TClient& Client) {
  // Cleared before the connection check, so a disconnected client leaves the panel empty.
  Info.Reset();
  if (Client.State() != csConnected)
    return;
  const int32_t Id = Tree.SelectedId();
  switch (Tree.SelectedKind()) {
  case TNodeKind::Channel: {
    TChannelView C;
    if (ChannelViewFromClient(Client, static_cast<uint32_t>(Id), C))
      Info.ShowChannelInfo(&C, UsersInChannelFor(Client, C));
    else
      Info.ShowChannelInfo(nullptr, "unknown");
    break;
  }
  case TNodeKind::Player: {
    TPlayerView P;
    const bool Known = PlayerViewFromClient(Client, static_cast<uint32_t>(Id), P);
    Info.ShowPlayerInfo(Known ? &P : nullptr);
    break;
  }
  // Any kind other than channel or player shows the server's details.
  default:
    Info.ShowServerInfo(ServerInfoFromClient(Client));
  }
}

} // namespace orlavonix

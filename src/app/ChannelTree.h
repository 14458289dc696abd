#pragma once

// The channel tree `tvChannels`: the server node, channels and sub-channels below it,
// each player under its channel. Nodes are made from copies of registry records, so the
// tree never reads the registry while it draws.

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include <QByteArray>
#include <QObject>
#include <QPoint>
#include <QTreeWidget>

#include "app/ClientRoutines.h"

namespace orlavonix {

// What TTreeNodeList.ID answers for a node it does not hold.
inline constexpr int32_t NoNodeId = 2147483647;

// Id-to-node pairs; searches run from the last pair to the first, duplicates allowed.
class TTreeNodeList {
public:
  // Appends the pair and gives the node the image of ImageIndex.
  void Add(int32_t ID, QTreeWidgetItem* Node, int ImageIndex);
  // Removes the last pair with that id (the node stays).
  void Delete(int32_t ID);
  void Clear();
  // The id of the last pair with that node; NoNodeId (and an error line) when none.
  int32_t ID(const QTreeWidgetItem* Node) const;
  // The node of the last pair with that id; nullptr (and an error line) when none.
  QTreeWidgetItem* Node(int32_t ID) const;
  // Like Node, without the error line.
  QTreeWidgetItem* Find(int32_t ID) const;
  bool Contains(const QTreeWidgetItem* Node) const;
  int Count() const { return static_cast<int>(FItems.size()); }

private:
  struct TPair {
    int32_t ID;
    QTreeWidgetItem* Node;
  };
  std::vector<TPair> FItems;
};

class TChannelTreeWidget;

class TChannelTree : public QObject {
  Q_OBJECT
public:
  // Creates the tree view `tvChannels` as a child of Parent.
  explicit TChannelTree(QWidget* Parent);
  ~TChannelTree() override;

  QTreeWidget* Widget() const;
  // The dark look: a dark background of the light one's hue and pictures on a light halo.
  void SetDark(bool Dark);
  bool Dark() const;

  // ---- Tree changes, one per event. Each returns false when a node it needs is missing;
  // it has then logged the reason and changed nothing. ----

  // Disconnect: both lists and the tree emptied.
  void Clear();
  // Connect: the server node with the server's name; the tree is loading from now on.
  void SetServerNode(const std::string& ServerName);
  // Server properties changed.
  void SetServerName(const std::string& ServerName);
  bool TreeLoading() const { return FTreeLoading; }
  void SetTreeLoading(bool Loading) { FTreeLoading = Loading; }

  bool AddChannel(const TChannelView& Channel);    // channel created
  bool UpdateChannel(const TChannelView& Channel); // channel changed
  bool RemoveChannel(uint32_t ChannelId);          // channel deleted, with everything under it

  bool AddPlayer(const TPlayerView& Player, bool Talking); // player entered
  bool RemovePlayer(uint32_t PlayerId);                    // player left
  // Player switched (Moved false) or was moved by someone (Moved true) to Player.ChannelId.
  bool MovePlayer(const TPlayerView& Player, bool Moved);
  // Flags or local muting changed: label and icon rebuilt.
  bool UpdatePlayerFlags(const TPlayerView& Player, bool Talking);
  // Privileges changed: label rebuilt, siblings re-sorted.
  bool UpdatePlayerPrivileges(const TPlayerView& Player);
  // Talking started or stopped; a start changes nothing while the local test mode is on.
  bool SetTalking(uint32_t PlayerId, bool Talking, bool LocalTestMode);

  // Login complete: sorted, expanded (all levels on a clan server), the own channel's
  // node expanded with all it holds, the server node selected.
  void LoginComplete(bool ClanServer);

  // The own channel and its parent (-1 for none) are never collapsed; the double-click
  // rule compares with the own channel.
  void SetOwnChannel(int32_t ChannelId, int32_t ParentId);
  // The own permissions for a channel, for the double-click rule.
  void SetPermissionsProvider(std::function<TPermissionSet(uint32_t ChannelId)> Provider) {
    FPermissions = std::move(Provider);
  }

  // Re-orders the children of a node (CompareNodes, quicksort).
  void SortChildren(QTreeWidgetItem* Node);

  // ---- Queries ----
  QTreeWidgetItem* RootNode() const { return FRootNode; }
  TTreeNodeList& ChannelNodes() { return FChannelNodes; }
  TTreeNodeList& PlayerNodes() { return FPlayerNodes; }
  TNodeKind KindOf(const QTreeWidgetItem* Node) const;
  // Channel or player id of a node; NoNodeId for the server node or none.
  int32_t IdOf(const QTreeWidgetItem* Node) const;
  TNodeKind SelectedKind() const;
  int32_t SelectedId() const;
  // The channel a player node stands in, or NoNodeId.
  int32_t PlayerChannel(uint32_t PlayerId) const;
  // Flags of a channel node; its parent's for a sub-channel (what a switch asks for).
  bool SwitchFlags(uint32_t ChannelId, uint16_t& Flags) const;
  bool IsSubChannel(uint32_t ChannelId) const;
  int PlayerCount(uint32_t ChannelId) const;
  // Channel ids in display order (walking to the next or previous channel).
  std::vector<uint32_t> ChannelsInDisplayOrder() const;
  int IconOf(const QTreeWidgetItem* Node) const;
  void SelectNode(QTreeWidgetItem* Node);

  // ---- Mouse rules, reachable for the window's actions and for tests ----
  // Whether a drop of the player on the channel would send a move request.
  bool AcceptsDrop(uint32_t PlayerId, uint32_t ChannelId) const;
  // Whether a drop of the player on the channel sends a move request (and sends it).
  bool DropPlayer(uint32_t PlayerId, uint32_t ChannelId);
  // Where the player could be dropped, in display order: what the keyboard's move offers.
  struct TMoveTarget {
    uint32_t ChannelId;
    std::string Path; // "Teams / Red" for a sub-channel
  };
  std::vector<TMoveTarget> MoveTargets(uint32_t PlayerId) const;
  // The nickname of a player node; empty when none.
  std::string PlayerNick(uint32_t PlayerId) const;
  // Opens the context menu of the selected node as the menu key does (Shift+F10).
  void ShowKeyboardMenu();
  // The view's drag rules at a position of its viewport: only a channel takes a player,
  // and the drop carries the player id as decimal text.
  bool AcceptsDragAt(QPoint ViewportPos) const;
  bool DropAt(QPoint ViewportPos, const QByteArray& PlayerData);
  // The double click on the selected node.
  void DoubleClickSelected();
  // The collapsing rule; true when Node may collapse.
  bool AllowCollapse(const QTreeWidgetItem* Node);
  bool AllowCollapseFlag() const { return FAllowCollapse; }
  // The switch rule of the double click for a channel (own permissions, flags).
  bool MaySwitchTo(uint32_t ChannelId) const;

signals:
  // The selection changed, or an event touched the selected node or its channel.
  void selectionChanged();
  // Double click on a channel that may be joined.
  void switchRequested(quint32 ChannelId);
  // A player dropped onto another channel.
  void moveRequested(quint32 PlayerId, quint32 ChannelId);
  // Right button: Kind is a TNodeKind (Other for empty space), at a global position.
  void contextMenuRequested(int Kind, QPoint GlobalPos);

private:
  friend class TChannelTreeWidget;
  // What a node shows, kept beside it for sorting, rules and accessible texts.
  struct TNodeData {
    TNodeKind Kind = TNodeKind::Other;
    TChannelView Channel;
    TPlayerView Player;
    bool Talking = false;
    TSortKey Key;
  };
  TNodeData* DataOf(const QTreeWidgetItem* Node);
  const TNodeData* DataOf(const QTreeWidgetItem* Node) const;
  void FillChannelNode(QTreeWidgetItem* Node, const TChannelView& Channel);
  void FillPlayerNode(QTreeWidgetItem* Node, const TPlayerView& Player, int Icon, bool Talking);
  void SetIcon(QTreeWidgetItem* Node, int Icon);
  void RefreshChannelAccessible(QTreeWidgetItem* ChannelNode);
  // Sets the text a screen reader reads for Node and tells it when that text changed.
  void SetAccessibleText(QTreeWidgetItem* Node, const QString& Text);
  void TouchSelection(const QTreeWidgetItem* Node);
  void ForgetSubtree(QTreeWidgetItem* Node);
  void OnCollapsed(QTreeWidgetItem* Node);
  void OnCurrentChanged();
  // Moves Node to be the last child of NewParent, keeping the selection.
  void Reparent(QTreeWidgetItem* Node, QTreeWidgetItem* NewParent);
  void ExpandAll(QTreeWidgetItem* Node);

  TChannelTreeWidget* FWidget;
  TTreeNodeList FChannelNodes;
  TTreeNodeList FPlayerNodes;
  QTreeWidgetItem* FRootNode = nullptr;
  bool FTreeLoading = false;
  bool FAllowCollapse = true;
  bool FReexpanding = false;
  int FSilent = 0; // > 0 while the tree re-orders: the selection has not really changed
  std::unordered_map<const QTreeWidgetItem*, TNodeData> FData;
  int32_t FOwnChannelId = -1;
  int32_t FOwnParentId = -1;
  std::function<TPermissionSet(uint32_t)> FPermissions;
};

} // namespace orlavonix

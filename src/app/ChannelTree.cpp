/*
 * Keeps a Qt tree view of the server, its channels and its players in step with server callbacks,
 * and turns mouse and keyboard actions on the view into signals. Each node has a TNodeData entry
 * in FData, keyed by the item pointer, and channel and player ids map to items through two
 * TTreeNodeList lists; adding, moving and removing keep all three in step. Children are re-sorted
 * by their keys after each change, except the top level while the tree loads, which LoginComplete
 * sorts once. FSilent holds back selection signals during internal reshuffles, and FAllowCollapse
 * with OnCollapsed refuses some collapses.
 */
#include "app/ChannelTree.h"

#include <QAccessible>
#include <QContextMenuEvent>
#include <QDrag>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTreeWidgetItemIterator>

#include "app/ColourScheme.h"
#include "app/RichTextView.h"
#include "app/TreeIcons.h"
#include "keys/WireQt.h"
#include "protocol/ClientProtocolTypes.h"
#include "protocol/logdebug.h"

namespace orlavonix {

namespace {

// The image index is kept beside the icon so that SetDark can rebuild the icon and IconOf can read
// the index; the icon itself carries no index.
constexpr int IconRole = Qt::UserRole;
const char* const PlayerMime = "application/x-orlavonix-player";

// A dynamic property on the view, read by SetNodeImage, so each item picks the dark or light image
// without reaching TChannelTree.
const char* const DarkProperty = "orlavonixDark";

// A node not yet inside a view gets the light image.
void SetNodeImage(QTreeWidgetItem* Node, int ImageIndex) {
  const bool Dark = Node->treeWidget() && Node->treeWidget()->property(DarkProperty).toBool();
  Node->setIcon(0, ImageListIcon(ImageIndex, Dark));
  Node->setData(0, IconRole, ImageIndex);
}

} // namespace

// ---- TTreeNodeList ----

void TTreeNodeList::Add(int32_t ID, QTreeWidgetItem* Node, int ImageIndex) {
  FItems.push_back({ID, Node});
  SetNodeImage(Node, ImageIndex);
}

// Searches from the end and removes only one pair, the one added last for that id.
void TTreeNodeList::Delete(int32_t ID) {
  for (size_t I = FItems.size(); I-- > 0;)
    if (FItems[I].ID == ID) {
      FItems.erase(FItems.begin() + static_cast<std::ptrdiff_t>(I));
      return;
    }
}

void TTreeNodeList::Clear() {
  FItems.clear();
}

// A linear search from the end, so when a node appears twice the later pair wins. An unknown node
// is logged and gives NoNodeId.
int32_t TTreeNodeList::ID(const QTreeWidgetItem* Node) const {
  for (size_t I = FItems.size(); I-- > 0;)
    if (FItems[I].Node == Node)
      return FItems[I].ID;
  LogFmt(lkError, "TTreeNodeList.ID", "node pointer %1 not found",
         static_cast<uint64_t>(reinterpret_cast<uintptr_t>(Node)));
  return NoNodeId;
}

QTreeWidgetItem* TTreeNodeList::Find(int32_t ID) const {
  for (size_t I = FItems.size(); I-- > 0;)
    if (FItems[I].ID == ID)
      return FItems[I].Node;
  return nullptr;
}

// Like Find, but a miss is also logged; Find is the quiet form for lookups that may fail.
QTreeWidgetItem* TTreeNodeList::Node(int32_t ID) const {
  QTreeWidgetItem* N = Find(ID);
  if (!N)
    LogFmt(lkError, "TTreeNodeList.Node", "node id %1 not found", ID);
  return N;
}

bool TTreeNodeList::Contains(const QTreeWidgetItem* Node) const {
  for (const auto& P : FItems)
    if (P.Node == Node)
      return true;
  return false;
}

// ---- The view ----

class TChannelTreeWidget : public QTreeWidget {
public:
  // Holds a reference back to the TChannelTree that built it; every event handler below works
  // through it.
  TChannelTreeWidget(TChannelTree& Tree, QWidget* Parent) : QTreeWidget(Parent), FTree(Tree) {}

protected:
  // A right press selects the node under the pointer and asks for a menu at once, with kind Other
  // when no node is hit. The press is not passed to the base class.
  void mousePressEvent(QMouseEvent* E) override {
    QTreeWidgetItem* Node = itemAt(E->position().toPoint());
    if (E->button() == Qt::RightButton) {
      if (Node)
        setCurrentItem(Node);
      emit FTree.contextMenuRequested(
          static_cast<int>(Node ? FTree.KindOf(Node) : TNodeKind::Other),
          E->globalPosition().toPoint());
      E->accept();
      return;
    }
    // A left press arms a drag only on a player node, and the base handler still runs so the press
    // selects as usual.
    if (E->button() == Qt::LeftButton) {
      FDragSource = Node;
      FDragPossible = Node && FTree.KindOf(Node) == TNodeKind::Player;
    }
    QTreeWidget::mousePressEvent(E);
  }

  void mouseMoveEvent(QMouseEvent* E) override {
    // The first move with the left button held starts the drag; FDragPossible is cleared first, so
    // later moves during the blocking exec start no second drag. The payload is the player id as
    // decimal text, which DropAt parses back.
    if (FDragPossible && (E->buttons() & Qt::LeftButton) && FDragSource) {
      FDragPossible = false;
      const int32_t Id = FTree.IdOf(FDragSource);
      auto* Data = new QMimeData;
      Data->setData(QString::fromLatin1(PlayerMime), QByteArray::number(Id));
      auto* Drag = new QDrag(this);
      Drag->setMimeData(Data);
      Drag->setPixmap(FDragSource->icon(0).pixmap(16, 16));
      Drag->exec(Qt::MoveAction);
      return;
    }
    QTreeWidget::mouseMoveEvent(E);
  }

  // Releasing disarms a drag that never started.
  void mouseReleaseEvent(QMouseEvent* E) override {
    FDragPossible = false;
    QTreeWidget::mouseReleaseEvent(E);
  }

  void mouseDoubleClickEvent(QMouseEvent* E) override {
    if (E->button() == Qt::LeftButton) {
      // The node under the pointer is the one the user means, selected or not yet.
      QTreeWidgetItem* Node = itemAt(E->position().toPoint());
      if (Node)
        setCurrentItem(Node);
      // DoubleClickSelected clears FAllowCollapse, so if the toggle below collapses the node,
      // AllowCollapse refuses it and OnCollapsed expands the node again.
      FTree.DoubleClickSelected();
      // A double click folds or unfolds the node, through the collapse rule.
      if (Node && Node->childCount() > 0)
        Node->setExpanded(!Node->isExpanded());
    }
    QTreeWidget::mouseDoubleClickEvent(E);
  }

  void keyPressEvent(QKeyEvent* E) override {
    // Enter on a channel is the keyboard's double click, without the collapse quirk.
    if ((E->key() == Qt::Key_Return || E->key() == Qt::Key_Enter) && E->modifiers() == 0) {
      // A switch is asked for only when the channel passes MaySwitchTo; Enter is consumed either
      // way, so the base view does not act on it.
      const int32_t Id = FTree.SelectedId();
      if (FTree.SelectedKind() == TNodeKind::Channel &&
          FTree.MaySwitchTo(static_cast<uint32_t>(Id)))
        emit FTree.switchRequested(static_cast<quint32>(Id));
      E->accept();
      return;
    }
    QTreeWidget::keyPressEvent(E);
  }

  void contextMenuEvent(QContextMenuEvent* E) override {
    // The pointer's menu opens on the button press; this is the keyboard's menu key.
    if (E->reason() == QContextMenuEvent::Keyboard)
      FTree.ShowKeyboardMenu();
    E->accept();
  }

  // Only drags started by this view and carrying the player format are taken; drags from other
  // widgets or programs are refused.
  void dragEnterEvent(QDragEnterEvent* E) override {
    if (E->source() == this && E->mimeData()->hasFormat(QString::fromLatin1(PlayerMime)))
      E->acceptProposedAction();
    else
      E->ignore();
  }

  void dragMoveEvent(QDragMoveEvent* E) override {
    const QPoint Pos = E->position().toPoint();
    // Near an edge the tree scrolls by one line so that any channel can be reached.
    const int Margin = 15;
    if (Pos.y() < Margin)
      verticalScrollBar()->setValue(verticalScrollBar()->value() -
                                    verticalScrollBar()->singleStep());
    else if (Pos.y() > viewport()->height() - Margin)
      verticalScrollBar()->setValue(verticalScrollBar()->value() +
                                    verticalScrollBar()->singleStep());
    // Foreign drags were turned away on entering.
    if (FTree.AcceptsDragAt(Pos))
      E->acceptProposedAction();
    else
      E->ignore();
  }

  // DropAt checks the payload and the target again; the action is accepted only when a move was
  // requested.
  void dropEvent(QDropEvent* E) override {
    if (FTree.DropAt(E->position().toPoint(), E->mimeData()->data(QString::fromLatin1(PlayerMime))))
      E->acceptProposedAction();
    else
      E->ignore();
  }

public:
  // Rows a screen reader counts are those of the finished layout.
  void FlushLayout() { executeDelayedItemsLayout(); }

private:
  // The handlers call into this on every event, so it must stay valid for as long as the view gets
  // events.
  TChannelTree& FTree;
  // The node under the last left press, null when the press hit no node.
  QTreeWidgetItem* FDragSource = nullptr;
  bool FDragPossible = false;

  friend class TChannelTree;
};

// ---- TChannelTree ----

TChannelTree::TChannelTree(QWidget* Parent)
    : QObject(Parent), FWidget(new TChannelTreeWidget(*this, Parent)) {
  // The view's Qt parent is Parent and not this object, so Parent deletes it; the defaulted
  // destructor below does not.
  FWidget->setObjectName(QStringLiteral("tvChannels"));
  FWidget->setAccessibleName(QStringLiteral("Channels and players"));
  FWidget->setHeaderHidden(true);
  FWidget->setColumnCount(1);
  // Screen readers still read the hidden header's one column; give it a name, not "1".
  FWidget->setHeaderLabel(QStringLiteral("Channels and players"));
  FWidget->setIndentation(19);
  // The view's own double-click expand is off because mouseDoubleClickEvent toggles the node
  // itself.
  FWidget->setExpandsOnDoubleClick(false);
  FWidget->setSelectionMode(QAbstractItemView::SingleSelection);
  FWidget->setEditTriggers(QAbstractItemView::NoEditTriggers);
  FWidget->setAcceptDrops(true);
  FWidget->viewport()->setAcceptDrops(true);
  FWidget->setDropIndicatorShown(false);
  FWidget->setContextMenuPolicy(Qt::DefaultContextMenu);
  FWidget->setIconSize(QSize(16, 16));
  FWidget->setMinimumWidth(40);
  // Runs before any node exists, so only the palette and the property are set here.
  SetDark(false);
  // Selection changes reach listeners through OnCurrentChanged, which drops them while FSilent is
  // raised; collapses go through OnCollapsed.
  connect(FWidget, &QTreeWidget::currentItemChanged, this, [this] { OnCurrentChanged(); });
  connect(FWidget, &QTreeWidget::itemCollapsed, this,
          [this](QTreeWidgetItem* Node) { OnCollapsed(Node); });
}

TChannelTree::~TChannelTree() = default;

void TChannelTree::SetDark(bool Dark) {
  FWidget->setProperty(DarkProperty, Dark);
  // Only the background is the tree's own; text and selection follow the application.
  QPalette Pal = FWidget->palette();
  Pal.setColor(QPalette::Base, Dark ? DarkTreeBackground() : LightTreeBackground());
  FWidget->setPalette(Pal);
  // Every node is redrawn from the image index stored under IconRole; a node without a stored
  // index keeps its icon.
  for (QTreeWidgetItemIterator It(FWidget); *It; ++It) {
    bool Ok = false;
    const int Icon = (*It)->data(0, IconRole).toInt(&Ok);
    if (Ok)
      SetNodeImage(*It, Icon);
  }
}

bool TChannelTree::Dark() const {
  return FWidget->property(DarkProperty).toBool();
}

QTreeWidget* TChannelTree::Widget() const {
  return FWidget;
}

// Null for an item that has no entry, such as one already forgotten, so callers check before use.
TChannelTree::TNodeData* TChannelTree::DataOf(const QTreeWidgetItem* Node) {
  auto It = FData.find(Node);
  return It == FData.end() ? nullptr : &It->second;
}

const TChannelTree::TNodeData* TChannelTree::DataOf(const QTreeWidgetItem* Node) const {
  auto It = FData.find(Node);
  return It == FData.end() ? nullptr : &It->second;
}

void TChannelTree::Clear() {
  // The raised FSilent keeps the current-item changes caused by clearing from signalling, and a
  // single selectionChanged follows at the end. The id lists hold the raw pointers that clear()
  // deletes, so they are emptied in the same step.
  ++FSilent;
  FChannelNodes.Clear();
  FPlayerNodes.Clear();
  FData.clear();
  FWidget->clear();
  FRootNode = nullptr;
  --FSilent;
  emit selectionChanged();
}

// Starts a new server session: clears everything, makes the one top node, and enters the loading
// state that LoginComplete ends. The server node is in neither id list.
void TChannelTree::SetServerNode(const std::string& ServerName) {
  Clear();
  FRootNode = new QTreeWidgetItem(FWidget);
  FData[FRootNode].Kind = TNodeKind::Server;
  FData[FRootNode].Key.Kind = TNodeKind::Server;
  SetServerName(ServerName);
  SetNodeImage(FRootNode, iiServer);
  FTreeLoading = true;
}

void TChannelTree::SetServerName(const std::string& ServerName) {
  // Does nothing before SetServerNode. The key takes the name as it came from the server.
  if (!FRootNode)
    return;
  const QString Name = FromWire(ServerName);
  FRootNode->setText(0, Name);
  SetAccessibleText(FRootNode, Name + QStringLiteral(", server"));
  FData[FRootNode].Key.Text = ServerName;
  TouchSelection(FRootNode);
}

// Rebuilds the node's data, label, sort key and tool tip from the record; the key carries the
// channel's Order and label for CompareNodes.
void TChannelTree::FillChannelNode(QTreeWidgetItem* Node, const TChannelView& Channel) {
  TNodeData& D = FData[Node];
  D.Kind = TNodeKind::Channel;
  D.Channel = Channel;
  const std::string Label = ChannelLabel(Channel.Name, Channel);
  D.Key = {TNodeKind::Channel, true, Channel.Order, 0, Label};
  Node->setText(0, FromWire(Label));
  // Tool tips read markup, and a topic is the server's text: show it escaped, as typed.
  const QString Topic = FromWire(Channel.Topic);
  Node->setToolTip(
      0,
      Topic.isEmpty()
          ? QString()
          : QStringLiteral("<p style=\"white-space:pre-wrap\">%1</p>").arg(Topic.toHtmlEscaped()));
  RefreshChannelAccessible(Node);
}

void TChannelTree::RefreshChannelAccessible(QTreeWidgetItem* ChannelNode) {
  const TNodeData* D = DataOf(ChannelNode);
  if (!D || D->Kind != TNodeKind::Channel)
    return;
  // Only direct player children are counted, so players in sub-channels are left out.
  int Players = 0;
  for (int I = 0; I < ChannelNode->childCount(); ++I)
    if (KindOf(ChannelNode->child(I)) == TNodeKind::Player)
      ++Players;
  SetAccessibleText(ChannelNode, FromWire(ChannelAccessibleText(D->Channel, Players)));
}

void TChannelTree::SetAccessibleText(QTreeWidgetItem* Node, const QString& Text) {
  // Setting the same text again is skipped, so unchanged updates send no screen reader event.
  if (Node->data(0, Qt::AccessibleTextRole).toString() == Text)
    return;
  Node->setData(0, Qt::AccessibleTextRole, Text);
  // Nothing is announced while the tree fills, nor for a row no one can see.
  if (!QAccessible::isActive() || FTreeLoading)
    return;
  for (const QTreeWidgetItem* P = Node->parent(); P; P = P->parent())
    if (!P->isExpanded())
      return;
  // The row is found by walking itemBelow from the first top-level item, which passes visible rows
  // only; the layout is flushed first so the count matches the accessibility table. E.g. with the
  // server, expanded channel A holding one player, then channel B, B is row 3.
  FWidget->FlushLayout();
  int Row = 0;
  QTreeWidgetItem* It = FWidget->topLevelItemCount() > 0 ? FWidget->topLevelItem(0) : nullptr;
  while (It && It != Node) {
    It = FWidget->itemBelow(It);
    ++Row;
  }
  QAccessibleInterface* Tree = QAccessible::queryAccessibleInterface(FWidget);
  QAccessibleTableInterface* Table = Tree ? Tree->tableInterface() : nullptr;
  // A walk that runs off the end means the node is not in view order, and nothing is sent.
  if (!It || !Table)
    return;
  if (QAccessibleInterface* Cell = Table->cellAt(Row, 0)) {
    QAccessibleEvent Changed(Cell, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&Changed);
  }
}

// Talking is stored so that updates without it, such as moves and privilege changes, keep the
// talking state. The key orders players by PlayerRank and then by label.
void TChannelTree::FillPlayerNode(QTreeWidgetItem* Node, const TPlayerView& Player, int Icon,
                                  bool Talking) {
  TNodeData& D = FData[Node];
  D.Kind = TNodeKind::Player;
  D.Player = Player;
  D.Talking = Talking;
  const std::string Label = PlayerLabel(Player);
  D.Key = {TNodeKind::Player, true, 0,
           PlayerRank(Player.PlayerPrivileges, Player.ChannelPrivileges), Label};
  Node->setText(0, FromWire(Label));
  SetNodeImage(Node, Icon);
  SetAccessibleText(Node, FromWire(PlayerAccessibleText(Player, Talking)));
}

void TChannelTree::SetIcon(QTreeWidgetItem* Node, int Icon) {
  SetNodeImage(Node, Icon);
}

// A change to the current node, or to a child of the current node such as a player in the selected
// channel, tells selection listeners.
void TChannelTree::TouchSelection(const QTreeWidgetItem* Node) {
  const QTreeWidgetItem* Current = FWidget->currentItem();
  if (Current && Node && (Current == Node || Current == Node->parent()))
    emit selectionChanged();
}

void TChannelTree::OnCurrentChanged() {
  if (FSilent == 0)
    emit selectionChanged();
}

bool TChannelTree::AddChannel(const TChannelView& Channel) {
  if (!FRootNode) {
    LogError("cb_NewChannel", "Channel without a server node");
    return false;
  }
  // A second announcement of a known channel replaces it rather than leaving a stale
  // twin behind.
  if (FChannelNodes.Find(static_cast<int32_t>(Channel.Id)))
    return UpdateChannel(Channel);
  QTreeWidgetItem* Parent = FRootNode;
  // A sub-channel whose parent is not known yet is refused, so parents must be announced before
  // their sub-channels. Top-level channels are not sorted while the tree loads; LoginComplete
  // sorts them once.
  if (Channel.ParentId != -1) {
    Parent = FChannelNodes.Find(Channel.ParentId);
    if (!Parent) {
      LogFmt(lkError, "cb_NewChannel", "New subchannel %1(%2) has invalid parent (%3)",
             Channel.Name, Channel.Id, Channel.ParentId);
      return false;
    }
  }
  auto* Node = new QTreeWidgetItem(Parent);
  FillChannelNode(Node, Channel);
  FChannelNodes.Add(static_cast<int32_t>(Channel.Id), Node, iiChannel);
  if (Parent == FRootNode) {
    if (!FTreeLoading)
      SortChildren(FRootNode);
  } else {
    SortChildren(Parent);
    Parent->setExpanded(true);
  }
  TouchSelection(Node);
  return true;
}

// An unknown id is logged and refused. While the tree loads, the top level again waits for
// LoginComplete.
bool TChannelTree::UpdateChannel(const TChannelView& Channel) {
  QTreeWidgetItem* Node = FChannelNodes.Find(static_cast<int32_t>(Channel.Id));
  if (!Node) {
    LogError("cb_ChannelChanged", "Channel to change not found");
    return false;
  }
  FillChannelNode(Node, Channel);
  if (QTreeWidgetItem* Parent = Node->parent(); Parent && !(Parent == FRootNode && FTreeLoading))
    SortChildren(Parent);
  TouchSelection(Node);
  return true;
}

// Children are forgotten before their parent's own entry; the caller deletes the items themselves.
void TChannelTree::ForgetSubtree(QTreeWidgetItem* Node) {
  for (int I = 0; I < Node->childCount(); ++I)
    ForgetSubtree(Node->child(I));
  if (const TNodeData* D = DataOf(Node)) {
    if (D->Kind == TNodeKind::Channel)
      FChannelNodes.Delete(static_cast<int32_t>(D->Channel.Id));
    else if (D->Kind == TNodeKind::Player)
      FPlayerNodes.Delete(static_cast<int32_t>(D->Player.Id));
  }
  FData.erase(Node);
}

bool TChannelTree::RemoveChannel(uint32_t ChannelId) {
  QTreeWidgetItem* Node = FChannelNodes.Find(static_cast<int32_t>(ChannelId));
  if (!Node) {
    LogError("cb_DeleteChannel", "channelnode to delete not found");
    return false;
  }
  // Players and sub-channels go with the node; their pairs must not outlive it.
  ForgetSubtree(Node);
  delete Node;
  return true;
}

// A player already known is handled as a move plus a flag update, so a repeated announcement does
// not make a second node.
bool TChannelTree::AddPlayer(const TPlayerView& Player, bool Talking) {
  if (FPlayerNodes.Find(static_cast<int32_t>(Player.Id)))
    return MovePlayer(Player, false) && UpdatePlayerFlags(Player, Talking);
  QTreeWidgetItem* Channel = FChannelNodes.Find(static_cast<int32_t>(Player.ChannelId));
  if (!Channel) {
    LogError("cb_NewPlayer", "Node for parent channel not found");
    return false;
  }
  auto* Node = new QTreeWidgetItem(Channel);
  const int Icon = PlayerIcon(Talking, Player.Flags, false);
  FillPlayerNode(Node, Player, Icon, Talking);
  FPlayerNodes.Add(static_cast<int32_t>(Player.Id), Node, Icon);
  SortChildren(Channel);
  Channel->setExpanded(true);
  RefreshChannelAccessible(Channel);
  TouchSelection(Node);
  return true;
}

bool TChannelTree::RemovePlayer(uint32_t PlayerId) {
  QTreeWidgetItem* Node = FPlayerNodes.Find(static_cast<int32_t>(PlayerId));
  if (!Node) {
    LogError("cb_DeletePlayer", "playernode to delete not found");
    return false;
  }
  // The parent is taken, and whether it is selected is read, before the item is deleted. A
  // selected channel gets selectionChanged because its player list shrank.
  QTreeWidgetItem* Channel = Node->parent();
  const bool ChannelSelected = Channel && FWidget->currentItem() == Channel;
  FPlayerNodes.Delete(static_cast<int32_t>(PlayerId));
  FData.erase(Node);
  delete Node;
  if (Channel) {
    RefreshChannelAccessible(Channel);
    if (ChannelSelected)
      emit selectionChanged();
  }
  return true;
}

// Removing a child can change the view's current item; FSilent hides those changes and the old
// current item is put back, so listeners see no change.
void TChannelTree::Reparent(QTreeWidgetItem* Node, QTreeWidgetItem* NewParent) {
  QTreeWidgetItem* Current = FWidget->currentItem();
  ++FSilent;
  if (QTreeWidgetItem* Old = Node->parent())
    Old->removeChild(Node);
  NewParent->addChild(Node);
  if (Current && FWidget->currentItem() != Current)
    FWidget->setCurrentItem(Current);
  --FSilent;
}

// Moved only picks the log texts. The player keeps the icon already on the node and the talking
// state from its data.
bool TChannelTree::MovePlayer(const TPlayerView& Player, bool Moved) {
  QTreeWidgetItem* Node = FPlayerNodes.Find(static_cast<int32_t>(Player.Id));
  if (!Node) {
    LogError(Moved ? "cb_PlayerMovedToChannel" : "cb_PlayerSwitchChannel",
             Moved ? "playernode of MovedToing player is not found"
                   : "playernode of switching player is not found");
    return false;
  }
  QTreeWidgetItem* Channel = FChannelNodes.Find(static_cast<int32_t>(Player.ChannelId));
  if (!Channel) {
    LogError(Moved ? "cb_PlayerMovedToChannel" : "cb_PlayerSwitchChannel",
             Moved ? "channelnode to MovedTo to is not found"
                   : "channelnode to switch to is not found");
    return false;
  }
  // The old parent is remembered so that both channels get fresh player counts and selection
  // checks; a move inside the same channel refreshes that channel only once.
  QTreeWidgetItem* Old = Node->parent();
  Reparent(Node, Channel);
  const TNodeData* D = DataOf(Node);
  FillPlayerNode(Node, Player, IconOf(Node), D && D->Talking);
  SortChildren(Channel);
  Channel->setExpanded(true);
  Node->setExpanded(true);
  if (Old && Old != Channel)
    RefreshChannelAccessible(Old);
  RefreshChannelAccessible(Channel);
  TouchSelection(Node);
  if (Old && Old != Channel)
    TouchSelection(Old);
  return true;
}

// The icon is computed afresh from the talking state, the flags and Player.Muted, while moves keep
// the node's current icon.
bool TChannelTree::UpdatePlayerFlags(const TPlayerView& Player, bool Talking) {
  QTreeWidgetItem* Node = FPlayerNodes.Find(static_cast<int32_t>(Player.Id));
  if (!Node) {
    LogError("cb_PlayerFlagsChanged", "Player not found");
    return false;
  }
  FillPlayerNode(Node, Player, PlayerIcon(Talking, Player.Flags, Player.Muted), Talking);
  TouchSelection(Node);
  return true;
}

// Privileges change the player's rank in the sort key, so the channel is sorted again.
bool TChannelTree::UpdatePlayerPrivileges(const TPlayerView& Player) {
  QTreeWidgetItem* Node = FPlayerNodes.Find(static_cast<int32_t>(Player.Id));
  if (!Node) {
    LogError("cb_PlayerPrivilegeChanged", "Player not found");
    return false;
  }
  const TNodeData* D = DataOf(Node);
  FillPlayerNode(Node, Player, IconOf(Node), D && D->Talking);
  if (Node->parent())
    SortChildren(Node->parent());
  TouchSelection(Node);
  return true;
}

// In local test mode a start of talking is ignored and still returns true, while a stop clears the
// indicator. TalkingIcon derives the new image from the current one.
bool TChannelTree::SetTalking(uint32_t PlayerId, bool Talking, bool LocalTestMode) {
  QTreeWidgetItem* Node = FPlayerNodes.Find(static_cast<int32_t>(PlayerId));
  if (!Node) {
    LogError("cb_SpeakStartStop", "Player not found");
    return false;
  }
  if (Talking && LocalTestMode)
    return true;
  TNodeData* D = DataOf(Node);
  if (!D)
    return false;
  D->Talking = Talking;
  SetIcon(Node, TalkingIcon(IconOf(Node), Talking));
  SetAccessibleText(Node, FromWire(PlayerAccessibleText(D->Player, Talking)));
  return true;
}

void TChannelTree::ExpandAll(QTreeWidgetItem* Node) {
  Node->setExpanded(true);
  for (int I = 0; I < Node->childCount(); ++I)
    ExpandAll(Node->child(I));
}

// Ends loading. The top level that AddChannel and UpdateChannel left unsorted is sorted, and the
// whole tree is opened on a clan server, otherwise only the top level. The own channel, set
// beforehand by SetOwnChannel, has its ancestors and its subtree opened. Selecting the server node
// when nothing is current emits selectionChanged through OnCurrentChanged; otherwise it is emitted
// directly.
void TChannelTree::LoginComplete(bool ClanServer) {
  FTreeLoading = false;
  if (!FRootNode)
    return;
  SortChildren(FRootNode);
  if (ClanServer)
    ExpandAll(FRootNode);
  else
    FRootNode->setExpanded(true);
  if (QTreeWidgetItem* Own = FChannelNodes.Find(FOwnChannelId)) {
    for (QTreeWidgetItem* P = Own->parent(); P; P = P->parent())
      P->setExpanded(true);
    ExpandAll(Own);
  } else {
    LogError("cb_initDone", "own channel node not found");
  }
  if (!FWidget->currentItem())
    FWidget->setCurrentItem(FRootNode);
  else
    emit selectionChanged();
}

// A ParentId of -1 means the own channel is at the top, and AllowCollapse then checks no parent.
void TChannelTree::SetOwnChannel(int32_t ChannelId, int32_t ParentId) {
  FOwnChannelId = ChannelId;
  FOwnParentId = ParentId;
}

// QuickSortNodes sorts Items and reports through the callback whether anything moved. When the
// order already holds, the view is left untouched and nothing is taken out.
void TChannelTree::SortChildren(QTreeWidgetItem* Node) {
  if (!Node || Node->childCount() < 2)
    return;
  std::vector<QTreeWidgetItem*> Items;
  Items.reserve(static_cast<size_t>(Node->childCount()));
  for (int I = 0; I < Node->childCount(); ++I)
    Items.push_back(Node->child(I));
  auto Compare = [this](QTreeWidgetItem* A, QTreeWidgetItem* B) {
    const TNodeData* DA = DataOf(A);
    const TNodeData* DB = DataOf(B);
    return CompareNodes(DA ? &DA->Key : nullptr, DB ? &DB->Key : nullptr);
  };
  bool Moved = false;
  QuickSortNodes(Items, 0, static_cast<int>(Items.size()) - 1, Compare,
                 [&Moved](int, int) { Moved = true; });
  if (!Moved)
    return;
  // Re-inserting drops the view's expanded state and selection; keep both.
  std::vector<QTreeWidgetItem*> Expanded;
  // Expanded states are collected through the whole subtree of each child, not only the direct
  // children.
  std::function<void(QTreeWidgetItem*)> Collect = [&](QTreeWidgetItem* N) {
    if (N->isExpanded())
      Expanded.push_back(N);
    for (int I = 0; I < N->childCount(); ++I)
      Collect(N->child(I));
  };
  for (QTreeWidgetItem* C : Items)
    Collect(C);
  QTreeWidgetItem* Current = FWidget->currentItem();
  // FSilent keeps the current-item changes caused by the take-out from signalling; the current
  // item is then put back.
  ++FSilent;
  Node->takeChildren();
  QList<QTreeWidgetItem*> Sorted(Items.begin(), Items.end());
  Node->addChildren(Sorted);
  for (QTreeWidgetItem* E : Expanded)
    E->setExpanded(true);
  if (Current && FWidget->currentItem() != Current)
    FWidget->setCurrentItem(Current);
  --FSilent;
}

TNodeKind TChannelTree::KindOf(const QTreeWidgetItem* Node) const {
  const TNodeData* D = DataOf(Node);
  return D ? D->Kind : TNodeKind::Other;
}

// Server nodes and nodes without data give NoNodeId; the unsigned ids of the records are cast to
// signed.
int32_t TChannelTree::IdOf(const QTreeWidgetItem* Node) const {
  const TNodeData* D = DataOf(Node);
  if (!D)
    return NoNodeId;
  if (D->Kind == TNodeKind::Channel)
    return static_cast<int32_t>(D->Channel.Id);
  if (D->Kind == TNodeKind::Player)
    return static_cast<int32_t>(D->Player.Id);
  return NoNodeId;
}

TNodeKind TChannelTree::SelectedKind() const {
  QTreeWidgetItem* N = FWidget->currentItem();
  return N ? KindOf(N) : TNodeKind::Other;
}

int32_t TChannelTree::SelectedId() const {
  QTreeWidgetItem* N = FWidget->currentItem();
  return N ? IdOf(N) : NoNodeId;
}

int32_t TChannelTree::PlayerChannel(uint32_t PlayerId) const {
  QTreeWidgetItem* N = FPlayerNodes.Find(static_cast<int32_t>(PlayerId));
  const TNodeData* D = N ? DataOf(N) : nullptr;
  return D ? static_cast<int32_t>(D->Player.ChannelId) : NoNodeId;
}

// For a sub-channel the flags are its parent channel's, and false is returned when either record
// is missing. E.g. sub-channel 12 under channel 5 returns channel 5's flags.
bool TChannelTree::SwitchFlags(uint32_t ChannelId, uint16_t& Flags) const {
  QTreeWidgetItem* N = FChannelNodes.Find(static_cast<int32_t>(ChannelId));
  const TNodeData* D = N ? DataOf(N) : nullptr;
  if (!D)
    return false;
  if (D->Channel.ParentId != -1) {
    QTreeWidgetItem* P = FChannelNodes.Find(D->Channel.ParentId);
    const TNodeData* DP = P ? DataOf(P) : nullptr;
    if (!DP)
      return false;
    Flags = DP->Channel.Flags;
    return true;
  }
  Flags = D->Channel.Flags;
  return true;
}

bool TChannelTree::IsSubChannel(uint32_t ChannelId) const {
  QTreeWidgetItem* N = FChannelNodes.Find(static_cast<int32_t>(ChannelId));
  const TNodeData* D = N ? DataOf(N) : nullptr;
  return D && D->Channel.ParentId != -1;
}

int TChannelTree::PlayerCount(uint32_t ChannelId) const {
  QTreeWidgetItem* N = FChannelNodes.Find(static_cast<int32_t>(ChannelId));
  int Count = 0;
  if (N)
    for (int I = 0; I < N->childCount(); ++I)
      if (KindOf(N->child(I)) == TNodeKind::Player)
        ++Count;
  return Count;
}

// Depth first in view order: each channel is followed by its sub-channels, and players are
// skipped. E.g. A with sub-channel A1, then B, gives A, A1, B.
std::vector<uint32_t> TChannelTree::ChannelsInDisplayOrder() const {
  std::vector<uint32_t> Ids;
  std::function<void(QTreeWidgetItem*)> Walk = [&](QTreeWidgetItem* N) {
    for (int I = 0; I < N->childCount(); ++I) {
      QTreeWidgetItem* C = N->child(I);
      if (KindOf(C) == TNodeKind::Channel) {
        Ids.push_back(static_cast<uint32_t>(IdOf(C)));
        Walk(C);
      }
    }
  };
  if (FRootNode)
    Walk(FRootNode);
  return Ids;
}

// Gives -1 when the node is null or has no stored image index.
int TChannelTree::IconOf(const QTreeWidgetItem* Node) const {
  if (!Node)
    return -1;
  bool Ok = false;
  const int Icon = Node->data(0, IconRole).toInt(&Ok);
  return Ok ? Icon : -1;
}

void TChannelTree::SelectNode(QTreeWidgetItem* Node) {
  FWidget->setCurrentItem(Node);
}

bool TChannelTree::MaySwitchTo(uint32_t ChannelId) const {
  uint16_t Flags = 0;
  if (!SwitchFlags(ChannelId, Flags))
    return false;
  // Without a permission callback the empty set is used. Whether this is the own channel goes to
  // CanSwitchToChannel as its first argument.
  const TPermissionSet P = FPermissions ? FPermissions(ChannelId) : TPermissionSet{};
  return CanSwitchToChannel(static_cast<int32_t>(ChannelId) == FOwnChannelId, Flags, P);
}

bool TChannelTree::AcceptsDragAt(QPoint ViewportPos) const {
  QTreeWidgetItem* Node = FWidget->itemAt(ViewportPos);
  return Node && KindOf(Node) == TNodeKind::Channel;
}

// The payload must parse as a number from 0 to 0xFFFFFFFF, and the node must be a channel. E.g.
// "42" dropped on channel 7 asks to move player 42 to channel 7, unless that player is unknown or
// already in channel 7.
bool TChannelTree::DropAt(QPoint ViewportPos, const QByteArray& PlayerData) {
  QTreeWidgetItem* Node = FWidget->itemAt(ViewportPos);
  bool Ok = false;
  const qlonglong PlayerId = PlayerData.toLongLong(&Ok);
  if (!Ok || PlayerId < 0 || PlayerId > 0xFFFFFFFFLL || !Node || KindOf(Node) != TNodeKind::Channel)
    return false;
  return DropPlayer(static_cast<uint32_t>(PlayerId), static_cast<uint32_t>(IdOf(Node)));
}

// Refuses unknown players, unknown channels and the channel the player is already in.
bool TChannelTree::AcceptsDrop(uint32_t PlayerId, uint32_t ChannelId) const {
  const int32_t Current = PlayerChannel(PlayerId);
  return Current != NoNodeId && FChannelNodes.Find(static_cast<int32_t>(ChannelId)) &&
         static_cast<uint32_t>(Current) != ChannelId;
}

bool TChannelTree::DropPlayer(uint32_t PlayerId, uint32_t ChannelId) {
  if (!AcceptsDrop(PlayerId, ChannelId))
    return false;
  emit moveRequested(PlayerId, ChannelId);
  return true;
}

// Lists each channel the player may be moved to, in display order, labelled with its path from the
// top; e.g. sub-channel "Lobby" under "Main" reads "Main / Lobby". The walk up stops at the server
// node, which is not a channel.
std::vector<TChannelTree::TMoveTarget> TChannelTree::MoveTargets(uint32_t PlayerId) const {
  std::vector<TMoveTarget> Targets;
  for (uint32_t Id : ChannelsInDisplayOrder()) {
    if (!AcceptsDrop(PlayerId, Id))
      continue;
    // Names from the channel up to the top, then read top first.
    std::vector<const std::string*> Names;
    for (QTreeWidgetItem* N = FChannelNodes.Find(static_cast<int32_t>(Id)); N; N = N->parent()) {
      const TNodeData* D = DataOf(N);
      if (!D || D->Kind != TNodeKind::Channel)
        break;
      Names.push_back(&D->Channel.Name);
    }
    std::string Path;
    for (auto It = Names.rbegin(); It != Names.rend(); ++It) {
      if (!Path.empty())
        Path += " / ";
      Path += **It;
    }
    Targets.push_back({Id, Path});
  }
  return Targets;
}

std::string TChannelTree::PlayerNick(uint32_t PlayerId) const {
  QTreeWidgetItem* N = FPlayerNodes.Find(static_cast<int32_t>(PlayerId));
  const TNodeData* D = N ? DataOf(N) : nullptr;
  return D ? D->Player.Nick : std::string();
}

// The menu is placed at the bottom left of the current row, which is scrolled into view first;
// with no current node it opens at the viewport's top left with kind Other.
void TChannelTree::ShowKeyboardMenu() {
  QTreeWidgetItem* Node = FWidget->currentItem();
  if (Node)
    FWidget->scrollToItem(Node);
  const QPoint Where = Node ? FWidget->visualItemRect(Node).bottomLeft() : QPoint(0, 0);
  emit contextMenuRequested(static_cast<int>(Node ? KindOf(Node) : TNodeKind::Other),
                            FWidget->viewport()->mapToGlobal(Where));
}

void TChannelTree::DoubleClickSelected() {
  // FAllowCollapse is cleared before the kind check, so every double click, on any node, makes the
  // next collapse be refused.
  FAllowCollapse = false;
  if (SelectedKind() != TNodeKind::Channel)
    return;
  const auto Id = static_cast<uint32_t>(SelectedId());
  if (MaySwitchTo(Id))
    emit switchRequested(Id);
}

// FAllowCollapse refuses one collapse when false, and this call sets it back to true. Collapsing
// the own channel or its parent channel is refused every time.
bool TChannelTree::AllowCollapse(const QTreeWidgetItem* Node) {
  bool Allowed = FAllowCollapse;
  FAllowCollapse = true;
  const int32_t Id = KindOf(Node) == TNodeKind::Channel ? IdOf(Node) : NoNodeId;
  if (Id != NoNodeId && (Id == FOwnChannelId || (FOwnParentId != -1 && Id == FOwnParentId)))
    Allowed = false;
  return Allowed;
}

// FReexpanding keeps the re-expansion from being judged again, and collapses caused by reshuffles
// under FSilent are not judged. A refused collapse is undone by expanding the node again.
void TChannelTree::OnCollapsed(QTreeWidgetItem* Node) {
  if (FReexpanding || FSilent > 0)
    return;
  if (!AllowCollapse(Node)) {
    FReexpanding = true;
    Node->setExpanded(true);
    FReexpanding = false;
  }
}

} // namespace orlavonix

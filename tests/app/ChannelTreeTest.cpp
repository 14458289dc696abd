// The channel tree on the offscreen platform: maintenance, order, icons, mouse and
// keyboard rules.
#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>
#include <QWidget>

#include <gtest/gtest.h>

#include "app/ChannelTree.h"
#include "app/TreeIcons.h"
#include "protocol/ClientProtocolTypes.h"
#include "support/LogCapture.h"

namespace orlavonix {
namespace {

// Builds a channel view; a Parent of -1 puts the channel at the top level.
TChannelView Chan(uint32_t Id, const char* Name, uint16_t Order, uint16_t Flags = 0,
                  int32_t Parent = -1) {
  TChannelView C;
  C.Id = Id;
  C.Name = Name;
  C.Order = Order;
  C.Flags = Flags;
  C.ParentId = Parent;
  return C;
}

TPlayerView Plr(uint32_t Id, uint32_t Channel, const char* Nick, uint16_t PP = 0, uint16_t CP = 0,
                uint16_t Flags = 0) {
  TPlayerView P;
  P.Id = Id;
  P.ChannelId = Channel;
  P.Nick = Nick;
  P.PlayerPrivileges = PP;
  P.ChannelPrivileges = CP;
  P.Flags = Flags;
  return P;
}

// Walks the tree depth first, indenting two spaces per level. Shape can then compare the whole
// tree as a list of labels.
void Dump(const QTreeWidgetItem* N, int Depth, std::vector<std::string>& Out) {
  Out.push_back(std::string(static_cast<size_t>(Depth) * 2, ' ') + N->text(0).toStdString());
  for (int I = 0; I < N->childCount(); ++I)
    Dump(N->child(I), Depth + 1, Out);
}

class ChannelTreeTest : public ::testing::Test {
protected:
  // Installs a log capture so the tests can read the tree's log lines. The host is sized and shown
  // so visual item rectangles hold real positions for the mouse tests. Host is the Qt parent of
  // the tree.
  void SetUp() override {
    Log = &test::TLogCapture::Install();
    Host.resize(320, 700);
    Tree = new TChannelTree(&Host);
    Tree->Widget()->setGeometry(0, 0, 320, 700);
    Host.show();
  }

  std::vector<std::string> Shape() const {
    std::vector<std::string> Out;
    if (Tree->RootNode())
      Dump(Tree->RootNode(), 0, Out);
    return Out;
  }
  QTreeWidgetItem* ChannelNode(uint32_t Id) {
    return Tree->ChannelNodes().Find(static_cast<int32_t>(Id));
  }
  QTreeWidgetItem* PlayerNode(uint32_t Id) {
    return Tree->PlayerNodes().Find(static_cast<int32_t>(Id));
  }
  // The view scrolls first, so the centre point lies inside the viewport even for items below its
  // fold.
  QPoint Center(QTreeWidgetItem* N) {
    Tree->Widget()->scrollToItem(N);
    return Tree->Widget()->visualItemRect(N).center();
  }
  QWidget* Viewport() { return Tree->Widget()->viewport(); }

  test::TLogCapture* Log = nullptr;
  QWidget Host;
  TChannelTree* Tree = nullptr;
};

// Feeds add, update, move and remove events in sequence, and checks labels, order, selection,
// counts and accessible text after each.
TEST_F(ChannelTreeTest, FollowsTheEventsInOrder) {
  Tree->SetServerNode("Srv");
  EXPECT_TRUE(Tree->TreeLoading());
  EXPECT_EQ(Tree->IconOf(Tree->RootNode()), iiServer);
  ASSERT_TRUE(Tree->AddChannel(Chan(10, "beta", 1)));
  ASSERT_TRUE(Tree->AddChannel(Chan(20, "zulu", 0, Bit(cfModerated) | Bit(cfDefault))));
  ASSERT_TRUE(Tree->AddChannel(Chan(30, "Alpha", 1, Bit(cfUnregistered))));
  ASSERT_TRUE(Tree->AddChannel(Chan(21, "sub2", 0, 0, 20)));
  ASSERT_TRUE(Tree->AddChannel(Chan(22, "Sub1", 0, 0, 20)));
  ASSERT_TRUE(Tree->AddPlayer(Plr(1, 20, "bob"), false));
  ASSERT_TRUE(Tree->AddPlayer(Plr(2, 20, "amy"), false));
  ASSERT_TRUE(Tree->AddPlayer(Plr(3, 20, "cat", Bit(ppServerAdmin) | Bit(ppRegistered)), false));
  EXPECT_EQ(Tree->IconOf(ChannelNode(20)), iiChannel);
  EXPECT_TRUE(ChannelNode(20)->isExpanded());
  // While loading, the top level keeps its arrival order; sub-channels and players sort.
  EXPECT_EQ(Shape(), (std::vector<std::string>{"Srv", "  beta    (R)", "  zulu    (RMD)",
                                               "    Sub1", "    sub2", "    cat  (R SA)",
                                               "    amy  (U)", "    bob  (U)", "  Alpha    (U)"}));

  // After LoginComplete, the top level sorts by order and then by name. zulu (order 0) comes
  // first, followed by Alpha and beta (order 1).
  Tree->SetOwnChannel(20, -1);
  Tree->LoginComplete(false);
  EXPECT_FALSE(Tree->TreeLoading());
  EXPECT_EQ(Tree->Widget()->currentItem(), Tree->RootNode());
  EXPECT_TRUE(Tree->RootNode()->isExpanded());
  EXPECT_TRUE(ChannelNode(20)->isExpanded());
  EXPECT_EQ(Shape()[1], "  zulu    (RMD)");
  EXPECT_EQ(Shape()[7], "  Alpha    (U)") << "equal orders by name, without regard to case";
  EXPECT_EQ(Shape()[8], "  beta    (R)");

  // Promotion to operator moves amy above bob, below the server admin.
  TPlayerView Amy = Plr(2, 20, "amy", 0, Bit(pcpOperator));
  // An operator ranks below the server admin and above a plain player.
  ASSERT_TRUE(Tree->UpdatePlayerPrivileges(Amy));
  EXPECT_EQ(Shape()[4], "    cat  (R SA)");
  EXPECT_EQ(Shape()[5], "    amy  (U O)");
  EXPECT_EQ(Shape()[6], "    bob  (U)");

  // A channel change relabels and re-sorts its level: order 0 now, and unregistered.
  ASSERT_TRUE(Tree->UpdateChannel(Chan(10, "beta", 0, Bit(cfUnregistered))));
  EXPECT_EQ(Shape()[1], "  beta    (U)");
  EXPECT_EQ(Shape()[2], "  zulu    (RMD)");

  // The selection survives the re-orders and moves; only real changes are announced.
  Tree->SelectNode(PlayerNode(1));
  // The spy is created after the selection, so it counts only the signals the following move and
  // add cause.
  QSignalSpy Selection(Tree, &TChannelTree::selectionChanged);
  ASSERT_TRUE(Tree->MovePlayer(Plr(1, 10, "bob"), false));
  ASSERT_TRUE(Tree->AddPlayer(Plr(4, 10, "aaa", Bit(ppServerAdmin)), false));
  EXPECT_EQ(Tree->Widget()->currentItem(), PlayerNode(1));
  EXPECT_EQ(Tree->SelectedKind(), TNodeKind::Player);
  EXPECT_EQ(Tree->SelectedId(), 1);
  EXPECT_EQ(Shape()[1], "  beta    (U)");
  EXPECT_EQ(Shape()[2], "    aaa  (U SA)");
  EXPECT_EQ(Shape()[3], "    bob  (U)");
  EXPECT_EQ(Tree->PlayerChannel(1), 10);
  EXPECT_EQ(Tree->PlayerCount(10), 2);
  EXPECT_EQ(Tree->PlayerCount(20), 2);
  EXPECT_EQ(Selection.count(), 1) << "the move touched the selected node, the sort did not";
  EXPECT_EQ(ChannelNode(10)->data(0, Qt::AccessibleTextRole).toString(),
            "beta, channel, unregistered, 2 players");
  EXPECT_EQ(PlayerNode(3)->data(0, Qt::AccessibleTextRole).toString(),
            "cat, registered, server admin");
  // Display order is depth first: 10 and 20, then 20's sub-channels Sub1 (22) before sub2 (21),
  // then 30.
  EXPECT_EQ(Tree->ChannelsInDisplayOrder(), (std::vector<uint32_t>{10, 20, 22, 21, 30}));

  // The topic as a tool tip is escaped: it names no picture to load.
  TChannelView Topic = Chan(30, "Alpha", 1, Bit(cfUnregistered));
  Topic.Topic = "<img src=\"file:///etc/hostname\"> & <b>x</b>";
  ASSERT_TRUE(Tree->UpdateChannel(Topic));
  EXPECT_EQ(
      ChannelNode(30)->toolTip(0),
      "<p style=\"white-space:pre-wrap\">&lt;img src=&quot;file:///etc/hostname&quot;&gt; &amp; "
      "&lt;b&gt;x&lt;/b&gt;</p>");

  ASSERT_TRUE(Tree->RemovePlayer(2));
  EXPECT_EQ(PlayerNode(2), nullptr);
  EXPECT_EQ(Tree->PlayerCount(20), 1);
  // A deleted channel takes its sub-channels and players with it, pairs included.
  ASSERT_TRUE(Tree->RemoveChannel(20));
  EXPECT_EQ(ChannelNode(21), nullptr);
  EXPECT_EQ(PlayerNode(3), nullptr);
  EXPECT_EQ(Tree->PlayerNodes().Count(), 2);
  EXPECT_EQ(Tree->ChannelNodes().Count(), 2);
  EXPECT_EQ(Shape(), (std::vector<std::string>{"Srv", "  beta    (U)", "    aaa  (U SA)",
                                               "    bob  (U)", "  Alpha    (U)"}));
  // A channel announced twice stays one node.
  ASSERT_TRUE(Tree->AddChannel(Chan(30, "Alpha2", 1, Bit(cfUnregistered))));
  EXPECT_EQ(Tree->ChannelNodes().Count(), 2);
  EXPECT_EQ(Shape().back(), "  Alpha2    (U)");

  Tree->SetServerName("Renamed");
  EXPECT_EQ(Shape()[0], "Renamed");
  // Clear removes the root node and empties both node lists.
  Tree->Clear();
  EXPECT_EQ(Tree->RootNode(), nullptr);
  EXPECT_EQ(Tree->Widget()->topLevelItemCount(), 0);
  EXPECT_EQ(Tree->ChannelNodes().Count() + Tree->PlayerNodes().Count(), 0);
}

// Each failing event must return false, add exactly one log line of the form "context|message",
// and leave the shape unchanged.
TEST_F(ChannelTreeTest, UnknownNodesAreLoggedAndDropped) {
  Tree->SetServerNode("Srv");
  ASSERT_TRUE(Tree->AddChannel(Chan(1, "home", 0)));
  ASSERT_TRUE(Tree->AddPlayer(Plr(5, 1, "me"), false));
  const auto Before = Shape();
  struct {
    std::function<bool()> Event;
    const char* Line;
  } Cases[] = {
      {[&] { return Tree->AddChannel(Chan(2, "lost", 0, 0, 99)); },
       "cb_NewChannel|New subchannel lost(2) has invalid parent (99)"},
      {[&] { return Tree->RemoveChannel(99); }, "cb_DeleteChannel|channelnode to delete not found"},
      {[&] { return Tree->UpdateChannel(Chan(99, "x", 0)); },
       "cb_ChannelChanged|Channel to change not found"},
      {[&] { return Tree->AddPlayer(Plr(6, 99, "x"), false); },
       "cb_NewPlayer|Node for parent channel not found"},
      {[&] { return Tree->RemovePlayer(99); }, "cb_DeletePlayer|playernode to delete not found"},
      {[&] { return Tree->MovePlayer(Plr(99, 1, "x"), false); },
       "cb_PlayerSwitchChannel|playernode of switching player is not found"},
      {[&] { return Tree->MovePlayer(Plr(5, 99, "me"), false); },
       "cb_PlayerSwitchChannel|channelnode to switch to is not found"},
      {[&] { return Tree->MovePlayer(Plr(99, 1, "x"), true); },
       "cb_PlayerMovedToChannel|playernode of MovedToing player is not found"},
      {[&] { return Tree->MovePlayer(Plr(5, 99, "me"), true); },
       "cb_PlayerMovedToChannel|channelnode to MovedTo to is not found"},
      {[&] { return Tree->UpdatePlayerFlags(Plr(99, 1, "x"), false); },
       "cb_PlayerFlagsChanged|Player not found"},
      {[&] { return Tree->UpdatePlayerPrivileges(Plr(99, 1, "x")); },
       "cb_PlayerPrivilegeChanged|Player not found"},
      {[&] { return Tree->SetTalking(99, true, false); }, "cb_SpeakStartStop|Player not found"},
  };
  for (auto& C : Cases) {
    const size_t Lines = Log->Lines().size();
    EXPECT_FALSE(C.Event()) << C.Line;
    const auto After = Log->Joined();
    ASSERT_EQ(After.size(), Lines + 1) << C.Line;
    EXPECT_EQ(After.back(), C.Line);
    EXPECT_EQ(Shape(), Before) << C.Line;
  }
  // The server node is not a channel entry, so looking it up returns NoNodeId and is logged under
  // TTreeNodeList.ID.
  EXPECT_EQ(Tree->ChannelNodes().ID(Tree->RootNode()), NoNodeId);
  EXPECT_EQ(Log->Lines().back().Context, "TTreeNodeList.ID");
  // An unknown id returns null and is logged with the id it asked for.
  EXPECT_EQ(Tree->ChannelNodes().Node(77), nullptr);
  EXPECT_EQ(Log->Joined().back(), "TTreeNodeList.Node|node id 77 not found");
}

// Only a plain player (0 to 1) and a channel commander (7 to 8) change icon while talking. Away,
// output-muted, input-muted and locally muted players keep the same icon either way.
TEST_F(ChannelTreeTest, TalkingTurnsOnlyTheTalkingIcons) {
  Tree->SetServerNode("Srv");
  ASSERT_TRUE(Tree->AddChannel(Chan(1, "home", 0)));
  struct {
    uint16_t Flags;
    bool Muted;
    int Silent, Talking;
  } Cases[] = {{0, false, 0, 1},
               {Bit(pfChannelCommander), false, 7, 8},
               {Bit(pfAway), false, 4, 4},
               {Bit(pfOutputMuted), false, 5, 5},
               {Bit(pfInputMuted), false, 6, 6},
               {0, true, 49, 49}};
  uint32_t Id = 1;
  for (const auto& C : Cases) {
    TPlayerView P = Plr(Id, 1, "p", 0, 0, C.Flags);
    P.Muted = C.Muted;
    ASSERT_TRUE(Tree->AddPlayer(P, false));
    // The flags update runs before the first check, so the silent icon reflects the case's flags.
    ASSERT_TRUE(Tree->UpdatePlayerFlags(P, false));
    EXPECT_EQ(Tree->IconOf(PlayerNode(Id)), C.Silent) << C.Flags;
    ASSERT_TRUE(Tree->SetTalking(Id, true, false));
    EXPECT_EQ(Tree->IconOf(PlayerNode(Id)), C.Talking) << C.Flags;
    ASSERT_TRUE(Tree->SetTalking(Id, false, false));
    EXPECT_EQ(Tree->IconOf(PlayerNode(Id)), C.Silent) << C.Flags;
    ++Id;
  }
  // The local test mode keeps a start from turning the icon; a stop still turns it back.
  ASSERT_TRUE(Tree->SetTalking(1, true, true));
  EXPECT_EQ(Tree->IconOf(PlayerNode(1)), 0);
  // A normal start makes player 1 talking, which then shows in its accessible text.
  ASSERT_TRUE(Tree->SetTalking(1, true, false));
  EXPECT_EQ(PlayerNode(1)->data(0, Qt::AccessibleTextRole).toString(), "p, talking, unregistered");
  ASSERT_TRUE(Tree->SetTalking(1, false, true));
  EXPECT_EQ(Tree->IconOf(PlayerNode(1)), 0);
  // A flags change while talking keeps the talking form.
  ASSERT_TRUE(Tree->SetTalking(2, true, false));
  // true passes the talking state along, so the commander's talking icon 8 survives the added
  // recording flag.
  ASSERT_TRUE(Tree->UpdatePlayerFlags(
      Plr(2, 1, "p", 0, 0, Bit(pfChannelCommander) | Bit(pfRecording)), true));
  EXPECT_EQ(Tree->IconOf(PlayerNode(2)), 8);
}

// Only channel nodes accept a drag. A drop emits moveRequested(player, channel) only for a known
// player id, given as plain text, dropped on a channel other than its own. The tree itself moves
// nothing.
TEST_F(ChannelTreeTest, DropOnAnotherChannelAsksForTheMove) {
  Tree->SetServerNode("Srv");
  ASSERT_TRUE(Tree->AddChannel(Chan(1, "home", 0)));
  ASSERT_TRUE(Tree->AddChannel(Chan(2, "away", 1)));
  ASSERT_TRUE(Tree->AddPlayer(Plr(7, 1, "pat"), false));
  ASSERT_TRUE(Tree->AddPlayer(Plr(8, 2, "sam"), false));
  Tree->LoginComplete(false);
  QSignalSpy Moves(Tree, &TChannelTree::moveRequested);

  // Qt delivers drag events only inside a real drag, so the view's rules are fed directly.
  auto Drag = [&](QTreeWidgetItem* Target, QByteArray Player, bool Drop) {
    const QPoint At = Center(Target);
    return Drop ? Tree->DropAt(At, Player) : Tree->AcceptsDragAt(At);
  };
  EXPECT_TRUE(Drag(ChannelNode(2), "7", false)) << "a channel takes the drag";
  EXPECT_FALSE(Drag(PlayerNode(8), "7", false)) << "a player does not";
  EXPECT_FALSE(Drag(Tree->RootNode(), "7", false)) << "nor the server";

  Drag(ChannelNode(1), "7", true); // its own channel: nothing to ask
  Drag(PlayerNode(8), "7", true);
  Drag(ChannelNode(2), "99", true); // unknown player
  Drag(ChannelNode(2), "junk", true);
  Drag(ChannelNode(2), "-1", true);
  Drag(ChannelNode(2), "4294967303", true); // 7 beyond 32 bits
  EXPECT_EQ(Moves.count(), 0);
  Drag(ChannelNode(2), "7", true);
  ASSERT_EQ(Moves.count(), 1);
  EXPECT_EQ(Moves[0][0].toUInt(), 7u);
  EXPECT_EQ(Moves[0][1].toUInt(), 2u);
  EXPECT_EQ(Tree->PlayerChannel(7), 1) << "the tree waits for the server's answer";
}

// Checks the double-click switch rules. A registered channel (2) needs the permission the provider
// grants when Joins is set, and an unregistered one (3) does not. Sub-channels 4 and 5 follow
// their parent's registration, not their own flag. The own channel 6 never switches, and its
// parent 1 does.
TEST_F(ChannelTreeTest, DoubleClickSwitchesAndGuardsCollapse) {
  Tree->SetServerNode("Srv");
  ASSERT_TRUE(Tree->AddChannel(Chan(1, "home", 0)));
  ASSERT_TRUE(Tree->AddChannel(Chan(2, "reg", 1)));
  ASSERT_TRUE(Tree->AddChannel(Chan(3, "open", 2, Bit(cfUnregistered))));
  ASSERT_TRUE(Tree->AddChannel(Chan(4, "regsub", 0, 0, 3)));                    // parent open
  ASSERT_TRUE(Tree->AddChannel(Chan(5, "opensub", 0, Bit(cfUnregistered), 2))); // parent registered
  ASSERT_TRUE(Tree->AddChannel(Chan(6, "homesub", 0, 0, 1)));
  ASSERT_TRUE(Tree->AddPlayer(Plr(9, 6, "me"), false));
  // Marks 6 as the own channel and 1 as its parent. Both then refuse to fold.
  Tree->SetOwnChannel(6, 1);
  bool Joins = false;
  Tree->SetPermissionsProvider([&Joins](uint32_t) {
    return Joins ? TPermissionSet{0, 0, 0, 0, 2} : TPermissionSet{};
  });
  Tree->LoginComplete(false);
  QSignalSpy Switches(Tree, &TChannelTree::switchRequested);

  struct {
    uint32_t Channel;
    bool Joins, Switch;
  } Cases[] = {{2, false, false}, {2, true, true}, {3, false, true}, {4, false, true},
               {5, false, false}, {5, true, true}, {6, true, false}, {1, true, true}};
  for (const auto& C : Cases) {
    Joins = C.Joins;
    Switches.clear();
    QTest::mouseDClick(Viewport(), Qt::LeftButton, Qt::NoModifier, Center(ChannelNode(C.Channel)));
    ASSERT_EQ(Tree->SelectedId(), static_cast<int32_t>(C.Channel));
    EXPECT_EQ(Switches.count(), C.Switch ? 1 : 0)
        << "channel " << C.Channel << " joins " << C.Joins;
    if (Switches.count() == 1) {
      EXPECT_EQ(Switches[0][0].toUInt(), C.Channel);
    }
  }
  Switches.clear();
  QTest::mouseDClick(Viewport(), Qt::LeftButton, Qt::NoModifier, Center(PlayerNode(9)));
  EXPECT_EQ(Switches.count(), 0) << "a player is not a channel";

  // A double click on an expanded channel does not fold it, and only that once.
  QTreeWidgetItem* Open = ChannelNode(3);
  Open->setExpanded(true);
  QTest::mouseDClick(Viewport(), Qt::LeftButton, Qt::NoModifier, Center(Open));
  EXPECT_TRUE(Open->isExpanded());
  EXPECT_TRUE(Tree->AllowCollapseFlag());
  Open->setExpanded(false);
  EXPECT_FALSE(Open->isExpanded());

  // The own channel and its parent never fold, by mouse or keyboard.
  for (uint32_t Id : {6u, 1u}) {
    QTreeWidgetItem* N = ChannelNode(Id);
    ASSERT_TRUE(N->isExpanded());
    N->setExpanded(false);
    EXPECT_TRUE(N->isExpanded()) << Id;
    Tree->SelectNode(N);
    QTest::keyClick(Tree->Widget(), Qt::Key_Left);
    EXPECT_TRUE(N->isExpanded()) << Id;
  }
  // Keyboard: Enter switches like a double click; Left folds another channel.
  Open->setExpanded(true);
  Tree->SelectNode(Open);
  Switches.clear();
  // Return emits one switch request, as a double click does, and Left then folds the node.
  QTest::keyClick(Tree->Widget(), Qt::Key_Return);
  EXPECT_EQ(Switches.count(), 1);
  QTest::keyClick(Tree->Widget(), Qt::Key_Left);
  EXPECT_FALSE(Open->isExpanded());
}

// A right-button press selects the node and emits contextMenuRequested with the node kind and the
// global point. Each case first selects some other node, so the current-item check proves the
// press moved the selection.
TEST_F(ChannelTreeTest, RightButtonSelectsAndAsksForTheMenuOfTheKind) {
  Tree->SetServerNode("Srv");
  ASSERT_TRUE(Tree->AddChannel(Chan(1, "home", 0)));
  ASSERT_TRUE(Tree->AddPlayer(Plr(9, 1, "me"), false));
  Tree->LoginComplete(false);
  QSignalSpy Menus(Tree, &TChannelTree::contextMenuRequested);
  struct {
    QTreeWidgetItem* Node;
    TNodeKind Kind;
  } Cases[] = {{ChannelNode(1), TNodeKind::Channel},
               {PlayerNode(9), TNodeKind::Player},
               {Tree->RootNode(), TNodeKind::Server}};
  for (const auto& C : Cases) {
    Tree->SelectNode(Tree->RootNode() == C.Node ? ChannelNode(1) : Tree->RootNode());
    Menus.clear();
    const QPoint At = Center(C.Node);
    QTest::mousePress(Viewport(), Qt::RightButton, Qt::NoModifier, At);
    QTest::mouseRelease(Viewport(), Qt::RightButton, Qt::NoModifier, At);
    ASSERT_EQ(Menus.count(), 1);
    EXPECT_EQ(Menus[0][0].toInt(), static_cast<int>(C.Kind));
    EXPECT_EQ(Menus[0][1].toPoint(), Viewport()->mapToGlobal(At));
    EXPECT_EQ(Tree->Widget()->currentItem(), C.Node);
  }
  Menus.clear();
  // A press on empty space is enough on its own to ask for the Other menu.
  QTest::mousePress(Viewport(), Qt::RightButton, Qt::NoModifier, QPoint(200, 650));
  ASSERT_EQ(Menus.count(), 1);
  EXPECT_EQ(Menus[0][0].toInt(), static_cast<int>(TNodeKind::Other)) << "empty space";
  // The keyboard's menu key opens the menu of the current node.
  Tree->SelectNode(PlayerNode(9));
  Menus.clear();
  QContextMenuEvent Key(QContextMenuEvent::Keyboard, QPoint(1, 1),
                        Viewport()->mapToGlobal(QPoint(1, 1)));
  QCoreApplication::sendEvent(Tree->Widget(), &Key);
  ASSERT_EQ(Menus.count(), 1);
  EXPECT_EQ(Menus[0][0].toInt(), static_cast<int>(TNodeKind::Player));
}

// Every listed index must give an icon at 16 and 32 pixels whose alpha mask, thresholded at 127,
// has more than 60 opaque pixels. All masks must differ pairwise. Index 9 has no icon and index 48
// has no file.
TEST(TreePictures, EveryIndexHasItsOwnShapeAtTwoSizes) {
  const int Indexes[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 49};
  std::vector<QImage> Shapes;
  for (int I : Indexes) {
    const QIcon Icon = ImageListIcon(I);
    ASSERT_FALSE(Icon.isNull()) << I;
    const QList<QSize> Sizes = Icon.availableSizes();
    EXPECT_TRUE(Sizes.contains(QSize(16, 16)) && Sizes.contains(QSize(32, 32))) << I;
    // Shape only: the alpha channel, so that colour alone never tells two states apart.
    QImage Img = Icon.pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32);
    QImage Alpha(Img.size(), QImage::Format_Grayscale8);
    int Opaque = 0;
    for (int Y = 0; Y < Img.height(); ++Y)
      for (int X = 0; X < Img.width(); ++X) {
        const int A = qAlpha(Img.pixel(X, Y)) > 127 ? 255 : 0;
        Opaque += A ? 1 : 0;
        Alpha.setPixel(X, Y, static_cast<uint>(A));
      }
    EXPECT_GT(Opaque, 60) << "index " << I << " draws something";
    Shapes.push_back(Alpha);
  }
  for (size_t A = 0; A < Shapes.size(); ++A)
    for (size_t B = A + 1; B < Shapes.size(); ++B)
      EXPECT_NE(Shapes[A], Shapes[B]) << Indexes[A] << " and " << Indexes[B] << " share a shape";
  EXPECT_TRUE(ImageListIcon(9).isNull());
  EXPECT_TRUE(ImageListFile(48).isEmpty());
}

} // namespace
} // namespace orlavonix

// Keyboard paths and what a screen reader is told, on the offscreen platform: the tree's
// accessible items, the move chooser, the menus' access keys, Tab through the panels.
#include <set>

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>
#include <QWidget>

#include <gtest/gtest.h>

#include "app/AccessibilitySupport.h"
#include "app/ChannelTree.h"
#include "app/ChooseChannelForm.h"
#include "app/ContextMenuKey.h"
#include "app/MainWindow.h"
#include "app/MessageLog.h"
#include "app/ModalDriver.h"
#include "app/TreeIcons.h"
#include "protocol/ClientProtocolTypes.h"
#include "support/LogCapture.h"

namespace orlavonix {
namespace {

using test::TAccessEvents;

TChannelView Chan(uint32_t Id, const char* Name, uint16_t Order, uint16_t Flags = 0,
                  int32_t Parent = -1, const char* Topic = "") {
  TChannelView C;
  C.Id = Id;
  C.Name = Name;
  C.Order = Order;
  C.Flags = Flags;
  C.ParentId = Parent;
  C.Topic = Topic;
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

// Lobby (default, 2 players), Teams with Red and Blue below it (1 player in Red), Quiet.
void FillFixture(TChannelTree& Tree) {
  Tree.SetServerNode("Demo");
  ASSERT_TRUE(
      Tree.AddChannel(Chan(1, "Lobby", 0, Bit(cfUnregistered) | Bit(cfDefault), -1, "Say hi")));
  ASSERT_TRUE(Tree.AddChannel(Chan(2, "Teams", 1, Bit(cfHierarchical) | Bit(cfModerated))));
  ASSERT_TRUE(Tree.AddChannel(Chan(3, "Red", 0, 0, 2)));
  ASSERT_TRUE(Tree.AddChannel(Chan(4, "Blue", 1, 0, 2)));
  ASSERT_TRUE(Tree.AddChannel(Chan(5, "Quiet", 2, Bit(cfPassword))));
  ASSERT_TRUE(Tree.AddPlayer(
      Plr(10, 1, "amy", Bit(ppRegistered), Bit(pcpOperator), Bit(pfInputMuted)), false));
  ASSERT_TRUE(Tree.AddPlayer(Plr(11, 1, "bo"), true));
  ASSERT_TRUE(
      Tree.AddPlayer(Plr(12, 3, "cy", Bit(ppServerAdmin), 0, Bit(pfChannelCommander)), false));
  Tree.SetOwnChannel(1, -1);
  Tree.LoginComplete(true);
}

class AccessibleTree : public ::testing::Test {
protected:
  void SetUp() override {
    test::TLogCapture::Install();
    Host.resize(320, 500);
    Tree = new TChannelTree(&Host);
    Tree->Widget()->setGeometry(0, 0, 320, 500);
    Host.show();
    FillFixture(*Tree);
    qApp->installEventFilter(&MenuKey); // as the program installs it
  }
  void TearDown() override { qApp->removeEventFilter(&MenuKey); }
  TContextMenuKey MenuKey;
  QWidget Host;
  TChannelTree* Tree = nullptr;
};

TEST_F(AccessibleTree, ItemsReadTheirStatesAndAnnounceChanges) {
  TAccessEvents Events;
  QAccessibleInterface* View = QAccessible::queryAccessibleInterface(Tree->Widget());
  ASSERT_NE(View, nullptr);
  EXPECT_EQ(View->text(QAccessible::Name), "Channels and players");

  const QStringList Names = test::ItemNames(Tree->Widget());
  for (const char* Expected :
       {"Demo, server", "Lobby, channel, topic: Say hi, unregistered, default, 2 players",
        "amy, microphone muted, registered, operator", "bo, talking, unregistered",
        "Teams, channel, registered, moderated, sub-channels, 0 players",
        "Red, sub-channel, registered, 1 player",
        "cy, channel commander, unregistered, server admin",
        "Blue, sub-channel, registered, 0 players",
        "Quiet, channel, registered, password, 0 players"})
    EXPECT_TRUE(Names.contains(Expected))
        << Expected << "\nin: " << Names.join(" | ").toStdString();

  // amy goes away and mutes her speakers: her item reads the new state, and the change is
  // announced on that very item.
  Events.Clear();
  ASSERT_TRUE(Tree->UpdatePlayerFlags(Plr(10, 1, "amy", Bit(ppRegistered), Bit(pcpOperator),
                                          Bit(pfInputMuted) | Bit(pfOutputMuted) | Bit(pfAway)),
                                      false));
  const QString Now = "amy, microphone muted, speakers muted, away, registered, operator";
  EXPECT_TRUE(test::ItemNames(Tree->Widget()).contains(Now));
  EXPECT_TRUE(Events.Has(QAccessible::NameChanged, Now)) << Events.Dump();

  // Talking is read too, and a player leaving changes the channel's count aloud.
  Events.Clear();
  ASSERT_TRUE(Tree->SetTalking(10, true, false));
  EXPECT_TRUE(Events.Has(QAccessible::NameChanged,
                         "amy, talking, microphone muted, speakers muted, away, registered, "
                         "operator"))
      << Events.Dump();
  ASSERT_TRUE(Tree->RemovePlayer(11));
  EXPECT_TRUE(Events.Has(QAccessible::NameChanged,
                         "Lobby, channel, topic: Say hi, unregistered, default, 1 player"))
      << Events.Dump();
  // Nothing is said for a text that stayed the same.
  Events.Clear();
  ASSERT_TRUE(Tree->SetTalking(10, true, false));
  EXPECT_EQ(Events.Count(QAccessible::NameChanged), 0) << Events.Dump();
}

TEST_F(AccessibleTree, PicturesHaveADoubleSizeDrawingAndStatesAShapeOfTheirOwn) {
  std::set<int> Seen;
  std::function<void(QTreeWidgetItem*)> Walk = [&](QTreeWidgetItem* N) {
    const int Index = Tree->IconOf(N);
    Seen.insert(Index);
    EXPECT_TRUE(N->icon(0).availableSizes().contains(QSize(32, 32))) << Index;
    for (int I = 0; I < N->childCount(); ++I)
      Walk(N->child(I));
  };
  Walk(Tree->RootNode());
  EXPECT_EQ(Seen,
            (std::set<int>{iiServer, iiChannel, iiInputMuted, iiPlayerTalking, iiCommanderSilent}));
  // Every player state has a picture of its own, so no state rests on colour alone (the
  // talking pictures add sound waves, the others a sign); the label carries the flags.
  static const QRegularExpression Colour(QStringLiteral("#[0-9a-fA-F]{3,6}"));
  std::set<QString> Drawings;
  for (int Index : {iiPlayerSilent, iiPlayerTalking, iiPlayerAway, iiOutputMuted, iiInputMuted,
                    iiCommanderSilent, iiCommanderTalking, iiLocallyMuted}) {
    QFile F(ImageListFile(Index));
    ASSERT_TRUE(F.open(QIODevice::ReadOnly)) << Index;
    // With the colours taken out, what is left is the shape.
    Drawings.insert(QString::fromUtf8(F.readAll()).remove(Colour));
  }
  EXPECT_EQ(Drawings.size(), 8u);
}

TEST_F(AccessibleTree, ShiftF10AndTheMenuKeyOpenTheSelectedNodesMenu) {
  QSignalSpy Menu(Tree, &TChannelTree::contextMenuRequested);
  struct {
    QTreeWidgetItem* Node;
    TNodeKind Kind;
  } Cases[] = {{Tree->PlayerNodes().Find(12), TNodeKind::Player},
               {Tree->ChannelNodes().Find(4), TNodeKind::Channel},
               {Tree->RootNode(), TNodeKind::Server}};
  for (const auto& C : Cases) {
    Tree->SelectNode(C.Node);
    Menu.clear();
    QTest::keyClick(Tree->Widget(), Qt::Key_F10, Qt::ShiftModifier);
    ASSERT_EQ(Menu.count(), 1) << static_cast<int>(C.Kind);
    EXPECT_EQ(Menu.at(0).at(0).toInt(), static_cast<int>(C.Kind));
    // Under the node, where a sighted user would look for it.
    const QPoint Where = Menu.at(0).at(1).toPoint();
    const QRect Row = Tree->Widget()->visualItemRect(C.Node);
    EXPECT_EQ(Tree->Widget()->viewport()->mapFromGlobal(Where), Row.bottomLeft());
    // The menu key comes as a keyboard context menu event.
    Menu.clear();
    QContextMenuEvent Key(QContextMenuEvent::Keyboard, QPoint(0, 0),
                          Tree->Widget()->mapToGlobal(QPoint(0, 0)));
    QApplication::sendEvent(Tree->Widget(), &Key);
    ASSERT_EQ(Menu.count(), 1);
    EXPECT_EQ(Menu.at(0).at(0).toInt(), static_cast<int>(C.Kind));
  }
  // F10 alone is not the menu.
  Menu.clear();
  QTest::keyClick(Tree->Widget(), Qt::Key_F10);
  EXPECT_EQ(Menu.count(), 0);
}

TEST_F(AccessibleTree, MoveChooserOffersExactlyTheChannelsADropTakes) {
  using TIds = std::vector<uint32_t>;
  struct {
    uint32_t Player;
    TIds Ids;
    std::vector<std::string> Paths;
  } Cases[] = {
      {10, {2, 3, 4, 5}, {"Teams", "Teams / Red", "Teams / Blue", "Quiet"}},
      {12, {1, 2, 4, 5}, {"Lobby", "Teams", "Teams / Blue", "Quiet"}},
      {99, {}, {}}, // not in the tree
      {3, {}, {}},  // a channel's id is no player
  };
  TfrmChooseChannel Chooser;
  auto* List = Chooser.findChild<QListWidget*>("lbChannels");
  ASSERT_NE(List, nullptr);
  for (const auto& C : Cases) {
    TIds Ids;
    std::vector<std::string> Paths;
    for (const auto& T : Tree->MoveTargets(C.Player)) {
      Ids.push_back(T.ChannelId);
      Paths.push_back(T.Path);
      EXPECT_TRUE(Tree->AcceptsDrop(C.Player, T.ChannelId));
    }
    EXPECT_EQ(Ids, C.Ids) << C.Player;
    EXPECT_EQ(Paths, C.Paths) << C.Player;
    // Every channel left out is one the drop refuses.
    for (uint32_t Channel : Tree->ChannelsInDisplayOrder()) {
      if (std::find(Ids.begin(), Ids.end(), Channel) == Ids.end()) {
        EXPECT_FALSE(Tree->AcceptsDrop(C.Player, Channel)) << C.Player << " " << Channel;
      }
    }

    Chooser.Prepare("someone", Tree->MoveTargets(C.Player));
    TIds Listed;
    QStringList Texts;
    for (int I = 0; I < List->count(); ++I) {
      Listed.push_back(List->item(I)->data(Qt::UserRole).toUInt());
      Texts << List->item(I)->text();
    }
    EXPECT_EQ(Listed, C.Ids) << C.Player;
    EXPECT_EQ(Texts.size(), static_cast<qsizetype>(C.Paths.size()));
    EXPECT_EQ(Chooser.findChild<QPushButton*>("btnOk")->isEnabled(), !C.Ids.empty());
    EXPECT_EQ(Chooser.Selected().has_value(), !C.Ids.empty());
  }
  EXPECT_EQ(QAccessible::queryAccessibleInterface(List)->text(QAccessible::Name), "Channel");
}

TEST_F(AccessibleTree, MoveToChannelIsTheDropByKeyboard) {
  QWidget Window;
  TMoveToChannel Move(*Tree, &Window);
  QSignalSpy Requests(Tree, &TChannelTree::moveRequested);
  // Enabled on a player (as a drag may start there), never on a channel or the server.
  Tree->SelectNode(Tree->ChannelNodes().Find(1));
  EXPECT_FALSE(Move.Action()->isEnabled());
  Tree->SelectNode(Tree->RootNode());
  EXPECT_FALSE(Move.Action()->isEnabled());
  Tree->SelectNode(Tree->PlayerNodes().Find(12));
  ASSERT_TRUE(Move.Action()->isEnabled());

  // Down twice from Lobby reaches "Teams / Blue"; Enter moves there.
  test::WhenModal(test::ModalNamed("frmChooseChannel"), [](QWidget* D) {
    auto* List = D->findChild<QListWidget*>("lbChannels");
    ASSERT_TRUE(QTest::qWaitForWindowActive(D));
    ASSERT_EQ(QApplication::focusWidget(), List);
    QTest::keyClick(List, Qt::Key_Down);
    QTest::keyClick(List, Qt::Key_Down);
    QTest::keyClick(List, Qt::Key_Return);
  });
  Move.Action()->trigger();
  ASSERT_EQ(Requests.count(), 1);
  EXPECT_EQ(Requests.at(0).at(0).toUInt(), 12u);
  EXPECT_EQ(Requests.at(0).at(1).toUInt(), 4u);

  // Escape sends nothing.
  test::WhenModal(test::ModalNamed("frmChooseChannel"),
                  [](QWidget* D) { QTest::keyClick(D, Qt::Key_Escape); });
  Move.Action()->trigger();
  EXPECT_EQ(Requests.count(), 1);

  // The only player of a one-channel tree has nowhere to go.
  Tree->SetServerNode("Tiny");
  ASSERT_TRUE(Tree->AddChannel(Chan(1, "Lobby", 0)));
  ASSERT_TRUE(Tree->AddPlayer(Plr(10, 1, "amy"), false));
  Tree->LoginComplete(false);
  Tree->SelectNode(Tree->PlayerNodes().Find(10));
  EXPECT_FALSE(Move.Action()->isEnabled());
}

} // namespace
} // namespace orlavonix

// What the tree and the information view read from a logged-in connection: permissions
// per channel, the enabled actions, and the texts of the selected node.
#include <QWidget>

#include <gtest/gtest.h>

#include "app/ChannelTree.h"
#include "app/InfoView.h"
#include "app/TreeClientView.h"
#include "protocol/ClientProtocolTypes.h"
#include "support/ClientHarness.h"

namespace orlavonix {
namespace {

using namespace orlavonix::testing;

// Permissions arrive as six rows of 11 bytes, one row per user type. Ordinal O of type T is bit O
// % 8 of byte T * 11 + O / 8, so type 4, ordinal 33 sets bit 1 of byte 48.
void Grant(uint8_t (&Table)[66], int UserType, int Ordinal) {
  Table[UserType * 11 + Ordinal / 8] =
      static_cast<uint8_t>(Table[UserType * 11 + Ordinal / 8] | (1 << (Ordinal % 8)));
}

// Each test starts logged in. The harness answers the login with four granted ordinals, four
// channels, three players and the end of login, which leaves the own player registered and channel
// admin in channel 4. A tree and an info view are then filled from the client's lists.
class TreeClientViewTest : public ::testing::Test {
protected:
  void SetUp() override {
    TLoginReplyFields Reply;
    Reply.ServerType = Bit(stPublic) | Bit(stFreeware);
    Grant(Reply.Permissions, 0, 39); // server admins delete channels
    Grant(Reply.Permissions, 1, 37); // channel admins create sub-channels
    Grant(Reply.Permissions, 4, 33); // registered players join registered channels
    Grant(Reply.Permissions, 5, 73); // anonymous players write to all
    ASSERT_EQ(H.Login(Reply), 0);
    H.Send(6, ChannelList({ChannelWire(1, "Lobby", -1, Bit(cfDefault), 5, "hi", "", 0, 8),
                           ChannelWire(2, "Games", -1, 0, 2, "play <b>", "d", 1, 8),
                           ChannelWire(3, "Chess", 2, Bit(cfUnregistered), 2, "", "", 0, 4),
                           ChannelWire(4, "Talk", 1, 0, 5, "", "", 0, 6)}));
    H.Send(7,
           PlayerList({PlayerWire(H.Me, 4, "me", Bit(ppRegistered), Bit(pcpAdmin)),
                       PlayerWire(9, 4, "other", 0, 0, Bit(pfAway)), PlayerWire(10, 1, "third")}));
    H.Send(8, LoginDone());
    // Waiting for initDone makes sure the client has taken in both lists before the tree reads
    // them.
    ASSERT_TRUE(H.Log.WaitForKind(cb_initDone));
    ASSERT_EQ(H.Client->State(), csConnected);
    ASSERT_EQ(H.Client->ChannelId(), 4);

    Tree = new TChannelTree(&Host);
    Info = new TInfoView(&Host);
    Tree->SetServerNode(H.Client->ServerName());
    for (const auto& C : H.Client->ListChannels())
      ASSERT_TRUE(Tree->AddChannel(ChannelViewOf(C.Info)));
    for (const auto& P : H.Client->ListPlayers())
      ASSERT_TRUE(Tree->AddPlayer(PlayerViewOf(P), false));
    Tree->SetOwnChannel(H.Client->ChannelId(), H.Client->ChannelParentId());
    Tree->LoginComplete(false);
  }

  std::string InfoText() const { return Info->View()->toPlainText().toStdString(); }
  // Any kind other than channel or player selects the root node and ignores Id.
  void Select(TNodeKind Kind, int32_t Id) {
    Tree->SelectNode(Kind == TNodeKind::Channel  ? Tree->ChannelNodes().Find(Id)
                     : Kind == TNodeKind::Player ? Tree->PlayerNodes().Find(Id)
                                                 : Tree->RootNode());
  }

  TClientHarness H;
  QWidget Host;
  TChannelTree* Tree = nullptr;
  TInfoView* Info = nullptr;
};

TEST_F(TreeClientViewTest, PermissionsFollowTheChannel) {
  // The rows of the own user types are merged per channel. Channel admin (37) counts only in
  // channel 4, where the own player holds it, and -1 gives the same set as a channel without
  // channel privileges.
  const TPermissionSet Own = OwnPermissionsFor(*H.Client, 4);
  EXPECT_TRUE(HasPermission(Own, 33)) << "registered";
  EXPECT_TRUE(HasPermission(Own, 37)) << "channel admin where the own player is";
  EXPECT_FALSE(HasPermission(Own, 39)) << "not a server admin";
  EXPECT_FALSE(HasPermission(Own, 73)) << "not anonymous";
  const TPermissionSet Elsewhere = OwnPermissionsFor(*H.Client, 2);
  EXPECT_TRUE(HasPermission(Elsewhere, 33));
  EXPECT_FALSE(HasPermission(Elsewhere, 37)) << "channel privileges stay in their channel";
  EXPECT_EQ(OwnPermissionsFor(*H.Client, -1), Elsewhere);
}

TEST_F(TreeClientViewTest, SelectionDecidesActionsAndInfo) {
  // Each case names a node, the three expected actions and a piece of the info text that is
  // searched for as a substring. Channel 1 expects a bare count and channel 2 expects ?/8.
  struct {
    TNodeKind Kind;
    int32_t Id;
    bool Switch, CreateSub, Mute;
    const char* Shown;
  } Cases[] = {
      {TNodeKind::Channel, 2, true, false, false,
       "Channel:\nGames\n\nTopic:\nplay <b>\n\nUser in channel:\n?/8\n\nCodec:\nGSM 14.8 Kbit"},
      {TNodeKind::Channel, 4, false, true, false,
       "Channel:\nTalk\n\nTopic:\n\n\nUser in channel:\n2/6"},
      {TNodeKind::Channel, 1, true, false, false, "User in channel:\n1\n"},
      {TNodeKind::Channel, 3, true, false, false, "Chess"},
      {TNodeKind::Player, 9, false, false, true,
       "Player:\nother\n\nGlobal flags:\nNone\n\n"
       "Channel Privileges:\nNone\n\nPlayer "
       "Attributes:\nPlayer is away"},
      {TNodeKind::Server, 0, false, false, false,
       "Server:\nTest Server\n\nServer IP:\nnohost:0\n(0.0.0.0:0)"},
  };
  for (const auto& C : Cases) {
    Select(C.Kind, C.Id);
    ASSERT_EQ(Tree->SelectedKind(), C.Kind);
    // The actions are worked out again from the client and the tree after each selection.
    const TSelectionActions A = SelectionActions(SelectionInputFor(*H.Client, *Tree));
    EXPECT_TRUE(A.Valid);
    EXPECT_EQ(A.SwitchChannel, C.Switch) << C.Id;
    EXPECT_EQ(A.CreateSubChannel, C.CreateSub) << C.Id;
    EXPECT_EQ(A.PlayerMute, C.Mute) << C.Id;
    EXPECT_FALSE(A.SendTextMessageToAll) << "73 belongs to anonymous players only";
    EXPECT_FALSE(A.PlayerRegister) << "already registered";
    ShowSelectionInfo(*Info, *Tree, *H.Client);
    EXPECT_NE(InfoText().find(C.Shown), std::string::npos) << InfoText();
  }
  // Once the connection is gone the view is only emptied.
  H.Client->Disconnect();
  ASSERT_NE(H.Client->State(), csConnected);
  ShowSelectionInfo(*Info, *Tree, *H.Client);
  EXPECT_EQ(Info->View()->DocumentText(), "<QT bgcolor=\"#A3A3CB\">\n</QT>");
  EXPECT_FALSE(SelectionActions(SelectionInputFor(*H.Client, *Tree)).Valid);
}

} // namespace
} // namespace orlavonix

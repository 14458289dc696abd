// The administration dialogs behind the main window's dialog interface.
#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "ModalDriver.h"
#include "app/ActionRules.h"
#include "app/AdminDialogs.h"
#include "app/CreateChannelForm.h"
#include "app/XSendMessageForm.h"
#include "app/ipBansForm.h"
#include "support/ClientHarness.h"

namespace orlavonix {
namespace {

// Stands for the dialog groups below this one.
struct TNextDialogs : TFormDialogs {
  // Answers only for Settings, so any other dialog TAdminDialogs does not own must come back as
  // unavailable.
  bool Has(TDialog D) const override { return D == TDialog::Settings; }
  void ShowSettings(const TDialogContext&) override { ++Settings; }
  int Settings = 0;
};

// TAdminDialogs owns its own dialogs and passes every other question and call to the group below
// it. Settings therefore reaches Below exactly once, and Connect is offered by neither group.
TEST(AdminWiring, BringsItsDialogsAndPassesTheRestOn) {
  auto Next = std::make_unique<TNextDialogs>();
  TNextDialogs* Below = Next.get();
  TAdminDialogs D(std::move(Next));
  for (TDialog Own : {TDialog::CreateChannel, TDialog::RegisterPlayer, TDialog::SendMessage,
                      TDialog::ConnectionInfo, TDialog::ServerInfo, TDialog::LocalConnection,
                      TDialog::Permissions, TDialog::IpBans, TDialog::About})
    EXPECT_TRUE(D.Has(Own)) << DialogName(Own);
  EXPECT_TRUE(D.Has(TDialog::Settings));
  EXPECT_FALSE(D.Has(TDialog::Connect));
  D.ShowSettings({});
  EXPECT_EQ(Below->Settings, 1);

  // The actions that waited for these dialogs are usable now.
  TActionStates S;
  // EffectiveEnabled requires both the action's own state and a dialog provider for that action.
  // With an empty TFormDialogs, each action stays disabled even though it was enabled.
  for (TActionId A : {acCreateChannel, acEditChannel, acPlayerRegister, acSendTextMessageToAll,
                      acPlayerConnectionInfo, acServerInfo, acShowLocalConnectionInfo,
                      acShowPermissions, acShowBans}) {
    S.Enable(A, true);
    EXPECT_TRUE(EffectiveEnabled(S, A, D)) << A;
    EXPECT_FALSE(EffectiveEnabled(S, A, TFormDialogs())) << A;
  }
}

// Logs in through the harness, then sends a channel list (channel 1, "Lobby", topic "Old"), a
// player list with the own player in that channel, and the login-done message. It waits for
// cb_initDone before any test uses the client.
struct TLoggedIn {
  testing::TClientHarness H;
  TLoggedIn() {
    EXPECT_EQ(H.Login(), 0) << H.ErrorText;
    H.Send(6, testing::ChannelList({testing::ChannelWire(1, "Lobby", -1, 0, 5, "Old")}));
    H.Send(7, testing::PlayerList({testing::PlayerWire(H.Me, 1, "me")}));
    H.Send(8, testing::LoginDone());
    EXPECT_TRUE(H.Log.WaitForKind(cb_initDone));
  }
};

TEST(AdminWiring, ChannelMessageAndBanWindowsThroughTheInterface) {
  TLoggedIn L;
  TDialogContext C;
  C.Client = L.H.Client.get();
  TAdminDialogs D;
  const TPermissionSet P = PermissionSetOf({42});
  {
    // Runs when the modal dialog named frmCreateChannel opens. It checks that the topic was loaded
    // from channel 1 before it replaces the topic.
    auto Edit = test::WhenModal(test::ModalNamed("frmCreateChannel"), [](QWidget* W) {
      auto* Topic = W->findChild<QLineEdit*>("edTopic");
      ASSERT_NE(Topic, nullptr);
      EXPECT_EQ(Topic->text().toStdString(), "Old");
      Topic->setText("New");
      W->findChild<QPushButton*>("btnOk")->click();
    });
    // The fixed extent of 11 requires the permission set to be exactly 11 bytes long.
    D.ExecuteChannelDialog(C, TChannelDialogMode::Edit, 1, std::span<const uint8_t, 11>(P));
    EXPECT_TRUE(*Edit) << "no modal dialog opened";
  }
  // Waits for a sent packet of the type the test expects, 207, with the new topic as the
  // terminated text starting at byte 28.
  EXPECT_TRUE(L.H.Log.WaitFor([](const testing::TRecord& R) {
    if (testing::TEventLog::KindOf(R) != cb_SendPacket)
      return false;
    auto S = testing::TEventLog::As<TcbSendPacket>(R);
    return testing::IsCommandOfType(testing::TBytes(S.Data, S.Data + S.Size), 207) &&
           std::string(reinterpret_cast<const char*>(S.Data + 28)) == "New";
  }));

  std::string Text;
  uint32_t Colour = 0;
  {
    auto Message = test::WhenModal(test::ModalNamed("frmSendMessage"), [](QWidget* W) {
      auto* Form = static_cast<TfrmSendMessage*>(W);
      // PickColour is replaced so the colour button yields 0x008000 without opening a real colour
      // dialog.
      Form->PickColour = [](uint32_t& C) {
        C = 0x008000;
        return true;
      };
      QTest::keyClicks(W->findChild<QPlainTextEdit*>("memMessage"), "hi");
      W->findChild<QPushButton*>("btnChooseColor")->click();
      W->findChild<QPushButton*>("btnOk")->click();
    });
    EXPECT_TRUE(D.ExecuteSendMessage(C, "All Channels", Text, Colour));
    EXPECT_TRUE(*Message) << "no modal dialog opened";
  }
  EXPECT_EQ(Text, "hi");
  EXPECT_EQ(Colour, 0x008000u);

  // Here the header and the entry bytes are passed separately. The entry bytes follow the same
  // layout as one BanRecord entry.
  TByteWriter W;
  W.Terminated("10.0.0.7").U16(0).Terminated("spam");
  TcbBanList List{};
  List.Kind = cb_BanList;
  List.Count = 1;
  D.ShowBanList(C, List, W.Data());
  ASSERT_NE(D.BansForm(), nullptr);
  auto* Lines = D.BansForm()->findChild<QListWidget*>("lstBans");
  ASSERT_EQ(Lines->count(), 1);
  EXPECT_EQ(Lines->item(0)->text().toStdString(), "10.0.0.7, Unlimited, spam");
  D.BansForm()->reject();
}

} // namespace
} // namespace orlavonix

/*
 * Checks the rules that switch menu actions, menus and toolbar buttons on and off, using plain
 * TActionStates tables and no window. The connection tests run the rules in the order a connection
 * needs: SetDisconnectedState, then ConnectAccepted, then EnableConnectedMenus, then
 * SetDisconnectedState again. Other tests feed UpdateSelfActions, ApplyOwnFlags and
 * ApplySelectionActions hand-made inputs. The last tests show how ToolbarButtonState and
 * EffectiveEnabled combine an action's own state with its menu and with whether a TFormDialogs
 * object provides the dialog it needs.
 */
#include "app/ActionRules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <set>
#include <string>

#include "app/FormDialogs.h"
#include "protocol/ClientProtocolTypes.h"

namespace orlavonix {
namespace {

// Builds a permission set with one bit per ordinal: ordinal O sets bit O%8 of byte O/8. For
// example, 79 sets bit 7 of byte 9. A repeated ordinal sets the same bit again.
TPermissionSet With(std::initializer_list<int> Ordinals) {
  TPermissionSet P{};
  for (int O : Ordinals)
    P[static_cast<size_t>(O / 8)] |= static_cast<uint8_t>(1u << (O % 8));
  return P;
}

// Walks every id from 0 to ActionCount-1 and returns the names of the enabled actions, so a failed
// comparison prints readable names.
std::set<std::string> EnabledNames(const TActionStates& S) {
  std::set<std::string> Out;
  for (int I = 0; I < ActionCount; ++I)
    if (S.Enabled(static_cast<TActionId>(I)))
      Out.insert(ActionName(static_cast<TActionId>(I)));
  return Out;
}

// Starts with every action enabled, so a test can see exactly which actions a rule turns off. The
// menus keep their default values.
TActionStates AllOn() {
  TActionStates S;
  for (auto& A : S.Actions)
    A.Enabled = true;
  return S;
}

// The set ends with ActionCount entries only if no name is empty and no two ids share a name.
TEST(ActionRules, NamesAreUniqueAndComplete) {
  std::set<std::string> Names;
  for (int I = 0; I < ActionCount; ++I) {
    std::string N = ActionName(static_cast<TActionId>(I));
    EXPECT_FALSE(N.empty()) << I;
    Names.insert(N);
  }
  EXPECT_EQ(Names.size(), static_cast<size_t>(ActionCount));
  EXPECT_STREQ(ActionName(acpfWantVoice), "acpfWantVoice");
  EXPECT_STREQ(ActionName(Options1), "Options1");
  EXPECT_STREQ(ActionName(mniStopRecording), "mniStopRecording");
}

TEST(ActionRules, DisconnectedConnectingAndAccepted) {
  TActionStates S = AllOn();
  // Applied to an all-on table, the disconnect rule must turn off exactly the ten listed actions
  // and leave every other action enabled.
  SetDisconnectedState(S);
  std::set<std::string> Off = {"acDisconnect",
                               "acSwitchChannel",
                               "acCreateChannel",
                               "acPlayerRegister",
                               "acPlayerAdminRegister",
                               "acSendTextMessageToAll",
                               "acShowLocalConnectionInfo",
                               "acShowPermissions",
                               "acServerInfo",
                               "acShowBans"};
  for (int I = 0; I < ActionCount; ++I) {
    std::string N = ActionName(static_cast<TActionId>(I));
    EXPECT_EQ(S.Enabled(static_cast<TActionId>(I)), Off.count(N) == 0) << N;
  }
  EXPECT_FALSE(S.Menus[muPlayers]);
  EXPECT_FALSE(S.Menus[muSelf]);
  EXPECT_FALSE(S.Menus[muChannels]);
  EXPECT_TRUE(S.Menus[muConnection]);
  EXPECT_TRUE(S.Menus[muInfo]);

  // Accepting a connection turns Disconnect on and Quick Connect off, and leaves Connect on.
  ConnectAccepted(S);
  EXPECT_TRUE(S.Enabled(acConnect));
  EXPECT_TRUE(S.Enabled(acDisconnect));
  EXPECT_FALSE(S.Enabled(acQuickConnect));

  // This step opens the Players, Self and Channels menus and the four information actions.
  EnableConnectedMenus(S);
  EXPECT_TRUE(S.Menus[muPlayers] && S.Menus[muSelf] && S.Menus[muChannels]);
  for (TActionId Id : {acServerInfo, acShowBans, acShowLocalConnectionInfo, acShowPermissions})
    EXPECT_TRUE(S.Enabled(Id)) << ActionName(Id);
  // Not part of the connecting event: they wait for the selection rules.
  EXPECT_FALSE(S.Enabled(acSwitchChannel));
  EXPECT_FALSE(S.Enabled(acSendTextMessageToAll));

  // Disconnecting again undoes both earlier steps.
  SetDisconnectedState(S);
  EXPECT_FALSE(S.Enabled(acDisconnect));
  EXPECT_TRUE(S.Enabled(acQuickConnect));
  EXPECT_FALSE(S.Menus[muPlayers]);
}

TEST(ActionRules, SelfActionsFollowOwnFlagsAndChannel) {
  const uint16_t Moderated = Bit(cfModerated);
  // In each case, Self is filled in order with the own flags, the channel's flags, the own channel
  // privileges and the permission set. Checked lists the self toggles that must end up checked.
  struct {
    const char* Name;
    TSelfState Self;
    std::set<TActionId> Checked;
    bool WantVoiceEnabled;
    bool CommanderEnabled;
  } Cases[] = {
      {"nothing", {0, 0, 0, {}}, {}, false, false},
      {"every flag",
       {static_cast<uint16_t>(Bit(pfAway) | Bit(pfNoWhisper) | Bit(pfInputMuted) |
                              Bit(pfOutputMuted) | Bit(pfWantVoice) | Bit(pfChannelCommander)),
        0, 0, With({79})},
       {acpfAway, acpfNoWhisper, acpfInputMuted, acpfOutputMuted, acpfWantVoice,
        acpfChannelCommander},
       false,
       true},
      {"recording alone checks nothing", {Bit(pfRecording), 0, 0, {}}, {}, false, false},
      {"moderated without voice", {Bit(pfAway), Moderated, 0, {}}, {acpfAway}, true, false},
      {"moderated, voiced", {0, Moderated, Bit(pcpVoiced), {}}, {}, false, false},
      {"moderated, operator", {0, Moderated, Bit(pcpOperator), {}}, {}, false, false},
      {"moderated, channel admin", {0, Moderated, Bit(pcpAdmin), {}}, {}, false, false},
      {"moderated, auto-voice only", {0, Moderated, Bit(pcpAutoVoice), {}}, {}, true, false},
      {"password channel is not moderated", {0, Bit(cfPassword), 0, {}}, {}, false, false},
      {"other permissions do not allow commander", {0, 0, 0, With({78, 80})}, {}, false, false},
  };
  // Each case starts with every action enabled and checked, so UpdateSelfActions has to clear
  // whatever it does not set. A check mark follows its own flag, and Recording alone checks
  // nothing.
  for (const auto& C : Cases) {
    TActionStates S = AllOn();
    for (auto& A : S.Actions)
      A.Checked = true;
    UpdateSelfActions(S, C.Self);
    for (TActionId Id : {acpfAway, acpfNoWhisper, acpfInputMuted, acpfOutputMuted, acpfWantVoice,
                         acpfChannelCommander})
      EXPECT_EQ(S.Checked(Id), C.Checked.count(Id) == 1) << C.Name << " " << ActionName(Id);
    // Request Voice is on only in a moderated channel where the player has none of Voiced,
    // Operator or Admin; auto-voice alone still counts as unvoiced. Commander is on only when
    // permission 79 is present, and its neighbours 78 and 80 do not count.
    EXPECT_EQ(S.Enabled(acpfWantVoice), C.WantVoiceEnabled) << C.Name;
    EXPECT_EQ(S.Enabled(acpfChannelCommander), C.CommanderEnabled) << C.Name;
    // Away stays enabled in every case.
    EXPECT_TRUE(S.Enabled(acpfAway)) << C.Name;
  }
}

// Each case gives the current flags and the two requests, and states the flag word expected to be
// sent, or none.
TEST(ActionRules, ApplyOwnFlagsSendsOnlyChanges) {
  const uint16_t NW = Bit(pfNoWhisper), Rec = Bit(pfRecording), Away = Bit(pfAway);
  struct {
    uint16_t Current;
    bool Block;
    bool Recording;
    std::optional<uint16_t> Sent;
  } Cases[] = {
      {0, false, false, std::nullopt},
      {0, true, false, NW},
      {0, false, true, Rec},
      {Away, true, true, static_cast<uint16_t>(Away | NW | Rec)},
      {NW, true, false, std::nullopt},
      {static_cast<uint16_t>(NW | Rec), true, true, std::nullopt},
      // Flags are only added here, never taken away.
      {static_cast<uint16_t>(NW | Rec), false, false, std::nullopt},
  };
  // ApplyOwnFlags adds NoWhisper for Block and Recording for Recording, and returns a value only
  // when the result differs from Current. For example, Away with both requests gives Away|NW|Rec.
  // NW with Block alone gives nullopt, because nothing changes.
  for (const auto& C : Cases)
    EXPECT_EQ(ApplyOwnFlags(C.Current, C.Block, C.Recording), C.Sent)
        << C.Current << " " << C.Block << " " << C.Recording;
}

TEST(ActionRules, SelectionResultReachesEveryActionItNames) {
  // Each field of the selection result moves exactly its own action, both ways.
  bool TSelectionActions::*Fields[] = {&TSelectionActions::SwitchChannel,
                                       &TSelectionActions::CreateSubChannel,
                                       &TSelectionActions::DeleteChannel,
                                       &TSelectionActions::EditChannel,
                                       &TSelectionActions::SendTextMessageToChannel,
                                       &TSelectionActions::SendTextMessageToPlayer,
                                       &TSelectionActions::PlayerConnectionInfo,
                                       &TSelectionActions::PlayerKick,
                                       &TSelectionActions::PlayerKickReason,
                                       &TSelectionActions::PlayerKickFromChannel,
                                       &TSelectionActions::PlayerBan,
                                       &TSelectionActions::ppServerAdmin,
                                       &TSelectionActions::ppCanRegister,
                                       &TSelectionActions::ppRegisteredRemove,
                                       &TSelectionActions::pcfChannelAdmin,
                                       &TSelectionActions::pcfAutoOps,
                                       &TSelectionActions::pcfAutoVoice,
                                       &TSelectionActions::pcfOps,
                                       &TSelectionActions::pcfVoice,
                                       &TSelectionActions::PlayerMute,
                                       &TSelectionActions::SendTextMessageToAll,
                                       &TSelectionActions::PlayerRegister,
                                       &TSelectionActions::PlayerAdminRegister,
                                       &TSelectionActions::CreateChannel};
  const char* Names[] = {"acSwitchChannel",
                         "acCreateSubChannel",
                         "acDeleteChannel",
                         "acEditChannel",
                         "acSendTextMessageToChannel",
                         "acSendTextMessageToPlayer",
                         "acPlayerConnectionInfo",
                         "acPlayerKick",
                         "acPlayerKickReason",
                         "acPlayerKickFromChannel",
                         "acPlayerBan",
                         "acppServerAdmin",
                         "acppCanRegister",
                         "acppRegisteredRemove",
                         "acpcfChannelAdmin",
                         "acpcfAutoOps",
                         "acpcfAutoVoice",
                         "acpcfOps",
                         "acpcfVoice",
                         "acPlayerMute",
                         "acSendTextMessageToAll",
                         "acPlayerRegister",
                         "acPlayerAdminRegister",
                         "acCreateChannel"};
  // Fields and Names are matched by index, so this keeps the two lists the same length.
  static_assert(std::size(Fields) == std::size(Names));
  for (size_t F = 0; F < std::size(Fields); ++F) {
    // Starting from an all-off table with only field F set must enable exactly its action.
    TSelectionActions On{};
    On.Valid = true;
    On.*Fields[F] = true;
    TActionStates S;
    for (auto& A : S.Actions)
      A.Enabled = false;
    ApplySelectionActions(S, On);
    EXPECT_EQ(EnabledNames(S), std::set<std::string>{Names[F]}) << Names[F];

    // The mirror case: starting from an all-on table with every field set except F must disable
    // exactly F's action. Together the two cases show that each field writes its own action in
    // both directions and touches nothing else.
    TSelectionActions Off{};
    Off.Valid = true;
    for (size_t G = 0; G < std::size(Fields); ++G)
      Off.*Fields[G] = G != F;
    TActionStates T = AllOn();
    ApplySelectionActions(T, Off);
    std::set<std::string> Disabled;
    for (int I = 0; I < ActionCount; ++I)
      if (!T.Enabled(static_cast<TActionId>(I)))
        Disabled.insert(ActionName(static_cast<TActionId>(I)));
    EXPECT_EQ(Disabled, std::set<std::string>{Names[F]}) << Names[F];
  }
  // Not connected: the result is not valid and the table stays as it was.
  TSelectionActions Invalid{};
  TActionStates S = AllOn();
  ApplySelectionActions(S, Invalid);
  EXPECT_EQ(EnabledNames(S).size(), static_cast<size_t>(ActionCount));
}

TEST(ActionRules, RecordingAndClosing) {
  // A default table has Start Recording on and Stop Recording off, and SetRecordingActions swaps
  // the two.
  TActionStates S;
  EXPECT_TRUE(S.Enabled(mniStartRecording));
  EXPECT_FALSE(S.Enabled(mniStopRecording));
  SetRecordingActions(S, true);
  EXPECT_FALSE(S.Enabled(mniStartRecording));
  EXPECT_TRUE(S.Enabled(mniStopRecording));
  SetRecordingActions(S, false);
  EXPECT_TRUE(S.Enabled(mniStartRecording));
  EXPECT_FALSE(S.Enabled(mniStopRecording));

  // Closing turns off five menus and leaves Channels, Players and Self at their default, which
  // this default-built table has on.
  DisableMenusForClose(S);
  for (TMenuId M : {muConnection, muSettings, muHelp, muRecording, muInfo})
    EXPECT_FALSE(S.Menus[M]) << MenuName(M);
  for (TMenuId M : {muChannels, muPlayers, muSelf})
    EXPECT_TRUE(S.Menus[M]) << MenuName(M);
}

// A toolbar button shows its menu entry as the menu shows it: off with its menu, off without the
// dialog it needs, checked as the entry is.
TEST(ActionRules, ToolbarButtonsAreAsTheirMenuEntries) {
  // Provides only the connect dialog, so any other dialog counts as missing.
  struct TConnectOnly : TFormDialogs {
    bool Has(TDialog D) const override { return D == TDialog::Connect; }
  } Dialogs;
  // The base class has no dialogs at all, as the FormDialogs test below checks.
  TFormDialogs None;
  // Off is the disconnected table. On has been through the whole connecting sequence and has Away
  // and InputMuted checked.
  TActionStates Off = AllOn();
  SetDisconnectedState(Off);
  TActionStates On = AllOn();
  SetDisconnectedState(On);
  ConnectAccepted(On);
  EnableConnectedMenus(On);
  On[acpfAway].Checked = true;
  On[acpfInputMuted].Checked = true;
  // Connect with no dialogs is off because its dialog is missing. The Self buttons in Off are off
  // because their menu is off, not because of their own state.
  struct {
    const TActionStates* S;
    const TFormDialogs* D;
    TActionId Id;
    bool Enabled, Checked;
  } Cases[] = {
      {&Off, &Dialogs, acConnect, true, false},
      {&Off, &None, acConnect, false, false},
      {&Off, &Dialogs, acDisconnect, false, false},
      // The Self menu is off while disconnected, its entries' own states on.
      {&Off, &Dialogs, acpfInputMuted, false, false},
      {&Off, &Dialogs, acpfOutputMuted, false, false},
      {&Off, &Dialogs, acpfAway, false, false},
      {&On, &Dialogs, acDisconnect, true, false},
      {&On, &Dialogs, acpfInputMuted, true, true},
      {&On, &Dialogs, acpfOutputMuted, true, false},
      {&On, &Dialogs, acpfAway, true, true},
  };
  for (const auto& C : Cases) {
    // Finds the button for the case's action. The ASSERT fails the case if no toolbar button
    // exists for that action.
    const auto* B = std::find_if(ToolbarButtons.begin(), ToolbarButtons.end(),
                                 [&](const TToolbarButton& T) { return T.Action == C.Id; });
    ASSERT_NE(B, ToolbarButtons.end()) << ActionName(C.Id);
    const TActionState State = ToolbarButtonState(*C.S, *B, *C.D);
    EXPECT_EQ(State.Enabled, C.Enabled) << ActionName(C.Id);
    EXPECT_EQ(State.Checked, C.Checked) << ActionName(C.Id);
  }
  // Each button's menu is the one that holds its entry in the menu bar.
  for (const auto& B : ToolbarButtons)
    EXPECT_EQ(B.Menu, B.Action == acConnect || B.Action == acDisconnect ? muConnection : muSelf);
}

TEST(FormDialogs, TheBaseHasNoDialogAndRefusesEveryExecution) {
  TFormDialogs D;
  // For every dialog value from 0 through Settings, the base class reports no dialog, while each
  // value still has a non-empty name.
  for (int I = 0; I <= static_cast<int>(TDialog::Settings); ++I) {
    EXPECT_FALSE(D.Has(static_cast<TDialog>(I))) << I;
    EXPECT_STRNE(DialogName(static_cast<TDialog>(I)), "") << I;
  }
  TDialogContext C;
  TConnectInfo Info{};
  std::string A, B;
  bool Admin = false;
  // Every Execute and lookup call of the base class returns false.
  EXPECT_FALSE(D.ExecuteConnect(C, Info));
  EXPECT_FALSE(D.ExecuteQuickConnect(C, Info));
  EXPECT_FALSE(D.ExecuteReconnect(C, Info));
  EXPECT_FALSE(D.FindBookmark(C, "x", Info));
  EXPECT_FALSE(D.ExecuteRegister(C, false, A, B, Admin));
  uint32_t Colour = 0;
  EXPECT_FALSE(D.ExecuteSendMessage(C, "All Channels", A, Colour));
}

TEST(FormDialogs, AnActionWaitsForItsDialog) {
  // Provides exactly the one dialog given to the constructor.
  struct TOnly : TFormDialogs {
    TDialog Present;
    explicit TOnly(TDialog D) : Present(D) {}
    bool Has(TDialog D) const override { return D == Present; }
  };
  // With every action enabled, only the dialog check decides. The message actions come on once the
  // send-message dialog exists. Connect, Server Info and About stay off, since neither object
  // provides their dialog. Actions that need no dialog, such as Disconnect, Away, Kick and Start
  // Recording, are on with either object.
  TActionStates S;
  for (auto& A : S.Actions)
    A.Enabled = true;
  TFormDialogs None;
  TOnly Messages(TDialog::SendMessage);
  struct {
    TActionId Id;
    bool WithNone;
    bool WithMessages;
  } Cases[] = {
      {acConnect, false, false},
      {acSendTextMessageToAll, false, true},
      {acSendTextMessageToPlayer, false, true},
      {acSendTextMessageToChannel, false, true},
      {acServerInfo, false, false},
      {mniAbout, false, false},
      {acDisconnect, true, true},
      {acpfAway, true, true},
      {acPlayerKick, true, true},
      {mniStartRecording, true, true},
  };
  for (const auto& C : Cases) {
    EXPECT_EQ(EffectiveEnabled(S, C.Id, None), C.WithNone) << ActionName(C.Id);
    EXPECT_EQ(EffectiveEnabled(S, C.Id, Messages), C.WithMessages) << ActionName(C.Id);
  }
  // A dialog never enables what the rules disabled.
  S.Enable(acSendTextMessageToAll, false);
  EXPECT_FALSE(EffectiveEnabled(S, acSendTextMessageToAll, Messages));
}

} // namespace
} // namespace orlavonix

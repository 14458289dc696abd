// The administration dialogs on the offscreen platform, with a client whose packets come out
// through the callback transport.
#include <functional>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "ModalDriver.h"
#include "app/AdminRules.h"
#include "app/CreateChannelForm.h"
#include "app/HelpAboutForm.h"
#include "app/PermissionsForm.h"
#include "app/RegisterForm.h"
#include "app/ShowConnectionInfoForm.h"
#include "app/ShowLocalConnection.h"
#include "app/ShowServerInfoForm.h"
#include "app/XSendMessageForm.h"
#include "app/ipBansForm.h"
#include "protocol/ClientProtocolTypes.h"
#include "support/ClientHarness.h"

namespace orlavonix {
namespace {

using testing::TBytes;
using testing::TClientHarness;
using testing::TRecord;

using test::Find;

// Only send-packet records can match; the record's data and size are copied into a byte vector so
// that IsCommandOfType can check the command type, and every other record kind gives false at
// once.
bool IsCommand(const TRecord& R, int16_t Type) {
  if (testing::TEventLog::KindOf(R) != cb_SendPacket)
    return false;
  auto S = testing::TEventLog::As<TcbSendPacket>(R);
  return testing::IsCommandOfType(TBytes(S.Data, S.Data + S.Size), Type);
}

// One client request as the tests compare it: the command type, and the bytes that follow the
// 24-byte packet header.
struct TRequest {
  int16_t Type;
  TBytes Payload;
  // The defaulted equality lets EXPECT_EQ compare whole vectors of requests, case by case and in
  // order.
  bool operator==(const TRequest&) const = default;
};
// Prints the type and then each payload byte in decimal, e.g. "207: 9 0 0 0 70 ...". A failing
// comparison then shows readable bytes.
std::ostream& operator<<(std::ostream& O, const TRequest& R) {
  O << R.Type << ":";
  for (uint8_t B : R.Payload)
    O << ' ' << int(B);
  return O;
}

// The requests the client sent since login, up to a server-info request sent as an end mark:
// packets leave in order, so nothing sent before the mark can still be missing. Each command is
// acknowledged so that the send window never holds the mark back.
std::vector<TRequest> SentRequests(TClientHarness& H) {
  // The mark has to be queued before any waiting starts, because the loop below ends only once a
  // type-405 command shows up in the log.
  H.Client->InfoRequestServerInfo();
  size_t Acked = 0;
  bool Marked = false;
  // Each round waits at most 50 ms, so with 100 rounds a mark that never leaves gives up after
  // about five seconds.
  for (int Round = 0; Round < 100 && !Marked; ++Round) {
    Marked = H.Log.WaitFor([](const TRecord& R) { return IsCommand(R, 405); }, 1, 50);
    const auto Sent = testing::SentPackets(H.Log);
    // Acked carries over between rounds, so each command packet is acknowledged once, in send
    // order, even when it is logged in a later round.
    for (; Acked < Sent.size(); ++Acked) {
      const TBytes& B = Sent[Acked];
      // Only packets with a full 24-byte header and the command class at offset 0 are
      // acknowledged. The acknowledgement echoes the 32-bit value stored at byte 12.
      if (B.size() >= 24 && GetLE<uint16_t>(B.data()) == PacketClassCommand)
        H.SendRaw(*testing::Ack(H.Me, H.Conn, GetLE<uint32_t>(B.data() + 12)));
    }
  }
  // Requests are still collected when the mark never arrived, so a failure here comes with
  // whatever was sent.
  EXPECT_TRUE(Marked);
  std::vector<TRequest> Out;
  // This is a second pass over the complete log rather than over the rounds, so the result keeps
  // the order in which the packets left.
  for (const TBytes& B : testing::SentPackets(H.Log)) {
    if (B.size() < 24 || GetLE<uint16_t>(B.data()) != PacketClassCommand)
      continue;
    const int16_t Type = GetLE<int16_t>(B.data() + 2);
    // Anything logged after the mark is ignored, including later packets from the same client.
    if (Type == 405)
      break;
    // Command types below 200 are dropped, so only requests from 200 up take part in the
    // comparison.
    if (Type >= 200)
      Out.push_back({Type, TBytes(B.begin() + 24, B.end())});
  }
  return Out;
}

// Builds a zero-terminated string. Z("") is the single byte 0 that stands for an empty field.
TBytes Z(const std::string& S) {
  TBytes B(S.begin(), S.end());
  B.push_back(0);
  return B;
}
// Builds the encoding TByteWriter::ShortString produces with 29 as its limit, which is how the
// expected password payloads are written.
TBytes SS(const std::string& S) {
  TByteWriter W;
  W.ShortString(S, 29);
  return W.Data();
}
TBytes Cat(std::initializer_list<TBytes> Parts) {
  return testing::Concat(Parts);
}
// Little-endian, low byte first. For example 3200 (0x0C80) becomes {0x80, 0x0C}.
TBytes LE16(uint16_t V) {
  return {uint8_t(V), uint8_t(V >> 8)};
}
TBytes LE32(uint32_t V) {
  return testing::U32Bytes(V);
}

// A client that is fully logged in with a single lobby channel and only its own player. Each test
// builds a fresh one so that SentRequests sees only that test's traffic.
struct TLoggedIn {
  TClientHarness H;
  // In Codecs, each set bit offers one codec. The default 0x1FEF has every bit from 0 to 12 set
  // except bit 4, which makes 12 codecs. OwnPrivileges goes into the player record of the client's
  // own user.
  explicit TLoggedIn(uint32_t Codecs = 0x1FEF, uint16_t OwnPrivileges = 0) {
    testing::TLoginReplyFields Reply;
    Reply.Codecs = Codecs;
    // Server admin: 8 and 24; anonymous: 73.
    Reply.Permissions[1] = 1;
    Reply.Permissions[3] = 1;
    Reply.Permissions[5 * 11 + 9] = 2;
    // ErrorText is streamed after the check, so a failed login reports the harness's reason.
    EXPECT_EQ(H.Login(Reply), 0) << H.ErrorText;
    // The channel list, player list and login-done replies go out in this order. Only after the
    // last one may cb_initDone be awaited and the state be checked.
    H.Send(6, testing::ChannelList({testing::ChannelWire(1, "Lobby")}));
    H.Send(7, testing::PlayerList({testing::PlayerWire(H.Me, 1, "me", OwnPrivileges)}));
    H.Send(8, testing::LoginDone());
    EXPECT_TRUE(H.Log.WaitForKind(cb_initDone));
    EXPECT_EQ(H.Client->State(), csConnected);
  }
  TClient& C() { return *H.Client; }
};

// The channel rights handed to every channel dialog here. PermissionSetOf builds the set from the
// listed numbers.
const TPermissionSet AllChannelRights =
    PermissionSetOf({34, 35, 36, 37, 38, 40, 41, 42, 43, 44, 45, 46});

// A channel fixture with id 9. That id is why every expected edit payload starts with LE32(9). Its
// codec 5 is the one the validation case removes from the server.
TChannelInfo HallRecord() {
  TChannelInfo R{};
  R.Id = 9;
  R.Flags = Bit(cfPassword) | Bit(cfModerated);
  R.Codec = 5;
  R.ParentId = NoParent;
  R.MaxUsers = 20;
  R.Order = 7;
  SetField(R.Name, "Hall");
  SetField(R.Topic, "Topic");
  // The CRLF in the description is deliberate: it is what the dialog is expected to send back when
  // a description typed with a plain newline is saved.
  SetField(R.Description, "a\r\nb");
  return R;
}

// Each case edits a fresh dialog and then lists the requests it expects. Unchanged fields send
// nothing, and changed ones follow in ascending type order, whatever order they were edited in.
TEST(ChannelDialog, EditSendsWhatChangedInOrder) {
  struct Case {
    const char* Name;
    std::function<void(QDialog*)> Edit;
    std::vector<TRequest> Want;
  } Cases[] = {
      {"untouched", [](QDialog*) {}, {}},
      {"new password typed",
       [](QDialog* D) { QTest::keyClicks(Find<QLineEdit>(D, "edPassword"), "newpass1"); },
       {{203, Cat({LE32(9), SS("newpass1")})}}},
      {"password field emptied",
       [](QDialog* D) {
         // Typing a character and deleting it leaves the field empty but edited. The expected
         // result is no password request but one type-205 request carrying the id, 2 and codec 5.
         auto* E = Find<QLineEdit>(D, "edPassword");
         QTest::keyClick(E, Qt::Key_A);
         QTest::keyClick(E, Qt::Key_Backspace);
       },
       {{205, Cat({LE32(9), LE16(2), LE16(5)})}}},
      {"topic",
       [](QDialog* D) { Find<QLineEdit>(D, "edTopic")->setText("Fresh"); },
       {{207, Cat({LE32(9), Z("Fresh")})}}},
      {"everything",
       [](QDialog* D) {
         QTest::keyClicks(Find<QLineEdit>(D, "edPassword"), "pw12345");
         auto* Codec = Find<QComboBox>(D, "cbCodec");
         // The combo is searched by item data, not by row, so the codec is set to 7 even if the
         // list order changes. 7 then shows up after the flags value 4 in the expected type-205
         // request.
         Codec->setCurrentIndex(Codec->findData(7));
         Find<QCheckBox>(D, "cbModerated")->setChecked(false);
         Find<QLineEdit>(D, "edName")->setText("Hall2");
         Find<QLineEdit>(D, "edTopic")->setText("T2");
         // The plain "\n" typed here is expected to go out as "\r\n" in the type-208 payload.
         Find<QPlainTextEdit>(D, "memDescription")->setPlainText("x\ny");
         Find<QLineEdit>(D, "edMaxUsers")->setText("21");
         Find<QLineEdit>(D, "edOrder")->setText("8");
       },
       {{203, Cat({LE32(9), SS("pw12345")})},
        {205, Cat({LE32(9), LE16(4), LE16(7)})},
        {206, Cat({LE32(9), Z("Hall2")})},
        {207, Cat({LE32(9), Z("T2")})},
        {208, Cat({LE32(9), Z("x\r\ny")})},
        {210, Cat({LE32(9), LE16(21)})},
        {212, Cat({LE32(9), LE16(8)})}}},
  };
  for (const auto& C : Cases) {
    // A new login for each case keeps earlier cases' packets out of SentRequests.
    TLoggedIn L;
    TfrmCreateChannel D(L.C());
    std::string Error;
    // The last error message is kept so that a rejected edit says why next to the case name.
    D.OnError = [&](const std::string& T) { Error = T; };
    // WhenShown runs the lambda once the modal dialog is on screen. Before anything is typed, the
    // password field must show the placeholder and not a real password.
    const auto Shown1 = test::WhenShown(&D, [&] {
      EXPECT_EQ(Find<QLineEdit>(&D, "edPassword")->text().toStdString(), PasswordPlaceholder);
      C.Edit(&D);
      Find<QPushButton>(&D, "btnOk")->click();
    });
    // EditChannel returns only after the lambda has clicked OK, so true means the dialog was
    // accepted.
    EXPECT_TRUE(D.EditChannel(HallRecord(), AllChannelRights)) << C.Name << ": " << Error;
    EXPECT_TRUE(*Shown1) << "the dialog was never shown";
    EXPECT_EQ(D.windowTitle().toStdString(), "Edit Channel");
    EXPECT_EQ(SentRequests(L.H), C.Want) << C.Name;
  }
}

// Besides the request, this test checks that the order field is hidden when creating and that 3200
// is sent in its place, both for a top-level channel and for a sub-channel.
TEST(ChannelDialog, CreateSendsOneRequestWithOrder3200) {
  TLoggedIn L;
  TfrmCreateChannel D(L.C());
  const auto Shown2 = test::WhenShown(&D, [&] {
    EXPECT_TRUE(Find<QLineEdit>(&D, "edOrder")->isHidden());
    // Forty characters are typed, but the expected payload holds only 29 of them.
    Find<QLineEdit>(&D, "edName")->setText(QString(40, QLatin1Char('n')));
    Find<QLineEdit>(&D, "edTopic")->setText("Top");
    Find<QLineEdit>(&D, "edPassword")->setText("secret1");
    Find<QCheckBox>(&D, "cbModerated")->setChecked(true);
    Find<QPushButton>(&D, "btnOk")->click();
  });
  EXPECT_TRUE(D.CreateChannel(AllChannelRights));
  EXPECT_TRUE(*Shown2) << "the dialog was never shown";
  EXPECT_EQ(D.windowTitle().toStdString(), "Create New Channel");
  EXPECT_EQ(Find<QPushButton>(&D, "btnOk")->text().toStdString(), "Create Channel");
  // Moderated, unregistered, password; the first codec; the server's maximum (32).
  const TRequest Want{201, Cat({LE32(0), LE16(1 | 2 | 4), LE16(0), LE32(0xFFFFFFFF), LE16(3200),
                                LE16(32), Z(std::string(29, 'n')), Z("Top"), Z(""), Z("secret1")})};
  EXPECT_EQ(SentRequests(L.H), std::vector<TRequest>{Want});

  // The sub-channel case uses a second login so that its single request is not mixed with the
  // first one.
  TLoggedIn Sub;
  TfrmCreateChannel S(Sub.C());
  const auto Shown3 = test::WhenShown(&S, [&] {
    // When creating a sub-channel, the test expects these four flags and the password field to be
    // disabled.
    for (const char* Name : {"cbSubChannels", "cbModerated", "cbRegistered", "cbDefault"})
      EXPECT_FALSE(Find<QCheckBox>(&S, Name)->isEnabled()) << Name;
    EXPECT_FALSE(Find<QLineEdit>(&S, "edPassword")->isEnabled());
    Find<QLineEdit>(&S, "edName")->setText("Red");
    Find<QPushButton>(&S, "btnOk")->click();
  });
  EXPECT_TRUE(S.CreateSubChannel("Teams", 3, AllChannelRights));
  EXPECT_TRUE(*Shown3) << "the dialog was never shown";
  EXPECT_EQ(S.windowTitle().toStdString(), "Create Sub-Channel for Teams");
  const auto Got = SentRequests(Sub.H);
  ASSERT_EQ(Got.size(), 1u);
  // Offset 8 is the parent id 3 given to CreateSubChannel, and offset 12 is the fixed order, as in
  // the layout above.
  EXPECT_EQ(GetLE<int32_t>(Got[0].Payload.data() + 8), 3);
  EXPECT_EQ(GetLE<uint16_t>(Got[0].Payload.data() + 12), 3200);
}

// Each case must report exactly one message, and the dialog must not be accepted. Prepare is
// called directly and the dialog is never executed, so clicking OK runs only the validation.
TEST(ChannelDialog, ValidationKeepsTheDialogOpen) {
  struct Case {
    const char* Name;
    uint32_t Codecs;
    TChannelMode Mode;
    std::function<void(QDialog*)> Edit;
    const char* Want;
  } Cases[] = {
      {"default with password", 0x1FEF, TChannelMode::Create,
       [](QDialog* D) {
         Find<QCheckBox>(D, "cbDefault")->setChecked(true);
         Find<QLineEdit>(D, "edPassword")->setText("abcd");
       },
       "A default channel can not have a password"},
      {"codec gone from the server", 0x1FEF & ~(1u << 5), TChannelMode::Edit,
       [](QDialog* D) {
         auto* Codec = Find<QComboBox>(D, "cbCodec");
         EXPECT_EQ(Codec->currentData().toInt(), 5);
         EXPECT_EQ(Codec->count(), 12);
       },
       "Selected codec is not supported by the server"},
      {"short password", 0x1FEF, TChannelMode::Edit,
       [](QDialog* D) { QTest::keyClicks(Find<QLineEdit>(D, "edPassword"), "abc"); },
       "Password is to small (need atleast 4 characters)"},
  };
  for (const auto& C : Cases) {
    TLoggedIn L(C.Codecs);
    TfrmCreateChannel D(L.C());
    std::vector<std::string> Errors;
    D.OnError = [&](const std::string& T) { Errors.push_back(T); };
    TChannelInfo R = HallRecord();
    R.Flags = Bit(cfPassword);
    // Create mode gets an empty record. In Edit mode the record carries only the password flag, so
    // the short-password case is checked against a channel that already has one.
    D.Prepare(C.Mode, C.Mode == TChannelMode::Edit ? R : TChannelInfo{}, AllChannelRights);
    // A valid name is set first so that the name check does not fire before the case's own error.
    Find<QLineEdit>(&D, "edName")->setText("Hall");
    C.Edit(&D);
    Find<QPushButton>(&D, "btnOk")->click();
    EXPECT_EQ(Errors, std::vector<std::string>{C.Want}) << C.Name;
    EXPECT_NE(D.result(), QDialog::Accepted) << C.Name;
  }
}

// Covers clamping on load, the default/registered coupling, the enabling of OK, input filtering
// and the values read back after accepting.
TEST(ChannelDialog, FieldInterplay) {
  TLoggedIn L;
  TfrmCreateChannel D(L.C());
  TChannelInfo R = HallRecord();
  R.Flags = Bit(cfUnregistered);
  R.MaxUsers = 65000;
  R.Order = 65000;
  D.Prepare(TChannelMode::Edit, R, AllChannelRights);
  auto* Default = Find<QCheckBox>(&D, "cbDefault");
  auto* Registered = Find<QCheckBox>(&D, "cbRegistered");
  auto* MaxUsers = Find<QLineEdit>(&D, "edMaxUsers");
  auto* Order = Find<QLineEdit>(&D, "edOrder");
  auto* Ok = Find<QPushButton>(&D, "btnOk");
  auto* Name = Find<QLineEdit>(&D, "edName");
  // The record asks for 65000 users and order 65000, but the fields show the clamped values 32000
  // and 64000.
  EXPECT_EQ(MaxUsers->text().toStdString(), "32000");
  EXPECT_EQ(Order->text().toStdString(), "64000");
  EXPECT_FALSE(Registered->isChecked());

  // Making the channel the default forces Registered on and hides the user limit. A click on
  // Registered then cannot clear it while Default is set.
  Default->setChecked(true);
  EXPECT_TRUE(Registered->isChecked());
  EXPECT_TRUE(MaxUsers->isHidden());
  Registered->click();
  EXPECT_TRUE(Registered->isChecked());
  Default->setChecked(false);
  EXPECT_FALSE(MaxUsers->isHidden());

  // A name made only of spaces disables OK. The name is not trimmed, though: " x " is accepted and
  // later read back with its spaces.
  Name->setText("   ");
  EXPECT_FALSE(Ok->isEnabled());
  Name->setText(" x ");
  EXPECT_TRUE(Ok->isEnabled());

  MaxUsers->setText("12");
  // The field rejects "12a" as a whole and keeps "12", so only digits get in.
  MaxUsers->setText("12a");
  EXPECT_EQ(MaxUsers->text().toStdString(), "12");
  // An emptied order field counts as 0 once the dialog is accepted.
  Order->setText("");
  Ok->click();
  ASSERT_EQ(D.result(), QDialog::Accepted);
  EXPECT_EQ(D.FMaxUsers, 12);
  EXPECT_EQ(D.FOrder, 0);
  EXPECT_EQ(D.FName, " x ");
}

// Checks the errors in the order the dialog tests them, then runs the dialog in admin mode, where
// long inputs are cut to 29 characters.
TEST(RegisterDialog, ValidationModesAndCutResults) {
  TfrmRegisterPlayer D;
  std::vector<std::string> Errors;
  D.OnError = [&](const std::string& T) { Errors.push_back(T); };
  // Prepare(false) sets up non-admin mode, where the server-admin box is disabled.
  D.Prepare(false);
  auto* Name = Find<QLineEdit>(&D, "edLoginName");
  auto* Pass = Find<QLineEdit>(&D, "edPassword");
  auto* Check = Find<QLineEdit>(&D, "edPasswordCheck");
  auto* Register = Find<QPushButton>(&D, "btnRegister");
  EXPECT_FALSE(Find<QCheckBox>(&D, "cbServerAdmin")->isEnabled());
  struct {
    const char *Name, *Pass, *Check, *Want;
  } Cases[] = {
      {"", "abcd", "abcd", "Login name is empty"},
      {"bob", "abcd", "abcx", "The two passwords are not the same"},
      {"bob", "", "", "Password is empty"},
      {"bob", "abc", "abc", "Password is to small (need atleast 4 characters)"},
  };
  for (const auto& C : Cases) {
    Errors.clear();
    Name->setText(C.Name);
    Pass->setText(C.Pass);
    Check->setText(C.Check);
    Register->click();
    EXPECT_EQ(Errors, std::vector<std::string>{C.Want}) << C.Name << "/" << C.Pass;
    EXPECT_NE(D.result(), QDialog::Accepted);
  }

  const auto Shown4 = test::WhenShown(&D, [&] {
    // Execute starts from an empty login name even though the earlier cases typed into it, and
    // with true the server-admin box becomes enabled.
    EXPECT_TRUE(Name->text().isEmpty());
    EXPECT_TRUE(Find<QCheckBox>(&D, "cbServerAdmin")->isEnabled());
    // 40 and 35 typed characters come back as 29 in LoginName and Password.
    Name->setText(QString(40, QLatin1Char('l')));
    Pass->setText(QString(35, QLatin1Char('p')));
    Check->setText(QString(35, QLatin1Char('p')));
    Find<QCheckBox>(&D, "cbServerAdmin")->setChecked(true);
    Register->click();
  });
  ASSERT_TRUE(D.Execute(true));
  EXPECT_TRUE(*Shown4) << "the dialog was never shown";
  EXPECT_EQ(D.LoginName, std::string(29, 'l'));
  EXPECT_EQ(D.Password, std::string(29, 'p'));
  EXPECT_TRUE(D.ServerAdmin);
  EXPECT_EQ(D.windowTitle().toStdString(), "Register With Server");
}

TEST(SendMessageDialog, CtrlReturnSendsCleanedTextAndColour) {
  TfrmSendMessage D;
  // The colour picker is replaced with a stub that always returns blue and reports success, so no
  // real colour dialog opens.
  D.PickColour = [](uint32_t& C) {
    C = 0x0000FF;
    return true;
  };
  const auto Shown5 = test::WhenShown(&D, [&] {
    auto* Memo = Find<QPlainTextEdit>(&D, "memMessage");
    QTest::keyClicks(Memo, "hi");
    // A plain Return adds a line break, and Ctrl+Return sends. The two trailing Returns are
    // expected to be dropped, and the inner break to become "\r\n".
    QTest::keyClick(Memo, Qt::Key_Return);
    QTest::keyClicks(Memo, "there");
    QTest::keyClick(Memo, Qt::Key_Return);
    QTest::keyClick(Memo, Qt::Key_Return);
    Find<QPushButton>(&D, "btnChooseColor")->click();
    QTest::keyClick(Memo, Qt::Key_Return, Qt::ControlModifier);
  });
  ASSERT_TRUE(D.Execute("All Channels"));
  EXPECT_TRUE(*Shown5) << "the dialog was never shown";
  EXPECT_EQ(D.windowTitle().toStdString(), "Send Text Message to: All Channels");
  EXPECT_EQ(D.Text, "hi\r\nthere");
  EXPECT_EQ(D.Colour, 0x0000FFu);

  // The dialog is reused. Its second run must start with an empty memo and reset Colour to 0,
  // since no colour is picked this time.
  const auto Shown6 = test::WhenShown(&D, [&] {
    auto* Memo = Find<QPlainTextEdit>(&D, "memMessage");
    EXPECT_TRUE(Memo->toPlainText().isEmpty());
    // Inserting 2000 characters leaves MessageSize of them, so the memo caps the text itself.
    Memo->setPlainText(QString(2000, QLatin1Char('m')));
    EXPECT_EQ(Memo->toPlainText().size(), MessageSize);
    Find<QPushButton>(&D, "btnOk")->click();
  });
  ASSERT_TRUE(D.Execute("Bob"));
  EXPECT_TRUE(*Shown6) << "the dialog was never shown";
  EXPECT_EQ(D.Text, std::string(MessageSize, 'm'));
  EXPECT_EQ(D.Colour, 0u);
}

TEST(SendMessageDialog, TypedTextAndTitleFollowTheWireTextRule) {
  TfrmSendMessage D;
  const auto Shown = test::WhenShown(&D, [&] {
    auto* Memo = Find<QPlainTextEdit>(&D, "memMessage");
    // Characters with a single-byte form keep it. The € sign becomes byte 0x80, and Ł, which has
    // no such form, becomes '?'.
    Memo->insertPlainText(QString::fromUtf16(u"K\u00f6ln Gr\u00fc\u00dfe \u20ac \u0141"));
    Find<QPushButton>(&D, "btnOk")->click();
  });
  // The title is passed in as single-byte text, and the window title must show it as the matching
  // Unicode characters.
  ASSERT_TRUE(D.Execute("Zo\xeb J\xfcrgen"));
  EXPECT_TRUE(*Shown) << "the dialog was never shown";
  EXPECT_EQ(D.windowTitle(), QString::fromUtf16(u"Send Text Message to: Zo\u00eb J\u00fcrgen"));
  EXPECT_EQ(D.Text, "K\xf6ln Gr\xfc\xdf"
                    "e \x80 ?");
}

// Single-byte name and topic, byte 0x80 included, must show as Unicode and, when unchanged,
// produce no request at all.
TEST(ChannelDialog, AccentedNameAndTopicShowAndComeBackByteIdentical) {
  TChannelInfo R = HallRecord();
  SetField(R.Name, "Zo\xeb J\xfcrgen \x80");
  SetField(R.Topic, "K\xf6ln Gr\xfc\xdf"
                    "e");
  for (bool Rename : {false, true}) {
    TLoggedIn L;
    TfrmCreateChannel D(L.C());
    const auto Shown = test::WhenShown(&D, [&] {
      EXPECT_EQ(Find<QLineEdit>(&D, "edName")->text(),
                QString::fromUtf16(u"Zo\u00eb J\u00fcrgen \u20ac"));
      EXPECT_EQ(Find<QLineEdit>(&D, "edTopic")->text(),
                QString::fromUtf16(u"K\u00f6ln Gr\u00fc\u00dfe"));
      if (Rename)
        Find<QLineEdit>(&D, "edName")->setText(QString::fromUtf16(u"\u00c9t\u00e9 \u0141"));
      Find<QPushButton>(&D, "btnOk")->click();
    });
    EXPECT_TRUE(D.EditChannel(R, AllChannelRights));
    EXPECT_TRUE(*Shown) << "the dialog was never shown";
    // Unchanged texts are no change at all; a new name goes out as wire bytes.
    const std::vector<TRequest> Want =
        Rename ? std::vector<TRequest>{{206, Cat({LE32(9), Z("\xc9t\xe9 ?")})}}
               : std::vector<TRequest>{};
    EXPECT_EQ(SentRequests(L.H), Want);
  }
}

// Runs once without privileges and once as server admin. Execute shows the window without
// blocking, which is why it is visible right after the call.
TEST(InfoDialogs, ConnectionInfoHidesTheAddressFromNonAdmins) {
  TcbConnectionInfo R{};
  R.Kind = cb_ConnectionInfo;
  SetField(R.Nick, "<b>bold</b>");
  SetField(R.ClientAddress, "10.0.0.9");
  R.ClientPort = 4000;
  R.Ping = 12;
  for (uint16_t Own : {uint16_t(0), Bit(ppServerAdmin)}) {
    TLoggedIn L(0x1FEF, Own);
    TfrmShowConnectionInfo D;
    D.Execute(R, L.C());
    EXPECT_TRUE(D.isVisible());
    auto* Nick = Find<QLabel>(&D, "lbNickName");
    // With the plain-text format, the markup in the nick is shown literally rather than rendered.
    EXPECT_EQ(Nick->textFormat(), Qt::PlainText);
    EXPECT_EQ(Nick->text().toStdString(), "<b>bold</b>");
    EXPECT_EQ(Find<QLabel>(&D, "lbPing")->text().toStdString(), "12 ms");
    EXPECT_EQ(Find<QLabel>(&D, "lbClientIP")->text().toStdString(),
              Own ? "10.0.0.9:4000" : "Hidden");
    Find<QPushButton>(&D, "btnOk")->click();
    EXPECT_FALSE(D.isVisible());
  }
}

TEST(InfoDialogs, ServerUptimeTicksOnlyWhileShown) {
  TcbServerInfo R{};
  R.Kind = cb_ServerInfo;
  // The first four bytes of Info hold the uptime in seconds. 59 is shown as "00:00:59", and one
  // tick later as "00:01:00".
  PutLE<uint32_t>(R.Info, 59);
  TfrmShowServerInfo D;
  D.Fill(R);
  auto* Uptime = Find<QLabel>(&D, "lbUptime");
  auto* Timer = Find<QTimer>(&D, "tmrUptime");
  EXPECT_EQ(Uptime->text().toStdString(), "00:00:59");
  // The timer runs only while the window is shown: it starts on show and stops on hide.
  EXPECT_FALSE(Timer->isActive());
  D.show();
  EXPECT_TRUE(Timer->isActive());
  EXPECT_EQ(Timer->interval(), 1000);
  // QTRY_COMPARE_WITH_TIMEOUT keeps processing events for up to 5 s until the 1000 ms tick has
  // updated the label.
  QTRY_COMPARE_WITH_TIMEOUT(Uptime->text(), QStringLiteral("00:01:00"), 5000);
  D.hide();
  EXPECT_FALSE(Timer->isActive());
  // FUptime keeps the count the ticks reached, 59 + 1 = 60, after the window is hidden.
  EXPECT_EQ(D.FUptime, 60u);
}

// An information reply, asked for or not, shows its window without a nested loop: the main
// window goes on handling events meanwhile, and a second reply refreshes the window shown.
// A loop that did start is ended by the watchdog, so the test fails instead of hanging.
TEST(InfoDialogs, RepliesShowWithoutStoppingTheMainWindow) {
  QWidget Main;
  Main.show();
  TLoggedIn L;
  // Both dialogs are children of Main, so the count below can check that a second reply creates no
  // new window.
  TfrmShowServerInfo Server(&Main);
  TfrmShowConnectionInfo Connection(&Main);
  TcbServerInfo S{};
  S.Kind = cb_ServerInfo;
  TcbConnectionInfo C{};
  C.Kind = cb_ConnectionInfo;
  const struct {
    QDialog* Dialog;
    std::function<void(uint32_t)> Reply;
    const char* Label;
    const char* Second;
  } Cases[] = {{&Server,
                [&](uint32_t V) {
                  PutLE<uint32_t>(S.Info, V);
                  Server.Execute(S);
                },
                "lbUptime", "01:00:00"},
               {&Connection,
                [&](uint32_t V) {
                  // The ping is 16-bit, and 3600 fits, giving "3600 ms". For the server dialog the
                  // same 3600 seconds gives "01:00:00".
                  C.Ping = static_cast<uint16_t>(V);
                  Connection.Execute(C, L.C());
                },
                "lbPing", "3600 ms"}};
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Label);
    bool Stopped = false;
    QTimer Watchdog;
    Watchdog.setSingleShot(true);
    QObject::connect(&Watchdog, &QTimer::timeout, [&] {
      Stopped = true;
      Case.Dialog->reject();
    });
    // Three seconds is far more than a non-blocking Execute needs. If the watchdog fires, a nested
    // loop was running, and its reject lets the call return.
    Watchdog.start(3000);
    Case.Reply(59);
    EXPECT_FALSE(Stopped) << "the reply held the main window in a loop of its own";
    EXPECT_TRUE(Case.Dialog->isVisible());
    EXPECT_EQ(Case.Dialog->windowModality(), Qt::WindowModal);
    Case.Reply(3600);
    EXPECT_FALSE(Stopped);
    EXPECT_EQ(Find<QLabel>(Case.Dialog, Case.Label)->text().toStdString(), Case.Second);
    // Main has exactly these two dialogs as children, so an updated reply reused the open window.
    EXPECT_EQ(Main.findChildren<QDialog*>().size(), 2u) << "no second window";
    Watchdog.stop();
    // Each case closes its dialog so that the next case starts from a hidden one.
    Case.Dialog->reject();
  }
}

TEST(InfoDialogs, LocalConnectionReadsStatisticsWhileShown) {
  TLoggedIn L;
  TfrmShowLocalConnection D(L.C());
  auto* Timer = Find<QTimer>(&D, "tmrRefresh");
  // Bounded wait for the label to show what the client counts now.
  auto Follows = [&] {
    // 500 tries of 10 ms, about five seconds in total. The labels are compared with what
    // LocalConnectionLines formats from the current statistics.
    for (int Waited = 0; Waited < 5000; Waited += 10) {
      const TBufferStatistics S = L.C().GetStatistics();
      if (Find<QLabel>(&D, "lbPacketsSent")->text().toStdString() ==
              LocalConnectionLines(S)[0].second &&
          Find<QLabel>(&D, "lbBytesSent")->text().toStdString() ==
              LocalConnectionLines(S)[1].second)
        return true;
      QTest::qWait(10);
    }
    return false;
  };
  const auto Shown8 = test::WhenShown(&D, [&] {
    EXPECT_TRUE(Timer->isActive());
    // The 250 ms refresh is why Follows must wait rather than check just once.
    EXPECT_EQ(Timer->interval(), 250);
    EXPECT_TRUE(Follows());
    // New traffic while the window is open shows up without reopening it.
    const int32_t Before = L.C().GetStatistics().PacketsSent;
    L.C().InfoRequestServerInfo();
    EXPECT_TRUE(L.H.Log.WaitFor([](const TRecord& R) { return IsCommand(R, 405); }));
    EXPECT_GT(L.C().GetStatistics().PacketsSent, Before);
    EXPECT_TRUE(Follows());
    Find<QPushButton>(&D, "btnOk")->click();
  });
  D.Execute();
  EXPECT_TRUE(*Shown8) << "the dialog was never shown";
  EXPECT_FALSE(Timer->isActive());
}

// A client that never logged in cannot show permissions, so Execute returns with the window
// hidden.
TEST(PermissionsDialog, ListsPerUserTypeAndClosedWhenDisconnected) {
  testing::TEventLog Log;
  TClient Idle(Log.Callback(), coCallbackTransport);
  TfrmShowPermissions Closed(Idle);
  Closed.Execute();
  EXPECT_FALSE(Closed.isVisible());

  TLoggedIn L;
  TfrmShowPermissions D(L.C());
  // Each list row as its text together with the granted flag stored under Qt::UserRole.
  auto Entries = [&](const char* List) {
    std::vector<std::pair<std::string, bool>> Out;
    auto* W = Find<QListWidget>(&D, List);
    for (int I = 0; I < W->count(); ++I)
      Out.emplace_back(W->item(I)->text().toStdString(), W->item(I)->data(Qt::UserRole).toBool());
    return Out;
  };
  const auto Shown9 = test::WhenShown(&D, [&] {
    // No choice: anonymous.
    using E = std::vector<std::pair<std::string, bool>>;
    // The trailing spaces belong to the item text and must match exactly.
    EXPECT_EQ(Entries("lstAdministration"), (E{{"Move players between channels  ", false}}));
    EXPECT_EQ(Entries("lstOther").front(),
              (std::pair<std::string, bool>{"Send text to everyone", true}));
    Find<QRadioButton>(&D, "rbServerAdmin")->click();
    const auto Admin = Entries("lstAdministration");
    // The server-admin view has 15 administration entries, and only these two are granted.
    EXPECT_EQ(Admin.size(), 15u);
    for (const auto& [Name, Granted] : Admin)
      EXPECT_EQ(Granted, Name == "Webadmin register player" || Name == "Ban ip") << Name;
    Find<QRadioButton>(&D, "rbVoiced")->click();
    EXPECT_TRUE(Entries("lstAdministration").empty());
    EXPECT_EQ(Entries("lstChannelPermissions").size(), 10u);
    Find<QPushButton>(&D, "btnOk")->click();
  });
  D.Execute();
  EXPECT_TRUE(*Shown9) << "the dialog was never shown";
  EXPECT_EQ(D.windowTitle().toStdString(), "Show User Permissions");
}

// The record layout fed to ShowBanList: the kind, the entry count, and for each entry a terminated
// address, 16-bit minutes and terminated text.
testing::TBytes BanRecord(std::initializer_list<TBanEntry> Entries) {
  TByteWriter W;
  W.I32(cb_BanList).U32(uint32_t(Entries.size()));
  for (const auto& E : Entries)
    W.Terminated(E.Address).U16(E.Minutes).Terminated(E.Text);
  return W.Data();
}

std::vector<std::string> Lines(QListWidget* L) {
  std::vector<std::string> Out;
  for (int I = 0; I < L->count(); ++I)
    Out.push_back(L->item(I)->text().toStdString());
  return Out;
}

TEST(IpBansDialog, AddDeleteAndRefresh) {
  TLoggedIn L;
  bool MayBan = true;
  // The rights are read through a callback, so changing MayBan later changes what the dialog sees
  // the next time it asks.
  TfrmIpBans D(L.C(), [&] { return MayBan ? PermissionSetOf({24}) : TPermissionSet{}; });
  std::vector<std::string> Errors;
  D.OnError = [&](const std::string& T) { Errors.push_back(T); };
  const auto First = BanRecord({{"10.0.0.7", 0, "spam"}, {"10.0.0.8", 30, "flood"}});
  D.ShowBanList(First.data(), First.size());
  EXPECT_TRUE(D.isVisible());
  EXPECT_EQ(D.windowTitle().toStdString(), "IP bans");
  auto* List = Find<QListWidget>(&D, "lstBans");
  EXPECT_EQ(Lines(List),
            (std::vector<std::string>{"10.0.0.7, Unlimited, spam", "10.0.0.8, 30 min, flood"}));
  EXPECT_TRUE(Find<QGroupBox>(&D, "gbAddBan")->isEnabled());
  EXPECT_TRUE(Find<QPushButton>(&D, "btnDelete")->isEnabled());

  auto* Address = Find<QLineEdit>(&D, "edAddress");
  // A leading wildcard and a three-part address are both rejected with "Invalid ip", and nothing
  // is sent for them.
  for (const char* Bad : {"*.1.2.3", "10.1.2"}) {
    Address->setText(Bad);
    Find<QPushButton>(&D, "btnAdd")->click();
  }
  EXPECT_EQ(Errors, (std::vector<std::string>{"Invalid ip", "Invalid ip"}));
  // The surrounding spaces are trimmed: the list and the request hold "10.1.*.*".
  Address->setText(" 10.1.*.* ");
  Find<QPushButton>(&D, "btnAdd")->click();
  List->setCurrentRow(0);
  Find<QPushButton>(&D, "btnDelete")->click();
  EXPECT_EQ(Lines(List),
            (std::vector<std::string>{"10.0.0.8, 30 min, flood", "10.1.*.*, Unlimited,"}));
  // The add goes out before the delete, in click order. The add payload starts with 0 minutes, and
  // the delete names the address of the removed row.
  EXPECT_EQ(SentRequests(L.H),
            (std::vector<TRequest>{{324, Cat({LE16(0), Z("10.1.*.*")})}, {326, Z("10.0.0.7")}}));

  // A later list only refreshes the open window.
  MayBan = false;
  const auto Second = BanRecord({{"1.2.3.4", 5, ""}});
  // While the window is open, a new list replaces the rows but keeps the controls enabled, even
  // though MayBan is now false.
  D.ShowBanList(Second.data(), Second.size());
  EXPECT_EQ(Lines(List), std::vector<std::string>{"1.2.3.4, 5 min, "});
  EXPECT_TRUE(Find<QGroupBox>(&D, "gbAddBan")->isEnabled());
  Find<QPushButton>(&D, "btnClose")->click();
  EXPECT_FALSE(D.FShowing);
  // Once closed, FShowing is false, so this list counts as a new opening and reads the rights
  // again, which disables adding and deleting.
  D.ShowBanList(Second.data(), Second.size());
  EXPECT_FALSE(Find<QGroupBox>(&D, "gbAddBan")->isEnabled());
  EXPECT_FALSE(Find<QPushButton>(&D, "btnDelete")->isEnabled());
  D.reject();
}

// Without a connection, adding and deleting still change the list shown, but no packet is sent.
TEST(IpBansDialog, NothingSentWhenNotConnected) {
  testing::TEventLog Log;
  TClient Idle(Log.Callback(), coCallbackTransport);
  TfrmIpBans D(Idle, [] { return PermissionSetOf({24}); });
  const auto Record = BanRecord({{"10.0.0.7", 0, "spam"}});
  D.ShowBanList(Record.data(), Record.size());
  auto* List = Find<QListWidget>(&D, "lstBans");
  List->setCurrentRow(0);
  Find<QPushButton>(&D, "btnDelete")->click();
  Find<QLineEdit>(&D, "edAddress")->setText("10.2.3.4");
  Find<QPushButton>(&D, "btnAdd")->click();
  EXPECT_EQ(Lines(List), std::vector<std::string>{"10.2.3.4, Unlimited,"});
  EXPECT_TRUE(Log.OfKind(cb_SendPacket).empty());
  D.reject();
}

TEST(AboutDialog, ProductAndVersion) {
  TfrmAbout D;
  const auto Shown10 = test::WhenShown(&D, [&] { Find<QPushButton>(&D, "btnOk")->click(); });
  D.Execute();
  EXPECT_TRUE(*Shown10) << "the dialog was never shown";
  EXPECT_EQ(D.windowTitle().toStdString(), "About Orlavonix");
  EXPECT_EQ(Find<QLabel>(&D, "lbProduct")->text().toStdString(), "Orlavonix 2 2.0.32.60");
}

} // namespace
} // namespace orlavonix

namespace orlavonix {
namespace {

// Every field of every dialog can be found by a screen reader and reached from its label.
TEST(AdminDialogs, FieldsHaveAccessibleNamesAndLabels) {
  testing::TEventLog Log;
  TClient Idle(Log.Callback(), coCallbackTransport);
  TfrmCreateChannel Channel(Idle);
  TfrmRegisterPlayer Register;
  TfrmSendMessage Message;
  TfrmShowConnectionInfo Connection;
  TfrmShowServerInfo Server;
  TfrmShowLocalConnection Local(Idle);
  TfrmShowPermissions Permissions(Idle);
  TfrmIpBans Bans(Idle, [] { return TPermissionSet{}; });
  // Every dialog is only constructed, never shown, so the check relies on how the widgets are set
  // up.
  for (QDialog* D : std::initializer_list<QDialog*>{&Channel, &Register, &Message, &Connection,
                                                    &Server, &Local, &Permissions, &Bans}) {
    std::vector<QWidget*> Fields;
    for (auto* W : D->findChildren<QLineEdit*>())
      Fields.push_back(W);
    for (auto* W : D->findChildren<QPlainTextEdit*>())
      Fields.push_back(W);
    for (auto* W : D->findChildren<QComboBox*>())
      Fields.push_back(W);
    for (auto* W : D->findChildren<QListWidget*>())
      Fields.push_back(W);
    // The three info dialogs are exempt from needing fields. Any other dialog without one fails.
    EXPECT_FALSE(Fields.empty() && D != &Connection && D != &Server && D != &Local)
        << D->objectName().toStdString();
    for (QWidget* W : Fields) {
      const std::string Where = D->objectName().toStdString() + "." + W->objectName().toStdString();
      EXPECT_FALSE(W->accessibleName().isEmpty()) << Where;
      // A label names it, or the group it is alone in has an access key.
      auto* Group = qobject_cast<QGroupBox*>(W->parentWidget());
      // A group title containing '&' gives the field inside it an access key. Otherwise some label
      // in the dialog must have the field as its buddy.
      bool Labelled = Group && Group->title().contains(QLatin1Char('&'));
      for (auto* L : D->findChildren<QLabel*>())
        Labelled = Labelled || L->buddy() == W;
      EXPECT_TRUE(Labelled) << Where;
    }
  }
}

} // namespace
} // namespace orlavonix

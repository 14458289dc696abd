// The rules of the administration dialogs, without a display.
#include "app/AdminRules.h"

#include <gtest/gtest.h>

#include <cstring>

#include "app/ClientRoutines.h"
#include "base/Bytes.h"
#include "client/ClientProtocol.h"
#include "protocol/ClientProtocolTypes.h"
#include "support/ClientHarness.h"

namespace orlavonix {
namespace {

using R = TChannelRequest;

TEST(ChannelDialogRules, EnablingPerModeAndPermissions) {
  // Checks ChannelControlEnabling against a table. Each case fixes the dialog mode, whether the
  // channel is a sub-channel, whether it is already the default channel, and the permission set.
  // It then lists the twelve expected control states in the order of the column comment. None
  // grants no ordinal at all. All is the union of every ordinal the other cases use, so the "all
  // rights" rows show the most each mode can enable.
  const TPermissionSet None{}, All = PermissionSetOf({34, 36, 37, 38, 40, 41, 42, 43, 44, 45, 46});
  struct Case {
    const char* Name;
    TChannelMode Mode;
    bool Sub, AlreadyDefault;
    TPermissionSet P;
    // Want is brace-initialised by position, so its twelve values must follow the field order of
    // TChannelControls. The column comment above the cases records that order.
    TChannelControls Want;
  } Cases[] = {
      // SubChannels Moderated Registered Default Password | Name Topic Codec Descr MaxUsers Order |
      // OrderVisible
      {"create, no rights",
       TChannelMode::Create,
       false,
       false,
       None,
       {false, false, false, false, true, true, true, true, true, true, true, false}},
      {"create, all rights",
       TChannelMode::Create,
       false,
       false,
       All,
       {true, true, true, true, true, true, true, true, true, true, true, false}},
      {"create each flag right",
       TChannelMode::Create,
       false,
       false,
       PermissionSetOf({37, 34}),
       {true, false, true, false, true, true, true, true, true, true, true, false}},
      {"sub-channel",
       TChannelMode::CreateSub,
       false,
       false,
       All,
       {false, false, false, false, false, true, true, true, true, true, true, false}},
      {"edit, no rights",
       TChannelMode::Edit,
       false,
       false,
       None,
       {false, false, false, false, false, false, false, false, false, false, false, true}},
      {"edit, all rights",
       TChannelMode::Edit,
       false,
       false,
       All,
       {true, true, true, true, true, true, true, true, true, true, true, true}},
      {"edit a sub-channel",
       TChannelMode::Edit,
       true,
       false,
       All,
       {false, false, false, false, false, true, true, true, true, true, true, true}},
      {"edit the default channel",
       TChannelMode::Edit,
       false,
       true,
       All,
       {true, true, true, false, true, true, true, true, true, true, true, true}},
      {"edit topic and order only",
       TChannelMode::Edit,
       false,
       false,
       PermissionSetOf({42, 44}),
       {false, false, false, false, false, false, true, false, false, false, true, true}},
      {"edit name, codec, descr, max",
       TChannelMode::Edit,
       false,
       false,
       PermissionSetOf({40, 46, 43, 45, 41}),
       {false, false, false, false, true, true, false, true, true, true, false, true}},
  };
  for (const auto& C : Cases) {
    const TChannelControls G = ChannelControlEnabling(C.Mode, C.Sub, C.AlreadyDefault, C.P);
    // Both structs are flattened into arrays in the same order, so one loop can compare every
    // control and name a failing one by index. For example, "edit a sub-channel control 3" would
    // point at Default.
    const bool Got[] = {G.SubChannels, G.Moderated, G.Registered, G.Default,
                        G.Password,    G.Name,      G.Topic,      G.Codec,
                        G.Description, G.MaxUsers,  G.Order,      G.OrderVisible};
    const bool Want[] = {C.Want.SubChannels, C.Want.Moderated, C.Want.Registered,
                         C.Want.Default,     C.Want.Password,  C.Want.Name,
                         C.Want.Topic,       C.Want.Codec,     C.Want.Description,
                         C.Want.MaxUsers,    C.Want.Order,     C.Want.OrderVisible};
    // std::size on a built-in array gives its element count at compile time, which is twelve here.
    for (size_t I = 0; I < std::size(Got); ++I)
      EXPECT_EQ(Got[I], Want[I]) << C.Name << " control " << I;
  }
}

// Checks that ValidateChannel returns only the first rule that fails, so the order of its checks
// matters. "ab" with codec 7 gets the codec message, not the length message, which shows the codec
// check comes first. "abc" with Default set and codec 7 gets the default-channel message ahead of
// both.
TEST(ChannelDialogRules, ValidationInOrder) {
  // The mask passed as the server's codec set has only bit 5 set. So codec 5 passes, while codec 7
  // and codec -1 are both reported as unsupported.
  const uint32_t Speex = 1u << 5;
  // F builds fields with a fixed name, so only the password, default flag, codec and placeholder
  // vary between cases.
  auto F = [](std::string Password, bool Default, int Codec, bool Placeholder) {
    TChannelFields X;
    X.Name = "Hall";
    X.Password = std::move(Password);
    X.Default = Default;
    X.Codec = Codec;
    X.PasswordPlaceholder = Placeholder;
    return X;
  };
  // The placeholder cases show that a placeholder password skips the length check: "abc" with the
  // placeholder gives no message. The default-channel rule still applies to it: "*****" on a
  // default channel is refused.
  struct Case {
    TChannelFields Fields;
    const char* Want;
  } Cases[] = {
      {F("", false, 5, false), ""},
      {F("abcd", false, 5, false), ""},
      {F("abc", true, 7, false), "A default channel can not have a password"},
      {F("", false, 7, false), "Selected codec is not supported by the server"},
      {F("", false, -1, false), "Selected codec is not supported by the server"},
      {F("ab", false, 7, false), "Selected codec is not supported by the server"},
      {F("a", false, 5, false), "Password is to small (need atleast 4 characters)"},
      {F("abc", false, 5, false), "Password is to small (need atleast 4 characters)"},
      {F("abc", false, 5, true), ""},
      {F("*****", true, 5, true), "A default channel can not have a password"},
  };
  // The streamed fields only label a failing case; they play no part in the comparison.
  for (const auto& C : Cases)
    EXPECT_EQ(ValidateChannel(C.Fields, Speex), C.Want)
        << C.Fields.Password << " default " << C.Fields.Default << " codec " << C.Fields.Codec;
}

// Reads the flag word from ChannelResultOf. An unregistered channel gives 1, a password gives 4
// and a default channel gives 16. Sub-channels with moderation together add 2 and 8. A placeholder
// still sets flag 4, but the password text sent is empty, so the stored password is not
// overwritten.
TEST(ChannelDialogRules, ResultFlagsAndTexts) {
  struct Case {
    bool Sub, Moderated, Registered, Default, Placeholder;
    const char* Password;
    uint16_t Flags;
    const char* SentPassword;
  } Cases[] = {
      {false, false, true, false, false, "", 0, ""},
      {false, false, false, false, false, "", 1, ""},
      {true, true, false, false, false, "", 1 | 2 | 8, ""},
      {false, false, false, true, false, "", 16, ""},
      {false, false, true, false, false, "geheim", 4, "geheim"},
      {false, false, true, false, true, "*****", 4, ""},
  };
  for (const auto& C : Cases) {
    TChannelFields F;
    F.SubChannels = C.Sub;
    F.Moderated = C.Moderated;
    F.Registered = C.Registered;
    F.Default = C.Default;
    F.PasswordPlaceholder = C.Placeholder;
    F.Password = C.Password;
    // Codec is set to an ordinary value, so the cases differ only in flags and password.
    F.Codec = 5;
    const TChannelResult Res = ChannelResultOf(F);
    EXPECT_EQ(Res.Flags, C.Flags) << C.Password;
    EXPECT_EQ(Res.Password, C.SentPassword);
  }
  // The second half checks the length limits. The name and password are cut to 29 characters, the
  // topic to 255 and the description to 4095.
  TChannelFields F;
  F.Name = std::string(40, 'n');
  F.Topic = std::string(300, 't');
  F.Password = std::string(35, 'p');
  // Bare "\n" becomes "\r\n", while an existing "\r\n" is not doubled. The 15-character prefix
  // "one\ntwo\r\nthree\n" therefore grows to 17 characters before the cut.
  F.Description = "one\ntwo\r\nthree\n" + std::string(5000, 'd');
  const TChannelResult Res = ChannelResultOf(F);
  EXPECT_EQ(Res.Name, std::string(29, 'n'));
  EXPECT_EQ(Res.Topic, std::string(255, 't'));
  EXPECT_EQ(Res.Password, std::string(29, 'p'));
  // 17 converted characters plus 5000 'd' characters exceed the limit, so the result is cut to
  // exactly 4095 characters.
  EXPECT_EQ(Res.Description.size(), 4095u);
  // The first 18 characters are the converted prefix (3+2+3+2+5+2 = 17) followed by the first 'd'.
  EXPECT_EQ(Res.Description.substr(0, 18), "one\r\ntwo\r\nthree\r\nd");
}

// ChannelEditRequests compares the stored channel with the dialog result. It returns requests only
// for fields that differ, always in this order: password, flags and codec, name, topic,
// description, max users, order.
TEST(ChannelDialogRules, EditSendsOnlyWhatChangedInOrder) {
  TChannelInfo Before{};
  Before.Id = 9;
  // The stored channel already has a password and is moderated. This lets the cases tell a new
  // password apart from a change of flags.
  Before.Flags = Bit(cfPassword) | Bit(cfModerated);
  Before.Codec = 5;
  Before.MaxUsers = 20;
  Before.Order = 7;
  SetField(Before.Name, "Hall");
  SetField(Before.Topic, "Topic");
  SetField(Before.Description, "a\r\nb");
  // Same returns a result equal to Before, with the placeholder kept to mean the password was left
  // untouched. Every case starts from a fresh copy of it.
  auto Same = [&] {
    TChannelResult A;
    A.Name = "Hall";
    A.Topic = "Topic";
    A.Description = "a\r\nb";
    A.Flags = Before.Flags;
    A.Codec = 5;
    A.MaxUsers = 20;
    A.Order = 7;
    A.PasswordPlaceholder = true;
    return A;
  };
  struct Case {
    const char* Name;
    std::function<void(TChannelResult&)> Edit;
    std::vector<R> Want;
  } Cases[] = {
      {"nothing touched", [](TChannelResult&) {}, {}},
      {"new password typed",
       [](TChannelResult& A) {
         // Typed text with the password flag already set yields SetPassword alone; the flags are
         // not sent again.
         A.PasswordPlaceholder = false;
         A.Password = "newpass";
       },
       {R::SetPassword}},
      {"password emptied",
       [](TChannelResult& A) {
         // An emptied password, with the placeholder cleared and the flag removed, becomes a
         // flags-and-codec request only, with no SetPassword.
         A.PasswordPlaceholder = false;
         A.Flags &= uint16_t(~Bit(cfPassword));
       },
       {R::SetFlagsCodec}},
      {"codec", [](TChannelResult& A) { A.Codec = 6; }, {R::SetFlagsCodec}},
      {"moderated off", [](TChannelResult& A) { A.Flags = Bit(cfPassword); }, {R::SetFlagsCodec}},
      {"topic", [](TChannelResult& A) { A.Topic = "New"; }, {R::SetTopic}},
      {"everything",
       [](TChannelResult& A) {
         A.PasswordPlaceholder = false;
         A.Password = "newpass";
         A.Codec = 7;
         A.Name = "Hall2";
         A.Topic = "T2";
         A.Description = "c";
         A.MaxUsers = 21;
         A.Order = 8;
       },
       {R::SetPassword, R::SetFlagsCodec, R::SetName, R::SetTopic, R::SetDescription,
        R::SetMaxUsers, R::SetOrder}},
  };
  for (const auto& C : Cases) {
    TChannelResult A = Same();
    C.Edit(A);
    // The vectors compare element by element, so a right set of requests in the wrong order also
    // fails.
    EXPECT_EQ(ChannelEditRequests(Before, A), C.Want) << C.Name;
  }
  // A channel without a password that gets one: the password, but no flag change for it.
  TChannelInfo Open = Before;
  // Moderated stays the same on both sides, so the password bit is the only difference in the
  // flags.
  Open.Flags = Bit(cfModerated);
  TChannelResult A = Same();
  A.PasswordPlaceholder = false;
  A.Password = "newpass";
  A.Flags = Bit(cfModerated) | Bit(cfPassword);
  EXPECT_EQ(ChannelEditRequests(Open, A), std::vector<R>{R::SetPassword});
}

// ChannelForEdit limits the stored values before the dialog shows them. 65535 max users becomes
// 32000 and order 65535 becomes 64000. In-range values such as 12 and 0 pass through unchanged.
TEST(ChannelDialogRules, RecordCutBeforeEditing) {
  TChannelInfo C{};
  C.MaxUsers = 65535;
  C.Order = 65535;
  const TChannelInfo E = ChannelForEdit(C);
  EXPECT_EQ(E.MaxUsers, 32000);
  EXPECT_EQ(E.Order, 64000);
  C.MaxUsers = 12;
  C.Order = 0;
  EXPECT_EQ(ChannelForEdit(C).MaxUsers, 12);
  EXPECT_EQ(ChannelForEdit(C).Order, 0);
}

// NumberFieldValue turns empty text into 0 and parses digits with an optional leading minus; "007"
// gives 7. Any other text gives the fallback passed in, here 77. That includes trailing letters, a
// bare "-" and a number too large for an int.
TEST(ChannelDialogRules, NumberFieldsAndCodecList) {
  struct {
    const char* Text;
    int Want;
  } Numbers[] = {
      {"", 0},   {"12", 12}, {"-3", -3}, {"abc", 77}, {"1x", 77}, {"-", 77}, {"99999999999999", 77},
      {"007", 7}};
  for (const auto& N : Numbers)
    EXPECT_EQ(NumberFieldValue(N.Text, 77), N.Want) << N.Text;

  // WireWord limits an int to the 16-bit range 0..65535: -3 becomes 0 and 70000 becomes 65535.
  EXPECT_EQ(WireWord(-3), 0);
  EXPECT_EQ(WireWord(64000), 64000);
  EXPECT_EQ(WireWord(70000), 65535);

  // ChannelCodecList returns the indexes of the set mask bits in ascending order. 0x1FFF sets bits
  // 0 to 12, yet index 4 is never listed.
  EXPECT_EQ(ChannelCodecList(0x1FFF, 65535),
            (std::vector<int>{0, 1, 2, 3, 5, 6, 7, 8, 9, 10, 11, 12}));
  EXPECT_EQ(ChannelCodecList(1u << 5 | 1u << 8, 65535), (std::vector<int>{5, 8}));
  // A second argument other than 65535 is added to the list even when its bit is clear, and it is
  // sorted in: 2 comes before 5 and 8.
  EXPECT_EQ(ChannelCodecList(1u << 5 | 1u << 8, 2), (std::vector<int>{2, 5, 8}));
  EXPECT_EQ(ChannelCodecList(0, 65535), std::vector<int>{});
}

// Checks that ValidateRegistration tests in this order: empty name, different passwords, empty
// password, then a password under 4 characters. An empty name wins even when the two passwords
// also differ.
TEST(RegistrationRules, MessagesInOrder) {
  struct {
    const char *Name, *Password, *Check, *Want;
  } Cases[] = {
      {"", "", "x", "Login name is empty"},
      {"bob", "abcd", "abce", "The two passwords are not the same"},
      {"bob", "", "", "Password is empty"},
      {"bob", "abc", "abc", "Password is to small (need atleast 4 characters)"},
      {"bob", "abcd", "abcd", ""},
  };
  for (const auto& C : Cases)
    EXPECT_EQ(ValidateRegistration(C.Name, C.Password, C.Check), C.Want) << C.Name << C.Password;
}

// MessageTextForSending turns "\n" into "\r\n" and drops trailing line breaks: "a\n\n\n" gives
// "a". A trailing line that holds a space is kept, so "a\n \n" keeps " ". A leading break is kept
// too. The text is finally cut to 1024 characters.
TEST(MessageRules, TextForSending) {
  struct {
    std::string In, Want;
  } Cases[] = {
      {"hello", "hello"},   {"a\nb", "a\r\nb"},
      {"a\r\nb", "a\r\nb"}, {"a\n\n\n", "a"},
      {"a\n \n", "a\r\n "}, {"\n\n", ""},
      {"\nx", "\r\nx"},     {std::string(1500, 'm'), std::string(1024, 'm')},
  };
  for (const auto& C : Cases)
    EXPECT_EQ(MessageTextForSending(C.In), C.Want) << C.In.substr(0, 20);
}

// Checks ConnectionInfoLines formatting. 90061 seconds is one day plus 3661 seconds, shown as "1D
// 01:01:01". A packet loss of 1234 is shown as 12.34%, and the four version words are joined by
// dots. The values 1500 and 2048 are compared with the formatters' own output, so this test does
// not fix that text.
TEST(InfoRules, ConnectionInformation) {
  TcbConnectionInfo R{};
  R.Kind = cb_ConnectionInfo;
  R.ConnectedSeconds = 90061;
  R.PacketLoss = 1234;
  R.Ping = 42;
  R.IdleSeconds = 59;
  const uint16_t V[4] = {2, 0, 32, 60};
  std::memcpy(R.ClientVersion, V, sizeof V);
  R.PacketsSent = 1500;
  R.BytesSent = 2048;
  R.PacketsReceived = 999;
  R.BytesReceived = 1023;
  SetField(R.ClientAddress, "10.0.0.9");
  R.ClientPort = 5000;
  SetField(R.LoginName, "bob");
  // The names come out in a fixed order that does not follow the order the bits are set here. For
  // example, the player line reads "Server Administrator, Sticky, Registered".
  R.ChannelPrivileges = Bit(pcpAdmin) | Bit(pcpVoiced) | Bit(pcpAutoOperator);
  R.PlayerPrivileges = Bit(ppServerAdmin) | Bit(ppRegistered) | Bit(ppSticky);
  SetField(R.Nick, "<b>Bob</b>");
  SetField(R.ChannelName, "Lobby");
  // A platform field without a terminator: read within its 30 bytes.
  std::memset(R.ClientPlatform, 'L', sizeof R.ClientPlatform);
  const TInfoLines Want = {
      {"Nick Name:", "<b>Bob</b>"},
      {"Login Name:", "bob"},
      {"Player Privileges:", "Server Administrator, Sticky, Registered"},
      {"Current Channel:", "Lobby"},
      {"Current Channel Flags:", "Channel Admin, Auto-Ops, Voice"},
      {"Client Version:", "2.0.32.60"},
      {"Client Platform:", std::string(30, 'L')},
      {"Connected:", "1D 01:01:01"},
      {"Ping:", "42 ms"},
      {"Idle:", "00:00:59"},
      {"PacketLoss:", "12.34%"},
      {"Packets sent by server:", FormatCount(1500)},
      {"Packets recieved by server:", "999"},
      {"Bytes sent by server:", FormatBytes(2048)},
      {"Bytes received by server:", "1023 Bytes"},
      {"Client IP:", "10.0.0.9:5000"},
  };
  // true shows the address as "IP:port". With false, the same line reads "Hidden".
  EXPECT_EQ(ConnectionInfoLines(R, true), Want);
  EXPECT_EQ(ConnectionInfoLines(R, false).back().second, "Hidden");
  EXPECT_EQ(PlayerPrivilegeNames(0), "None");
  EXPECT_EQ(ChannelPrivilegeNames(0), "None");
  EXPECT_EQ(PlayerPrivilegeNames(Bit(ppCanRegister)), "Allowed to register with server");
  // 0x1F sets the five low channel privilege bits; all five names appear in the listed order.
  EXPECT_EQ(ChannelPrivilegeNames(0x1F), "Channel Admin, Auto-Ops, Auto-Voice, Ops, Voice");
}

// Builds a 76-byte payload: two 32-bit words, four 16-bit words, one 32-bit word, four 64-bit
// values, four 32-bit words and one last 64-bit value. This adds up as 8+8+4+32+16+8.
TEST(InfoRules, ServerInformation) {
  // The reply's payload: the packet field at offset n is at Info[n - 24].
  TByteWriter W;
  // 3661 is the stored uptime. The second word appears in no line of the expected output.
  W.U32(3661).U32(0xDEAD);
  W.U16(2).U16(0).U16(24).U16(1);
  W.U32(3);
  // These are packets sent, bytes sent, packets received and bytes received. The -1 is shown as
  // FormatBytes(INT64_MAX).
  W.I64(1500).I64(2048).I64(999).I64(-1);
  W.U32(100).U32(2048).U32(0).U32(1048576);
  // The total login count needs more than 32 bits, so it is written as a 64-bit value.
  W.I64(12345678901);
  const testing::TBytes B = W.Data();
  ASSERT_EQ(B.size(), 76u);
  TcbServerInfo R{};
  R.Kind = cb_ServerInfo;
  std::memcpy(R.Info, B.data(), B.size());
  // ServerInfoUptime reads the first word directly, so it returns 3661.
  EXPECT_EQ(ServerInfoUptime(R), 3661u);
  const TInfoLines Want = {
      {"Uptime:", "01:01:02"},
      {"Server Version:", "2.0.24.1"},
      {"Current nr of users:", "3"},
      {"Total logins:", "12345678901"},
      {"Packets sent by server:", FormatCount(1500)},
      {"Packets recieved by server:", "999"},
      {"Bytes sent by server:", FormatBytes(2048)},
      {"Bytes received by server:", FormatBytes(INT64_MAX)},
      {"Input bandwidth (last sec):", FormatRate(100)},
      {"Output bandwidth (last sec):", FormatRate(2048)},
      {"Input bandwidth (last min):", FormatRate(0)},
      {"Output bandwidth (last min):", FormatRate(1048576)},
  };
  // The uptime line is formatted from the second argument, 3662 seconds, which gives "01:01:02".
  // It is not taken from the stored 3661.
  EXPECT_EQ(ServerInfoLines(R, 3662), Want);
}

// LocalConnectionLines turns the buffer statistics into eight labelled lines, always in this
// order. Counts, byte sizes and rates each go through their own formatter.
TEST(InfoRules, LocalConnection) {
  TBufferStatistics S;
  S.PacketsSent = 1500;
  S.BytesSent = 2048;
  S.PacketsReceived = 12;
  S.BytesReceived = 3000000;
  S.InPerSecond = 10;
  S.OutPerSecond = 2048;
  S.InPerMinute = 1;
  S.OutPerMinute = 0;
  const TInfoLines Want = {
      {"Packets sent:", FormatCount(1500)}, {"Bytes sent:", FormatBytes(2048)},
      {"Packets recieved:", "12"},          {"Bytes recieved:", FormatBytes(3000000)},
      {"Last second In:", FormatRate(10)},  {"Last second Out:", FormatRate(2048)},
      {"Last Minute In:", FormatRate(1)},   {"Last Minute Out:", FormatRate(0)},
  };
  EXPECT_EQ(LocalConnectionLines(S), Want);
}

// The masks the window applies are the ones the client applies when it stores the sets.
TEST(PermissionRules, MasksMatchTheClient) {
  // The harness logs in with every permission byte set to 0xFF. Whatever the client then stores is
  // exactly what its own masking leaves. For each user type and ordinal, the stored bit must equal
  // the inverse of PermissionMasked.
  testing::TClientHarness H;
  testing::TLoginReplyFields Reply;
  std::memset(Reply.Permissions, 0xFF, sizeof Reply.Permissions);
  ASSERT_EQ(H.Login(Reply), 0) << H.ErrorText;
  const TPermissions Stored = H.Client->Permissions();
  for (int T = 0; T < UserTypeCount; ++T)
    for (int O = 0; O < PermissionOrdinals; ++O)
      EXPECT_EQ(HasPermission(Stored[size_t(T)], O), !PermissionMasked(T, O))
          << "type " << T << " ordinal " << O;
}

// Checks PermissionList(type, group, set), which returns entries in ascending ordinal order,
// filtered per user type. For example, type 1 has nothing in group 0, type 5 has only ordinal 25
// there, and group 4 of type 5 is empty. Each entry's Granted mirrors the set, and its Name comes
// from PermissionName.
TEST(PermissionRules, ListsPerUserType) {
  auto Ordinals = [](const std::vector<TPermissionEntry>& L) {
    std::vector<int> Out;
    for (const auto& E : L)
      Out.push_back(E.Ordinal);
    return Out;
  };
  // Range builds the inclusive run From..To, minus the ordinals listed in Skip.
  auto Range = [](int From, int To, std::initializer_list<int> Skip = {}) {
    std::vector<int> Out;
    for (int O = From; O <= To; ++O)
      if (std::find(Skip.begin(), Skip.end(), O) == Skip.end())
        Out.push_back(O);
    return Out;
  };
  struct Case {
    int Type, Group;
    std::vector<int> Want;
  } Cases[] = {
      {0, 0, Range(8, 27, {13, 14, 15, 16, 19})},
      {0, 1, Range(33, 47)},
      {1, 0, {}},
      {2, 1, Range(37, 46)},
      {3, 2, Range(50, 61, {55, 56})},
      {3, 3, Range(73, 79, {75})},
      {4, 0, Range(8, 27)},
      {4, 3, Range(73, 79)},
      {5, 0, {25}},
      {5, 2, Range(49, 65)},
  };
  // The set mixes ordinals that fall inside several expected ranges with ones that do not. The
  // Granted check therefore sees both true and false entries.
  const TPermissionSet Set = PermissionSetOf({25, 33, 40, 50, 73});
  for (const auto& C : Cases) {
    const auto L = PermissionList(C.Type, C.Group, Set);
    EXPECT_EQ(Ordinals(L), C.Want) << "type " << C.Type << " group " << C.Group;
    for (const auto& E : L) {
      EXPECT_EQ(E.Granted, HasPermission(Set, E.Ordinal)) << E.Ordinal;
      EXPECT_EQ(E.Name, PermissionName(E.Ordinal));
    }
  }
  EXPECT_TRUE(PermissionList(5, 4, Set).empty());
}

// Writes a ban list record: the kind, a declared count, then for each entry a terminated address,
// a 16-bit minutes word and a terminated text. The count is written as given, so it can disagree
// with the number of entries.
testing::TBytes BanRecord(uint32_t Count, std::initializer_list<TBanEntry> Entries) {
  TByteWriter W;
  W.I32(cb_BanList).U32(Count);
  for (const auto& E : Entries)
    W.Terminated(E.Address).U16(E.Minutes).Terminated(E.Text);
  return W.Data();
}

TEST(BanRules, ListRecordAndLines) {
  const testing::TBytes B =
      BanRecord(2, {{"10.0.0.7", 0, "spam"}, {"192.168.1.*", 90, "by admin"}});
  const auto E = BanListEntries(B.data(), B.size());
  ASSERT_EQ(E.size(), 2u);
  // Zero minutes is shown as "Unlimited"; any other value is shown as "N min".
  EXPECT_EQ(BanLine(E[0]), "10.0.0.7, Unlimited, spam");
  EXPECT_EQ(BanLine(E[1]), "192.168.1.*, 90 min, by admin");
  // A freshly added ban line ends with the comma and has no reason text.
  EXPECT_EQ(AddedBanLine("10.1.*.*"), "10.1.*.*, Unlimited,");
  // BanLineAddress returns the text before the first comma, or the whole line when there is no
  // comma.
  EXPECT_EQ(BanLineAddress("10.0.0.7, Unlimited, spam"), "10.0.0.7");
  EXPECT_EQ(BanLineAddress("nocomma"), "nocomma");

  // Every truncation reads only whole entries within the record.
  for (size_t N = 0; N < B.size(); ++N) {
    std::vector<uint8_t> Cut(B.begin(), B.begin() + std::ptrdiff_t(N));
    const auto Got = BanListEntries(Cut.data(), Cut.size());
    EXPECT_LE(Got.size(), 1u) << N;
    if (!Got.empty()) {
      EXPECT_EQ(Got[0].Address, "10.0.0.7");
    }
  }
  // A count beyond the entries present, and a count below them.
  const testing::TBytes Many = BanRecord(0xFFFFFFFF, {{"1.2.3.4", 5, ""}});
  // A count far beyond the data stops at the end of the record, giving one entry.
  EXPECT_EQ(BanListEntries(Many.data(), Many.size()).size(), 1u);
  const testing::TBytes Few = BanRecord(1, {{"1.2.3.4", 5, ""}, {"5.6.7.8", 0, ""}});
  // A count below the entries present stops reading at the count, even though a second whole entry
  // follows.
  EXPECT_EQ(BanListEntries(Few.data(), Few.size()).size(), 1u);
  // A null pointer with a nonzero size yields an empty list rather than a read.
  EXPECT_TRUE(BanListEntries(nullptr, 100).empty());
}

// Checks ValidBanAddress. Surrounding spaces are trimmed and written to the output on success. An
// address needs exactly four dotted parts, each 0..255 or a single "*". A leading "*", a sign, an
// empty part, "**", letters, three or five parts, and an empty string are all refused.
TEST(BanRules, AddressRule) {
  struct {
    const char* Text;
    bool Valid;
    const char* Address;
  } Cases[] = {
      {"10.1.2.3", true, "10.1.2.3"}, {"  10.1.2.3 ", true, "10.1.2.3"},
      {"10.1.*.*", true, "10.1.*.*"}, {"10.*.*.*", true, "10.*.*.*"},
      {"0.0.0.0", true, "0.0.0.0"},   {"255.255.255.255", true, "255.255.255.255"},
      {"*.1.2.3", false, ""},         {"10.1.2", false, ""},
      {"10.1.2.256", false, ""},      {"10.1.2.3.4", false, ""},
      {"10.1..3", false, ""},         {"10.1.2.-1", false, ""},
      {"10.1.2.+3", false, ""},       {"a.b.c.d", false, ""},
      {"10.1.2.**", false, ""},       {"", false, ""},
  };
  for (const auto& C : Cases) {
    std::string A;
    EXPECT_EQ(ValidBanAddress(C.Text, A), C.Valid) << C.Text;
    if (C.Valid) {
      EXPECT_EQ(A, C.Address);
    }
  }
}

} // namespace
} // namespace orlavonix

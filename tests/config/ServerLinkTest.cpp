/*
 * Tests how a server link becomes a TConnectInfo, how an address splits into host and port, how
 * command-line words give the debug option and the startup link, and where the user data folder
 * goes. Most tests run a table of cases with SCOPED_TRACE, so a failure names its input. The link
 * cases compare every text field and the fixed flags of the parsed record. The user-data tests
 * make real folders in temporary directories. The last test switches a child process to the user
 * nobody and so runs only as root.
 */
#include <filesystem>
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include "ConfigTestSupport.h"
#include "config/ServerLink.h"
#include "support/ChildProcess.h"

using namespace orlavonix;
using namespace orlavonix::test;
namespace fs = std::filesystem;

namespace {

// Expected fields of one parsed link; the defaults are empty, so most rows only give an address
// and a nickname.
struct TLinkCase {
  const char* Link;
  const char* Address;
  const char* Nickname;
  const char* LoginName = "";
  const char* Password = "";
  const char* Channel = "";
  const char* SubChannel = "";
  const char* ChannelPassword = "";
};

TEST(ServerLink, ParsesLinks) {
  const std::string Long30 = "abcdefghijklmnopqrstuvwxyz0123";
  const std::string Link30 = "h?nickname=" + Long30;
  // As the cases show, the scheme prefix matches in any letter case, parameters are split by '?'
  // and not '&', keys match in any case, %xx is decoded while a malformed escape stays literal,
  // '+' stays as it is, and an empty nickname falls back to the default.
  const TLinkCase Cases[] = {
      {"ORLAVONIX://Host:8767?NickName=Ann?Channel=Lobby", "Host:8767", "Ann", "", "", "Lobby"},
      {"ORLAVONIX://Host:8767/?NickName=Ann?Channel=Lobby", "Host:8767", "Ann", "", "", "Lobby"},
      {"OrlaVonix://Host:8767/?NickName=Ann?Channel=Lobby", "Host:8767", "Ann", "", "", "Lobby"},
      {"host/nickname=Ann", "host", "Ann"},
      {"host?subchannel=Talk", "host", "Def", "", "", "", "Talk"},
      {"host?nickname=Ann&password=x", "host", "Ann&password=x"},
      {"host?nickname=A%20B%zz", "host", "A B%zz"},
      {"host?nickname=a+b%41%6a%4", "host", "a+bAj%4"},
      {"host?channelpassword=pw?subchannel=S?channel=C", "host", "Def", "", "", "C", "S", "pw"},
      {"h:1?LOGINNAME=joe?password=Secret", "h:1", "Def", "joe", "Secret"},
      {"h?nickname=?channel=x", "h", "Def", "", "", "x"},
      {"orlavonix:/h?nickname=n", "orlavonix:", "n"},
      {"h ?nickname=x", "h ", "x"},
      {"", "", "Def"},
      {"a/b/c?nickname=z", "a", "z"},
      // Values are Windows-1252 on the wire: UTF-8 as browsers write it, else as it is.
      {"h?nickname=Jos%C3%A9?channel=K%C3%B6ln", "h", "Jos\xe9", "", "", "K\xf6ln"},
      {"h?nickname=Zo\xc3\xab J\xc3\xbcrgen", "h", "Zo\xeb J\xfcrgen"},
      {"h?nickname=Jos%E9?channel=Zo\xeb", "h", "Jos\xe9", "", "", "Zo\xeb"},
      {"h?nickname=%E2%82%AC%80", "h", "\xe2\x82\xac\x80"},
      {"h?nickname=%E2%82%AC5", "h",
       "\x80"
       "5"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Link);
    TConnectInfo I;
    // The 0x5A fill shows that parsing sets every byte, since unused bytes must read back as zero.
    std::memset(&I, 0x5A, sizeof I);
    EXPECT_TRUE(ParseServerLink(C.Link, I, "Def"));
    EXPECT_EQ(I.GetLabel(), "");
    EXPECT_EQ(I.GetServerAddress(), C.Address);
    EXPECT_EQ(I.GetNickname(), C.Nickname);
    EXPECT_EQ(I.GetLoginName(), C.LoginName);
    EXPECT_EQ(I.GetPassword(), C.Password);
    EXPECT_EQ(I.GetChannel(), C.Channel);
    EXPECT_EQ(I.GetSubChannel(), C.SubChannel);
    EXPECT_EQ(I.GetChannelPassword(), C.ChannelPassword);
    // Anonymous is 1 only when the link gives no login name.
    EXPECT_EQ(I.Anonymous, std::string(C.LoginName).empty() ? 1 : 0);
    EXPECT_EQ(I.AllowServerNickname, 1);
    EXPECT_EQ(I.AutoReconnect, 1);
    // Unused bytes of every field are zero.
    EXPECT_EQ(I.Label[1], 0);
    EXPECT_EQ(I.Password[29], 0);
  }
  TConnectInfo I;
  ParseServerLink(Link30, I, "Def");
  // A 30-character nickname is cut to the 29 bytes of its field.
  EXPECT_EQ(I.GetNickname(), Long30.substr(0, 29));
  // The cut counts converted bytes: 29 accented letters fill the field exactly.
  std::string Accented;
  for (int N = 0; N < 30; ++N)
    Accented += "%C3%A9";
  ParseServerLink("h?nickname=" + Accented, I, "Def");
  EXPECT_EQ(I.GetNickname(), std::string(29, '\xe9'));
  // Text after the slash is not part of the address, even at 300 characters; without a slash the
  // address is cut to 255.
  ParseServerLink("h/" + std::string(300, 'a'), I);
  EXPECT_EQ(I.GetServerAddress(), "h");
  ParseServerLink(std::string(300, 'a'), I);
  EXPECT_EQ(I.GetServerAddress(), std::string(255, 'a'));
}

// Without a colon the port is 8767. The host is the text before the first colon, and the rest must
// be plain digits in 0..65535, so "h:1:2" and "h: 80" are invalid.
TEST(ServerAddress, SplitsHostAndPort) {
  struct TCase {
    const char* Address;
    const char* Host;
    int32_t Port; // -1: invalid
  } Cases[] = {
      {"10.0.0.5:9000", "10.0.0.5", 9000},
      {"10.0.0.5", "10.0.0.5", 8767},
      {"10.0.0.5:", "10.0.0.5", -1},
      {"10.0.0.5:abc", "10.0.0.5", -1},
      {"h:1:2", "h", -1},
      {"h:65535", "h", 65535},
      {"h:65536", "h", -1},
      {"h:-1", "h", -1},
      {"h:99999999999", "h", -1},
      {":80", "", 80},
      {"", "", 8767},
      {"h: 80", "h", -1},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Address);
    EXPECT_EQ(HostOfAddress(C.Address), C.Host);
    if (C.Port >= 0) {
      EXPECT_EQ(PortOfAddress(C.Address), C.Port);
      continue;
    }
    // The error names the address and everything after its first colon; for "h:1:2" the message is
    // "h:1:2 has an invalid port (1:2)".
    try {
      PortOfAddress(C.Address);
      ADD_FAILURE() << "no error";
    } catch (const EConvertError& E) {
      std::string A = C.Address;
      EXPECT_EQ(E.Message(), A + " has an invalid port (" + A.substr(A.find(':') + 1) + ")");
    }
  }
}

// Options count only before the first other word, and an unknown one such as -x is skipped without
// taking an argument. From the first other word on, all words joined by a blank make the link,
// even an empty one ({"", "-d"} gives " -d"). "-dd" is not the debug option.
TEST(CommandLine, OptionsAndStartupLink) {
  using V = std::vector<std::string>;
  struct TCase {
    V Args;
    bool Debug;
    const char* Link;
  } Cases[] = {
      {{}, false, ""},
      {{"-d"}, true, ""},
      {{"-D"}, true, ""},
      {{"--DEBUG"}, true, ""},
      {{"--debug", "host"}, true, "host"},
      {{"-dd"}, false, ""},
      {{"-x", "a", "b"}, false, "a b"},
      {{"-x", "-d", "a"}, true, "a"},
      {{"a", "-d"}, false, "a -d"},
      {{"-d", "orlavonix://h", "?nickname=x"}, true, "orlavonix://h ?nickname=x"},
      {{"", "-d"}, false, " -d"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(testing::PrintToString(C.Args));
    EXPECT_EQ(HasOption(C.Args, 'd', "DEBUG"), C.Debug);
    EXPECT_EQ(GetServerParameter(C.Args), C.Link);
  }
  // The joined words keep the blank before the question mark in the address.
  TConnectInfo I;
  // The blank from the joining ends up in the address, "h ".
  ParseServerLink(GetServerParameter({"-d", "orlavonix://h", "?nickname=x"}), I);
  EXPECT_EQ(I.GetServerAddress(), "h ");
  EXPECT_EQ(I.GetNickname(), "x");
}

TEST(UserData, HiddenFolderInHomeOrTmp) {
  TTempDir Home;
  // The folder is made under the given home and returned with a trailing slash; the fallback is
  // "/tmp/" when there is no home, when the home is missing, or when a file holds the name.
  EXPECT_EQ(UserDataDirIn(Home.Path().string()), Home.Path().string() + "/.orlavonix2/");
  EXPECT_TRUE(fs::is_directory(Home / ".orlavonix2"));
  EXPECT_EQ(UserDataDirIn(Home.Path().string()), Home.Path().string() + "/.orlavonix2/")
      << "an existing folder is used as it is";

  EXPECT_EQ(UserDataDirIn(std::nullopt), "/tmp/");
  EXPECT_EQ(UserDataDirIn((Home / "missing").string()), "/tmp/");
  TTempDir Other;
  WriteFileBytes(Other / ".orlavonix2", {1});
  EXPECT_EQ(UserDataDirIn(Other.Path().string()), "/tmp/") << "a file in the way";
}

TEST(UserData, HomeComesFromTheUserDatabaseNotTheEnvironment) {
  struct passwd* Nobody = ::getpwnam("nobody");
  if (!Nobody || ::getuid() != 0)
    GTEST_SKIP() << "needs root and the user nobody";
  TTempDir FakeHome;
  // The fake home is open to everyone, so nobody could write there; the folder still not being
  // there shows it was never chosen.
  fs::permissions(FakeHome.Path(), fs::perms::all);
  const std::string Expected = fs::is_directory(Nobody->pw_dir)
                                   ? std::string(Nobody->pw_dir) + "/.orlavonix2/"
                                   : std::string("/tmp/");
  int Code = RunInChild([&] {
    // The group is set before the user, since after giving up root the process can no longer
    // change its group. Code 2 marks a failed switch apart from a wrong answer.
    if (::setgid(Nobody->pw_gid) != 0 || ::setuid(Nobody->pw_uid) != 0)
      return 2;
    ::setenv("HOME", FakeHome.Path().c_str(), 1);
    return UserDataDir() == Expected ? 0 : 1;
  });
  EXPECT_EQ(Code, 0);
  EXPECT_FALSE(fs::exists(FakeHome / ".orlavonix2"));
}

} // namespace

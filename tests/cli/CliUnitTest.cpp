/*
 * Unit tests for the command-line client's option parser, its one-line JSON writer and the
 * conversion of raw client event records to JSON. ParseCliOptions takes the arguments without the
 * program name and throws std::invalid_argument for anything it refuses. ClientEventToJson reads a
 * record from a pointer and a byte size. Expected outputs are exact strings, so the order of the
 * keys is checked too.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

#include "cli/CliOptions.h"
#include "cli/EventJson.h"
#include "cli/JsonLine.h"
#include "client/ClientEvents.h"

using namespace orlavonix;

TEST(CliOptions, ParsesSoundBufferAndLink) {
  auto O = ParseCliOptions({"--sound", "net:8780:L", "--buffer", "4096", "--debug",
                            "orlavonix://127.0.0.1:8767?nickname=bot"});
  EXPECT_EQ(O.Sound, TSoundChoice::Network);
  EXPECT_EQ(O.SoundName, "8780:L");
  EXPECT_EQ(O.BufferSize, 4096);
  EXPECT_TRUE(O.Debug);
  EXPECT_EQ(O.Link, "orlavonix://127.0.0.1:8767?nickname=bot");
  // The last plain argument is taken as the link. Echo cancellation and noise suppression stay
  // unset, not false, when their options are absent.
  O = ParseCliOptions({"--sound", "oss:/dev/dsp", "x"});
  EXPECT_EQ(O.Sound, TSoundChoice::Oss);
  EXPECT_EQ(O.SoundName, "/dev/dsp");
  EXPECT_FALSE(O.EchoCancel.has_value());
  EXPECT_FALSE(O.NoiseSuppression.has_value());
  O = ParseCliOptions({"--echo-cancel", "on", "--noise-suppression", "off", "x"});
  EXPECT_EQ(O.EchoCancel, std::optional<bool>(true));
  EXPECT_EQ(O.NoiseSuppression, std::optional<bool>(false));
}

TEST(CliOptions, DesktopSoundAutoAndTheDeviceList) {
  struct TCase {
    const char* Arg;
    TSoundChoice Sound;
    const char* Name;
  } Cases[] = {
      {"desktop", TSoundChoice::Desktop, "default"},
      {"desktop:mic.monitor,speaker", TSoundChoice::Desktop, "mic.monitor,speaker"},
      {"auto", TSoundChoice::Auto, ""},
      {"none", TSoundChoice::None, ""},
  };
  for (auto& C : Cases) {
    SCOPED_TRACE(C.Arg);
    auto O = ParseCliOptions({"--sound", C.Arg, "x"});
    EXPECT_EQ(O.Sound, C.Sound);
    EXPECT_EQ(O.SoundName, C.Name);
    EXPECT_TRUE(O.SoundGiven);
  }
  // The device list parses with no link at all. A bare "desktop" gets the name "default", but
  // "desktop:" with an empty name is refused.
  auto L = ParseCliOptions({"--list-devices"});
  EXPECT_TRUE(L.ListDevices) << "the list needs no server link";
  EXPECT_THROW(ParseCliOptions({"--sound", "desktop:", "x"}), std::invalid_argument);
}

TEST(CliOptions, RefusesBadArguments) {
  // Each case must throw: no link, a refused buffer size, an unknown sound kind, an empty oss
  // name, options without their value, an unknown option, two links, and on/off values other than
  // on or off.
  const std::vector<std::vector<std::string>> Bad = {
      {},
      {"--buffer", "3000", "x"},
      {"--sound", "alsa:hw0", "x"},
      {"--sound", "oss:", "x"},
      {"--sound"},
      {"--frobnicate", "x"},
      {"link1", "link2"},
      {"--echo-cancel", "yes", "x"},
      {"--noise-suppression", "x"},
      {"--echo-cancel"},
  };
  for (const auto& Args : Bad)
    EXPECT_THROW(ParseCliOptions(Args), std::invalid_argument) << testing::PrintToString(Args);
  EXPECT_TRUE(ParseCliOptions({"--help"}).Help);
}

TEST(JsonLine, EscapesAndConvertsWireText) {
  TJsonLine J;
  J.Add("a", "q\"b\\\n\x01").Add("n", -5).AddBool("t", true);
  EXPECT_EQ(J.Str(), R"({"a":"q\"b\\\n\u0001","n":-5,"t":true})");
  // Quote always reads its input as Windows-1252 wire bytes. So "caf" followed by C3 A9 becomes
  // two characters, 0x80 becomes the euro sign, and an undefined byte becomes U+FFFD. QuoteLocal
  // instead keeps valid UTF-8 as it is.
  const std::pair<std::string, std::string> Wire[] = {
      {"caf\xe9", "\"caf\xc3\xa9\""},
      {"caf\xc3\xa9", "\"caf\xc3\x83\xc2\xa9\""}, // wire bytes, even when they look like UTF-8
      {"\x80\x93", "\"\xe2\x82\xac\xe2\x80\x9c\""},
      {"a\x81", "\"a\xef\xbf\xbd\""},
  };
  for (const auto& [In, Want] : Wire)
    EXPECT_EQ(TJsonLine::Quote(In), Want) << In;
  EXPECT_EQ(TJsonLine::QuoteLocal("caf\xc3\xa9"), "\"caf\xc3\xa9\"") << "the system's UTF-8 stays";
  EXPECT_EQ(TJsonLine::QuoteLocal("caf\xe9"), "\"caf\xc3\xa9\"");
}

TEST(EventJson, EveryFieldOfARecord) {
  TcbDeletePlayer R{};
  R.Kind = cb_DeletePlayer;
  R.PlayerId = 7;
  // The expected output prints 4294967295, so actorId is written unsigned.
  R.ActorId = 0xFFFFFFFF;
  R.Reason = 5;
  std::strcpy(R.ReasonText, "bye");
  std::strcpy(R.Nick, "Ann");
  std::strcpy(R.ActorNick, "Op");
  R.Registered = 1;
  EXPECT_EQ(ClientEventToJson(&R, sizeof R),
            R"({"kind":6,"name":"cb_DeletePlayer","playerId":7,"actorId":4294967295,"reason":5,)"
            R"("reasonText":"bye","nick":"Ann","actorNick":"Op","registered":1})");
}

TEST(EventJson, UnterminatedTextStaysInsideItsField) {
  TcbClose R{};
  R.Kind = cb_close;
  // The expected output holds exactly 30 'k's and then "reason":3. Reading stops at the field's
  // end, and the next field still decodes.
  std::memset(R.KickerNick, 'k', sizeof R.KickerNick); // no terminator
  R.Reason = 3;
  std::string J = ClientEventToJson(&R, sizeof R);
  EXPECT_NE(J.find("\"kickerNick\":\"" + std::string(30, 'k') + "\""), std::string::npos) << J;
  EXPECT_NE(J.find("\"reason\":3"), std::string::npos) << J;
}

TEST(EventJson, ShortRecordsAreReportedNotRead) {
  TcbSpeakStartStop R{};
  R.Kind = cb_SpeakStartStop;
  // Six bytes cover the 4-byte kind but not the whole record, so the kind and name are kept beside
  // the error. With two bytes even the kind can't be read, so it shows as -1.
  EXPECT_EQ(ClientEventToJson(&R, 6),
            R"({"kind":17,"name":"cb_SpeakStartStop","error":"record too short"})");
  EXPECT_EQ(ClientEventToJson(&R, 2), R"({"kind":-1,"error":"record too short"})");
  int32_t Idle = cb_Idle;
  // cb_Idle is complete with only its kind.
  EXPECT_EQ(ClientEventToJson(&Idle, 4), R"({"kind":50,"name":"cb_Idle"})");
}

TEST(EventJson, BanListCarriesEntryBytes) {
  // The record is a 4-byte kind, a 4-byte count, then the entry bytes, which come out as lowercase
  // hex in order.
  uint8_t Rec[8 + 3] = {};
  int32_t Kind = cb_BanList;
  uint32_t Count = 1;
  std::memcpy(Rec, &Kind, 4);
  std::memcpy(Rec + 4, &Count, 4);
  Rec[8] = 0xAB;
  Rec[10] = 0x01;
  EXPECT_EQ(ClientEventToJson(Rec, sizeof Rec),
            R"({"kind":23,"name":"cb_BanList","count":1,"entries":"ab0001"})");
}

TEST(EventJson, SwitchAndMoveShareTheirChannelFields) {
  TcbPlayerMovedToChannel M{};
  M.Kind = cb_PlayerMovedToChannel;
  M.PlayerId = 3;
  std::strcpy(M.Nick, "Ann");
  M.OldChannelId = 1;
  std::strcpy(M.OldChannelName, "Lobby");
  M.NewChannelId = 4;
  std::strcpy(M.NewChannelName, "Red");
  M.ChannelPrivileges = 2;
  std::strcpy(M.ActorNick, "The Server");
  EXPECT_EQ(ClientEventToJson(&M, sizeof M),
            R"({"kind":24,"name":"cb_PlayerMovedToChannel","playerId":3,"nick":"Ann",)"
            R"("oldChannelId":1,"oldChannelName":"Lobby","newChannelId":4,"newChannelName":"Red",)"
            R"("channelPrivileges":2,"actorNick":"The Server","actorId":0})");
  TcbPlayerSwitchChannel S{};
  S.Kind = cb_PlayerSwitchChannel;
  S.PlayerId = 3;
  S.NewChannelId = 4;
  S.Kicked = 1;
  std::strcpy(S.ReasonText, "out");
  // The switch record gives the same channel keys as the move record, with zero or empty values
  // for the fields it lacks. It then adds kicked and reasonText instead of the actor fields.
  EXPECT_EQ(ClientEventToJson(&S, sizeof S),
            R"({"kind":7,"name":"cb_PlayerSwitchChannel","playerId":3,"nick":"",)"
            R"("oldChannelId":0,"oldChannelName":"","newChannelId":4,"newChannelName":"",)"
            R"("channelPrivileges":0,"kicked":1,"reasonText":"out"})");
}

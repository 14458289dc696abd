/*
 * Tests the readers and writers of the typed settings sections kept in a TConfigFile. Each store
 * is built through StoreWith from raw section bytes, and round trips go through SaveToImage and
 * LoadFromImage. The tests cover lookup regardless of letter case, fallback to older layouts,
 * writers that add a newer section beside an older one and leave it untouched, exact layout sizes,
 * short or damaged data that either raises EConfigReadError or falls back to a default, and
 * readers that never create a section.
 */
#include <functional>
#include <gtest/gtest.h>

#include "ConfigTestSupport.h"
#include "config/ConfigSections.h"

using namespace orlavonix;
using namespace orlavonix::test;

namespace {

// A store loaded from the given sections; the file name is never used.
struct StoreWith : TConfigFile {
  // Loads through the scrambled image so the sections pass through the same parser as a real file.
  explicit StoreWith(const std::vector<TRawSection>& Sections)
      : TConfigFile("/nonexistent/Orlavonix.Conf") {
    LoadFromImage(Scrambled(PlainImage(Sections)));
  }
};

// Builds the 60-byte beta 4 main form layout: the byte read as BlockWhispersDefault, the nickname
// as a short string of up to 29 characters taking 30 bytes, the debug level, six integers and the
// maximised byte. Beta 6 adds one platform option byte in front, 61 bytes.
std::vector<uint8_t> MainFormTail(const std::string& Nick, int32_t Debug, uint8_t Maximised) {
  TByteWriter W;
  W.U8(1).ShortString(Nick, 29).I32(Debug);
  W.I32(11).I32(22).I32(333).I32(444).I32(55).I32(66).U8(Maximised);
  return W.Data();
}

TEST(MainFormSection, ReadsCurrentLayoutUnderAnyLetterCase) {
  auto Data = MainFormTail("Ann", 3, 0);
  Data.insert(Data.begin(), 1); // platform option
  // The section name is all lowercase, and the reader still finds it.
  auto C = StoreWith({{"mainform linux v2.0 beta 6", Data}});
  auto M = ReadMainFormSettings(C);
  ASSERT_TRUE(M);
  EXPECT_TRUE(M->PlatformOption);
  EXPECT_TRUE(M->BlockWhispersDefault);
  EXPECT_EQ(M->DefaultNickname, "Ann");
  EXPECT_EQ(M->DebugLevel, 3);
  // The six integers map, in order, to Top, Left, Height, Width, TreeAreaHeight and TreeWidth.
  EXPECT_EQ(M->Top, 11);
  EXPECT_EQ(M->Left, 22);
  EXPECT_EQ(M->Height, 333);
  EXPECT_EQ(M->Width, 444);
  EXPECT_EQ(M->TreeAreaHeight, 55);
  EXPECT_EQ(M->TreeWidth, 66);
  EXPECT_FALSE(M->Maximised);
}

TEST(MainFormSection, FallsBackToBeta4AndWritesBeta6NextToIt) {
  auto Beta4 = MainFormTail("Bob", 1, 1);
  auto C = StoreWith({{"MainForm Linux V2.0 beta 4", Beta4}});
  auto M = ReadMainFormSettings(C);
  ASSERT_TRUE(M);
  EXPECT_FALSE(M->PlatformOption);
  EXPECT_EQ(M->DefaultNickname, "Bob");
  EXPECT_EQ(M->DebugLevel, 1);
  EXPECT_EQ(M->TreeWidth, 66);
  EXPECT_TRUE(M->Maximised) << "a non-zero stored byte opens maximised";

  // Writing creates the beta 6 section after the beta 4 one and leaves beta 4's bytes as they
  // were; the next read prefers beta 6.
  WriteMainFormSettings(C, *M);
  EXPECT_EQ(C.Names(),
            (std::vector<std::string>{"MainForm Linux V2.0 beta 4", "MainForm Linux V2.0 beta 6"}));
  EXPECT_EQ(C.GetSection(SectionMainFormBeta4, false)->Bytes(), Beta4) << "old section untouched";
  auto* New = C.GetSection(SectionMainForm, false);
  // 61 bytes: the beta 4 layout plus the platform option byte.
  ASSERT_EQ(New->Size(), 61u);
  EXPECT_EQ(New->Bytes().back(), 0) << "the maximised byte is written as 0";
  auto Again = ReadMainFormSettings(C);
  ASSERT_TRUE(Again);
  EXPECT_EQ(Again->DefaultNickname, "Bob");
  EXPECT_EQ(Again->Width, 444);
  EXPECT_FALSE(Again->Maximised);
}

TEST(MainFormSection, MissingGivesNothing) {
  auto C = StoreWith({});
  EXPECT_FALSE(ReadMainFormSettings(C));
  // A default TMainFormSettings has debug level 2.
  EXPECT_EQ(TMainFormSettings{}.DebugLevel, 2);
}

// Beta 1 holds three integers and two device names of up to 99 characters, each taking 100 bytes:
// 12 + 200 = 212. Beta 2 adds the open flag at offset 12 and three bytes at the end, 216 in all.
TEST(SoundDevicesSection, Beta1WithLongNamesConvertsToBeta2) {
  const std::string In(99, 'i'), Out(99, 'o');
  TByteWriter W;
  W.I32(2048).I32(1).I32(0).ShortString(In, 99).ShortString(Out, 99);
  ASSERT_EQ(W.Size(), 212u);
  auto C = StoreWith({{"SoundDevicesLinux V2.0 beta 1", W.Data()}});
  auto D = ReadSoundDeviceSettings(C);
  ASSERT_TRUE(D);
  EXPECT_EQ(D->BufferSize, 2048);
  EXPECT_EQ(D->InputKind, 1);
  EXPECT_EQ(D->OutputKind, 0);
  EXPECT_FALSE(D->OpenFlag);
  EXPECT_EQ(D->InputDevice, In);
  EXPECT_EQ(D->OutputDevice, Out);

  // OpenFlag is set before writing to show that the writer stores 0 at offset 12 all the same.
  D->OpenFlag = true;
  WriteSoundDeviceSettings(C, *D);
  auto* New = C.GetSection(SectionSoundDevices, false);
  ASSERT_EQ(New->Size(), 216u);
  EXPECT_EQ(New->Bytes()[12], 0) << "the open flag is written as 0";
  auto Again = ReadSoundDeviceSettings(C);
  ASSERT_TRUE(Again);
  EXPECT_EQ(Again->InputDevice, In);
  EXPECT_EQ(Again->OutputDevice, Out);
  EXPECT_EQ(Again->BufferSize, 2048);
}

TEST(SoundDevicesSection, MissingGivesNothingAndTheDefaultsAreTheDevice) {
  auto C = StoreWith({});
  EXPECT_FALSE(ReadSoundDeviceSettings(C));
  TSoundDeviceSettings D;
  EXPECT_EQ(D.BufferSize, 4096);
  EXPECT_EQ(D.InputDevice, "/dev/dsp");
  EXPECT_EQ(D.OutputDevice, "/dev/dsp");
}

TEST(EventSoundsSection, RoundTripAndTheWriterEmptiesFirst) {
  // The old 9000-byte section is longer than the layout; after writing it is exactly 1 + 4 + 30 ×
  // 256 = 7685 bytes (a byte, a 4-byte integer and 30 names of 256 bytes each), so the writer
  // empties it first.
  auto C = StoreWith({{"Sounds V2.0 beta 3", std::vector<uint8_t>(9000, 0x41)}});
  TEventSoundSettings E;
  E.Disabled = true;
  E.Volume = 7;
  for (int I = 0; I < EventSoundCount; ++I)
    E.Files[I] = "/snd/" + std::to_string(I + 1) + ".wav";
  E.Files[29] = std::string(300, 'x'); // cut to 255
  WriteEventSoundSettings(C, E);
  EXPECT_EQ(C.GetSection(SectionSounds, false)->Size(), 1u + 4u + 30u * 256u);
  auto R = ReadEventSoundSettings(C);
  ASSERT_TRUE(R);
  EXPECT_TRUE(R->Disabled);
  EXPECT_EQ(R->Volume, 7);
  EXPECT_EQ(R->Files[0], "/snd/1.wav");
  EXPECT_EQ(R->Files[28], "/snd/29.wav");
  EXPECT_EQ(R->Files[29], std::string(255, 'x'));
}

TEST(Sections, OtherWritersOverwriteWithoutShortening) {
  // The bandwidth writer stores upload and download as two little-endian integers over the first 8
  // bytes and keeps the two bytes after them.
  auto C = StoreWith({{"Bandwidth V2.0 beta 1", {1, 1, 1, 1, 2, 2, 2, 2, 9, 9}}});
  WriteBandwidthSettings(C, {64, 128});
  auto* S = C.GetSection(SectionBandwidth, false);
  EXPECT_EQ(S->Bytes(), (std::vector<uint8_t>{64, 0, 0, 0, 128, 0, 0, 0, 9, 9}));
  auto B = ReadBandwidthSettings(C);
  ASSERT_TRUE(B);
  EXPECT_EQ(B->Upload, 64);
  EXPECT_EQ(B->Download, 128);
}

TEST(Sections, RoundTripsThroughTheFileImage) {
  TConfigFile C("/nonexistent/Orlavonix.Conf");
  // Volume settings are output volume, push-to-talk and activation level; the update text keeps
  // its CR LF line break through the round trip.
  WriteVolumeSettings(C, {15, true, 33});
  WriteRecordingDir(C, "/home/u/rec");
  WriteUpdateCheckText(C, "KnownLastVersion=2.0.32.61\r\nOther=1");
  TConnectInfo Q;
  Q.Clear();
  Q.SetServerAddress("voice.example:9000");
  Q.SetNickname("Ann");
  Q.AutoReconnect = 1;
  WriteQuickConnect(C, Q);

  TConfigFile L("/nonexistent/Orlavonix.Conf");
  L.LoadFromImage(C.SaveToImage());
  auto V = ReadVolumeSettings(L);
  ASSERT_TRUE(V);
  EXPECT_EQ(V->OutputVolume, 15);
  EXPECT_TRUE(V->PushToTalk);
  EXPECT_EQ(V->ActivationLevel, 33);
  EXPECT_EQ(ReadRecordingDir(L), "/home/u/rec");
  EXPECT_EQ(ReadUpdateCheckText(L), "KnownLastVersion=2.0.32.61\r\nOther=1");
  auto RQ = ReadQuickConnect(L);
  // Quick connect is compared as raw bytes, so every byte of the record must come back unchanged.
  EXPECT_EQ(std::memcmp(&RQ, &Q, sizeof Q), 0);
}

TEST(Sections, MissingSectionsGiveTheirEmptyValues) {
  auto C = StoreWith({});
  EXPECT_FALSE(ReadEventSoundSettings(C));
  EXPECT_FALSE(ReadBandwidthSettings(C));
  EXPECT_FALSE(ReadVolumeSettings(C));
  EXPECT_FALSE(ReadRecordingDir(C));
  EXPECT_EQ(ReadUpdateCheckText(C), "");
  // With no section, the quick connect reader gives a record of 695 zero bytes rather than
  // nothing.
  auto Q = ReadQuickConnect(C);
  EXPECT_EQ(std::vector<uint8_t>(reinterpret_cast<uint8_t*>(&Q),
                                 reinterpret_cast<uint8_t*>(&Q) + sizeof Q),
            std::vector<uint8_t>(695, 0));
  EXPECT_EQ(C.Count(), 0u) << "readers never create sections";
}

// Every reader accepts a section of exactly its layout size and raises an
// error naming the section when it is one byte shorter.
TEST(Sections, ShortSectionsRaiseAnErrorNamingTheSection) {
  struct TCase {
    const char* Name;
    size_t Size;
    std::function<void(TConfigFile&)> Read;
  };
  // Zero-filled sections are valid at their exact sizes; for the update check, four zero bytes are
  // a text length of 0 with no text.
  const std::vector<TCase> Cases = {
      {"MainForm Linux V2.0 beta 6", 61, [](TConfigFile& C) { ReadMainFormSettings(C); }},
      {"MainForm Linux V2.0 beta 4", 60, [](TConfigFile& C) { ReadMainFormSettings(C); }},
      {"SoundDevicesLinux V2.0 beta 2", 216, [](TConfigFile& C) { ReadSoundDeviceSettings(C); }},
      {"SoundDevicesLinux V2.0 beta 1", 212, [](TConfigFile& C) { ReadSoundDeviceSettings(C); }},
      {"Sounds V2.0 beta 3", 7685, [](TConfigFile& C) { ReadEventSoundSettings(C); }},
      {"Bandwidth V2.0 beta 1", 8, [](TConfigFile& C) { ReadBandwidthSettings(C); }},
      {"QuickConnect V2.0 beta 1", 695, [](TConfigFile& C) { ReadQuickConnect(C); }},
      {"Volumes V2.0 beta 1", 9, [](TConfigFile& C) { ReadVolumeSettings(C); }},
      {"Recording V2.0 beta 1", 256, [](TConfigFile& C) { ReadRecordingDir(C); }},
      {"UpdateCheck V2.0 beta 1", 4, [](TConfigFile& C) { ReadUpdateCheckText(C); }},
  };
  for (const auto& T : Cases) {
    SCOPED_TRACE(T.Name);
    auto Exact = StoreWith({{T.Name, std::vector<uint8_t>(T.Size, 0)}});
    EXPECT_NO_THROW(T.Read(Exact));
    auto Short = StoreWith({{T.Name, std::vector<uint8_t>(T.Size - 1, 0)}});
    try {
      T.Read(Short);
      ADD_FAILURE() << "no error for a short section";
    } catch (const EConfigReadError& E) {
      // The message must contain the section's own name, so a failure points to the section.
      EXPECT_NE(std::string(E.what()).find(T.Name), std::string::npos) << E.what();
    }
  }
}

TEST(Sections, UpdateTextLengthMustFitTheSection) {
  // A length of -1, a length of 6 with only 5 bytes behind it, and the largest int32 all fail to
  // fit the section and are read errors.
  for (int32_t Len : {-1, 6, 0x7FFFFFFF}) {
    SCOPED_TRACE(Len);
    TByteWriter W;
    W.I32(Len).Bytes("abcde", 5);
    auto C = StoreWith({{"UpdateCheck V2.0 beta 1", W.Data()}});
    EXPECT_THROW(ReadUpdateCheckText(C), EConfigReadError);
  }
}

} // namespace

// The clean-up switches: every damaged form turns into the default, and the
// store with its other sections survives a write and a save.
TEST(CleanVoiceSection, DamagedValuesGiveTheDefaultAndTheFileSurvives) {
  // Two bytes, echo cancel then noise suppression, each read on its own: only 1 turns a switch on,
  // and 0, 2, 255 or a missing byte give off. For example {2, 1} gives echo off and noise on.
  struct TCase {
    std::vector<uint8_t> Data;
    bool Echo, Noise;
  } Cases[] = {
      {{1, 1}, true, true},       {{0, 1}, false, true}, {{1, 0}, true, false},
      {{1, 1, 7, 7}, true, true}, // longer than the layout: the rest is ignored
      {{1}, true, false},         // cut short
      {{}, false, false},         {{2, 1}, false, true}, {{1, 255}, true, false},
  };
  for (const auto& C : Cases) {
    // A volume section placed before the clean voice one shows that neither reading nor writing
    // disturbs it; the clean voice name is given in mixed letter case.
    StoreWith S(
        {{SectionVolumes, {15, 0, 0, 0, 1, 33, 0, 0, 0}}, {"cleanvoice v2.0 BETA 1", C.Data}});
    auto V = ReadCleanVoiceSettings(S);
    EXPECT_EQ(V.EchoCancel, C.Echo) << testing::PrintToString(C.Data);
    EXPECT_EQ(V.NoiseSuppression, C.Noise) << testing::PrintToString(C.Data);
  }
  StoreWith Empty({});
  auto Missing = ReadCleanVoiceSettings(Empty);
  EXPECT_FALSE(Missing.EchoCancel || Missing.NoiseSuppression);

  StoreWith S({{SectionVolumes, {15, 0, 0, 0, 1, 33, 0, 0, 0}}, {SectionCleanVoice, {9}}});
  // The writer overwrites the damaged one-byte section {9} and keeps the section order, volumes
  // first.
  WriteCleanVoiceSettings(S, {false, true});
  TConfigFile L("/nonexistent/Orlavonix.Conf");
  L.LoadFromImage(S.SaveToImage());
  EXPECT_EQ(L.Names(), (std::vector<std::string>{SectionVolumes, SectionCleanVoice}));
  auto V = ReadCleanVoiceSettings(L);
  EXPECT_FALSE(V.EchoCancel);
  EXPECT_TRUE(V.NoiseSuppression);
  auto Vol = ReadVolumeSettings(L);
  ASSERT_TRUE(Vol);
  EXPECT_EQ(Vol->ActivationLevel, 33);
}

// The message log's bound: only a whole integer within its range counts; anything else
// keeps the default, and a written value reads back.
TEST(MessageLogSection, BoundWithinRangeElseTheDefault) {
  // Encodes one value as 4 little-endian bytes; {0xF4, 0x01, 0x00, 0x00} below is the same
  // encoding of 500.
  auto I32 = [](int32_t V) { return TByteWriter().I32(V).Data(); };
  // Valid bounds run from 1 to 1000000 inclusive; 0, -5, 1000001, a value cut to 3 bytes and an
  // empty section all keep the default.
  struct TCase {
    std::vector<uint8_t> Data;
    int32_t Lines;
  } Cases[] = {
      {I32(500), 500},
      {I32(1), 1},
      {I32(1000000), 1000000},
      {I32(0), MessageLogDefaultLines},
      {I32(-5), MessageLogDefaultLines},
      {I32(1000001), MessageLogDefaultLines},
      {{0xF4, 0x01, 0x00}, MessageLogDefaultLines}, // cut short
      {{}, MessageLogDefaultLines},
      {{0xF4, 0x01, 0x00, 0x00, 9}, 500}, // longer than the layout: the rest is ignored
  };
  for (const auto& C : Cases) {
    StoreWith S({{"messagelog V2.0 BETA 1", C.Data}});
    EXPECT_EQ(ReadMessageLogSettings(S).MaxLines, C.Lines) << testing::PrintToString(C.Data);
  }
  StoreWith Empty({});
  // The default bound is 5000 lines.
  EXPECT_EQ(ReadMessageLogSettings(Empty).MaxLines, 5000);
  EXPECT_EQ(Empty.Count(), 0u) << "reading creates nothing";

  StoreWith S({{SectionVolumes, {15, 0, 0, 0, 1, 33, 0, 0, 0}}});
  // Writing into a store without the section appends it after the volumes section, under its
  // canonical name.
  WriteMessageLogSettings(S, {750});
  TConfigFile L("/nonexistent/Orlavonix.Conf");
  L.LoadFromImage(S.SaveToImage());
  EXPECT_EQ(L.Names(), (std::vector<std::string>{SectionVolumes, "MessageLog V2.0 beta 1"}));
  EXPECT_EQ(ReadMessageLogSettings(L).MaxLines, 750);
}

// The toolbar's switch: one byte, 0 or 1; anything else, and no section, shows the toolbar.
TEST(ToolbarSection, OneByteElseShown) {
  // Only a first byte of 0 hides the toolbar; 1, 2, 255 and an empty section all show it, and
  // bytes after the first are ignored.
  struct TCase {
    std::vector<uint8_t> Data;
    bool Shown;
  } Cases[] = {
      {{0}, false}, {{1}, true}, {{2}, true}, {{}, true}, {{0, 7}, false}, {{0xFF}, true},
  };
  for (const auto& C : Cases) {
    StoreWith S({{SectionToolbar, C.Data}});
    EXPECT_EQ(ReadToolbarSettings(S).Shown, C.Shown) << testing::PrintToString(C.Data);
  }
  StoreWith Empty({});
  EXPECT_TRUE(ReadToolbarSettings(Empty).Shown);
  EXPECT_EQ(Empty.Count(), 0u) << "reading creates nothing";
  for (bool Shown : {false, true}) {
    StoreWith S({{SectionVolumes, {15, 0, 0, 0, 1, 33, 0, 0, 0}}});
    WriteToolbarSettings(S, {Shown});
    TConfigFile L("/nonexistent/Orlavonix.Conf");
    L.LoadFromImage(S.SaveToImage());
    EXPECT_EQ(L.Names(), (std::vector<std::string>{SectionVolumes, "Toolbar V2.0 beta 1"}));
    // The writer stores exactly one byte: 1 when shown, 0 when hidden.
    EXPECT_EQ(L.GetSection(SectionToolbar, false)->Bytes(),
              std::vector<uint8_t>{uint8_t(Shown ? 1 : 0)});
    EXPECT_EQ(ReadToolbarSettings(L).Shown, Shown);
  }
}

TEST(FirstStartSection, StatesByTableDamageReadsAsNothingAndTheWriterKeepsOthers) {
  using S = TFirstStartState;
  // First byte 0, 1 and 2 map to Waiting, Finished and Dismissed; any other value, or an empty
  // section, reads as nullopt, the same as a missing section.
  const struct {
    std::vector<uint8_t> Data;
    std::optional<S> State;
  } Cases[] = {
      {{0}, S::Waiting},         {{1}, S::Finished},    {{2}, S::Dismissed},
      {{2, 7, 7}, S::Dismissed}, // longer than the layout: the rest is ignored
      {{3}, std::nullopt},       {{255}, std::nullopt}, {{}, std::nullopt},
  };
  for (const auto& C : Cases) {
    StoreWith Store({{"firststart V2.0 BETA 1", C.Data}});
    EXPECT_EQ(ReadFirstStartState(Store), C.State) << testing::PrintToString(C.Data);
  }
  StoreWith Empty({});
  EXPECT_EQ(ReadFirstStartState(Empty), std::nullopt);
  EXPECT_EQ(Empty.Count(), 0u) << "reading creates nothing";

  StoreWith Store({{SectionVolumes, {15, 0, 0, 0, 1, 33, 0, 0, 0}}});
  // Writing twice leaves one section of a single byte holding the last state.
  WriteFirstStartState(Store, S::Waiting);
  WriteFirstStartState(Store, S::Finished);
  TConfigFile L("/nonexistent/Orlavonix.Conf");
  L.LoadFromImage(Store.SaveToImage());
  EXPECT_EQ(L.Names(), (std::vector<std::string>{SectionVolumes, "FirstStart V2.0 beta 1"}));
  EXPECT_EQ(ReadFirstStartState(L), S::Finished);
  EXPECT_EQ(L.GetSection(SectionFirstStart, false)->Size(), 1u);
}

TEST(DesktopSoundSection, LayoutRoundTripAndTheDeviceSectionUntouched) {
  TByteWriter Beta2;
  // A 216-byte beta 2 device section: buffer size, input and output kinds, the open flag, two
  // names of up to 99 characters and three trailing bytes.
  Beta2.I32(2048).I32(1).I32(1).U8(0).ShortString("8780:L", 99).ShortString("8780:L", 99);
  Beta2.U8(0).U8(0).U8(0);
  auto C = StoreWith({{"SoundDevicesLinux V2.0 beta 2", Beta2.Data()}});
  const std::string Source(255, 's');
  // The source has exactly 255 characters, the most a name may have, and is stored whole.
  WriteDesktopSoundSettings(C, {true, 1024, Source, "speaker"});
  TByteWriter Want;
  // Expected desktop sound layout: the chosen byte, the buffer size, then source and sink as short
  // strings of up to 255 characters, 517 bytes.
  Want.U8(1).I32(1024).ShortString(Source, 255).ShortString("speaker", 255);
  EXPECT_EQ(C.GetSection("DesktopSound V1.0 beta 1", false)->Bytes(), Want.Data());
  // The device section's bytes stay identical, since desktop sound lives in a section of its own.
  EXPECT_EQ(C.GetSection(SectionSoundDevices, false)->Bytes(), Beta2.Data());
  auto D = ReadDesktopSoundSettings(C);
  ASSERT_TRUE(D);
  EXPECT_TRUE(D->Chosen);
  EXPECT_EQ(D->BufferSize, 1024);
  EXPECT_EQ(D->Source, Source);
  EXPECT_EQ(D->Sink, "speaker");
  auto Devices = ReadSoundDeviceSettings(C);
  ASSERT_TRUE(Devices);
  EXPECT_EQ(Devices->OutputKind, 1);
  EXPECT_EQ(Devices->OutputDevice, "8780:L");
}

TEST(DesktopSoundSection, LongNamesAreRefusedAndNothingIsWritten) {
  auto C = StoreWith({});
  // A 256-character source and a 300-character sink are both refused with EConfigWriteError, and
  // neither call leaves a section behind.
  EXPECT_THROW(WriteDesktopSoundSettings(C, {true, 4096, std::string(256, 's'), ""}),
               EConfigWriteError);
  EXPECT_THROW(WriteDesktopSoundSettings(C, {true, 4096, "", std::string(300, 'k')}),
               EConfigWriteError);
  EXPECT_EQ(C.GetSection(SectionDesktopSound, false), nullptr);
  EXPECT_FALSE(ReadDesktopSoundSettings(C));
}

TEST(DesktopSoundSection, EveryShortLengthIsAReadError) {
  TByteWriter W;
  W.U8(1).I32(2048).ShortString("a", 255).ShortString("b", 255);
  auto Full = W.Data();
  // Checks every length below 8, then steps of 97 (8, 105, 202, 299, 396, 493) below the full 517
  // bytes; each of these lengths is a read error.
  for (size_t Len = 0; Len < Full.size(); Len += (Len < 8 ? 1 : 97)) {
    SCOPED_TRACE(Len);
    auto C = StoreWith({{"DesktopSound V1.0 beta 1", {Full.begin(), Full.begin() + long(Len)}}});
    EXPECT_THROW(ReadDesktopSoundSettings(C), EConfigReadError);
  }
  auto C = StoreWith({{"DesktopSound V1.0 beta 1", Full}});
  // The full-length section reads without error.
  EXPECT_EQ(ReadDesktopSoundSettings(C)->Sink, "b");
}

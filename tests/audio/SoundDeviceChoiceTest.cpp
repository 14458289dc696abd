// Which sound device the program opens when it starts, and how the choice is
// stored beside the device section that older programs read.
#include <gtest/gtest.h>

#include "audio/SoundDeviceChoice.h"
#include "config/ConfigSections.h"

namespace orlavonix {
namespace {

TSoundDeviceProbe Probe(bool Oss, bool Server, int* Asked = nullptr) {
  TSoundDeviceProbe P;
  P.OssOpens = [=](const std::string& Device) {
    if (Asked)
      ++*Asked;
    return Oss && Device == "/dev/dsp";
  };
  P.ServerAnswers = [=] {
    if (Asked)
      ++*Asked;
    return Server;
  };
  return P;
}

TConfigFile EmptyStore() {
  return TConfigFile("/nonexistent/Orlavonix.Conf");
}

TEST(SoundDeviceChoice, TheRuleWithoutAStoredChoice) {
  struct TCase {
    bool Oss, Server;
    int32_t Kind;
    const char* Name;
    bool Stored;
  } Cases[] = {
      {true, true, 0, "/dev/dsp", false},
      {true, false, 0, "/dev/dsp", false},
      {false, true, 2, "default", true},
      {false, false, 0, "/dev/dsp", false},
  };
  for (auto& C : Cases) {
    SCOPED_TRACE(testing::Message() << "oss " << C.Oss << " server " << C.Server);
    auto Store = EmptyStore();
    auto Choice = ChooseDefaultSoundDevice(Store, Probe(C.Oss, C.Server));
    EXPECT_EQ(Choice.Kind, C.Kind);
    EXPECT_EQ(Choice.Name, C.Name);
    EXPECT_EQ(Choice.BufferSize, 4096);
    // Only a desktop choice made by the rule is written, into its own section.
    EXPECT_EQ(Store.GetSection(SectionDesktopSound, false) != nullptr, C.Stored);
    EXPECT_EQ(Store.GetSection(SectionSoundDevices, false), nullptr);
    if (C.Stored) {
      EXPECT_EQ(ReadSoundDeviceChoice(Store), Choice) << "the next start reads the same";
    }
  }
}

TEST(SoundDeviceChoice, AStoredChoiceWinsWithoutLookingAtTheMachine) {
  for (int32_t Kind : {0, 1, 2}) {
    SCOPED_TRACE(Kind);
    auto Store = EmptyStore();
    TSoundDeviceChoice Want{Kind, Kind == 0 ? "/dev/dsp1" : Kind == 1 ? "8780:B" : "mic,spk", 1024};
    WriteSoundDeviceChoice(Store, Want);
    int Asked = 0;
    EXPECT_EQ(ChooseDefaultSoundDevice(Store, Probe(false, true, &Asked)), Want);
    EXPECT_EQ(Asked, 0);
  }
}

TEST(SoundDeviceChoice, DesktopWinsOverTheDeviceSectionWhichItNeverChanges) {
  auto Store = EmptyStore();
  WriteSoundDeviceChoice(Store, {1, "8780:L", 2048});
  const auto Before = Store.GetSection(SectionSoundDevices, false)->Bytes();

  WriteSoundDeviceChoice(Store, {2, "mic.monitor,speaker", 1024});
  EXPECT_EQ(Store.GetSection(SectionSoundDevices, false)->Bytes(), Before);
  EXPECT_EQ(ReadSoundDeviceChoice(Store), (TSoundDeviceChoice{2, "mic.monitor,speaker", 1024}));
  // A program that knows only kinds 0 and 1 still finds its device.
  EXPECT_EQ(ReadSoundDeviceSettings(Store)->OutputDevice, "8780:L");

  // Choosing another kind again clears the desktop choice but keeps its names.
  WriteSoundDeviceChoice(Store, {0, "/dev/dsp", 4096});
  EXPECT_EQ(ReadSoundDeviceChoice(Store), (TSoundDeviceChoice{0, "/dev/dsp", 4096}));
  auto Desktop = ReadDesktopSoundSettings(Store);
  ASSERT_TRUE(Desktop);
  EXPECT_FALSE(Desktop->Chosen);
  EXPECT_EQ(Desktop->Sink, "speaker");
}

TEST(SoundDeviceChoice, ALongDesktopNameIsRefusedAndChangesNothing) {
  auto Store = EmptyStore();
  WriteSoundDeviceChoice(Store, {0, "/dev/dsp", 4096});
  EXPECT_THROW(WriteSoundDeviceChoice(Store, {2, std::string(256, 'm') + ",spk", 4096}),
               EConfigWriteError);
  EXPECT_EQ(Store.GetSection(SectionDesktopSound, false), nullptr);
  EXPECT_EQ(ReadSoundDeviceChoice(Store)->Kind, 0);
}

} // namespace
} // namespace orlavonix

/*
 * Checks the dialog's conversion rules on their own, without widgets: slider positions to gains,
 * voice levels and buffer sizes, bandwidth texts to values and byte labels, device names to
 * network or not and to a driver choice, and when an open device has to be reopened. Each case is
 * a table of inputs and expected outputs checked in a loop, with the input added to the failure
 * message. The last test proves that the event groups together cover events 1 to 30, each exactly
 * once.
 */
#include <gtest/gtest.h>

#include <set>

#include "app/SettingsRules.h"

using namespace orlavonix;

TEST(SettingsRules, SliderMappings) {
  struct {
    int Position;
    float Gain;
  } Volume[] = {{0, 0.0f}, {1, 0.1f}, {5, 0.5f}, {9, 0.9f}, {10, 1.0f}, {11, 2.0f}, {20, 11.0f}};
  for (const auto& C : Volume)
    EXPECT_FLOAT_EQ(OutputGainOfPosition(C.Position), C.Gain) << C.Position;

  struct {
    int Position;
    int32_t Level;
  } Vox[] = {{0, 1000}, {1, 975}, {10, 750}, {39, 25}, {40, 0}};
  for (const auto& C : Vox)
    EXPECT_EQ(VoxLevelOfPosition(C.Position), C.Level) << C.Position;

  struct {
    int Position;
    int32_t Size;
  } Buffer[] = {{0, 1024}, {1, 2048}, {2, 4096}};
  for (const auto& C : Buffer) {
    EXPECT_EQ(BufferSizeOfPosition(C.Position), C.Size);
    EXPECT_EQ(BufferPositionOfSize(C.Size), C.Position);
  }
  EXPECT_EQ(BufferPositionOfSize(512), 2) << "any other size shows as the last position";
  EXPECT_EQ(BufferPositionOfSize(8192), 2);

  struct {
    float Gain;
    int Position;
    int32_t Stored;
  } Events[] = {{1.0f, 0, 10}, {0.7f, 3, 7}, {0.0f, 10, 0}, {0.44f, 6, 4}, {0.46f, 5, 5}};
  for (const auto& C : Events) {
    EXPECT_EQ(EventVolumePositionOfGain(C.Gain), C.Position) << C.Gain;
    EXPECT_EQ(EventVolumeOfPosition(C.Position), C.Stored) << C.Gain;
  }
}

// Only "unlimited" and whole numbers from 6 to 9998 are accepted; the label shows the value times
// 128 bytes per second, 128 giving 16384 bytes, shown as 16.00 KB/s.
TEST(SettingsRules, BandwidthTextsAndTheirBytesLabels) {
  struct {
    const char* Text;
    bool Valid;
    int32_t Value;
    const char* Label;
  } Cases[] = {
      {"unlimited", true, 0, "unlimited"},        {"6", true, 6, "768.00 Bytes/s"},
      {"128", true, 128, "16.00 KB/s"},           {"9998", true, 9998, "1.22 MB/s"},
      {"5", false, 0, "invalid value"},           {"9999", false, 0, "invalid value"},
      {"0", false, 0, "invalid value"},           {"", false, 0, "invalid value"},
      {"-6", false, 0, "invalid value"},          {" 64", false, 0, "invalid value"},
      {"64k", false, 0, "invalid value"},         {"Unlimited", false, 0, "invalid value"},
      {"99999999999", false, 0, "invalid value"},
  };
  for (const auto& C : Cases) {
    // A value of -1 makes any write by a refused parse visible.
    int32_t Value = -1;
    EXPECT_EQ(ParseBandwidthText(C.Text, Value), C.Valid) << C.Text;
    if (C.Valid)
      EXPECT_EQ(Value, C.Value) << C.Text;
    else
      EXPECT_EQ(Value, -1) << "an invalid text leaves the value alone: " << C.Text;
    EXPECT_EQ(BandwidthBytesText(C.Text), C.Label) << C.Text;
  }
}

TEST(SettingsRules, SoundDeviceNamesAndWhenToReopen) {
  struct {
    const char* Name;
    bool Network;
  } Names[] = {{"8780:L", true}, {"8780:l", true},   {"1:B", true},       {"65535:b", true},
               {"0:L", false},   {"65536:L", false}, {"123456:L", false}, {":L", false},
               {"x8:L", false},  {"8780", false},    {"/dev/dsp", false}, {"/dev/dsp1", false},
               {"80:Bx", true},  {"80:X:L", false}};
  for (const auto& C : Names)
    EXPECT_EQ(IsNetworkDeviceName(C.Name), C.Network) << C.Name;

  EXPECT_EQ(SoundDeviceNameOf(TSoundDriverChoice::Default, "x"), "/dev/dsp");
  // The Network choice stands for the fixed name "8780:L", and any other network name counts as
  // Other.
  EXPECT_EQ(SoundDeviceNameOf(TSoundDriverChoice::Network, "x"), "8780:L");
  EXPECT_EQ(SoundDeviceNameOf(TSoundDriverChoice::Other, "/dev/dsp2"), "/dev/dsp2");
  EXPECT_EQ(SoundDeviceChoiceOf("/dev/dsp"), TSoundDriverChoice::Default);
  EXPECT_EQ(SoundDeviceChoiceOf("8780:L"), TSoundDriverChoice::Network);
  EXPECT_EQ(SoundDeviceChoiceOf("8781:L"), TSoundDriverChoice::Other);

  // The reopen rule answers false only when both names equal the wanted name, the size matches and
  // the last field is true; each case below changes one of these and expects a reopen.
  const TEngineDevices Open{"/dev/dsp", "/dev/dsp", 2048, true};
  struct {
    TEngineDevices Engine;
    const char* Name;
    int32_t Size;
    bool Reopen;
  } Cases[] = {
      {Open, "/dev/dsp", 2048, false},
      {Open, "/dev/dsp", 4096, true},
      {Open, "8780:L", 2048, true},
      {{"/dev/dsp", "/dev/dsp1", 2048, true}, "/dev/dsp", 2048, true},
      {{"/dev/dsp", "/dev/dsp", 2048, false}, "/dev/dsp", 2048, true},
  };
  for (const auto& C : Cases)
    EXPECT_EQ(DeviceReopenNeeded(C.Engine, C.Name, C.Size), C.Reopen) << C.Name << " " << C.Size;
}

TEST(SettingsRules, EveryEventSoundIsInExactlyOneGroup) {
  // A multiset keeps duplicates, so an event placed in two groups shows a count of 2.
  std::multiset<int> Seen;
  for (const TEventSoundGroup& G : EventSoundGroups)
    for (int E = G.First; E <= G.Last; ++E)
      Seen.insert(E);
  // Thirty entries in all, each of 1 to 30 appearing exactly once, means no event is missing,
  // repeated or out of range.
  ASSERT_EQ(Seen.size(), 30u);
  for (int E = 1; E <= 30; ++E)
    EXPECT_EQ(Seen.count(E), 1u) << E;
}

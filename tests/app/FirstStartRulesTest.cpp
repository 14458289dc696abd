// The first-start setup's plain rules: when it shows, its pages, its devices, the meter's
// scale against voice activation, and what finishing writes.
#include <gtest/gtest.h>

#include <cmath>

#include "app/FirstStartRules.h"
#include "app/SettingsRules.h"
#include "config/ConfigFile.h"
#include "config/ConfigSections.h"
#include "voice/SoundUtils.h"

using namespace orlavonix;

namespace {

using A = TFirstStartAction;
using S = TFirstStartState;

TEST(FirstStartRules, WhenTheSetupShowsWaitsOrStaysAway) {
  const struct {
    TFirstStartInputs In;
    A Action;
  } Cases[] = {
      {{false, std::nullopt, false, false, false, false}, A::Show},
      {{false, std::nullopt, true, false, false, false}, A::Wait}, // a link connects at once
      {{false, std::nullopt, false, true, false, false}, A::Wait}, // --no-setup
      {{true, std::nullopt, false, false, false, false}, A::None}, // an earlier user's file
      {{true, S::Waiting, false, false, false, false}, A::Show},   // the later start
      {{true, S::Waiting, true, false, false, false}, A::Wait},    // still a link
      {{true, S::Finished, false, false, false, false}, A::None},
      {{true, S::Dismissed, false, false, false, false}, A::None},
      {{false, std::nullopt, false, false, true, false}, A::None}, // tests and scripts
      {{true, S::Waiting, false, false, true, false}, A::None},
      {{false, std::nullopt, false, false, true, true}, A::Show}, // unless they ask for it
      {{false, std::nullopt, true, false, true, true}, A::Wait},
      {{true, S::Dismissed, false, false, true, true}, A::None},
      {{false, std::nullopt, false, false, false, true}, A::Show},
  };
  int Row = 0;
  for (const auto& C : Cases)
    EXPECT_EQ(FirstStartAction(C.In), C.Action) << "row " << Row++;
}

TEST(FirstStartRules, LinksAndOurOption) {
  const struct {
    std::vector<std::string> Args;
    bool Link;
  } Cases[] = {
      {{}, false},
      {{"-d"}, false},
      {{"--debug"}, false},
      {{"orlavonix://127.0.0.1:8767?nickname=Ann"}, true},
      {{"-d", "127.0.0.1"}, true},
      {{""}, false},
  };
  for (const auto& C : Cases)
    EXPECT_EQ(HasServerLink(C.Args), C.Link) << testing::PrintToString(C.Args);

  // Before the link only: after it every word is the link's.
  std::vector<std::string> Args = {"--no-setup", "-d", "--no-setup", "link", "--no-setup"};
  EXPECT_TRUE(TakeNoSetupOption(Args));
  EXPECT_EQ(Args, (std::vector<std::string>{"-d", "link", "--no-setup"}));
  EXPECT_FALSE(TakeNoSetupOption(Args));
  EXPECT_EQ(Args, (std::vector<std::string>{"-d", "link", "--no-setup"}));
  std::vector<std::string> Alone = {"--no-setup"};
  EXPECT_TRUE(TakeNoSetupOption(Alone));
  EXPECT_TRUE(Alone.empty());
}

TEST(FirstStartRules, PagesInOrderBothWays) {
  using P = TFirstStartPage;
  const struct {
    P Page;
    std::optional<P> Next, Previous;
  } Cases[] = {
      {P::Sound, P::Talking, std::nullopt},
      {P::Talking, P::You, P::Sound},
      {P::You, std::nullopt, P::Talking},
  };
  for (const auto& C : Cases) {
    EXPECT_EQ(NextFirstStartPage(C.Page), C.Next) << static_cast<int>(C.Page);
    EXPECT_EQ(PreviousFirstStartPage(C.Page), C.Previous) << static_cast<int>(C.Page);
  }
}

TEST(FirstStartRules, DevicesInTheOrderOfTheStartUpRuleAndThePreselection) {
  using K = TFirstStartDevice::TKind;
  const TFirstStartDevice Oss{{0, "/dev/dsp", 2048}, K::Oss};
  const TFirstStartDevice Desktop{{2, "default", 2048}, K::Desktop};
  const TFirstStartDevice Port{{1, "8780:L", 2048}, K::NetworkPort};
  const struct {
    bool OssOpens, ServerAnswers;
    std::vector<TFirstStartDevice> Devices;
  } Cases[] = {
      {true, true, {Oss, Desktop, Port}},
      {true, false, {Oss, Port}},
      {false, true, {Desktop, Port}},
      {false, false, {Port}},
  };
  for (const auto& C : Cases) {
    std::vector<std::string> Asked;
    TSoundDeviceProbe Probe;
    Probe.OssOpens = [&](const std::string& D) {
      Asked.push_back(D);
      return C.OssOpens;
    };
    Probe.ServerAnswers = [&] { return C.ServerAnswers; };
    const auto Devices = FirstStartDevices(Probe, 2048);
    EXPECT_EQ(Devices, C.Devices) << C.OssOpens << C.ServerAnswers;
    EXPECT_EQ(Asked, std::vector<std::string>{"/dev/dsp"});
    // What the start-up rule opens is preselected when it works.
    const TSoundDeviceChoice Chosen = ChooseSoundDevice(std::nullopt, Probe);
    const size_t I = PreselectedDevice(Devices, Chosen, true);
    if (C.OssOpens || C.ServerAnswers) {
      EXPECT_EQ(Devices[I].Choice.Kind, Chosen.Kind);
      EXPECT_EQ(Devices[I].Choice.Name, Chosen.Name);
    } else
      EXPECT_EQ(I, 0u) << "nothing else: the network port";
  }
  const std::vector<TFirstStartDevice> All = {Oss, Desktop, Port};
  EXPECT_EQ(PreselectedDevice(All, Port.Choice, true), 2u);
  EXPECT_EQ(PreselectedDevice(All, Port.Choice, false), 0u) << "a device that failed";
  EXPECT_EQ(PreselectedDevice(All, {1, "9000:L", 2048}, true), 0u) << "not listed";
}

TEST(FirstStartRules, TheMarkSitsWhereVoiceActivationBegins) {
  EXPECT_EQ(MeterFraction(0), 0.0);
  EXPECT_EQ(MeterFraction(1), 0.0);
  EXPECT_EQ(MeterFraction(std::nan("")), 0.0);
  EXPECT_DOUBLE_EQ(MeterFraction(32767), 1.0);
  EXPECT_DOUBLE_EQ(MeterFraction(1e6), 1.0);
  for (int P = 0; P <= 40; ++P) {
    SCOPED_TRACE(P);
    EXPECT_EQ(MarkPosition(MarkFraction(P)), P);
    // A block whose level shows just past the mark passes voice activation at the slider's
    // level; one just below it does not.
    const double Threshold = std::pow(32767.0, MarkFraction(P));
    for (const auto& [Amplitude, Passes] :
         {std::pair{Threshold * 1.02, true}, std::pair{Threshold * 0.98, false}}) {
      if (Amplitude < 1.0 || Amplitude > 32767.0)
        continue;
      EXPECT_EQ(MeterFraction(Amplitude) >= MarkFraction(P), Passes) << Amplitude;
      TVox Vox(VoxLevelOfPosition(P));
      std::vector<float> Block(160, static_cast<float>(Amplitude));
      EXPECT_EQ(Vox.Check(Block.data(), 160), Passes) << Amplitude;
    }
  }
  EXPECT_EQ(MarkPosition(-0.5), 0);
  EXPECT_EQ(MarkPosition(1.7), 40);
  EXPECT_EQ(MarkFraction(55), 1.0);
}

TEST(FirstStartRules, FinishingWritesTheChosenPartsAndTheFinishedMark) {
  const struct {
    const char* Name;
    TFirstStartChoices Choices;
    bool Device, Volumes;
  } Cases[] = {
      {"everything",
       {TSoundDeviceChoice{1, "8780:L", 2048}, TFirstStartTalk{true, 33}, "x"},
       true,
       true},
      {"desktop sound",
       {TSoundDeviceChoice{2, "default", 4096}, std::nullopt, std::nullopt},
       true,
       false},
      {"talking only", {std::nullopt, TFirstStartTalk{false, 3}, std::nullopt}, false, true},
      {"all skipped", {}, false, false},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    TConfigFile Config("/nonexistent/Orlavonix.Conf");
    TVolumeSettings Before;
    Before.OutputVolume = 17;
    WriteVolumeSettings(Config, Before);
    const auto VolumesBefore = Config.GetSection(SectionVolumes, false)->Bytes();
    WriteFirstStartChoices(Config, C.Choices);
    TConfigFile Read("/nonexistent/Orlavonix.Conf");
    Read.LoadFromImage(Config.SaveToImage());
    EXPECT_EQ(ReadFirstStartState(Read), TFirstStartState::Finished);
    const auto Device = ReadSoundDeviceChoice(Read);
    if (C.Device)
      EXPECT_EQ(Device, C.Choices.Device);
    else
      EXPECT_EQ(Device, std::nullopt);
    const auto V = ReadVolumeSettings(Read);
    ASSERT_TRUE(V);
    EXPECT_EQ(V->OutputVolume, 17) << "the output volume is the stored one";
    if (C.Volumes) {
      EXPECT_EQ(V->PushToTalk, C.Choices.Talk->PushToTalk);
      EXPECT_EQ(V->ActivationLevel, C.Choices.Talk->ActivationPosition);
    } else {
      EXPECT_EQ(Read.GetSection(SectionVolumes, false)->Bytes(), VolumesBefore);
    }
  }
}

} // namespace

/*
 * Holds the first-start setup's rules with no Qt: whether to show, page order, the device list,
 * the level meter's log scale and what finishing writes. Pure functions of their inputs, except
 * that the probe's callbacks run in FirstStartDevices and WriteFirstStartChoices edits the config.
 */
#include "app/FirstStartRules.h"

#include <algorithm>
#include <cmath>

#include "config/ConfigFile.h"

namespace orlavonix {

TFirstStartAction FirstStartAction(const TFirstStartInputs& In) {
  // Checks run in order. A test run that did not ask returns None before the stored state is
  // looked at. A file whose section is missing (Stored empty) also gives None, since empty is not
  // Waiting.
  if (In.TestFolders && !In.Requested)
    return TFirstStartAction::None;
  if (In.SettingsFileExisted && In.Stored != TFirstStartState::Waiting)
    return TFirstStartAction::None;
  if (In.ServerLink || In.Suppressed)
    return TFirstStartAction::Wait;
  return TFirstStartAction::Show;
}

bool HasServerLink(const std::vector<std::string>& Args) {
  return std::any_of(Args.begin(), Args.end(),
                     [](const std::string& A) { return !A.empty() && A[0] != '-'; });
}

bool TakeNoSetupOption(std::vector<std::string>& Args) {
  // Options come first; from the link on every word belongs to the link.
  const auto Link = std::find_if(Args.begin(), Args.end(),
                                 [](const std::string& A) { return !A.empty() && A[0] != '-'; });
  // Only the options before the link are searched, so a "--no-setup" after the link stays with it.
  // Every copy is removed, and without a link Link is end and the whole list is searched.
  const auto It = std::remove(Args.begin(), Link, std::string("--no-setup"));
  const bool Found = It != Link;
  Args.erase(It, Link);
  return Found;
}

std::optional<TFirstStartPage> NextFirstStartPage(TFirstStartPage Page) {
  switch (Page) {
  case TFirstStartPage::Sound:
    return TFirstStartPage::Talking;
  case TFirstStartPage::Talking:
    return TFirstStartPage::You;
  case TFirstStartPage::You:
    break;
  }
  return std::nullopt;
}

std::optional<TFirstStartPage> PreviousFirstStartPage(TFirstStartPage Page) {
  switch (Page) {
  case TFirstStartPage::You:
    return TFirstStartPage::Talking;
  case TFirstStartPage::Talking:
    return TFirstStartPage::Sound;
  case TFirstStartPage::Sound:
    break;
  }
  return std::nullopt;
}

std::vector<TFirstStartDevice> FirstStartDevices(const TSoundDeviceProbe& Probe,
                                                 int32_t BufferSize) {
  std::vector<TFirstStartDevice> L;
  // The push order is the preference order, because PreselectedDevice falls back to index 0.
  if (Probe.OssOpens && Probe.OssOpens("/dev/dsp"))
    L.push_back({{0, "/dev/dsp", BufferSize}, TFirstStartDevice::Oss});
  if (Probe.ServerAnswers && Probe.ServerAnswers())
    L.push_back({{2, "default", BufferSize}, TFirstStartDevice::Desktop});
  L.push_back({{1, FirstStartNetworkPort, BufferSize}, TFirstStartDevice::NetworkPort});
  return L;
}

size_t PreselectedDevice(const std::vector<TFirstStartDevice>& Devices,
                         const TSoundDeviceChoice& Current, bool Working) {
  if (Working)
    for (size_t I = 0; I < Devices.size(); ++I)
      if (Devices[I].Choice.Kind == Current.Kind && Devices[I].Choice.Name == Current.Name)
        return I;
  return 0;
}

double MeterFraction(double MeanAmplitude) {
  // The negated test also turns NaN and amplitudes at or below 1 (log ≤ 0) into 0. Example: 181
  // gives about 5.20 / 10.40 ≈ 0.5; 32767 gives 1.
  if (!(MeanAmplitude > 1.0))
    return 0.0;
  return std::min(1.0, std::log(MeanAmplitude) / std::log(32767.0));
}

double MarkFraction(int Position) {
  return std::clamp(Position, 0, 40) / 40.0;
}

int MarkPosition(double Fraction) {
  if (!(Fraction > 0.0))
    return 0;
  // Example: 0.26 × 40 = 10.4 rounds to 10.
  return std::clamp(static_cast<int>(std::lround(Fraction * 40.0)), 0, 40);
}

void WriteFirstStartChoices(TConfigFile& Config, const TFirstStartChoices& Choices) {
  if (Choices.Device)
    WriteSoundDeviceChoice(Config, *Choices.Device);
  if (Choices.Talk) {
    TVolumeSettings V;
    // Fields the setup does not choose, such as the output volume, keep their stored values.
    try {
      if (auto Stored = ReadVolumeSettings(Config))
        V = *Stored;
    } catch (const EConfigReadError&) {
      // A damaged section is written anew.
    }
    V.PushToTalk = Choices.Talk->PushToTalk;
    V.ActivationLevel = std::clamp(Choices.Talk->ActivationPosition, 0, 40);
    WriteVolumeSettings(Config, V);
  }
  // Finished is written even when every page was skipped.
  WriteFirstStartState(Config, TFirstStartState::Finished);
}

} // namespace orlavonix

#pragma once

// The plain rules of the first-start setup: when it shows, its pages, the devices it offers,
// the meter's scale and what finishing writes. No Qt here.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "audio/SoundDeviceChoice.h"
#include "config/ConfigSections.h"

namespace orlavonix {

class TConfigFile;

// What the start-up knows when it decides.
struct TFirstStartInputs {
  bool SettingsFileExisted = false;
  std::optional<TFirstStartState> Stored; // the setup's own section
  bool ServerLink = false;                // a server link on the command line
  bool Suppressed = false;                // "--no-setup"
  bool TestFolders = false;               // a test moved the user data (runtime or data folder)
  bool Requested = false;                 // ORLAVONIX_FIRST_START=1
};
enum class TFirstStartAction {
  None, // a settings file of an earlier start, or the setup was finished or dismissed
  Show, // the setup shows once the window is up
  Wait, // not this time (a link connects at once, or it was suppressed): store that it waits
};
// A start without a settings file shows the setup, and so does a start after one where it
// waited; a link or "--no-setup" makes it wait. Tests, scripts and benchmarks that move the
// user data never see it unless they ask for it; they store nothing either.
TFirstStartAction FirstStartAction(const TFirstStartInputs& In);

// Whether the command line carries a server link (any word that is not an option).
bool HasServerLink(const std::vector<std::string>& Args);
// Removes "--no-setup" from the options before the link; true when it was there.
bool TakeNoSetupOption(std::vector<std::string>& Args);

enum class TFirstStartPage { Sound, Talking, You };
inline constexpr int FirstStartPageCount = 3;
// The page after Page; nothing after the last.
std::optional<TFirstStartPage> NextFirstStartPage(TFirstStartPage Page);
std::optional<TFirstStartPage> PreviousFirstStartPage(TFirstStartPage Page);

// One entry of the sound page's device list.
struct TFirstStartDevice {
  TSoundDeviceChoice Choice;
  enum TKind { Oss, Desktop, NetworkPort } Kind = Oss;
  bool operator==(const TFirstStartDevice&) const = default;
};
// The network port the list offers (the options dialog's "default network").
inline constexpr const char* FirstStartNetworkPort = "8780:L";
// The devices found, in the order of the start-up rule: the sound card when it opens, desktop
// sound when a sound server answers, then the network port, which is always there. BufferSize
// is given to every entry.
std::vector<TFirstStartDevice> FirstStartDevices(const TSoundDeviceProbe& Probe,
                                                 int32_t BufferSize = 4096);
// The entry to preselect: the one equal to Current (the device the engine has open) when it
// is listed and Working, else the first entry.
size_t PreselectedDevice(const std::vector<TFirstStartDevice>& Devices,
                         const TSoundDeviceChoice& Current, bool Working);

// The meter's scale: voice activation compares a block's mean absolute amplitude with
// 32767^((1000 - level) / 1000), so the meter shows log(amplitude) / log(32767), 0 to 1, and
// the mark for slider position p (0 to 40, level 1000 - 25 p) sits at p / 40.
double MeterFraction(double MeanAmplitude);
double MarkFraction(int Position);
int MarkPosition(double Fraction);

// The choices of a finished setup; a skipped page leaves its part empty.
struct TFirstStartTalk {
  bool PushToTalk = false;
  int ActivationPosition = 10; // 0..40, as the sound settings slider
};
struct TFirstStartChoices {
  std::optional<TSoundDeviceChoice> Device;
  std::optional<TFirstStartTalk> Talk;
  std::optional<std::string> Nickname; // cut to 29 characters when stored
};
// Writes the device and the talk mode with its level (the output volume as stored) when
// chosen, and the finished mark, into their sections. The nickname goes into the main window
// section by the window (it owns that section) and the key with the key bindings.
void WriteFirstStartChoices(TConfigFile& Config, const TFirstStartChoices& Choices);

} // namespace orlavonix

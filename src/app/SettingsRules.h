#pragma once

// The rules of the two settings dialogs as plain functions, so that each mapping and
// each check is tested as a table without a window.

#include <cstdint>
#include <string>
#include <string_view>

namespace orlavonix {

// Output volume slider 0..20 (10 normal) to the playback gain.
float OutputGainOfPosition(int Position);
// Voice activation slider 0..40 ("whisper" to "shout") to the level of the voice path.
int32_t VoxLevelOfPosition(int Position);
// Sound buffer slider 0..2 to bytes per block, and the engine's size back to a position.
int32_t BufferSizeOfPosition(int Position);
int BufferPositionOfSize(int32_t Size);
// Event-sound volume slider: position 0 is full gain, 10 is silence.
int EventVolumePositionOfGain(float Gain);
int32_t EventVolumeOfPosition(int Position); // stored tenths, 0..10

inline constexpr const char* BandwidthUnlimited = "unlimited";
inline constexpr int32_t BandwidthMin = 6;
inline constexpr int32_t BandwidthMax = 9998;
// "unlimited" is 0; otherwise a whole number of kbit/s from 6 to 9998.
bool ParseBandwidthText(std::string_view Text, int32_t& Value);
// The bytes-per-second label beside a bandwidth combo box.
std::string BandwidthBytesText(std::string_view Text);

// Sound device choices of the options dialog.
enum class TSoundDriverChoice { Default, Other, Network };
inline constexpr const char* DefaultSoundDevice = "/dev/dsp";
inline constexpr const char* DefaultNetworkDevice = "8780:L";
std::string SoundDeviceNameOf(TSoundDriverChoice Choice, const std::string& OtherText);
TSoundDriverChoice SoundDeviceChoiceOf(const std::string& EngineName);
// Upper case contains ":B" (or else ":L") and the text before it is a port 1..65535.
bool IsNetworkDeviceName(std::string_view Name);

// What Apply sees of the engine.
struct TEngineDevices {
  std::string InName;
  std::string OutName;
  int32_t BufferSize = 4096;
  bool Open = false; // a backend is running
};
// A reopen is needed when the name or the size differs, or when the last open failed
// (so that choosing the same device again after fixing it tries again).
bool DeviceReopenNeeded(const TEngineDevices& Engine, const std::string& Name, int32_t Size);

// Event-sound tree groups: caption and the first and last event number.
struct TEventSoundGroup {
  const char* Caption;
  int First;
  int Last;
};
inline constexpr TEventSoundGroup EventSoundGroups[7] = {
    {"Connect & disconnect ", 1, 3},          {"Kicking", 4, 6},
    {"Joining and leaving  channels", 7, 11}, {"Muting input and output", 12, 15},
    {"Granting and revoking rights", 16, 24}, {"Registration", 25, 26},
    {"Warnings and errors", 27, 30},
};

} // namespace orlavonix

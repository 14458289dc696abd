/*
 * Turns the options dialog's slider positions, bandwidth text and sound device choices into engine
 * values and back, as plain functions with no window state. Each function depends only on its
 * arguments; ParseBandwidthText hands its result back through an out parameter, and
 * BandwidthBytesText builds its label on top of it.
 */
#include "app/SettingsRules.h"

#include <cctype>
#include <cmath>

#include "app/ClientRoutines.h"

namespace orlavonix {

// Positions below 10 give tenths (5 gives 0.5), and from 10 up give whole steps (10 gives 1.0, 20
// gives 11.0).
float OutputGainOfPosition(int Position) {
  if (Position >= 10)
    return static_cast<float>(Position - 9);
  return static_cast<float>(Position) / 10.0f;
}

// Position 0 gives 1000 and position 40 gives 0, so a higher slider means a lower level.
int32_t VoxLevelOfPosition(int Position) {
  return 1000 - 25 * Position;
}

int32_t BufferSizeOfPosition(int Position) {
  switch (Position) {
  case 0:
    return 1024;
  case 1:
    return 2048;
  default:
    return 4096;
  }
}

// Every size other than 1024 or 2048 lands on position 2, the same position whose size is 4096.
int BufferPositionOfSize(int32_t Size) {
  if (Size == 1024)
    return 0;
  if (Size == 2048)
    return 1;
  return 2;
}

int EventVolumePositionOfGain(float Gain) {
  // lround rounds halves away from zero: gain 0.75 gives 10 - 7.5 = 2.5, which becomes position 3,
  // and gain 1.0 gives position 0.
  return static_cast<int>(std::lround(10.0 - static_cast<double>(Gain) * 10.0));
}

int32_t EventVolumeOfPosition(int Position) {
  return 10 - Position;
}

bool ParseBandwidthText(std::string_view Text, int32_t& Value) {
  if (Text == BandwidthUnlimited) {
    Value = 0;
    return true;
  }
  // At most four digits keeps V at or below 9999, so the loop cannot overflow; leading zeros pass,
  // as in "0006" giving 6.
  if (Text.empty() || Text.size() > 4)
    return false;
  int32_t V = 0;
  for (char C : Text) {
    if (!std::isdigit(static_cast<unsigned char>(C)))
      return false;
    V = V * 10 + (C - '0');
  }
  if (V < BandwidthMin || V > BandwidthMax)
    return false;
  Value = V;
  return true;
}

std::string BandwidthBytesText(std::string_view Text) {
  int32_t V = 0;
  if (!ParseBandwidthText(Text, V))
    return "invalid value";
  // "unlimited" is shown as it stands.
  if (V == 0)
    return std::string(Text);
  // 64 kbit/s gives 64 * 1024 / 8 = 8192 bytes per second for FormatRate.
  return FormatRate(static_cast<double>(V) * 1024.0 / 8.0);
}

std::string SoundDeviceNameOf(TSoundDriverChoice Choice, const std::string& OtherText) {
  switch (Choice) {
  case TSoundDriverChoice::Default:
    return DefaultSoundDevice;
  case TSoundDriverChoice::Network:
    return DefaultNetworkDevice;
  case TSoundDriverChoice::Other:
    break;
  }
  return OtherText;
}

TSoundDriverChoice SoundDeviceChoiceOf(const std::string& EngineName) {
  if (EngineName == DefaultSoundDevice)
    return TSoundDriverChoice::Default;
  if (EngineName == DefaultNetworkDevice)
    return TSoundDriverChoice::Network;
  return TSoundDriverChoice::Other;
}

bool IsNetworkDeviceName(std::string_view Name) {
  std::string Upper(Name);
  for (char& C : Upper)
    C = static_cast<char>(std::toupper(static_cast<unsigned char>(C)));
  // ":B" is searched first, and ":L" only when there is no ":B"; At must be 1..5, so the port has
  // one to five digits. "8780:L" gives At 4 and port 8780, while "99999:B" fails the range check.
  size_t At = Upper.find(":B");
  if (At == std::string::npos)
    At = Upper.find(":L");
  if (At == std::string::npos || At == 0 || At > 5)
    return false;
  int32_t Port = 0;
  for (size_t I = 0; I < At; ++I) {
    if (!std::isdigit(static_cast<unsigned char>(Upper[I])))
      return false;
    Port = Port * 10 + (Upper[I] - '0');
  }
  return Port >= 1 && Port <= 65535;
}

bool DeviceReopenNeeded(const TEngineDevices& Engine, const std::string& Name, int32_t Size) {
  // One name is compared with both the input and output names, so the reopen happens if either one
  // differs.
  return !Engine.Open || Name != Engine.InName || Name != Engine.OutName ||
         Size != Engine.BufferSize;
}

} // namespace orlavonix

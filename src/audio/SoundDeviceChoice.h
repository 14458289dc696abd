#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "config/ConfigFile.h"

namespace orlavonix {

// The sound device to open: what TLinuxSound::OpenDevice takes.
struct TSoundDeviceChoice {
  int32_t Kind = -1; // -1 none, 0 OSS, 1 network, 2 desktop sound
  std::string Name;  // device file, "PORT:L|B", or "default" / "SOURCE,SINK"
  int32_t BufferSize = 4096;
  bool operator==(const TSoundDeviceChoice&) const = default;
};

// The stored choice: desktop sound when its own section says so, otherwise
// the output device of "SoundDevicesLinux V2.0 beta 2" (or beta 1); nothing
// when neither is stored. Raises EConfigReadError for a short section.
std::optional<TSoundDeviceChoice> ReadSoundDeviceChoice(TConfigFile& Config);
// Kinds 0 and 1 go to the device section as before and clear the desktop
// choice; kind 2 sets the desktop choice (with its own block size) and leaves
// the device section as it is, so a program that knows only kinds 0 and 1
// still finds its device there. Raises EConfigWriteError, changing
// nothing, for a desktop source or sink name longer than 255 bytes.
void WriteSoundDeviceChoice(TConfigFile& Config, const TSoundDeviceChoice& Choice);

// What the machine offers, asked only when nothing is stored.
struct TSoundDeviceProbe {
  std::function<bool(const std::string& Device)> OssOpens;
  std::function<bool()> ServerAnswers;
};
// /dev/dsp opened for reading and writing (and closed at once); a sound
// server answering within a second, without starting one.
TSoundDeviceProbe SystemSoundDeviceProbe();

// The rule for the device to use at start-up:
//  1. a stored choice wins;
//  2. otherwise "/dev/dsp" (kind 0) when it can be opened;
//  3. otherwise desktop sound "default" (kind 2) when a sound server answers;
//  4. otherwise "/dev/dsp" as before, which will fail to open and say so.
// The block size is the stored one, else 4096.
TSoundDeviceChoice ChooseSoundDevice(const std::optional<TSoundDeviceChoice>& Stored,
                                     const TSoundDeviceProbe& Probe);
// The rule applied to the settings, for the window's start-up: when it comes
// to desktop sound by step 3, that choice is written to the store (the
// caller saves the file as usual).
TSoundDeviceChoice
ChooseDefaultSoundDevice(TConfigFile& Config,
                         const TSoundDeviceProbe& Probe = SystemSoundDeviceProbe());

} // namespace orlavonix

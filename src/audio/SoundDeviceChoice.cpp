/*
 * Reads, writes and picks the sound device to open. Desktop sound is kept in its own settings
 * section, apart from the device section used by kinds 0 and 1. On reading, a desktop section
 * marked chosen wins. On writing, kind 2 marks the desktop section chosen, and any other kind
 * rewrites the device section and unmarks the desktop choice. At start-up ChooseDefaultSoundDevice
 * uses the stored choice or probes the machine, and stores a desktop choice it reached by probing.
 */
#include "audio/SoundDeviceChoice.h"

#include <fcntl.h>
#include <unistd.h>

#include "audio/DesktopSound.h"
#include "config/ConfigSections.h"

namespace orlavonix {

namespace {
constexpr const char* OssDefault = "/dev/dsp";
}

std::optional<TSoundDeviceChoice> ReadSoundDeviceChoice(TConfigFile& Config) {
  auto Devices = ReadSoundDeviceSettings(Config);
  auto Desktop = ReadDesktopSoundSettings(Config);
  TSoundDeviceChoice C;
  // This is checked before the device section, so a chosen desktop section wins even when a device
  // section is stored too.
  if (Desktop && Desktop->Chosen) {
    C.BufferSize = Desktop->BufferSize;
    C.Kind = 2;
    C.Name = DesktopDeviceName(Desktop->Source, Desktop->Sink);
    return C;
  }
  if (!Devices)
    return std::nullopt;
  C.BufferSize = Devices->BufferSize;
  C.Kind = Devices->OutputKind;
  C.Name = Devices->OutputDevice;
  return C;
}

void WriteSoundDeviceChoice(TConfigFile& Config, const TSoundDeviceChoice& Choice) {
  auto Desktop = ReadDesktopSoundSettings(Config);
  if (Choice.Kind == 2) {
    TDesktopDeviceName N;
    // A bad name is turned into a write error before anything is written, so the store is left as
    // it was.
    try {
      N = ParseDesktopDeviceName(Choice.Name);
    } catch (const std::exception& E) {
      throw EConfigWriteError(E.what());
    }
    WriteDesktopSoundSettings(Config, {true, Choice.BufferSize, N.Source, N.Sink});
    return;
  }
  // Settings that are already stored are kept; defaults are used only when the section is absent.
  TSoundDeviceSettings Devices = ReadSoundDeviceSettings(Config).value_or(TSoundDeviceSettings{});
  Devices.BufferSize = Choice.BufferSize;
  Devices.InputKind = Devices.OutputKind = Choice.Kind;
  Devices.InputDevice = Devices.OutputDevice = Choice.Name;
  WriteSoundDeviceSettings(Config, Devices);
  if (Desktop && Desktop->Chosen) {
    Desktop->Chosen = false; // the names stay for the next time it is chosen
    WriteDesktopSoundSettings(Config, *Desktop);
  }
}

TSoundDeviceProbe SystemSoundDeviceProbe() {
  TSoundDeviceProbe P;
  P.OssOpens = [](const std::string& Device) {
    // Non-blocking, so that a card held by another program does not hang us.
    int Fd = ::open(Device.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (Fd < 0)
      return false;
    ::close(Fd);
    return true;
  };
  // Waits up to 1000 ms for the server.
  P.ServerAnswers = [] { return DesktopSoundServerAnswers(1000); };
  return P;
}

TSoundDeviceChoice ChooseSoundDevice(const std::optional<TSoundDeviceChoice>& Stored,
                                     const TSoundDeviceProbe& Probe) {
  if (Stored)
    return *Stored;
  TSoundDeviceChoice C;
  C.Kind = 0;
  C.Name = OssDefault;
  if (Probe.OssOpens && Probe.OssOpens(OssDefault))
    return C;
  if (Probe.ServerAnswers && Probe.ServerAnswers()) {
    C.Kind = 2;
    C.Name = "default";
  }
  return C;
}

TSoundDeviceChoice ChooseDefaultSoundDevice(TConfigFile& Config, const TSoundDeviceProbe& Probe) {
  auto Stored = ReadSoundDeviceChoice(Config);
  TSoundDeviceChoice C = ChooseSoundDevice(Stored, Probe);
  // A stored choice is never rewritten here. Only a desktop choice reached by probing is written,
  // with empty source and sink names.
  if (!Stored && C.Kind == 2)
    WriteDesktopSoundSettings(Config, {true, C.BufferSize, "", ""});
  return C;
}

} // namespace orlavonix

/*
 * Builds the real objects the settings dialog is constructed over, one set per test, all rooted in
 * a scratch folder named after the process id and the test. The rig's constructor creates the
 * folder, the settings file object, a fake main-window program bound to that file, a client whose
 * send function reports success for every packet, a sound engine whose backend factory is wrapped,
 * and the event sounds loaded from the source tree's data folder. The wrapped factory appends each
 * request to Opens before it creates the real backend, so a test can count opens, including ones
 * that fail. The destructor deletes the folder again.
 */
#pragma once

// The objects the settings dialogs act on, real wherever this machine has them: a
// connection object without a server, the sound engine with its real backends, the
// event sounds from the program's sound files and a settings file in a scratch folder.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/SettingsForm.h"
#include "audio/SoundBackends.h"
#include "client/ClientProtocol.h"
#include "config/ConfigFile.h"
#include "config/ConfigSections.h"
#include "notify/SoundNotifications.h"
#include "voice/LinuxSound.h"

namespace orlavonix::test {

// A loopback port that nothing listens on right now.
inline int FreePort() {
  // The zero-initialised address leaves the port at zero, so bind lets the system pick any free
  // loopback port; getsockname reads back the one it chose, and the socket is closed before the
  // number is returned.
  int Fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in A{};
  A.sin_family = AF_INET;
  A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(Fd, reinterpret_cast<sockaddr*>(&A), sizeof A);
  socklen_t L = sizeof A;
  ::getsockname(Fd, reinterpret_cast<sockaddr*>(&A), &L);
  ::close(Fd);
  // The port is stored in network byte order and is converted back for use in a device name.
  return ntohs(A.sin_port);
}

// The main window's part, kept in the section it stores.
struct TFakeSettingsProgram : TSettingsProgram {
  // Holds a reference, so the config object passed in must outlive this fake; the rig builds it
  // from its own Config member.
  explicit TFakeSettingsProgram(TConfigFile& C) : Config(C) {}
  TConfigFile& Config;
  TMainFormSettings S;
  // Each action method appends its own fixed text here, so tests can compare the exact order in
  // which the dialog called them.
  std::vector<std::string> Calls;
  std::vector<std::string> Errors;
  bool BlockWhispersDefault() const override { return S.BlockWhispersDefault; }
  void SetBlockWhispersDefault(bool B) override { S.BlockWhispersDefault = B; }
  std::string DefaultGuestName() const override { return S.DefaultNickname; }
  void SetDefaultGuestName(const std::string& N) override { S.DefaultNickname = N; }
  int32_t LogLevel() const override { return S.DebugLevel; }
  void SetLogLevel(int32_t L) override { S.DebugLevel = L; }
  // Records the call first, then writes the current values of S into the shared config object
  // through the main form's section writer.
  void StoreMainFormSection() override {
    Calls.push_back("store main form");
    WriteMainFormSettings(Config, S);
  }
  void RunSpeakerMute() override { Calls.push_back("speaker mute"); }
  void RunMicrophoneMute() override { Calls.push_back("microphone mute"); }
  void SendOwnFlags() override { Calls.push_back("apply own flags"); }
  void AddErrorMessage(const std::string& T) override { Errors.push_back(T); }
};

// One request as it reached the backend factory: the kind, the device name and the buffer size.
struct TOpenCall {
  int32_t Kind;
  std::string Name;
  int32_t BufferSize;
};

struct TSettingsRig {
  // The test name is part of the folder name, so a test that builds a second rig with another name
  // gets a separate folder; remove_all first clears anything left by an earlier run with the same
  // pid and name.
  explicit TSettingsRig(const std::string& TestName, uint8_t Options = 0)
      : Dir(std::filesystem::temp_directory_path() /
            ("orla-settings-" + std::to_string(getpid()) + "-" + TestName)) {
    std::filesystem::remove_all(Dir);
    std::filesystem::create_directories(Dir);
    ConfigName = (Dir / "Orlavonix.Conf").string();
    Config = std::make_unique<TConfigFile>(ConfigName);
    Program = std::make_unique<TFakeSettingsProgram>(*Config);
    // The send callback ignores the data and returns true, so the client can be driven without any
    // server.
    Client = std::make_unique<TClient>([](const void*, int32_t) { return true; }, Options);
    Sound = std::make_unique<TLinuxSound>(Client.get(), nullptr,
                                          [this](int32_t Kind, const TSoundBackendParams& P) {
                                            Opens.push_back({Kind, P.Name, P.BufferSize});
                                            return CreateSoundBackend(Kind, P);
                                          });
    Sounds = std::make_unique<TSoundNotifications>(22050, Sound.get(), 16,
                                                   std::string(ORLAVONIX_SOURCE_DIR) + "/data/");
  }
  // Removes the folder with the settings file and any wave files the test wrote into it.
  ~TSettingsRig() { std::filesystem::remove_all(Dir); }
  // The free port followed by ":L" gives a name the device rules treat as a network device.
  std::string NetworkName() { return std::to_string(FreePort()) + ":L"; }
  // Nothing is on disk until something saves, so the file's existence tells whether Ok or Apply
  // wrote the settings.
  bool FileWritten() const { return std::filesystem::exists(ConfigName); }
  // The settings as a fresh start would read them.
  std::unique_ptr<TConfigFile> Reread() const { return std::make_unique<TConfigFile>(ConfigName); }

  std::filesystem::path Dir;
  std::string ConfigName;
  std::unique_ptr<TConfigFile> Config;
  std::unique_ptr<TFakeSettingsProgram> Program;
  std::unique_ptr<TClient> Client;
  std::vector<TOpenCall> Opens;
  // Declared after Client and Opens, so it is destroyed before them; its factory lambda appends to
  // Opens through this.
  std::unique_ptr<TLinuxSound> Sound;
  std::unique_ptr<TSoundNotifications> Sounds;
};

} // namespace orlavonix::test

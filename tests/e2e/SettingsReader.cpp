// Prints what a settings file holds for the first start, read by the program's own section
// readers, as one JSON object: the end-to-end tests check the file a window wrote.
#include <cstdio>
#include <string>

#include "audio/SoundDeviceChoice.h"
#include "config/ConfigFile.h"
#include "config/ConfigSections.h"
#include "keys/ClientKeyPressBase.h"

using namespace orlavonix;

namespace {

std::string Quoted(const std::string& S) {
  std::string Out = "\"";
  for (unsigned char C : S) {
    if (C == '"' || C == '\\') {
      Out += '\\';
      Out += static_cast<char>(C);
    } else if (C < 0x20 || C >= 0x7F) {
      char Buf[8];
      std::snprintf(Buf, sizeof Buf, "\\u%04x", C);
      Out += Buf;
    } else {
      Out += static_cast<char>(C);
    }
  }
  return Out + "\"";
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s SETTINGS-FILE\n", argv[0]);
    return 2;
  }
  TConfigFile Config(argv[1]);
  std::string J = "{\"sections\": [";
  for (size_t I = 0; I < Config.Names().size(); ++I)
    J += (I ? ", " : "") + Quoted(Config.Names()[I]);
  J += "]";
  // Any exception from a section reader prints its message and ends with code 1 before any JSON is
  // written.
  try {
    if (auto D = ReadSoundDeviceChoice(Config))
      J += ", \"device\": {\"kind\": " + std::to_string(D->Kind) +
           ", \"name\": " + Quoted(D->Name) + ", \"buffer\": " + std::to_string(D->BufferSize) +
           "}";
    if (auto V = ReadVolumeSettings(Config))
      J += std::string(", \"volumes\": {\"push_to_talk\": ") + (V->PushToTalk ? "true" : "false") +
           ", \"activation\": " + std::to_string(V->ActivationLevel) +
           ", \"output\": " + std::to_string(V->OutputVolume) + "}";
    if (auto M = ReadMainFormSettings(Config))
      J += ", \"nickname\": " + Quoted(M->DefaultNickname);
    TClientKeyPressBase Keys(nullptr, nullptr);
    Keys.LoadFromConfig(Config);
    if (Keys.PushToTalkKey().Assigned())
      J += ", \"push_to_talk_key\": " + Quoted(Keys.PushToTalkKeyName());
  } catch (const std::exception& E) {
    std::fprintf(stderr, "%s\n", E.what());
    return 1;
  }
  // The first-start state is read outside the try. Its value indexes Names: 0 waiting, 1 finished,
  // 2 dismissed.
  if (auto S = ReadFirstStartState(Config)) {
    const char* Names[] = {"waiting", "finished", "dismissed"};
    J += std::string(", \"first_start\": \"") + Names[static_cast<int>(*S)] + "\"";
  }
  // The closing brace comes here because each part above adds its own leading comma.
  std::printf("%s}\n", J.c_str());
  return 0;
}

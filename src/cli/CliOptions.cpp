/*
 * Parses the console client's command line into a TCliOptions and holds its usage text. Options
 * are read left to right. An option that takes a value consumes the next argument, and a later
 * repeat overrides an earlier one. A malformed value, an unknown option or a second positional
 * argument raises std::invalid_argument with a message for the user.
 */
#include "cli/CliOptions.h"

#include <cstdlib>
#include <stdexcept>

namespace orlavonix {

const char* CliUsage() {
  return "usage: orlavonix-cli [options] SERVER-LINK\n"
         "  SERVER-LINK          orlavonix://host[:port]?nickname=NAME&password=..&channel=..\n"
         "  --sound none         no sound device (default)\n"
         "  --sound oss:DEVICE   an OSS device, e.g. oss:/dev/dsp\n"
         "  --sound net:PORT:L   a TCP sound port, samples little- (L) or big-endian (B)\n"
         "  --sound desktop[:SOURCE,SINK]  the desktop's sound server (default source and sink)\n"
         "  --sound auto         the stored device, else /dev/dsp if it opens, else desktop sound\n"
         "  --list-devices       print the desktop's sources and sinks as JSON lines and end\n"
         "  --buffer BYTES       device block size: 1024, 2048 (default) or 4096\n"
         "  --vox LEVEL          talk by voice activation, sensitivity 0..1000 (default: "
         "push-to-talk)\n"
         "  --echo-cancel on|off       cancel the echo of what is played (default: off)\n"
         "  --noise-suppression on|off suppress steady noise in the microphone (default: off)\n"
         "  --config FILE        read bandwidth and sound settings from a settings file\n"
         "  --debug              write the debug log (ZQClient.log in the user data folder)\n"
         "  --log FILE           write the debug log to FILE\n"
         "Standard input takes remote-control commands, one per line, and\n"
         "TALK ON, TALK OFF, WHISPER [PLAYER|CHANNEL name]..., QUIT.\n"
         "Every client event and every reply is printed as one JSON line.\n";
}

TCliOptions ParseCliOptions(const std::vector<std::string>& Args) {
  TCliOptions O;
  auto Value = [&](size_t& I, const std::string& Name) -> const std::string& {
    if (I + 1 >= Args.size())
      throw std::invalid_argument(Name + " needs a value");
    return Args[++I];
  };
  for (size_t I = 0; I < Args.size(); ++I) {
    const std::string& A = Args[I];
    if (A == "--help" || A == "-h") {
      O.Help = true;
    } else if (A == "--list-devices") {
      O.ListDevices = true;
    } else if (A == "--debug" || A == "-d") {
      O.Debug = true;
    } else if (A == "--log") {
      // Naming a log file also turns debug logging on.
      O.LogFile = Value(I, A);
      O.Debug = true;
    } else if (A == "--config") {
      O.ConfigFile = Value(I, A);
    } else if (A == "--buffer") {
      const std::string& V = Value(I, A);
      // Only these three exact strings pass, so "2048.0" or "02048" is refused.
      if (V == "1024" || V == "2048" || V == "4096")
        O.BufferSize = std::stoi(V);
      else
        throw std::invalid_argument("--buffer takes 1024, 2048 or 4096, not " + V);
    } else if (A == "--vox") {
      const std::string& V = Value(I, A);
      char* End = nullptr;
      long L = std::strtol(V.c_str(), &End, 10);
      // End must reach the terminator, so "5x" is refused; the empty check catches "", where
      // strtol reads nothing and End already sits on the terminator.
      if (V.empty() || *End || L < 0 || L > 1000)
        throw std::invalid_argument("--vox takes a level from 0 to 1000, not " + V);
      O.VoxLevel = static_cast<int>(L);
    } else if (A == "--echo-cancel" || A == "--noise-suppression") {
      const std::string& V = Value(I, A);
      if (V != "on" && V != "off")
        throw std::invalid_argument(std::string(A).append(" takes on or off, not ").append(V));
      (A == "--echo-cancel" ? O.EchoCancel : O.NoiseSuppression) = V == "on";
    } else if (A == "--sound") {
      const std::string& V = Value(I, A);
      // Set for every accepted --sound, "none" included, so SetUpSound can tell an explicit none
      // from the default and not replace it with a stored device.
      O.SoundGiven = true;
      if (V == "none") {
        O.Sound = TSoundChoice::None;
        O.SoundName.clear();
      } else if (V.rfind("oss:", 0) == 0 && V.size() > 4) {
        O.Sound = TSoundChoice::Oss;
        O.SoundName = V.substr(4);
      } else if (V.rfind("net:", 0) == 0 && V.size() > 4) {
        O.Sound = TSoundChoice::Network;
        O.SoundName = V.substr(4);
      } else if (V == "auto") {
        O.Sound = TSoundChoice::Auto;
        O.SoundName.clear();
      } else if (V == "desktop" || (V.rfind("desktop:", 0) == 0 && V.size() > 8)) {
        O.Sound = TSoundChoice::Desktop;
        // A bare "desktop" is stored under the name "default"; "desktop:" with nothing after it is
        // refused.
        O.SoundName = V == "desktop" ? "default" : V.substr(8);
      } else {
        throw std::invalid_argument(
            "--sound takes none, auto, oss:DEVICE, net:PORT:L|B or desktop[:SOURCE,SINK], not " +
            V);
      }
    } else if (!A.empty() && A[0] == '-') {
      throw std::invalid_argument("unknown option " + A);
    } else if (O.Link.empty()) {
      O.Link = A;
    } else {
      throw std::invalid_argument("only one server link, not also " + A);
    }
  }
  // Help and device listing need no link, so "--help" alone parses; any other run without a link
  // fails here.
  if (O.Link.empty() && !O.Help && !O.ListDevices)
    throw std::invalid_argument("a server link is needed");
  return O;
}

} // namespace orlavonix

#pragma once

// The test's hand on a private sound server (tests/audio/pulse-session.sh):
// pactl commands and their output, the server's own event stream with the
// moment each event line was first seen, and where the program's streams are.

#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "audio/Subprocess.h"

namespace orlavonix::test {

class TPulseControl {
public:
  TPulseControl(std::map<std::string, std::string> Env, std::string Dir)
      : FEnv(std::move(Env)), FDir(std::move(Dir)) {}

  // Runs pactl with Args; its standard output, or nothing when it failed.
  std::optional<std::string> Pactl(const std::vector<std::string>& Args) {
    const std::string Out = FDir + "/pactl-" + std::to_string(++FRuns) + ".txt";
    std::vector<std::string> Argv{"pactl"};
    Argv.insert(Argv.end(), Args.begin(), Args.end());
    TProcess P(Argv, FEnv, Out);
    auto Rc = P.Wait(std::chrono::seconds(20));
    std::ifstream F(Out);
    std::stringstream S;
    S << F.rdbuf();
    if (Rc != 0)
      return std::nullopt;
    return S.str();
  }

  bool LoadSink(const std::string& Name) {
    return Pactl({"load-module", "module-null-sink", "sink_name=" + Name, "rate=22050",
                  "channels=1", "format=s16le"})
        .has_value();
  }
  // Unloads the null sink's module: as if the device were unplugged.
  bool UnloadSink(const std::string& Name) {
    auto List = Pactl({"list", "short", "modules"});
    if (!List)
      return false;
    std::istringstream L(*List);
    for (std::string Line; std::getline(L, Line);)
      if (Line.find("module-null-sink") != std::string::npos &&
          Line.find("sink_name=" + Name + " ") != std::string::npos)
        return Pactl({"unload-module", Line.substr(0, Line.find('\t'))}).has_value();
    return false;
  }
  // Drops a playback stream as a server does that kills instead of moving
  // (pacmd, through the server's command-line module).
  bool KillStream(long Index) {
    if (!FCli && !Pactl({"load-module", "module-cli-protocol-unix"}))
      return false;
    FCli = true;
    TProcess P({"pacmd", "kill-sink-input", std::to_string(Index)}, FEnv);
    return P.Wait(std::chrono::seconds(20)) == 0;
  }
  // The sink's index, or -1 when there is none of that name.
  long SinkIndex(const std::string& Name) {
    auto List = Pactl({"list", "short", "sinks"});
    std::istringstream L(List.value_or(""));
    for (std::string Line; std::getline(L, Line);) {
      std::istringstream Fields(Line);
      long Index = -1;
      std::string SinkName;
      if (Fields >> Index >> SinkName && SinkName == Name)
        return Index;
    }
    return -1;
  }
  struct TStream {
    long Index = -1; // the sink input's
    long Sink = -1;
  };
  // The playback streams of the application and their sinks, by the server's
  // own list.
  std::vector<TStream> StreamsOf(const std::string& App) {
    std::vector<TStream> Found;
    auto List = Pactl({"list", "sink-inputs"});
    std::istringstream L(List.value_or(""));
    TStream S;
    for (std::string Line; std::getline(L, Line);) {
      if (Line.rfind("Sink Input #", 0) == 0)
        S = {std::stol(Line.substr(12)), -1};
      else if (auto At = Line.find("\tSink: "); At != std::string::npos)
        S.Sink = std::stol(Line.substr(At + 7));
      else if (Line.find("application.name = \"" + App + "\"") != std::string::npos)
        Found.push_back(S);
    }
    return Found;
  }

private:
  std::map<std::string, std::string> FEnv;
  std::string FDir;
  int FRuns = 0;
  bool FCli = false;
};

// `pactl subscribe`, line-buffered into a file that a thread of its own reads
// every few milliseconds, stamping each line with the moment it was first
// read; so the spacing of two events is the server's (and the program's), not
// the time a command of the test took to start or a check took to run.
class TPulseEvents {
public:
  struct TEvent {
    std::string Line;
    std::chrono::steady_clock::time_point Seen;
  };

  TPulseEvents(const std::map<std::string, std::string>& Env, const std::string& Dir)
      : FFile(Dir + "/events.txt"),
        FProcess(std::make_unique<TProcess>(
            std::vector<std::string>{"stdbuf", "-oL", "pactl", "subscribe"}, Env, FFile)),
        FReader([this] {
          while (!FStop.load()) {
            Read();
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
          }
        }) {}
  ~TPulseEvents() {
    FStop.store(true);
    FReader.join();
  }
  TPulseEvents(const TPulseEvents&) = delete;
  TPulseEvents& operator=(const TPulseEvents&) = delete;

  bool Started() { return FProcess->Running(); }
  // Waits until the subscription stands, by loading and unloading a sink of its own
  // until its event comes: events before that may be missed.
  bool Ready(TPulseControl& Control, std::chrono::milliseconds Deadline) {
    const auto End = std::chrono::steady_clock::now() + Deadline;
    while (std::chrono::steady_clock::now() < End) {
      const size_t Before = Count();
      if (!Control.LoadSink("events_probe"))
        return false;
      bool Seen = false;
      for (int I = 0; I < 100 && !Seen; ++I) {
        Seen = Find(Events(), "'new' on sink #", Before).has_value();
        if (!Seen)
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      if (!Control.UnloadSink("events_probe"))
        return false;
      if (Seen)
        return true;
    }
    return false;
  }

  // The events read so far.
  std::vector<TEvent> Events() const {
    std::lock_guard<std::mutex> G(FLock);
    return FEvents;
  }
  size_t Count() const {
    std::lock_guard<std::mutex> G(FLock);
    return FEvents.size();
  }
  // The first event from index From on whose line holds Text.
  static std::optional<size_t> Find(const std::vector<TEvent>& Events, const std::string& Text,
                                    size_t From = 0) {
    for (size_t I = From; I < Events.size(); ++I)
      if (Events[I].Line.find(Text) != std::string::npos)
        return I;
    return std::nullopt;
  }

private:
  void Read() {
    std::ifstream F(FFile);
    F.seekg(static_cast<std::streamoff>(FRead));
    std::string Chunk((std::istreambuf_iterator<char>(F)), std::istreambuf_iterator<char>());
    const auto Now = std::chrono::steady_clock::now();
    size_t End = Chunk.rfind('\n');
    if (End == std::string::npos)
      return;
    std::istringstream L(Chunk.substr(0, End + 1));
    std::lock_guard<std::mutex> G(FLock);
    for (std::string Line; std::getline(L, Line);)
      FEvents.push_back({Line, Now});
    FRead += End + 1;
  }

  std::string FFile;
  std::unique_ptr<TProcess> FProcess;
  size_t FRead = 0;
  mutable std::mutex FLock;
  std::vector<TEvent> FEvents;
  std::atomic<bool> FStop{false};
  std::thread FReader;
};

} // namespace orlavonix::test

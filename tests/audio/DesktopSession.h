/*
 * A gtest fixture that gives each test its own sound server in a fresh temporary directory and
 * stops it again afterwards. SetUp points this process at that server through the environment, so
 * a test may start its streams and helpers only after SetUp succeeds. The helpers start the server
 * or kill it, poll pactl until a number of streams exist, play a tone file into "mic" with pacat
 * and record "speaker.monitor" to a raw file with parecord.
 */
#pragma once

// A private sound server for one test: null sinks "speaker" (record its
// monitor to hear what was played) and "mic" (play into it; its monitor is the
// source the device captures). The test process talks to that server only.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "audio/Subprocess.h"
#include "audio/ToneAnalysis.h"
#include "support/LogCapture.h"

namespace orlavonix {

using namespace std::chrono_literals;

// Pitches in Hz, one per path, so an analysed recording shows which path its sound came from.
constexpr double MicTone = 700, SpeakerTone = 440, VoiceTone = 500;

class DesktopSound : public ::testing::Test {
protected:
  void SetUp() override {
    char Tmpl[] = "/tmp/orlavonix-desktop-XXXXXX";
    ASSERT_NE(mkdtemp(Tmpl), nullptr);
    Dir = Tmpl;
    Server = Dir + "/server";
    // The same map goes to each child process (pactl, pacat, parecord), so the helper tools reach
    // this server too.
    Env = {{"HOME", Server + "/home"},
           {"XDG_RUNTIME_DIR", Server + "/run"},
           {"PULSE_SERVER", "unix:" + Server + "/run/native"},
           {"PULSE_CLIENTCONFIG", Server + "/client.conf"}};
    // The device in this process must find the private server, never another.
    for (auto& [K, V] : Env)
      ::setenv(K.c_str(), V.c_str(), 1);
    ASSERT_TRUE(StartServer());
  }
  void TearDown() override {
    test::TProcess Stop({PULSE_SESSION_SCRIPT, "stop", Server}, {});
    Stop.Wait(15s);
    std::error_code Ec;
    std::filesystem::remove_all(Dir, Ec);
  }

  bool StartServer() {
    test::TProcess Start({PULSE_SESSION_SCRIPT, "start", Server}, {});
    auto Rc = Start.Wait(30s);
    EXPECT_TRUE(Rc.has_value()) << "the sound server did not start within 30 s";
    EXPECT_EQ(Rc.value_or(-1), 0) << "the sound server could not be started (see stderr)";
    // Comparing the optional to 0 is false both on a timeout (no value) and on a nonzero exit.
    return Rc == 0;
  }
  // Kills the server outright, as a crash would, leaving its files behind.
  void KillServer() {
    std::ifstream F(Server + "/run/pulse/pid");
    int Pid = 0;
    // With no readable pid file, Pid stays 0 and the assert stops here; kill(0, ...) would signal
    // the whole process group.
    F >> Pid;
    ASSERT_GT(Pid, 0) << "no pid file of the sound server";
    ASSERT_EQ(::kill(Pid, SIGKILL), 0);
    // Signal 0 only checks that the process exists, so this turns true once it has gone.
    ASSERT_TRUE(test::WaitUntil([&] { return ::kill(Pid, 0) != 0; }, 10s))
        << "the sound server did not go away";
  }

  bool WaitForStreams(const std::string& Kind, size_t N) {
    return test::WaitUntil(
        [&] {
          std::string Out = Dir + "/streams.txt";
          test::TProcess List({"pactl", "list", "short", Kind}, Env, Out);
          if (List.Wait(5s) != 0)
            return false;
          std::ifstream F(Out);
          size_t Lines = 0;
          // Blank lines are not counted, so an empty listing means zero streams.
          for (std::string L; std::getline(F, L);)
            Lines += !L.empty();
          return Lines >= N;
        },
        10s);
  }
  std::unique_ptr<test::TProcess> FeedMicrophone() {
    std::string MicFile = Dir + "/mic.raw";
    auto Tone = test::Sine(MicTone, 60, 8000);
    std::ofstream(MicFile, std::ios::binary)
        .write(reinterpret_cast<const char*>(Tone.data()), std::streamsize(Tone.size() * 2));
    auto Mic = std::make_unique<test::TProcess>(
        std::vector<std::string>{"pacat", "--playback", "--latency-msec=20", "--device=mic",
                                 "--rate=22050", "--channels=1", "--format=s16le", "--raw",
                                 MicFile},
        Env);
    EXPECT_TRUE(Mic->Started());
    // Returns only once the player's stream exists, so the tone is reaching the sink when the test
    // goes on.
    EXPECT_TRUE(WaitForStreams("sink-inputs", 1)) << "nothing feeds the microphone sink";
    return Mic;
  }
  std::unique_ptr<test::TProcess> RecordSpeaker(const std::string& File, size_t Existing = 0) {
    auto P = std::make_unique<test::TProcess>(
        std::vector<std::string>{"parecord", "--latency-msec=20", "--device=speaker.monitor",
                                 "--rate=22050", "--channels=1", "--format=s16le", "--raw"},
        Env, File);
    // Existing counts streams already recording, such as a device's own capture, so the wait asks
    // for one more.
    EXPECT_TRUE(WaitForStreams("source-outputs", Existing + 1))
        << "the speaker is not being recorded";
    return P;
  }

  std::map<std::string, std::string> Env;
  std::string Dir, Server;
};

} // namespace orlavonix

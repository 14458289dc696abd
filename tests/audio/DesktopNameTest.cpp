// The desktop sound device's name: "default", or a source and a sink.
#include <gtest/gtest.h>

#include <vector>

#include "audio/DesktopSound.h"
#include "audio/SoundBackends.h"
#include "base/Exceptions.h"

namespace orlavonix {
namespace {

TEST(DesktopDeviceName, NamesGiveSourceAndSink) {
  struct TCase {
    const char* Text;
    const char* Source;
    const char* Sink;
  } Cases[] = {
      {"default", "", ""},
      {"", "", ""},
      {"mic.monitor,speaker", "mic.monitor", "speaker"},
      {",speaker", "", "speaker"},
      {"mic.monitor,", "mic.monitor", ""},
      {"default,speaker", "", "speaker"},
      {"mic.monitor,default", "mic.monitor", ""},
  };
  for (auto& C : Cases) {
    SCOPED_TRACE(C.Text);
    auto N = ParseDesktopDeviceName(C.Text);
    EXPECT_EQ(N.Source, C.Source);
    EXPECT_EQ(N.Sink, C.Sink);
    // Writing the name back and reading it again gives the same pair.
    auto Again = ParseDesktopDeviceName(DesktopDeviceName(N.Source, N.Sink));
    EXPECT_EQ(Again.Source, N.Source);
    EXPECT_EQ(Again.Sink, N.Sink);
  }
  EXPECT_EQ(DesktopDeviceName("", ""), "default");
  EXPECT_EQ(DesktopDeviceName("a", ""), "a,default");
}

TEST(DesktopDeviceName, LongNamesAndExtraCommasAreRefusedNotCut) {
  std::string Max(255, 's'), Long(256, 's');
  EXPECT_EQ(ParseDesktopDeviceName(Max + "," + Max).Sink, Max);
  for (const std::string& Bad :
       std::vector<std::string>{Long + ",speaker", "mic," + Long, "a,b,c", "speaker"}) {
    SCOPED_TRACE(Bad.substr(0, 20));
    EXPECT_THROW(ParseDesktopDeviceName(Bad), Exception);
    // The engine's factory refuses it before any thread starts.
    TSoundBackendParams P;
    P.Name = Bad;
    EXPECT_THROW(CreateSoundBackend(2, P), Exception);
  }
  try {
    ParseDesktopDeviceName("mic," + Long);
  } catch (const Exception& E) {
    EXPECT_NE(std::string(E.what()).find("longer than 255 bytes"), std::string::npos) << E.what();
  }
}

} // namespace
} // namespace orlavonix

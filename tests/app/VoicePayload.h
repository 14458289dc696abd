#pragma once

// Voice a player on the bundled server sends through its control port's "voice" command.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

#include "voice/libspeex.h"

namespace orlavonix::test {

// 800 samples of a 1 kHz tone in the codec of the server's voice command (Speex, codec 8),
// as hexadecimal text.
inline std::string TonePayloadHex() {
  std::vector<float> Tone(800);
  for (size_t I = 0; I < Tone.size(); ++I)
    Tone[I] =
        static_cast<float>(8000.0 * std::sin(2 * std::numbers::pi * 1000.0 * double(I) / 8000.0));
  TSpeexCodec Enc;
  zqSpeexInitEncoder(Enc);
  zqSpeexSetMode(Enc, 3);
  uint8_t Buf[1024];
  int32_t Length = sizeof(Buf);
  zqSpeexEncode(Enc, 800, Tone.data(), Length, Buf);
  zqSpeexDoneEncoder(Enc);
  std::string Hex;
  char Two[3];
  for (int32_t I = 0; I < Length; ++I) {
    std::snprintf(Two, sizeof Two, "%02x", Buf[I]);
    Hex += Two;
  }
  return Hex;
}

} // namespace orlavonix::test

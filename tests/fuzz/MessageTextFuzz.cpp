// Server texts on their way into the message log and the information views: whatever the
// bytes, the result holds no markup but the breaks it adds, and reads back as the text.
#include <cstdint>
#include <string>

#include "app/ClientRoutines.h"

using namespace orlavonix;

namespace {

// The text as a reader sees it: entities back to characters, breaks back to line feeds.
std::string Unescape(const std::string& S) {
  std::string R;
  for (size_t I = 0; I < S.size();) {
    if (S.compare(I, 4, "<br>") == 0) {
      R += '\n';
      I += 4;
    } else if (S.compare(I, 5, "&amp;") == 0) {
      R += '&';
      I += 5;
    } else if (S.compare(I, 4, "&lt;") == 0) {
      R += '<';
      I += 4;
    } else if (S.compare(I, 4, "&gt;") == 0) {
      R += '>';
      I += 4;
    } else if (S[I] == '<' || S[I] == '>' || S[I] == '&' || S[I] == '\r' || S[I] == '\n') {
      __builtin_trap(); // markup or a raw break slipped through
    } else {
      R += S[I++];
    }
  }
  return R;
}

// Line breaks as one line feed each: CR LF, LF CR, LF, CR.
std::string Breaks(const std::string& S) {
  std::string R;
  for (size_t I = 0; I < S.size(); ++I) {
    if (S[I] == '\r' || S[I] == '\n') {
      if (I + 1 < S.size() && (S[I + 1] == '\r' || S[I + 1] == '\n') && S[I + 1] != S[I])
        ++I;
      R += '\n';
    } else {
      R += S[I];
    }
  }
  return R;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size > 16384)
    return 0;
  const std::string Text(reinterpret_cast<const char*>(Data), Size);
  if (Unescape(EscapeMessageText(Text)) != Breaks(Text))
    __builtin_trap();
  const std::string Line = MessageLine(Size ? Data[0] * 0x10101u : 0, Size % 2, "00:00:00", Text);
  const std::string Head = "<font color=\"#";
  if (Line.compare(0, Head.size(), Head) != 0 || Line.size() < Head.size() + 6 + 2 + 11)
    __builtin_trap();
  // Labels take any nickname, name and reason without reading past them.
  TPlayerView P;
  P.Nick = Text;
  P.VoiceRequest = Text;
  P.Flags = static_cast<uint16_t>(Size);
  P.PlayerPrivileges = static_cast<uint16_t>(Size >> 3);
  P.ChannelPrivileges = static_cast<uint16_t>(Size >> 5);
  if (PlayerLabel(P).compare(0, Text.size(), Text) != 0)
    __builtin_trap();
  TChannelView C;
  C.Name = Text;
  C.ParentId = Size % 2 ? -1 : 1;
  C.Flags = static_cast<uint16_t>(Size);
  if (ChannelLabel(Text, C).compare(0, Text.size(), Text) != 0)
    __builtin_trap();
  return 0;
}

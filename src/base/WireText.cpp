/*
 * Converts between one-byte wire text and Unicode. Bytes below 80, and from A0 up, map to the code
 * point of the same value; bytes 80..9F go through the High table, whose zero entries become
 * U+FFFD. Converting back searches that table, and any character it lacks becomes '?'. The UTF-8
 * side uses a strict decoder, so malformed sequences never reach the table.
 */
#include "base/WireText.h"

#include <array>
#include <cstdint>

namespace orlavonix {

namespace {

constexpr char32_t Replacement = 0xFFFD;

// 80..9F; 0 marks the undefined bytes. Every other byte is its own code point.
constexpr std::array<char32_t, 32> High = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Decodes one UTF-8 sequence at P; returns its length, or 0 when invalid
// (overlong forms, surrogates and values above U+10FFFF included).
size_t DecodeUtf8(std::string_view S, size_t P, char32_t& Out) {
  auto B = [&](size_t I) { return static_cast<uint8_t>(S[I]); };
  const uint8_t C = B(P);
  size_t N = 0;
  char32_t V = 0;
  char32_t Min = 0;
  if (C < 0x80) {
    Out = C;
    return 1;
  }
  if ((C & 0xE0) == 0xC0) {
    N = 2, V = C & 0x1F, Min = 0x80;
  } else if ((C & 0xF0) == 0xE0) {
    N = 3, V = C & 0x0F, Min = 0x800;
  } else if ((C & 0xF8) == 0xF0) {
    N = 4, V = C & 0x07, Min = 0x10000;
  } else {
    return 0;
  }
  // A lead byte whose sequence would run past the end of the text is invalid, e.g. E2 followed by
  // only one more byte.
  if (N > S.size() - P)
    return 0;
  for (size_t I = 1; I < N; ++I) {
    if ((B(P + I) & 0xC0) != 0x80)
      return 0;
    V = (V << 6) | (B(P + I) & 0x3F);
  }
  // Min rejects overlong forms: C0 80 decodes to 0, but a two-byte form must encode at least 0x80.
  if (V < Min || V > 0x10FFFF || (V >= 0xD800 && V <= 0xDFFF))
    return 0;
  Out = V;
  return N;
}

// Writes at most three bytes, which covers any code point below 0x10000; every value
// WireByteToChar returns, U+FFFD included, lies in that range.
void AppendUtf8(std::string& Out, char32_t C) {
  if (C < 0x80) {
    Out += static_cast<char>(C);
  } else if (C < 0x800) {
    Out += static_cast<char>(0xC0 | (C >> 6));
    Out += static_cast<char>(0x80 | (C & 0x3F));
  } else {
    Out += static_cast<char>(0xE0 | (C >> 12));
    Out += static_cast<char>(0x80 | ((C >> 6) & 0x3F));
    Out += static_cast<char>(0x80 | (C & 0x3F));
  }
}

} // namespace

char32_t WireByteToChar(unsigned char Byte) {
  if (Byte < 0x80 || Byte >= 0xA0)
    return Byte;
  const char32_t C = High[Byte - 0x80];
  return C == 0 ? Replacement : C;
}

char WireCharToByte(char32_t Char) {
  // Code points 80..9F are not their own bytes; they fall through to the table search and give '?'
  // unless the table lists them.
  if (Char < 0x80 || (Char >= 0xA0 && Char <= 0xFF))
    return static_cast<char>(Char);
  for (size_t I = 0; I < High.size(); ++I)
    if (High[I] != 0 && High[I] == Char)
      return static_cast<char>(0x80 + I);
  return '?';
}

std::string Utf8FromWire(std::string_view Wire) {
  std::string Out;
  Out.reserve(Wire.size());
  for (char B : Wire)
    AppendUtf8(Out, WireByteToChar(static_cast<unsigned char>(B)));
  return Out;
}

std::u16string Utf16FromWire(std::string_view Wire) {
  std::u16string Out;
  Out.reserve(Wire.size());
  // Every character of the set lies in the basic plane: one unit each.
  for (char B : Wire)
    Out += static_cast<char16_t>(WireByteToChar(static_cast<unsigned char>(B)));
  return Out;
}

std::string WireFromUtf8(std::string_view Utf8, size_t Limit) {
  std::string Out;
  // An invalid byte advances by one and gives one '?', so decoding resumes at the next byte. A
  // valid character becomes one byte, so "é" (C3 A9) decodes to E9 and becomes byte E9.
  for (size_t P = 0; P < Utf8.size() && Out.size() < Limit;) {
    char32_t C = 0;
    const size_t N = DecodeUtf8(Utf8, P, C);
    Out += N == 0 ? '?' : WireCharToByte(C);
    P += N == 0 ? 1 : N;
  }
  return Out;
}

std::string WireFromUtf16(std::u16string_view Utf16, size_t Limit) {
  std::string Out;
  for (size_t P = 0; P < Utf16.size() && Out.size() < Limit; ++P) {
    const char16_t U = Utf16[P];
    // A high surrogate followed by a low one is a character outside the basic plane. A lone
    // surrogate falls to WireCharToByte, which has no byte for it and gives '?'.
    if (U >= 0xD800 && U <= 0xDBFF && P + 1 < Utf16.size() && Utf16[P + 1] >= 0xDC00 &&
        Utf16[P + 1] <= 0xDFFF) {
      ++P; // a pair is one character beyond the set
      Out += '?';
    } else {
      Out += WireCharToByte(U);
    }
  }
  return Out;
}

bool IsValidUtf8(std::string_view Bytes) {
  for (size_t P = 0; P < Bytes.size();) {
    char32_t C = 0;
    const size_t N = DecodeUtf8(Bytes, P, C);
    if (N == 0)
      return false;
    P += N;
  }
  return true;
}

std::string WireFromUnknownBytes(std::string_view Bytes, size_t Limit) {
  if (IsValidUtf8(Bytes))
    return WireFromUtf8(Bytes, Limit);
  // Text that is not valid UTF-8 is taken as wire bytes already and only cut to Limit.
  return std::string(Bytes.substr(0, Limit));
}

} // namespace orlavonix

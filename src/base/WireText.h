#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orlavonix {

// Protocol texts and stored texts are Windows-1252 bytes (one byte per
// character); everything the user sees or types is Unicode. Every conversion
// between the two goes through these functions.

constexpr size_t NoWireLimit = static_cast<size_t>(-1);

// The character a wire byte stands for; U+FFFD for the five bytes the set
// leaves undefined (81, 8D, 8F, 90, 9D), so they show instead of vanishing.
char32_t WireByteToChar(unsigned char Byte);

// The wire byte of a character, or '?' when the set has none.
char WireCharToByte(char32_t Char);

std::string Utf8FromWire(std::string_view Wire);
std::u16string Utf16FromWire(std::string_view Wire);

// Unicode to wire bytes, at most Limit of them. Each character becomes one
// byte, so a cut never splits one. Bytes that are not valid UTF-8 (and lone
// surrogates in UTF-16) each become '?'.
std::string WireFromUtf8(std::string_view Utf8, size_t Limit = NoWireLimit);
std::string WireFromUtf16(std::u16string_view Utf16, size_t Limit = NoWireLimit);

bool IsValidUtf8(std::string_view Bytes);

// Bytes whose encoding nobody states (a server link's percent escapes, as
// browsers write them): UTF-8 when they form valid UTF-8, else wire bytes.
std::string WireFromUnknownBytes(std::string_view Bytes, size_t Limit = NoWireLimit);

} // namespace orlavonix

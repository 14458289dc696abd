#include <gtest/gtest.h>

#include <algorithm>
#include <iconv.h>
#include <optional>

#include "base/WireText.h"

using namespace orlavonix;

namespace {

// The C library's own converter is the independent reference for the set.
std::optional<std::string> Iconv(const char* To, const char* From, std::string In) {
  iconv_t Cd = iconv_open(To, From);
  if (Cd == reinterpret_cast<iconv_t>(-1))
    return std::nullopt;
  std::string Out(In.size() * 4 + 8, '\0');
  char* InP = In.data();
  size_t InLeft = In.size();
  char* OutP = Out.data();
  size_t OutLeft = Out.size();
  const size_t R = iconv(Cd, &InP, &InLeft, &OutP, &OutLeft);
  iconv_close(Cd);
  if (R == static_cast<size_t>(-1))
    return std::nullopt;
  Out.resize(Out.size() - OutLeft);
  return Out;
}

std::string Byte(int B) {
  return std::string(1, static_cast<char>(B));
}

const int Undefined[] = {0x81, 0x8D, 0x8F, 0x90, 0x9D};

bool IsUndefined(int B) {
  return std::find(std::begin(Undefined), std::end(Undefined), B) != std::end(Undefined);
}

} // namespace

TEST(WireText, EveryCharacterOfTheSetBothWays) {
  ASSERT_TRUE(Iconv("UTF-8", "CP1252", "A")) << "the C library lacks CP1252";
  for (int B = 0; B < 256; ++B) {
    if (IsUndefined(B))
      continue;
    auto Utf8 = Iconv("UTF-8", "CP1252", Byte(B));
    ASSERT_TRUE(Utf8) << B;
    EXPECT_EQ(Utf8FromWire(Byte(B)), *Utf8) << B;
    EXPECT_EQ(WireFromUtf8(*Utf8), Byte(B)) << B;
    auto Utf16 = Iconv("UTF-16LE", "CP1252", Byte(B));
    ASSERT_TRUE(Utf16 && Utf16->size() == 2) << B;
    const char16_t Unit = static_cast<char16_t>(static_cast<uint8_t>((*Utf16)[0]) |
                                                static_cast<uint8_t>((*Utf16)[1]) << 8);
    EXPECT_EQ(Utf16FromWire(Byte(B)), std::u16string(1, Unit)) << B;
    EXPECT_EQ(WireFromUtf16(std::u16string(1, Unit)), Byte(B)) << B;
  }
  // A few rows by hand, so a wrong reference cannot hide a wrong table.
  EXPECT_EQ(Utf8FromWire("\x80\x9F\xE9\x5A"), "\u20AC\u0178\u00E9Z");
  EXPECT_EQ(WireFromUtf8("Zo\u00EB J\u00FCrgen"), "Zo\xEB J\xFCrgen");
}

TEST(WireText, UndefinedBytesShowAsReplacementAndAreKept) {
  for (int B : Undefined) {
    EXPECT_EQ(WireByteToChar(static_cast<unsigned char>(B)), U'\uFFFD') << B;
    EXPECT_EQ(Utf8FromWire("a" + Byte(B) + "b"), "a\uFFFDb") << B;
    EXPECT_EQ(Utf16FromWire("a" + Byte(B) + "b"), u"a\uFFFDb") << B;
  }
}

TEST(WireText, CharactersOutsideTheSetAndBadInputBecomeQuestionMarks) {
  const std::pair<std::string, std::string> Utf8Cases[] = {
      {"\u0141ukasz", "?ukasz"},    // Polish L with stroke
      {"\u65E5\u672C", "??"},       // two CJK characters
      {"a\U0001F600b", "a?b"},      // outside the basic plane: one character
      {"\uFFFD", "?"},              // the replacement character itself
      {"a\xC3", "a?"},              // sequence cut at the end
      {"\xC0\xAF", "??"},           // overlong
      {"\xED\xA0\x80", "???"},      // encoded surrogate
      {"\xF4\x90\x80\x80", "????"}, // above U+10FFFF
      {"\xE9t\xE9", "?t?"},         // Windows-1252 bytes are not UTF-8
  };
  for (const auto& [In, Want] : Utf8Cases)
    EXPECT_EQ(WireFromUtf8(In), Want) << In;
  EXPECT_EQ(WireFromUtf16(u"a\U0001F600b"), "a?b");
  EXPECT_EQ(WireFromUtf16(std::u16string{u'a', char16_t(0xD800), u'b'}), "a?b");
  EXPECT_EQ(WireFromUtf16(std::u16string{u'a', char16_t(0xDC00)}), "a?");
}

TEST(WireText, LimitCountsConvertedBytesAndNeverSplitsACharacter) {
  const std::string Accented29 = [] {
    std::string S;
    for (int I = 0; I < 29; ++I)
      S += "\u00E9"; // two bytes each in UTF-8
    return S;
  }();
  EXPECT_EQ(WireFromUtf8(Accented29, 29), std::string(29, '\xE9'));
  EXPECT_EQ(WireFromUtf8(Accented29 + "\u00FC", 29), std::string(29, '\xE9'));
  EXPECT_EQ(WireFromUtf8(Accented29, 28), std::string(28, '\xE9'));
  // The cut lands inside a four-byte and inside a surrogate pair: the whole
  // character goes or stays, never a piece of it.
  EXPECT_EQ(WireFromUtf8("ab\U0001F600", 3), "ab?");
  EXPECT_EQ(WireFromUtf8("ab\U0001F600", 2), "ab");
  EXPECT_EQ(WireFromUtf16(u"ab\U0001F600c", 3), "ab?");
  EXPECT_EQ(WireFromUtf16(u"ab\U0001F600c", 2), "ab");
  EXPECT_EQ(WireFromUtf8("", 0), "");
  EXPECT_EQ(WireFromUtf8("abc", 0), "");
}

TEST(WireText, UnknownBytesAreUtf8WhenValidElseWireBytes) {
  const std::pair<std::string, std::string> Cases[] = {
      {"Jos\xC3\xA9", "Jos\xE9"},   // as browsers write links
      {"Jos\xE9", "Jos\xE9"},       // Windows-1252 as it is
      {"\xE2\x82\xAC 5", "\x80 5"}, // euro sign from UTF-8
      {"\x80 5", "\x80 5"},         {"plain", "plain"},
  };
  for (const auto& [In, Want] : Cases)
    EXPECT_EQ(WireFromUnknownBytes(In), Want) << In;
  EXPECT_EQ(WireFromUnknownBytes("Jos\xC3\xA9", 3), "Jos");
  EXPECT_EQ(WireFromUnknownBytes("Jos\xE9xyz", 4), "Jos\xE9");
  EXPECT_TRUE(IsValidUtf8("Zo\u00EB"));
  EXPECT_FALSE(IsValidUtf8("Zo\xEB"));
}

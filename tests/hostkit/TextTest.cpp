// SPDX-License-Identifier: Apache-2.0
// UTF-8 / UTF-16 conversion of host file names through the host kit's C
// interface: whole results, terminators, and outputs too small.
#include <gtest/gtest.h>

#include <string>

#include "host/pexolt/hostkit.h"

namespace {

// Converts in two calls. The first passes no output and gets back the unit count without the
// terminator; the second fills a buffer one unit larger and must return the same count. For
// "caf\xC3\xA9" the count is 4, so the buffer has 5 units, and the last is cut off before
// returning.
std::u16string ToUtf16(const std::string& utf8) {
  const size_t units = PexoltHost_Utf8ToUtf16(utf8.data(), utf8.size(), nullptr, 0);
  // The filler is nonzero, so the terminator check below can pass only if the conversion wrote the
  // zero itself.
  std::u16string out(units + 1, u'\x7777');
  EXPECT_EQ(PexoltHost_Utf8ToUtf16(utf8.data(), utf8.size(), out.data(), out.size()), units);
  EXPECT_EQ(out[units], u'\0') << "terminator";
  out.resize(units);
  return out;
}

std::string ToUtf8(const std::u16string& utf16) {
  const size_t bytes = PexoltHost_Utf16ToUtf8(utf16.data(), utf16.size(), nullptr, 0);
  std::string out(bytes + 1, '\x77');
  EXPECT_EQ(PexoltHost_Utf16ToUtf8(utf16.data(), utf16.size(), out.data(), out.size()), bytes);
  EXPECT_EQ(out[bytes], '\0') << "terminator";
  out.resize(bytes);
  return out;
}

struct TextCase {
  const char* name;
  std::string utf8;
  std::u16string utf16;
};

class TextRoundTripTest : public ::testing::TestWithParam<TextCase> {};

// Each direction is checked against the table and not against the other, so two errors that cancel
// out would still fail.
TEST_P(TextRoundTripTest, ConvertsBothWays) {
  EXPECT_EQ(ToUtf16(GetParam().utf8), GetParam().utf16);
  EXPECT_EQ(ToUtf8(GetParam().utf16), GetParam().utf8);
}

// A lone surrogate is kept in its three-byte form, 0xD800 as ED A0 80, and must survive both ways.
// The "Embedded" strings are built with an explicit length of 3, since a plain literal would end
// at its inner zero.
INSTANTIATE_TEST_SUITE_P(
    Names, TextRoundTripTest,
    ::testing::Values(TextCase{"Empty", "", u""}, TextCase{"Ascii", "page-1.xps", u"page-1.xps"},
                      TextCase{"TwoBytes", "caf\xC3\xA9", u"caf\u00E9"},
                      TextCase{"ThreeBytes", "\xE2\x82\xAC", u"\u20AC"},
                      TextCase{"SurrogatePair", "\xF0\x9D\x84\x9E", u"\U0001D11E"},
                      TextCase{"LoneHighSurrogate", "a\xED\xA0\x80z", std::u16string{u'a', 0xD800, u'z'}},
                      TextCase{"LoneLowSurrogate", "\xED\xBF\xBF", std::u16string{0xDFFF}},
                      TextCase{"Embedded", std::string("a\0b", 3), std::u16string(u"a\0b", 3)}),
    [](const ::testing::TestParamInfo<TextCase>& info) { return std::string(info.param.name); });

struct MalformedCase {
  const char* name;
  std::string utf8;
  std::u16string utf16;
};

class TextMalformedTest : public ::testing::TestWithParam<MalformedCase> {};

// Tested in one direction, because a replacement character no longer tells which bytes it stood
// for.
TEST_P(TextMalformedTest, BecomesReplacementCharacters) {
  EXPECT_EQ(ToUtf16(GetParam().utf8), GetParam().utf16);
}

// The number of U+FFFD matters. E2 82 is a valid start that was cut short and becomes one, while
// E0 80 AF becomes three because 80 may not follow E0. Literals such as "\x80" "b" are split so
// that the hex escape does not swallow the next letter.
INSTANTIATE_TEST_SUITE_P(
    Bytes, TextMalformedTest,
    ::testing::Values(MalformedCase{"StrayContinuation", "a\x80" "b", u"a\uFFFDb"},
                      MalformedCase{"CutSequence", "a\xE2\x82", u"a\uFFFD"},
                      MalformedCase{"Overlong", "\xC0\xAF", u"\uFFFD\uFFFD"},
                      MalformedCase{"OverlongThreeBytes", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
                      MalformedCase{"BeyondUnicode", "\xF4\x90\x80\x80",
                                    u"\uFFFD\uFFFD\uFFFD\uFFFD"},
                      MalformedCase{"InvalidLead", "\xFF" "x", u"\uFFFDx"}),
    [](const ::testing::TestParamInfo<MalformedCase>& info) {
      return std::string(info.param.name);
    });

// An output one unit short of the result and its terminator gets nothing
// written, and the answer says how much is needed.
TEST(TextCapacityTest, TooSmallAnOutputIsLeftAloneAndTheSizeReported) {
  const std::string name = "caf\xC3\xA9.xps";  // 8 UTF-16 units
  std::u16string out(8, u'#');
  // The reported size leaves out the terminator, so a result equal to the capacity, here 8 for 8,
  // already means that the output did not fit.
  EXPECT_EQ(PexoltHost_Utf8ToUtf16(name.data(), name.size(), out.data(), out.size()), 8u);
  EXPECT_EQ(out, std::u16string(8, u'#'));
  const std::u16string wide = u"caf\u00E9.xps";  // 9 UTF-8 bytes
  std::string narrow(9, '#');
  EXPECT_EQ(PexoltHost_Utf16ToUtf8(wide.data(), wide.size(), narrow.data(), narrow.size()), 9u);
  EXPECT_EQ(narrow, std::string(9, '#'));
}

}  // namespace

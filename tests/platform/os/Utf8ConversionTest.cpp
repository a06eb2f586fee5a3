// SPDX-License-Identifier: Apache-2.0
// UTF-16 <-> UTF-8 conversion of names: well-formed text both ways, unpaired
// surrogates surviving a round trip, and ill-formed bytes becoming U+FFFD.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "engine/platform/os/Utf.h"

namespace pexolt::os {
namespace {

// A pair that must convert exactly in both directions, so each row tests the encoder and the
// decoder.
struct RoundTripCase {
  const char* label;
  std::u16string utf16;
  std::string utf8;
};

void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << c.label; }

class RoundTripTest : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(RoundTripTest, EncodesToTheExpectedBytesAndBack) {
  const RoundTripCase& c = GetParam();
  EXPECT_EQ(ToUtf8(c.utf16), c.utf8);
  EXPECT_EQ(ToUtf16(c.utf8), c.utf16);
}

// Unpaired surrogates are written with the ordinary three-byte pattern, which strict UTF-8
// forbids: D800 becomes ED A0 80. A proper pair such as D83D DE00 becomes the four bytes F0 9F 98
// 80. The split literal before "b" is needed because b is a hex digit and would be read as part of
// the escape.
INSTANTIATE_TEST_SUITE_P(
    Names, RoundTripTest,
    ::testing::Values(
        RoundTripCase{"empty", u"", ""},
        RoundTripCase{"ascii", u"/tmp/page1.xps", "/tmp/page1.xps"},
        RoundTripCase{"embedded_nul", std::u16string(u"a\0b", 3), std::string("a\0b", 3)},
        RoundTripCase{"two_bytes", u"\u00E9\u07FF", "\xC3\xA9\xDF\xBF"},
        RoundTripCase{"three_bytes", u"\u0800\u65E5\uFFFF", "\xE0\xA0\x80\xE6\x97\xA5\xEF\xBF\xBF"},
        RoundTripCase{"pair_lowest", u"\U00010000", "\xF0\x90\x80\x80"},
        RoundTripCase{"pair_emoji", u"x\U0001F600y", "x\xF0\x9F\x98\x80y"},
        RoundTripCase{"pair_highest", u"\U0010FFFF", "\xF4\x8F\xBF\xBF"},
        RoundTripCase{"lone_high", std::u16string(1, char16_t(0xD800)), "\xED\xA0\x80"},
        RoundTripCase{"lone_low", std::u16string(1, char16_t(0xDFFF)), "\xED\xBF\xBF"},
        RoundTripCase{"high_at_end", std::u16string{u'a', char16_t(0xDBFF)}, "a\xED\xAF\xBF"},
        RoundTripCase{"high_then_ascii", std::u16string{char16_t(0xD83D), u'b'}, "\xED\xA0\xBD" "b"},
        RoundTripCase{"low_then_high", std::u16string{char16_t(0xDC00), char16_t(0xD800)},
                      "\xED\xB0\x80\xED\xA0\x80"}),
    [](const auto& info) { return std::string(info.param.label); });

// Tested in one direction only: once bytes have become U+FFFD, the original bytes cannot be
// recovered.
struct IllFormedCase {
  const char* label;
  std::string utf8;
  std::u16string expected;
};

void PrintTo(const IllFormedCase& c, std::ostream* os) { *os << c.label; }

class IllFormedTest : public ::testing::TestWithParam<IllFormedCase> {};

TEST_P(IllFormedTest, EachMaximalIllFormedPartBecomesOneReplacement) {
  EXPECT_EQ(ToUtf16(GetParam().utf8), GetParam().expected);
}

// How many replacements appear depends on how far a sequence was still valid. E2 82 is a good
// start cut short and gives one. E0 80 AF gives three, because E0 needs A0 to BF next, so no two
// of the bytes belong together. In C3 C3 A9 the second C3 starts afresh and still yields U+00E9.
INSTANTIATE_TEST_SUITE_P(
    Bytes, IllFormedTest,
    ::testing::Values(
        IllFormedCase{"stray_continuation", "\x80", u"\uFFFD"},
        IllFormedCase{"two_stray_continuations", "\xBF\x80", u"\uFFFD\uFFFD"},
        IllFormedCase{"never_a_lead_c0", "\xC0\xAF", u"\uFFFD\uFFFD"},
        IllFormedCase{"never_a_lead_ff", "a\xFF" "b", u"a\uFFFDb"},
        IllFormedCase{"overlong_three_bytes", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
        IllFormedCase{"overlong_four_bytes", "\xF0\x8F\xBF\xBF", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        IllFormedCase{"above_10ffff", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        IllFormedCase{"lead_f5", "\xF5\x80", u"\uFFFD\uFFFD"},
        IllFormedCase{"truncated_at_end", "ok\xE2\x82", u"ok\uFFFD"},
        IllFormedCase{"truncated_before_ascii", "a\xE2\x82" "b", u"a\uFFFDb"},
        IllFormedCase{"truncated_four_bytes", "\xF0\x9F\x98" "x", u"\uFFFDx"},
        IllFormedCase{"lead_before_lead", "\xC3\xC3\xA9", u"\uFFFD\u00E9"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(Utf8ConversionTest, SurrogatesWrittenSeparatelyJoinIntoAPair) {
  // ED A0 BD decodes to D83D and ED B8 80 to DE00, which side by side are a valid pair. Encoding
  // them again gives the four-byte form, so these six bytes do not come back as they were.
  const std::u16string units = ToUtf16("\xED\xA0\xBD\xED\xB8\x80");
  EXPECT_EQ(units, u"\U0001F600");
  EXPECT_EQ(ToUtf8(units), "\xF0\x9F\x98\x80");
}

TEST(Utf8ConversionTest, EveryCodeUnitSurvivesARoundTrip) {
  // The counter is wider than a code unit: a char16_t could never exceed 0xFFFF and the loop would
  // not end.
  for (char32_t unit = 0; unit <= 0xFFFF; ++unit) {
    // The neighbours show that a lone surrogate neither swallows nor damages the text around it.
    const std::u16string text{u'<', static_cast<char16_t>(unit), u'>'};
    const std::u16string back = ToUtf16(ToUtf8(text));
    ASSERT_EQ(back, text) << "unit U+" << std::hex << static_cast<unsigned>(unit);
  }
}

TEST(Utf8ConversionTest, LongMixedTextSurvivesARoundTrip) {
  // Ten units that take 19 bytes: 3 for abc, then 2, 3 and 4, then 3 for the lone low surrogate, 1
  // for x and 3 for the lone high one. When pieces are joined, D802 is followed by 'a', so it
  // stays unpaired.
  const std::u16string piece = std::u16string(u"abc\u00E9\u65E5\U0001F600") + char16_t(0xDC01) +
                               u"x" + char16_t(0xD802);
  std::u16string text;
  while (text.size() < (1u << 20)) text += piece;
  const std::string utf8 = ToUtf8(text);
  EXPECT_GT(utf8.size(), text.size());
  EXPECT_EQ(ToUtf16(utf8), text);
}

}  // namespace
}  // namespace pexolt::os

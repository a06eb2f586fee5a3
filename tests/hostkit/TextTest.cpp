// UTF-8 / UTF-16 conversion for host file names.
#include <gtest/gtest.h>

#include "hostkit/text.h"

namespace {

struct TextCase {
  const char* name;
  std::string utf8;
  std::u16string utf16;
};

class TextRoundTripTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(TextRoundTripTest, ConvertsBothWays) {
  EXPECT_EQ(hostkit::Utf8ToUtf16(GetParam().utf8), GetParam().utf16);
  EXPECT_EQ(hostkit::Utf16ToUtf8(GetParam().utf16), GetParam().utf8);
}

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

TEST_P(TextMalformedTest, BecomesReplacementCharacters) {
  EXPECT_EQ(hostkit::Utf8ToUtf16(GetParam().utf8), GetParam().utf16);
}

INSTANTIATE_TEST_SUITE_P(
    Bytes, TextMalformedTest,
    ::testing::Values(MalformedCase{"StrayContinuation", "a\x80" "b", u"a\uFFFDb"},
                      MalformedCase{"CutSequence", "a\xE2\x82", u"a\uFFFD\uFFFD"},
                      MalformedCase{"Overlong", "\xC0\xAF", u"\uFFFD\uFFFD"},
                      MalformedCase{"OverlongThreeBytes", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
                      MalformedCase{"BeyondUnicode", "\xF4\x90\x80\x80",
                                    u"\uFFFD\uFFFD\uFFFD\uFFFD"},
                      MalformedCase{"InvalidLead", "\xFF" "x", u"\uFFFDx"}),
    [](const ::testing::TestParamInfo<MalformedCase>& info) {
      return std::string(info.param.name);
    });

}  // namespace

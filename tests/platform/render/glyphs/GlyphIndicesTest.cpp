// SPDX-License-Identifier: Apache-2.0
#include "engine/platform/render/glyphs/GlyphIndices.h"

#include <gtest/gtest.h>

#include "engine/platform/render/RenderLimits.h"
#include "engine/platform/render/interp/NumberText.h"

namespace pexolt::render::glyphs {
namespace {

// Checks how Indices text is split into glyph mappings, how a Unicode string is decoded into
// characters, and how single numbers are read. Table rows pair a text with the fields it should
// give, where nullopt means the field was not written, as distinct from a zero or default.
// Malformed Indices must throw RenderError, malformed bytes in a string become U+FFFD, and a bad
// number comes back as nullopt.
struct ExpectedMapping {
  std::optional<ClusterMap> cluster{};
  std::optional<uint32_t> glyphIndex{};
  std::optional<double> advance{}, uOffset{}, vOffset{};
};

// Fields left out at the end of an expected mapping stay nullopt, so {std::nullopt, 43u} expects a
// glyph index and nothing else.
struct IndicesCase {
  const char* text;
  std::vector<ExpectedMapping> expected;
};

void PrintTo(const IndicesCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class ParseIndicesTest : public ::testing::TestWithParam<IndicesCase> {};

TEST_P(ParseIndicesTest, GivesTheWrittenFields) {
  const IndicesCase& c = GetParam();
  std::vector<GlyphMapping> parsed = ParseIndices(c.text);
  // Stops the test on a size mismatch, since the loop below indexes both lists with the same i.
  ASSERT_EQ(parsed.size(), c.expected.size()) << c.text;
  for (size_t i = 0; i < parsed.size(); ++i) {
    SCOPED_TRACE(std::string(c.text) + " mapping " + std::to_string(i));
    const ExpectedMapping& e = c.expected[i];
    // Has to be an ASSERT: both cluster values are dereferenced next, on the strength of this
    // check.
    ASSERT_EQ(parsed[i].cluster.has_value(), e.cluster.has_value());
    if (e.cluster) {
      EXPECT_EQ(parsed[i].cluster->codeUnits, e.cluster->codeUnits);
      EXPECT_EQ(parsed[i].cluster->glyphCount, e.cluster->glyphCount);
    }
    EXPECT_EQ(parsed[i].glyphIndex, e.glyphIndex);
    // Optionals are compared whole, so a missing advance does not equal one of 0, and the doubles
    // must match exactly.
    EXPECT_EQ(parsed[i].advance, e.advance);
    EXPECT_EQ(parsed[i].uOffset, e.uOffset);
    EXPECT_EQ(parsed[i].vOffset, e.vOffset);
  }
}

// A semicolon separates mappings, so "1;;2" has an empty one in the middle and "5;" one at the
// end, yet blank text has none. "(3)" leaves the glyph count at 1. After "(1:2)" the second
// mapping belongs to the same cluster and carries no map of its own.
INSTANTIATE_TEST_SUITE_P(
    Syntax, ParseIndicesTest,
    ::testing::Values(
        IndicesCase{"", {}},
        IndicesCase{"  ", {}},
        IndicesCase{"43", {{std::nullopt, 43u}}},
        IndicesCase{"43,50.5", {{std::nullopt, 43u, 50.5}}},
        IndicesCase{"43,50,-3,+4e1", {{std::nullopt, 43u, 50.0, -3.0, 40.0}}},
        IndicesCase{",94.278;,44.414",
                    {{std::nullopt, std::nullopt, 94.278}, {std::nullopt, std::nullopt, 44.414}}},
        IndicesCase{",,10", {{std::nullopt, std::nullopt, std::nullopt, 10.0}}},
        IndicesCase{",,,-7", {{std::nullopt, std::nullopt, std::nullopt, std::nullopt, -7.0}}},
        IndicesCase{"1;;2", {{std::nullopt, 1u}, {}, {std::nullopt, 2u}}},
        IndicesCase{"5;", {{std::nullopt, 5u}, {}}},
        IndicesCase{" 7 , 12 ", {{std::nullopt, 7u, 12.0}}},
        IndicesCase{"(2:1)71", {{ClusterMap{2, 1}, 71u}}},
        IndicesCase{"(3)9,40", {{ClusterMap{3, 1}, 9u, 40.0}}},
        IndicesCase{"(1:2)10;11,20;12",
                    {{ClusterMap{1, 2}, 10u}, {std::nullopt, 11u, 20.0}, {std::nullopt, 12u}}},
        IndicesCase{"(1:2)10;11;(2:1)12", {{ClusterMap{1, 2}, 10u}, {std::nullopt, 11u}, {ClusterMap{2, 1}, 12u}}}));

class MalformedIndicesTest : public ::testing::TestWithParam<const char*> {};

TEST_P(MalformedIndicesTest, IsRefused) { EXPECT_THROW(ParseIndices(GetParam()), RenderError) << GetParam(); }

// Among these, "1,,,," has one field too many, "(1:2)5;(1:1)6" opens a cluster while the first
// still lacks a glyph, and 99999999999 does not fit in 32 bits.
INSTANTIATE_TEST_SUITE_P(Syntax, MalformedIndicesTest,
                         ::testing::Values("x", "12a", "-1", "1.5", "1,abc", "1,2,3,4,5", "1,,,,", "(2:1",
                                           "(0:1)5", "(2:0)5", "(:1)5", "(2:x)5", "(1:2)5;(1:1)6", "1,1e",
                                           "1,inf", "1,nan", "99999999999", "1,--2"));

TEST(DecodeUnicodeStringTest, DropsTheLeadingEscapeOnly) {
  auto text = DecodeUnicodeString("{}{x}");
  ASSERT_EQ(text.size(), 3u);
  EXPECT_EQ(text[0].code, U'{');
  EXPECT_EQ(text[1].code, U'x');
  EXPECT_EQ(text[2].code, U'}');
  EXPECT_EQ(DecodeUnicodeString("{}").size(), 0u);
  // Braces are an escape only at the very start, so here all three characters remain.
  EXPECT_EQ(DecodeUnicodeString("a{}").size(), 3u);
}

TEST(DecodeUnicodeStringTest, CountsUtf16CodeUnitsPerCharacter) {
  // "é" (2 bytes), "€" (3 bytes), U+1D11E (4 bytes, a surrogate pair in UTF-16).
  auto text = DecodeUnicodeString("\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E");
  ASSERT_EQ(text.size(), 3u);
  EXPECT_EQ(text[0].code, U'\u00E9');
  EXPECT_EQ(text[1].code, U'\u20AC');
  EXPECT_EQ(text[2].code, U'\U0001D11E');
  EXPECT_EQ(text[0].codeUnits, 1);
  // U+1D11E lies above U+FFFF and takes two UTF-16 code units, though it is one entry in the
  // result.
  EXPECT_EQ(text[2].codeUnits, 2);
}

TEST(DecodeUnicodeStringTest, ReplacesMalformedBytes) {
  // A lone continuation byte, an overlong '/', a truncated sequence.
  auto text = DecodeUnicodeString("\x80" "a\xC0\xAF" "b\xE2\x82");
  std::u32string codes;
  for (const auto& c : text) codes.push_back(c.code);
  // Each bad byte gives its own replacement: one for 0x80, two for the overlong pair and two for
  // the cut sequence, seven codes with the letters.
  EXPECT_EQ(codes, U"\uFFFDa\uFFFD\uFFFDb\uFFFD\uFFFD");
}

// The one reader of single numbers, which Indices fields are read with.
TEST(ParseNumberTest, AcceptsXpsNumbersOnly) {
  using interp::ParseNumber;
  EXPECT_EQ(ParseNumber("12"), 12.0);
  EXPECT_EQ(ParseNumber(" -3.25 "), -3.25);
  // Sign, missing leading digit and exponent together: 0.5 * 100 = 50.
  EXPECT_EQ(ParseNumber("+.5e2"), 50.0);
  EXPECT_EQ(ParseNumber("1E-2"), 0.01);
  // Several of these, such as 0x10, inf and NaN, are forms that strtod accepts, and 1e999
  // overflows a double.
  for (const char* bad : {"", "+", "++1", "0x10", "1,5", "inf", "NaN", "1e999", "1 2", "12px"}) {
    EXPECT_EQ(ParseNumber(bad), std::nullopt) << bad;
  }
}

}  // namespace
}  // namespace pexolt::render::glyphs

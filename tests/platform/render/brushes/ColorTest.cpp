// SPDX-License-Identifier: Apache-2.0
// Colour syntaxes, scRGB conversion and ContextColor through ICC profiles.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/platform/render/brushes/Color.h"
#include "engine/platform/render/RenderLimits.h"
#include "tests/platform/render/brushes/BrushTestSupport.h"

namespace pexolt::render::testing {
namespace {

// Checks how colour texts become sRGB colours with alpha. Two tables drive the syntax tests, one
// of texts with their expected colour and one of texts that must throw; the fixture tests then
// send ContextColor through profiles generated in memory. The profiles are chosen so that a real
// conversion and the naive reading of the inks give clearly different colours. kPage stands for
// the part a text comes from, against which relative profile names resolve.
const package::PartUri kPage = package::PartUri::Parse("/Documents/1/Pages/1.fpage");

// `expected` lists alpha first, like the texts: #80102030 is {128/255, 16/255, 32/255, 48/255}.
struct ColorCase {
  const char* text;
  Color expected;
};

// Found by gtest through argument-dependent lookup, so a failing case is shown by its text instead
// of its raw bytes.
void PrintTo(const ColorCase& c, std::ostream* out) { *out << '"' << c.text << '"'; }

class ColorParsing : public ::testing::TestWithParam<ColorCase> {};

TEST_P(ColorParsing, GivesTheSrgbColour) {
  MemoryParts parts;
  ColorContext context(parts);
  // 0.002 is about half a step of 1/255, so a hex channel that is off by one fails. No parts are
  // added, so the ContextColor cases show the naive reading: inks 0,1,0,0.5 after the alpha give
  // 0.5, 0, 0.5.
  EXPECT_TRUE(ColorNear(ParseColor(GetParam().text, kPage, context), GetParam().expected, 0.002)) << GetParam().text;
}

// scRGB values are linear light: 0.214 is the sRGB mid-grey 0.5, 0.0031308 the knee at 0.04045.
INSTANTIATE_TEST_SUITE_P(
    EverySyntax, ColorParsing,
    ::testing::Values(ColorCase{"#FF0000", {1, 1, 0, 0}}, ColorCase{"#00ff80", {1, 0, 1, 128 / 255.0}},
                      ColorCase{"#80102030", {128 / 255.0, 16 / 255.0, 32 / 255.0, 48 / 255.0}},
                      ColorCase{"#00FFFFFF", {0, 1, 1, 1}}, ColorCase{"  #0000FF\n", {1, 0, 0, 1}},
                      ColorCase{"sc#1,0,0", {1, 1, 0, 0}}, ColorCase{"sc#0.5,0.2140,1,0", {0.5, 0.5, 1, 0}},
                      ColorCase{"sc#0.0031308,0.0031308,0.0031308", {1, 0.04045, 0.04045, 0.04045}},
                      ColorCase{"sc#1, .61 ,0.1, 0.61", {1, 0.8036, 0.3492, 0.8036}},
                      ColorCase{"sc# 2.5, -0.5, 4, 1e-1", {1, 0, 1, 0.3492}}, ColorCase{"sc#-1,0,0,0", {0, 0, 0, 0}},
                      ColorCase{"ContextColor /nowhere.icc 0.5,0.2,0.4,0.6", {0.5, 0.2, 0.4, 0.6}},
                      ColorCase{"ContextColor /nowhere.icc 1,0,1,0,0.5", {1, 0.5, 0, 0.5}},
                      ColorCase{"ContextColor /nowhere.icc 1,0.25", {1, 0.25, 0.25, 0.25}}));

class MalformedColor : public ::testing::TestWithParam<const char*> {};

TEST_P(MalformedColor, Throws) {
  MemoryParts parts;
  ColorContext context(parts);
  // A missing profile is no error in itself, as the cases above show, so the ContextColor texts
  // must fail on their syntax. Another exception type, such as one escaping from number parsing,
  // fails the test.
  EXPECT_THROW(ParseColor(GetParam(), kPage, context), RenderError) << '"' << GetParam() << '"';
}

INSTANTIATE_TEST_SUITE_P(Texts, MalformedColor,
                         ::testing::Values("", "   ", "#", "#12345", "#1234567", "#123456789", "#GG0000", "#FF 000",
                                           "FF0000", "red", "#FF0000 #00FF00", "sc#", "sc#1,2", "sc#1,2,3,4,5",
                                           "sc#a,b,c", "sc#1,,2,3", "sc#1,2,3,", "sc#,1,2,3", "sc#1;2;3", "sc#1,2,nan",
                                           "sc#1,2,inf", "ContextColor", "ContextColor /p.icc", "ContextColor /p.icc 1",
                                           "ContextColor/p.icc 1,0", "ContextColor /p.icc 1,0,x",
                                           "ContextColor /p.icc 1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1"));

TEST(TransferFunction, MatchesTheSrgbCurveAndInvertsIt) {
  EXPECT_NEAR(LinearToSrgb(0.5), 0.735357, 1e-5);
  // 0.001 lies below the knee at 0.0031308, on the straight segment: 12.92 x 0.001.
  EXPECT_NEAR(LinearToSrgb(0.001), 0.01292, 1e-6);
  EXPECT_NEAR(SrgbToLinear(0.5), 0.214041, 1e-5);
  EXPECT_EQ(LinearToSrgb(-3), 0);
  EXPECT_EQ(LinearToSrgb(7), 1);
  // The step of 1/16 is exact in binary, so the loop really reaches 1.0.
  for (double v = 0; v <= 1.0; v += 0.0625) EXPECT_NEAR(SrgbToLinear(LinearToSrgb(v)), v, 1e-9);
}

// Ink profiles whose lightness follows one channel tell a real conversion
// (grey from that channel) apart from the naive ink mapping (a hue).
class ContextColorProfiles : public ::testing::Test {
 protected:
  Color Parse(const std::string& text) { return ParseColor(text, kPage, context); }
  // Must stay declared before `context`, which is constructed from it. Tests add their profiles
  // after the context exists, so it has to look parts up on demand.
  MemoryParts parts;
  ColorContext context{parts};
};

TEST_F(ContextColorProfiles, ConvertsCmykThroughTheProfile) {
  parts.Add("/Resources/cyan-lightness.icc", InkProfile(4, 0));
  // Naively C=1 would be cyan (0,1,1) and C=0.5 light cyan.
  EXPECT_TRUE(ColorNear(Parse("ContextColor /Resources/cyan-lightness.icc 1,1,0,0,0"), {1, 0, 0, 0}, 0.03));
  // No cyan but the other three inks full: white through the profile, black if read naively. The
  // alpha of 0.25 must pass through unchanged.
  EXPECT_TRUE(ColorNear(Parse("ContextColor /Resources/cyan-lightness.icc 0.25,0,1,1,1"), {0.25, 1, 1, 1}, 0.03));
  // L* 50 is sRGB 119/255.
  EXPECT_TRUE(ColorNear(Parse("ContextColor /Resources/cyan-lightness.icc 1,0.5,0,0,0"),
                        {1, 119 / 255.0, 119 / 255.0, 119 / 255.0}, 0.03));
}

TEST_F(ContextColorProfiles, ConvertsNChannelInksThroughTheProfile) {
  parts.Add("/Resources/six.icc", InkProfile(6, 5));
  // The sixth ink alone darkens; naively the first four would decide (white here).
  EXPECT_TRUE(ColorNear(Parse("ContextColor /Resources/six.icc 1,0,0,0,0,0,1"), {1, 0, 0, 0}, 0.03));
  // The first three inks are full and would naively give black; the sixth is 0, so the profile
  // gives white.
  EXPECT_TRUE(ColorNear(Parse("ContextColor /Resources/six.icc 1,1,1,1,0,0,0"), {1, 1, 1, 1}, 0.03));
}

TEST_F(ContextColorProfiles, ConvertsRgbProfiles) {
  parts.Add("/linear.icc", LinearRgbProfile());
  // Linear 0.214 is sRGB 0.5.
  EXPECT_TRUE(ColorNear(Parse("ContextColor /linear.icc 1,0.214,1,0"), {1, 0.5, 1, 0}, 0.02));
}

TEST_F(ContextColorProfiles, ResolvesTheProfileAgainstTheBasePart) {
  parts.Add("/Resources/cyan-lightness.icc", InkProfile(4, 0));
  // The three steps up leave Pages, 1 and Documents, which ends at /Resources. If the name did not
  // resolve, the naive fallback would give cyan instead of black.
  EXPECT_TRUE(ColorNear(Parse("ContextColor ../../../Resources/cyan-lightness.icc 1,1,0,0,0"), {1, 0, 0, 0}, 0.03));
}

TEST_F(ContextColorProfiles, FallsBackToNaiveInksWhenTheProfileCannotServe) {
  parts.Add("/garbage.icc", "this is not an ICC profile");
  parts.Add("/cmyk.icc", InkProfile(4, 0));
  // Alpha 1 and no red. A working lightness profile would have turned the same inks black, so this
  // colour shows that the fallback was taken.
  const Color naiveCyan{1, 0, 1, 1};
  EXPECT_TRUE(ColorNear(Parse("ContextColor /missing.icc 1,1,0,0,0"), naiveCyan));
  EXPECT_TRUE(ColorNear(Parse("ContextColor /garbage.icc 1,1,0,0,0"), naiveCyan));
  EXPECT_TRUE(ColorNear(Parse("ContextColor http://example.com/x.icc 1,1,0,0,0"), naiveCyan));
  // A CMYK profile given three channels: taken as RGB.
  EXPECT_TRUE(ColorNear(Parse("ContextColor /cmyk.icc 1,0.1,0.2,0.3"), {1, 0.1, 0.2, 0.3}));
}

TEST_F(ContextColorProfiles, ReadsEachProfileOncePerRender) {
  parts.Add("/cmyk.icc", InkProfile(4, 0));
  // Five different cyan values, 0.0 to 0.4, so a single read shows that the profile itself is kept
  // and not just the colour of a repeated text.
  for (int i = 0; i < 5; ++i) Parse("ContextColor /cmyk.icc 1,0." + std::to_string(i) + ",0,0,0");
  Parse("ContextColor /missing.icc 1,1,0,0,0");
  Parse("ContextColor /missing.icc 1,1,0,0,0");
  EXPECT_EQ(parts.Reads("/cmyk.icc"), 1);
  // The missing part must be noticed without trying to read it.
  EXPECT_EQ(parts.Reads("/missing.icc"), 0);
}

}  // namespace
}  // namespace pexolt::render::testing

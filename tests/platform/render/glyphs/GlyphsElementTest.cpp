// SPDX-License-Identifier: Apache-2.0
// Glyphs elements as the interpreter draws them: the font part resolved
// against the page, the Fill brush, RenderTransform, Clip and Opacity.
#include <string>

#include <gtest/gtest.h>

#include "tests/platform/render/RenderTestSupport.h"
#include "tests/support/ZipFixture.h"

namespace pexolt::render::interp_testing {
namespace {

// Draws the single letter "I" on a 40 x 40 page and judges it by a few measures of its ink, with
// no stored image to compare against. The fixture's Glyphs builds the element, Render turns it
// into a raster, and Ink reduces that to counts, extremes and a centre. Several tests draw the run
// twice, plain and with one attribute changed, and compare the two summaries. The parameterised
// tests at the end name fonts that cannot be loaded and check that the runs are skipped and
// counted while the page still renders.
constexpr const char* kFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// The measures of one raster. A blank one keeps the initial values, so its centre of (0, 0) means
// nothing unless `pixels` is above zero.
struct InkSummary {
  int pixels = 0;      // pixels with any ink
  int maxAlpha = 0;
  double centreX = 0;  // alpha-weighted
  double centreY = 0;
  // The start values are the wrong way round, so that the first inked row replaces both. On a
  // blank raster minY stays above maxY.
  int minY = 1 << 30, maxY = -1;
  // The colour at the first pixel, row by row, that reaches maxAlpha. Where that is 255 the pixel
  // is fully covered, and its colour is the brush's own.
  Rgba darkest;
};

// Visits each pixel once, summing positions weighted by alpha, and divides by the total weight at
// the end.
InkSummary Ink(const Raster& raster) {
  InkSummary ink;
  double weight = 0;
  for (int y = 0; y < raster.height; ++y) {
    for (int x = 0; x < raster.width; ++x) {
      const int a = raster.Alpha(x, y);
      if (a == 0) continue;
      ++ink.pixels;
      weight += a;
      // Half a pixel is added to measure from pixel centres: ink in column 3 alone gives a centre
      // of 3.5.
      ink.centreX += a * (x + 0.5);
      ink.centreY += a * (y + 0.5);
      ink.minY = std::min(ink.minY, y);
      ink.maxY = std::max(ink.maxY, y);
      if (a > ink.maxAlpha) {
        ink.maxAlpha = a;
        ink.darkest = raster.At(x, y);
      }
    }
  }
  // A blank raster has no weight to divide by.
  if (weight > 0) ink.centreX /= weight, ink.centreY /= weight;
  return ink;
}

class GlyphsElementTest : public ::testing::Test {
 protected:
  void SetUp() override { parts_.Add("/Resources/DejaVuSans.ttf", pexolt::testing::ReadFileBytes(kFontFile)); }

  Raster Render(const std::string& body) { return RenderMarkup(Page(body, 40, 40), parts_); }

  // `attributes` lands inside the start tag and `children` between the tags. Fill is left to the
  // caller, because one test needs a run without it.
  static std::string Glyphs(const std::string& attributes, const std::string& children = "") {
    return "<Glyphs FontUri=\"/Resources/DejaVuSans.ttf\" FontRenderingEmSize=\"30\" OriginX=\"5\" OriginY=\"32\" "
           "UnicodeString=\"I\" " +
           attributes + ">" + children + "</Glyphs>";
  }

  MemoryParts parts_;
};

TEST_F(GlyphsElementTest, DrawsTheRunInItsFill) {
  const InkSummary ink = Ink(Render(Glyphs("Fill=\"#FF0000\"")));
  EXPECT_GT(ink.pixels, 40);
  EXPECT_EQ(ink.maxAlpha, 255);
  EXPECT_PRED3(Near, ink.darkest, kRed, 0);
  // The capital stands on the baseline at y 32.
  EXPECT_LE(ink.maxY, 32);
  // Rows count downwards, so the lowest ink must lie in rows 30 to 32.
  EXPECT_GE(ink.maxY, 30);
}

// The brush comes once as a property element and once as a resource of the enclosing canvas. Both
// must give the same solid blue.
TEST_F(GlyphsElementTest, FillMayBeAnyBrushForm) {
  for (const std::string& body :
       {Glyphs("", "<Glyphs.Fill><SolidColorBrush Color=\"#0000FF\"/></Glyphs.Fill>"),
        "<Canvas><Canvas.Resources><ResourceDictionary><SolidColorBrush x:Key=\"ink\" Color=\"#0000FF\"/>"
        "</ResourceDictionary></Canvas.Resources>" +
            Glyphs("Fill=\"{StaticResource ink}\"") + "</Canvas>"}) {
    const InkSummary ink = Ink(Render(body));
    EXPECT_PRED3(Near, ink.darkest, kBlue, 0) << body;
  }
}

TEST_F(GlyphsElementTest, WithoutFillNothingIsDrawn) {
  EXPECT_EQ(Ink(Render(Glyphs(""))).pixels, 0);
}

// The matrix only shifts, taking the origin from (5, 32) to (15, 27), so the centre of the ink
// must move by the same 10 and -5. The letter has to stay wholly on the page, as ink cut off at an
// edge would pull the centre.
TEST_F(GlyphsElementTest, RenderTransformMovesTheRun) {
  const InkSummary plain = Ink(Render(Glyphs("Fill=\"#FF0000\"")));
  const InkSummary moved = Ink(Render(Glyphs("Fill=\"#FF0000\" RenderTransform=\"1,0,0,1,10,-5\"")));
  EXPECT_NEAR(moved.centreX - plain.centreX, 10, 0.1);
  EXPECT_NEAR(moved.centreY - plain.centreY, -5, 0.1);
  const InkSummary element = Ink(Render(Glyphs("Fill=\"#FF0000\"", "<Glyphs.RenderTransform><MatrixTransform "
                                                                   "Matrix=\"1,0,0,1,10,-5\"/></Glyphs.RenderTransform>")));
  // The attribute and the property element hold one matrix, so only floating-point noise is
  // allowed between them.
  EXPECT_NEAR(element.centreX, moved.centreX, 1e-6);
}

// The fragment "#0" picks the first face, which is also the one used without a fragment, so both
// forms must draw the same ink.
TEST_F(GlyphsElementTest, FontUriResolvesAgainstThePageWithAFaceFragment) {
  const InkSummary absolute = Ink(Render(Glyphs("Fill=\"#FF0000\"")));
  const InkSummary relative = Ink(Render(
      "<Glyphs FontUri=\"../../../Resources/DejaVuSans.ttf#0\" FontRenderingEmSize=\"30\" OriginX=\"5\" "
      "OriginY=\"32\" UnicodeString=\"I\" Fill=\"#FF0000\"/>"));
  EXPECT_EQ(relative.pixels, absolute.pixels);
  EXPECT_NEAR(relative.centreX, absolute.centreX, 1e-9);
}

TEST_F(GlyphsElementTest, OpacityAndClipApply) {
  const InkSummary faded = Ink(Render(Glyphs("Fill=\"#FF0000\" Opacity=\"0.5\"")));
  // Half of 255 is 127.5, which may round either way.
  EXPECT_NEAR(faded.maxAlpha, 128, 1);
  const InkSummary whole = Ink(Render(Glyphs("Fill=\"#FF0000\"")));
  const InkSummary clipped = Ink(Render(Glyphs("Fill=\"#FF0000\" Clip=\"M 0,20 H 40 V 40 H 0 Z\"")));
  // The clip's top edge lies on a pixel boundary, so no row above 20 may hold even faint ink.
  EXPECT_GE(clipped.minY, 20);
  EXPECT_LT(clipped.pixels, whole.pixels);
  EXPECT_GT(clipped.pixels, 0);
}

TEST_F(GlyphsElementTest, EmSizeScalesTheRun) {
  const InkSummary small = Ink(Render(Glyphs("Fill=\"#FF0000\"")));
  const InkSummary large = Ink(Render(
      "<Glyphs FontUri=\"/Resources/DejaVuSans.ttf\" FontRenderingEmSize=\"15\" OriginX=\"5\" OriginY=\"32\" "
      "UnicodeString=\"I\" Fill=\"#FF0000\"/>"));
  // `large` is the run at em size 15 and `small` the one at 30, so it is the height of `large`
  // that is doubled. The two pixels of slack cover partly inked rows at the top and bottom.
  EXPECT_NEAR((large.maxY - large.minY + 1) * 2.0, small.maxY - small.minY + 1, 2.0);
}

struct BrokenFont {
  const char* name;
  const char* fontUri;
  const char* part;      // the part it names, holding `contents`; null for none
  const char* contents;  // null for the sound font of the other tests
};

// GoogleTest finds this by argument-dependent lookup. Without it a failing case would be shown as
// the struct's raw bytes.
void PrintTo(const BrokenFont& c, std::ostream* out) { *out << c.name; }

class BrokenFontTest : public ::testing::TestWithParam<BrokenFont> {};

// Every run in a font that cannot be loaded is left out; the rest of the
// page is drawn.
TEST_P(BrokenFontTest, LeavesItsRunsOut) {
  // Holds nothing but the case's own part, so a font that is missing stays missing.
  MemoryParts parts;
  if (GetParam().part != nullptr) {
    parts.Add(GetParam().part, GetParam().contents != nullptr ? std::string(GetParam().contents)
                                                              : pexolt::testing::ReadFileBytes(kFontFile));
  }
  const std::string run = std::string("<Glyphs FontUri=\"") + GetParam().fontUri +
                          "\" FontRenderingEmSize=\"12\" OriginX=\"1\" OriginY=\"10\" UnicodeString=\"II\" "
                          "Fill=\"#FF0000\"/>";
  ExpectElementLeftOut(run, parts);
  // The same font fails twice on one page, and each run must be counted.
  const Raster twice = RenderMarkup(Page(run + run), parts);
  EXPECT_EQ(twice.report.skippedElements, 2u);
  for (const uint32_t word : twice.words) ASSERT_EQ(word, 0u);
}

// The names become part of the test names, so they must be unique and made of letters, digits and
// underscores only.
INSTANTIATE_TEST_SUITE_P(
    Fonts, BrokenFontTest,
    ::testing::Values(BrokenFont{"Missing", "/Resources/Missing.ttf", nullptr, nullptr},
                      BrokenFont{"NotAFont", "/Resources/Garbage.ttf", "/Resources/Garbage.ttf", "no font at all"},
                      BrokenFont{"ObfuscatedWithoutKey", "/Resources/NoGuid.odttf", "/Resources/NoGuid.odttf",
                                 "no font at all"},
                      BrokenFont{"NoSuchFace", "/Resources/DejaVuSans.ttf#3", "/Resources/DejaVuSans.ttf", nullptr},
                      BrokenFont{"NamesNoPart", "../../../../outside.ttf", nullptr, nullptr}),
    [](const ::testing::TestParamInfo<BrokenFont>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pexolt::render::interp_testing

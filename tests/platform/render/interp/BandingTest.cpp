// SPDX-License-Identifier: Apache-2.0
// A page drawn in horizontal bands on several threads must give the very
// pixels of the page drawn in one piece: shapes, strokes, text, groups and
// tiles that cross the seams between bands are anti-aliased the same on
// both sides, byte for byte. The one allowed difference: pixman evaluates a
// gradient, or an image under a scaling transform, in fixed point anchored
// at the centre of the area composited, which a band's clip moves; such
// colours may differ by a unit or two of rounding. Small literal pages (at a
// scale that makes seams fall inside shapes) and every corpus page are compared.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/platform/package/Package.h"
#include "engine/platform/render/PackagePartReader.h"
#include "tests/support/Corpus.h"
#include "tests/platform/render/RenderTestSupport.h"
#include "tests/support/ZipFixture.h"

namespace pexolt::render::interp_testing {
namespace {

// Renders a page with one band as the reference, renders it again with more, and compares the
// pixel buffers word by word. RenderInBands produces the rasters; FirstDifferentRow serves where
// equality must be exact and LargestChannelDifference where rounding is allowed. The literal pages
// go through this first, followed by tests that skipped elements and exceeded limits come out
// alike for different band counts. A table then pins how many bands PlannedBands chooses, and the
// last tests repeat the comparisons on the corpus documents.
constexpr const char* kFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Sizes the raster from the page, rounding down, and draws into it: a page of 816 x 1056 units at
// 150/96 gives 1275 x 1650 pixels.
Raster RenderInBands(const xps::FixedPage& page, const PartReader& parts, double scale, int bands,
                     const RenderLimits& limits = {}) {
  Raster raster;
  raster.width = static_cast<int>(std::floor(page.Width() * scale));
  raster.height = static_cast<int>(std::floor(page.Height() * scale));
  // Starts with all words zero, so pixels nobody draws on compare equal and InkedPixels can tell
  // them from ink. The cast comes before the product so that it is not computed in int.
  raster.words.assign(static_cast<size_t>(raster.width) * raster.height, 0);
  // The target only points into `words`, which must not be resized until the drawing is done. Rows
  // follow each other without padding, four bytes to a pixel.
  const RenderTarget target{reinterpret_cast<uint8_t*>(raster.words.data()), raster.width, raster.height,
                            raster.width * 4, scale, scale};
  raster.report = RenderFixedPageInBands(page, parts, target, limits, bands);
  return raster;
}

// The first row where two rasters of one size differ, or -1.
int FirstDifferentRow(const Raster& a, const Raster& b) {
  // Goes from the top down, so the row returned is the topmost one that differs. The bounds are
  // those of `a`, hence the need for equal sizes.
  for (int y = 0; y < a.height; ++y) {
    for (int x = 0; x < a.width; ++x) {
      if (a.Word(x, y) != b.Word(x, y)) return y;
    }
  }
  return -1;
}

// The largest difference of one premultiplied channel between two rasters of one size.
int LargestChannelDifference(const Raster& a, const Raster& b) {
  int largest = 0;
  for (size_t i = 0; i < a.words.size(); ++i) {
    // Takes the four bytes of a word one at a time. Compared as whole words, a difference of one
    // in the top byte would look like 16777216.
    for (int shift = 0; shift < 32; shift += 8) {
      // Both sides become int before the subtraction; unsigned, 3 - 5 would wrap round to a huge
      // number.
      const int d = std::abs(static_cast<int>((a.words[i] >> shift) & 0xff) - static_cast<int>((b.words[i] >> shift) & 0xff));
      largest = std::max(largest, d);
    }
  }
  return largest;
}

// Counts words that are not zero, so even the faintest edge pixel is included.
int InkedPixels(const Raster& raster) {
  return static_cast<int>(std::count_if(raster.words.begin(), raster.words.end(), [](uint32_t w) { return w != 0; }));
}

struct BandedCase {
  const char* name;
  std::string body;
  // Zero asks for identical words and selects the exact comparison in the test.
  int tolerance = 0;  // the largest channel difference allowed (see the top of the file)
};

// Fixed-point rounding of transformed sources, anchored where the band's clip puts it.
constexpr int kSourceRounding = 2;

// Must stay above kCases: the table calls GlyphsAt while it is being initialised, and objects of
// one file are initialised in the order they are written. "%Y" stands for the baseline.
const std::string kGlyphs =
    "<Glyphs FontUri=\"/Resources/DejaVuSans.ttf\" FontRenderingEmSize=\"37\" OriginX=\"3.3\" OriginY=\"%Y\" "
    "Fill=\"#C0102030\" UnicodeString=\"Sweep gjy AV\" />";

std::string GlyphsAt(const std::string& y) {
  std::string glyphs = kGlyphs;
  // The 2 is the length of "%Y". If the marker were missing from the template, find would return
  // npos and replace would throw.
  glyphs.replace(glyphs.find("%Y"), 2, y);
  return glyphs;
}

// Only the two gradient fills allow for rounding. The opacity mask is a gradient too, but is held
// to exact equality like the rest.
const BandedCase kCases[] = {
    {"Ellipse", "<Path Fill=\"#FF3366\" Data=\"M 5,50 A 45,44.3 0 1 1 95,50 A 45,44.3 0 1 1 5,50 Z\" />"},
    {"ThinDiagonalStrokes",
     "<Path Stroke=\"#000000\" StrokeThickness=\"0.37\" Data=\"M 0,0 L 100,97 M 100,0 L 0,99.5\" />"},
    {"DashedRoundStroke",
     "<Path Stroke=\"#2040A0\" StrokeThickness=\"6.1\" StrokeDashArray=\"1.3 0.7\" StrokeDashCap=\"Round\" "
     "StrokeLineJoin=\"Round\" Data=\"M 10,10 C 90,20 10,80 90,90\" />"},
    {"TriangleCaps",
     "<Path Stroke=\"#80008000\" StrokeThickness=\"9\" StrokeStartLineCap=\"Triangle\" StrokeEndLineCap=\"Triangle\" "
     "Data=\"M 20,5 L 80,95\" />"},
    {"LinearGradient",
     "<Path Data=\"M 7.7,3.1 L 93,11 L 88,97 L 3,90 Z\"><Path.Fill><LinearGradientBrush MappingMode=\"Absolute\" "
     "StartPoint=\"0,0\" EndPoint=\"30,100\" SpreadMethod=\"Reflect\"><LinearGradientBrush.GradientStops>"
     "<GradientStop Color=\"#FF0000\" Offset=\"0\" /><GradientStop Color=\"#400000FF\" Offset=\"1\" />"
     "</LinearGradientBrush.GradientStops></LinearGradientBrush></Path.Fill></Path>",
     kSourceRounding},
    {"RadialGradient",
     "<Path Data=\"M 0,0 L 100,0 100,100 0,100 Z\"><Path.Fill><RadialGradientBrush MappingMode=\"Absolute\" "
     "Center=\"50,50\" GradientOrigin=\"40,60\" RadiusX=\"45\" RadiusY=\"30\"><RadialGradientBrush.GradientStops>"
     "<GradientStop Color=\"#FFFFFF00\" Offset=\"0\" /><GradientStop Color=\"#FF008080\" Offset=\"1\" />"
     "</RadialGradientBrush.GradientStops></RadialGradientBrush></Path.Fill></Path>",
     kSourceRounding},
    {"TextAcrossSeams", GlyphsAt("30.2") + GlyphsAt("52.9") + GlyphsAt("77.4")},
    {"RotatedText",
     "<Canvas RenderTransform=\"0.7,0.7,-0.7,0.7,50,0\">" + GlyphsAt("40") + "</Canvas>"},
    {"OpacityCanvasWithClip",
     "<Canvas Opacity=\"0.6\" Clip=\"M 10,10 L 90,15 L 85,85 L 12,90 Z\">"
     "<Path Fill=\"#0000FF\" Data=\"M 0,0 L 60,0 60,70 0,70 Z\" />"
     "<Path Fill=\"#FF0000\" Data=\"M 40,30 L 100,30 100,100 40,100 Z\" /></Canvas>"},
    {"OpacityMask",
     "<Path Fill=\"#008000\" Data=\"M 0,0 L 100,0 100,100 0,100 Z\"><Path.OpacityMask><LinearGradientBrush "
     "MappingMode=\"Absolute\" StartPoint=\"0,0\" EndPoint=\"0,100\"><LinearGradientBrush.GradientStops>"
     "<GradientStop Color=\"#FF000000\" Offset=\"0\" /><GradientStop Color=\"#00000000\" Offset=\"1\" />"
     "</LinearGradientBrush.GradientStops></LinearGradientBrush></Path.OpacityMask></Path>"},
    {"TiledVisualBrush",
     "<Path Data=\"M 2,2 L 98,2 98,98 2,98 Z\"><Path.Fill><VisualBrush Viewbox=\"0,0,10,10\" "
     "Viewport=\"1.3,2.7,9.1,7.3\" ViewboxUnits=\"Absolute\" ViewportUnits=\"Absolute\" TileMode=\"FlipXY\">"
     "<VisualBrush.Visual><Path Fill=\"#A0C03000\" Data=\"M 0,0 L 10,3 L 4,10 Z\" /></VisualBrush.Visual>"
     "</VisualBrush></Path.Fill></Path>"},
    {"TextInVisualBrush",
     "<Path Data=\"M 0,0 L 100,0 100,100 0,100 Z\"><Path.Fill><VisualBrush Viewbox=\"0,0,100,100\" "
     "Viewport=\"0,0,50,50\" ViewboxUnits=\"Absolute\" ViewportUnits=\"Absolute\" TileMode=\"Tile\">"
     "<VisualBrush.Visual><Canvas>" +
         GlyphsAt("60") + "</Canvas></VisualBrush.Visual></VisualBrush></Path.Fill></Path>"},
    {"AliasedCanvas",
     "<Canvas RenderOptions.EdgeMode=\"Aliased\"><Path Fill=\"#000000\" "
     "Data=\"M 3,3 L 97,40 L 20,97 Z\" /></Canvas>"},
};

class BandingTest : public ::testing::TestWithParam<BandedCase> {
 protected:
  // Every case gets the font, though only those with text use it.
  void SetUp() override { parts_.Add("/Resources/DejaVuSans.ttf", pexolt::testing::ReadFileBytes(kFontFile)); }
  MemoryParts parts_;
};

// Draws one fixture whole and then at four band counts, each compared with the whole drawing and
// not with the previous one.
TEST_P(BandingTest, EveryBandCountGivesTheOneBandPixels) {
  // The page takes the document over, so `document` must not be used after the next statement.
  xml::Document document = xml::ParseDocument(Page(GetParam().body, 100, 100));
  const xps::FixedPage page(package::PartUri::Parse(kPagePart), std::move(document), 100, 100);
  // 100 user units at 1.37: seams at fractional user coordinates, inside the shapes.
  constexpr double kScale = 1.37;
  const Raster whole = RenderInBands(page, parts_, kScale, 1);
  // Two blank rasters would be equal and prove nothing, so the test stops here if almost nothing
  // was drawn.
  ASSERT_GT(InkedPixels(whole), 100) << "the fixture draws nothing to compare";
  // The page is about 137 rows high, so sixteen bands leave fewer than nine rows for each.
  for (int bands : {2, 3, 7, 16}) {
    const Raster banded = RenderInBands(page, parts_, kScale, bands);
    // The exact check names the row where the rasters part, which can be set against the seams.
    // The other tells only how far the colours are apart.
    if (GetParam().tolerance == 0) {
      EXPECT_EQ(FirstDifferentRow(whole, banded), -1) << bands << " bands";
    } else {
      EXPECT_LE(LargestChannelDifference(whole, banded), GetParam().tolerance) << bands << " bands";
    }
  }
}

// The bands' threads share parts, decoded images and font bytes: however
// they are scheduled, a page drawn again gives the very same pixels.
TEST_P(BandingTest, DrawnAgainInBandsGivesTheSamePixels) {
  xml::Document document = xml::ParseDocument(Page(GetParam().body, 100, 100));
  const xps::FixedPage page(package::PartUri::Parse(kPagePart), std::move(document), 100, 100);
  constexpr double kScale = 1.37;
  constexpr int kBands = 4;
  const Raster first = RenderInBands(page, parts_, kScale, kBands);
  ASSERT_GT(InkedPixels(first), 100) << "the fixture draws nothing to compare";
  // Starts at 1 because `first` is the first drawing; seven more follow. The tolerance plays no
  // part here: with the same number of bands even a gradient must come out the same.
  for (int run = 1; run < 8; ++run) {
    EXPECT_EQ(FirstDifferentRow(first, RenderInBands(page, parts_, kScale, kBands)), -1) << "run " << run;
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, BandingTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<BandedCase>& info) { return info.param.name; });

// A 100 x 100 page around `body`.
xps::FixedPage SquarePage(const std::string& body) {
  return xps::FixedPage(package::PartUri::Parse(kPagePart), xml::ParseDocument(Page(body, 100, 100)), 100, 100);
}

// The broken elements lie in the last band's rows only (a glyph run there
// is drawn by that band alone): every band count leaves the same out.
TEST(BandingFailureTest, BandsLeaveOutWhatOnePieceLeavesOut) {
  // At scale 2 the page is 200 rows high and the broken elements start at about row 190. With four
  // bands of 50 rows that is inside the last one, and so it is with two.
  const xps::FixedPage page = SquarePage(
      "<Path Fill=\"#000000\" Data=\"M 0,0 L 100,0 100,10 0,10 Z\" />"
      "<Path Fill=\"{StaticResource missing}\" Data=\"M 0,95 L 100,95 100,100 0,100 Z\" />"
      "<Glyphs FontUri=\"/Resources/Missing.ttf\" FontRenderingEmSize=\"4\" OriginX=\"1\" OriginY=\"99\" "
      "UnicodeString=\"x\" Fill=\"#000000\"/>");
  // Left empty, so the font named by the run does not exist.
  const MemoryParts parts;
  const Raster whole = RenderInBands(page, parts, 2, 1);
  EXPECT_EQ(whole.report.skippedElements, 2u);
  for (int bands : {2, 4}) {
    const Raster banded = RenderInBands(page, parts, 2, bands);
    EXPECT_EQ(banded.report.skippedElements, 2u) << bands << " bands";
    // Both entries are indexed below, so the test must stop if there are fewer. Their order is
    // that of the page: the path before the glyph run.
    ASSERT_EQ(banded.report.firstSkipped.size(), 2u) << bands << " bands";
    EXPECT_EQ(banded.report.firstSkipped[0].element, "Path");
    EXPECT_EQ(banded.report.firstSkipped[1].element, "Glyphs");
    EXPECT_EQ(FirstDifferentRow(whole, banded), -1) << bands << " bands";
  }
}

// A bound passed in the last band's rows fails the page however it is cut.
TEST(BandingFailureTest, ABoundPassedInOneBandFailsThePage) {
  // The first path has 4 points and stays within the limit of 6. The second has 8 and breaks it,
  // and it lies at y 95 and below, in the last of four bands.
  const xps::FixedPage page = SquarePage(
      "<Path Fill=\"#000000\" Data=\"M 0,0 L 100,0 100,10 0,10 Z\" />"
      "<Path Fill=\"#000000\" Data=\"M 0,95 L 10,95 20,96 30,95 40,96 50,95 100,100 0,100 Z\" />");
  const MemoryParts parts;
  RenderLimits limits;
  limits.maxPathPoints = 6;
  for (int bands : {1, 4}) {
    // With several bands the error arises while one band is drawn, and must still reach the caller
    // as a RenderError.
    EXPECT_THROW(RenderInBands(page, parts, 2, bands, limits), RenderError) << bands << " bands";
  }
}

// A page size in pixels, an element count and a core count, with the number of bands to be planned
// for them. `why` is used only in the failure message.
struct BandPlanCase {
  int width;
  int height;
  size_t elements;
  unsigned cores;
  int bands;
  const char* why;
};

class BandPlanTest : public ::testing::TestWithParam<BandPlanCase> {};

// Passes the core count in, so the result does not depend on the machine the test runs on.
TEST_P(BandPlanTest, BandsOnlyWhereDrawingIsTheWork) {
  const BandPlanCase c = GetParam();
  EXPECT_EQ(PlannedBands(c.width, c.height, c.elements, c.cores), c.bands)
      << c.width << " x " << c.height << ", " << c.elements << " elements, " << c.cores << " cores: " << c.why;
}

// Several rows sit on either side of a bound. For rows, 128 make two bands of 64, while 127
// cannot. For pixels, 2550 x 3300 is 8415000, or 4207500 for each of two bands: 550 elements leave
// 7650 apiece and are banded, 600 leave 7012 and are not. For elements, 100 can be enough and 99
// are not. A change to one of the bounds in PlannedBands has to move its pair of rows as well.
INSTANTIATE_TEST_SUITE_P(
    Cases, BandPlanTest,
    ::testing::Values(BandPlanCase{20, 20, 200, 8, 1, "a tiny page"},
                      BandPlanCase{816, 1056, 200, 8, 1, "Letter at 96 dpi: short of two bands' pixels"},
                      BandPlanCase{100000, 3, 200, 8, 1, "too few rows to split"},
                      BandPlanCase{20000, 127, 100, 8, 1, "every band has 64 rows at least"},
                      BandPlanCase{20000, 128, 100, 8, 2, "two bands of 64 rows"},
                      BandPlanCase{2550, 3300, 200, 8, 2, "a form at 300 dpi"},
                      BandPlanCase{1275, 1650, 200, 8, 1, "the form at 150 dpi: the second band saves too little"},
                      BandPlanCase{2550, 3300, 200, 1, 1, "one core"},
                      BandPlanCase{2550, 3300, 200, 2, 2, "two cores"},
                      BandPlanCase{5100, 6600, 544, 16, 2, "never more than two"},
                      BandPlanCase{2550, 3300, 99, 8, 1, "a few large images: the bands redo their work"},
                      BandPlanCase{2550, 3300, 0, 8, 1, "nothing to draw"},
                      BandPlanCase{2550, 3300, 550, 8, 2, "over 7500 pixels an element for each band"},
                      BandPlanCase{2550, 3300, 600, 8, 1, "short of 7500 pixels an element for each band: the walk is the work"},
                      BandPlanCase{1275, 1650, 28000, 8, 1, "text drawn as tens of thousands of rectangles"},
                      BandPlanCase{5100, 6600, 1100, 8, 2, "a form of 1100 elements at 600 dpi has the pixels"},
                      BandPlanCase{5100, 6600, 6000, 8, 1, "but not for 6000 elements"}));

TEST(BandPlanOnThisMachineTest, FollowsTheMachinesCores) {
  const unsigned cores = std::thread::hardware_concurrency();
  // Without a core count the function must act as if given the machine's own. The standard lets
  // hardware_concurrency return 0 when it cannot tell, so the expected value is computed and not
  // written out.
  EXPECT_EQ(PlannedBands(1275, 1650, 200), PlannedBands(1275, 1650, 200, cores));
  // Neither elements nor cores are given here, and a page of this size must still be drawn in one
  // piece.
  EXPECT_EQ(PlannedBands(1275, 1650), 1);
}

// Corpus pages at 150 dpi, in one piece against the planned bands and an odd count.
TEST(CorpusBandingTest, EveryPageBandedGivesTheOneBandPixels) {
  // Opens each corpus document read-only and compares its pages, one by one, with their one-band
  // drawing.
  const std::string folder = pexolt::testing::CorpusDir().string();
  std::vector<std::string> files;
  for (const std::string& name : pexolt::testing::CorpusDocumentNames()) files.push_back(folder + "/" + name);
  // With no files the loops below would do nothing, so an empty corpus has to fail here.
  ASSERT_FALSE(files.empty()) << "no corpus in " << folder;
  // Page units are 1/96 inch, so 150 dpi is a scale of 1.5625.
  constexpr double kScale = 150.0 / 96.0;
  int pages = 0;
  // Goes up once for each comparison that differs, so a page that differs at both band counts adds
  // two.
  int roundedPages = 0;  // pages with gradients or scaled images, rounded differently somewhere
  for (const std::string& file : files) {
    auto package = package::Package::Open(file, package::FileMode::Open, package::FileAccess::Read, package::FileShare::Read);
    xps::XpsDocument document(*package, xps::CompressionOption::Normal, "file://" + file);
    // Reads from the package, so it is declared after it and destroyed before it.
    const PackagePartReader parts(*package);
    const auto sequence = document.GetFixedDocumentSequence();
    ASSERT_TRUE(sequence) << file;
    for (const auto& reference : sequence->References()) {
      const auto fixedDocument = reference.GetDocument(false);
      for (const auto& content : fixedDocument->Pages()) {
        const auto page = content.GetPageRoot(false);
        ++pages;
        const Raster whole = RenderInBands(*page, parts, kScale, 1);
        const int planned = PlannedBands(whole.width, whole.height);
        // At least two bands even where the plan says one, since the page would otherwise be
        // compared with a second drawing of the same kind.
        for (int bands : {std::max(2, planned), 5}) {
          const Raster banded = RenderInBands(*page, parts, kScale, bands);
          const int difference = LargestChannelDifference(whole, banded);
          // Corpus pages are not marked as having gradients or scaled images, so each one is given
          // the rounding allowance. The share checked at the end keeps that from hiding a general
          // difference.
          EXPECT_LE(difference, kSourceRounding) << file << " page " << pages << ", " << bands << " bands";
          if (difference != 0) ++roundedPages;
        }
      }
    }
  }
  EXPECT_GT(pages, 0);
  // Most pages hold no transformed source at all and must match exactly.
  EXPECT_LE(roundedPages * 4, pages) << roundedPages << " of " << pages << " pages differ by rounding";
}

// Every corpus page at 96, 150 and 300 dpi, drawn twice in bands:
// byte for byte the same pixels each time.
TEST(CorpusBandingTest, EveryPageDrawnAgainGivesTheSamePixels) {
  // Compares banded drawings with each other, never with a one-band drawing, so no tolerance is
  // needed. A difference here means the result depends on how the threads were scheduled.
  const std::string folder = pexolt::testing::CorpusDir().string();
  const std::vector<std::string> names = pexolt::testing::CorpusDocumentNames();
  ASSERT_FALSE(names.empty()) << "no corpus in " << folder;
  int pages = 0;
  for (const std::string& name : names) {
    const std::string file = folder + "/" + name;
    auto package = package::Package::Open(file, package::FileMode::Open, package::FileAccess::Read, package::FileShare::Read);
    xps::XpsDocument document(*package, xps::CompressionOption::Normal, "file://" + file);
    const PackagePartReader parts(*package);
    const auto sequence = document.GetFixedDocumentSequence();
    ASSERT_TRUE(sequence) << file;
    int pageNumber = 0;
    for (const auto& reference : sequence->References()) {
      const auto fixedDocument = reference.GetDocument(false);
      for (const auto& content : fixedDocument->Pages()) {
        const auto page = content.GetPageRoot(false);
        ++pageNumber;
        ++pages;
        for (const double dpi : {96.0, 150.0, 300.0}) {
          const double scale = dpi / 96.0;
          // Rounds the size down just as RenderInBands does, so the plan is made for the very
          // raster that is drawn. The lower bound of two keeps threads at work on small pages too.
          const int bands = std::max(2, PlannedBands(static_cast<int>(std::floor(page->Width() * scale)),
                                                     static_cast<int>(std::floor(page->Height() * scale))));
          const Raster first = RenderInBands(*page, parts, scale, bands);
          // Runs once as it stands, which with `first` makes two drawings; a higher bound adds
          // more repeats.
          for (int run = 1; run < 2; ++run) {
            EXPECT_EQ(FirstDifferentRow(first, RenderInBands(*page, parts, scale, bands)), -1)
                << name << " page " << pageNumber << " at " << dpi << " dpi, " << bands << " bands, run " << run;
          }
        }
      }
    }
  }
  // Documents that open but hold no pages would otherwise let the test pass without a comparison.
  EXPECT_GT(pages, 0);
}

}  // namespace
}  // namespace pexolt::render::interp_testing

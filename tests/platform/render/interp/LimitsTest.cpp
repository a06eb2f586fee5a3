// SPDX-License-Identifier: Apache-2.0
// Bounds that keep bad pages harmless: nesting, visual brushes that contain
// themselves, path points, dashes and the raster size fail the page with
// RenderError instead of exhausting the stack, memory or time.
#include <string>

#include <gtest/gtest.h>

#include "tests/platform/render/RenderTestSupport.h"

namespace pexolt::render::interp_testing {
namespace {

// Puts `inner` below `depth` nested canvases: depth 2 gives two opening tags, `inner`, then two
// closing tags. The two loops run equally often, which keeps the markup well formed, and depth 0
// returns `inner` unchanged.
std::string NestedCanvases(int depth, const std::string& inner) {
  std::string body;
  for (int i = 0; i < depth; ++i) body += "<Canvas>";
  body += inner;
  for (int i = 0; i < depth; ++i) body += "</Canvas>";
  return body;
}

// Fills the whole 20 x 20 page when drawn directly. It holds no child elements, so one copy adds
// one drawn element, which the counts below rely on.
constexpr const char* kSquare = "<Path Fill=\"#FF0000\" Data=\"M 0,0 H 20 V 20 H 0 Z\"/>";

TEST(LimitsTest, NestingWithinTheBoundDraws) {
  RenderLimits limits;
  // Together with the next test this pins the exact edge of the bound: the path inside 49 canvases
  // still draws, inside 50 it fails.
  limits.maxNestingDepth = 50;
  const Raster raster = RenderMarkup(Page(NestedCanvases(49, kSquare)), 1, limits);
  // The absence of an exception is not enough here; the pixel shows that content at the deepest
  // allowed level is painted and not dropped.
  EXPECT_PIXEL(raster, 10, 10, kRed, 0);
}

TEST(LimitsTest, NestingBeyondTheBoundFails) {
  RenderLimits limits;
  limits.maxNestingDepth = 50;
  EXPECT_THROW(RenderMarkup(Page(NestedCanvases(50, kSquare)), 1, limits), RenderError);
}

// The page root, 254 canvases and the path make 256 levels, just what the reader accepts, so the
// markup parses and the failure comes from the renderer. No limits are passed, so the default has
// to catch it.
TEST(LimitsTest, DeepestParsablePageFailsWithTheDefaultBound) {
  // The XML reader allows 256 levels; the renderer's default bound is lower.
  EXPECT_THROW(RenderMarkup(Page(NestedCanvases(254, kSquare))), RenderError);
}

// Painting the outer path needs the brush's tile, the tile needs the inner path, and that path
// needs the same brush again. Only a bound ends this recursion, here a default one. The whole page
// fails, unlike a key that is not found, which costs only the element using it.
TEST(LimitsTest, VisualBrushContainingItselfFails) {
  const std::string page = Page(
      "<FixedPage.Resources><ResourceDictionary>"
      "<VisualBrush x:Key=\"loop\" Viewbox=\"0,0,10,10\" ViewboxUnits=\"Absolute\" Viewport=\"0,0,10,10\" "
      "ViewportUnits=\"Absolute\"><VisualBrush.Visual><Path Fill=\"{StaticResource loop}\" "
      "Data=\"M 0,0 H 10 V 10 H 0 Z\"/></VisualBrush.Visual></VisualBrush>"
      "</ResourceDictionary></FixedPage.Resources>"
      "<Path Fill=\"{StaticResource loop}\" Data=\"M 0,0 H 20 V 20 H 0 Z\"/>");
  EXPECT_THROW(RenderMarkup(page), RenderError);
}

// A brush whose visual is `paths` squares, drawn by `uses` squares.
std::string SharedVisualBrush(int paths, int uses) {
  std::string visual;
  // The squares lie on top of each other, so more of them raise the element count without changing
  // the size of the tile.
  for (int i = 0; i < paths; ++i) visual += kSquare;
  std::string body =
      "<FixedPage.Resources><ResourceDictionary>"
      "<VisualBrush x:Key=\"many\" Viewbox=\"0,0,20,20\" ViewboxUnits=\"Absolute\" Viewport=\"0,0,20,20\" "
      "ViewportUnits=\"Absolute\"><VisualBrush.Visual><Canvas>" + visual +
      "</Canvas></VisualBrush.Visual></VisualBrush></ResourceDictionary></FixedPage.Resources>";
  // Each use is a path of its own that refers to the one definition. The path is as large as the
  // viewport, so one tile covers it.
  for (int i = 0; i < uses; ++i) body += "<Path Fill=\"{StaticResource many}\" Data=\"M 0,0 H 20 V 20 H 0 Z\"/>";
  return body;
}

TEST(LimitsTest, VisualBrushTilesOverThePageBoundFail) {
  RenderLimits limits;
  // Four uses reach the bound and pass, the fifth exceeds it. The tiles are counted per use,
  // although all uses share one brush.
  limits.maxVisualBrushTiles = 4;
  EXPECT_NO_THROW(RenderMarkup(Page(SharedVisualBrush(1, 4)), 1, limits));
  EXPECT_THROW(RenderMarkup(Page(SharedVisualBrush(1, 5)), 1, limits), RenderError);
}

TEST(LimitsTest, BrushTilePixelsOverThePageBoundFail) {
  // Each use makes a tile of 20 x 20 pixels at scale 1.
  RenderLimits limits;
  // Two uses make 2 x 400 = 800 pixels and stay below the bound; three make 1200. No single tile
  // comes near 1000, so the sum over the page is what fails.
  limits.maxPageTilePixels = 1000;
  EXPECT_NO_THROW(RenderMarkup(Page(SharedVisualBrush(1, 2)), 1, limits));
  EXPECT_THROW(RenderMarkup(Page(SharedVisualBrush(1, 3)), 1, limits), RenderError);
}

TEST(LimitsTest, ElementsDrawnOverThePageBoundFail) {
  // Each use of the brush draws its path, the canvas of its visual and the
  // visual's three squares: five elements.
  RenderLimits limits;
  // Four uses draw 4 x 5 = 20 elements, exactly the bound, and five draw 25.
  limits.maxDrawnElements = 20;
  EXPECT_NO_THROW(RenderMarkup(Page(SharedVisualBrush(3, 4)), 1, limits));
  EXPECT_THROW(RenderMarkup(Page(SharedVisualBrush(3, 5)), 1, limits), RenderError);
  // Plain elements count the same.
  std::string squares;
  // One square more than the bound of 20, with no brush involved.
  for (int i = 0; i < 21; ++i) squares += kSquare;
  EXPECT_THROW(RenderMarkup(Page(squares), 1, limits), RenderError);
}

std::string LongPolyline(int points) {
  std::string data = "M 0,0 L";
  // The remainders keep both coordinates between 0 and 19, inside the page, and make neighbouring
  // points differ: 0,0 then 1,7 then 2,14 then 3,1.
  for (int i = 0; i < points; ++i) data += " " + std::to_string(i % 20) + "," + std::to_string((i * 7) % 20);
  return data;
}

TEST(LimitsTest, PathOverThePointBoundFails) {
  RenderLimits limits;
  // 900 and 1200 points lie well to either side of the bound, so the outcome does not depend on
  // whether the starting point is counted as well.
  limits.maxPathPoints = 1000;
  EXPECT_NO_THROW(RenderMarkup(Page("<Path Fill=\"#FF0000\" Data=\"" + LongPolyline(900) + "\"/>"), 1, limits));
  EXPECT_THROW(RenderMarkup(Page("<Path Fill=\"#FF0000\" Data=\"" + LongPolyline(1200) + "\"/>"), 1, limits),
               RenderError);
}

TEST(LimitsTest, FigureElementsCountAgainstThePointBound) {
  RenderLimits limits;
  // The points arrive through a PolyLineSegment element and not through the Data shorthand, and
  // the same bound has to hold on that route: 1200 points against 1000.
  limits.maxPathPoints = 1000;
  std::string points;
  for (int i = 0; i < 1200; ++i) points += std::to_string(i % 20) + ",5 ";
  EXPECT_THROW(RenderMarkup(Page("<Path Fill=\"#FF0000\"><Path.Data><PathGeometry><PathFigure StartPoint=\"0,0\">"
                                 "<PolyLineSegment Points=\"" + points + "\"/></PathFigure></PathGeometry>"
                                 "</Path.Data></Path>"),
                            1, limits),
               RenderError);
}

TEST(LimitsTest, PathsOverThePagePointBoundFail) {
  RenderLimits limits;
  limits.maxPathPoints = 1000;
  // One path of 900 points respects both bounds. Two of them still respect the bound per path but
  // add up to 1800 points, so only the page total can make the second call throw.
  limits.maxPagePathPoints = 1500;
  const std::string path = "<Path Fill=\"#FF0000\" Data=\"" + LongPolyline(900) + "\"/>";
  EXPECT_NO_THROW(RenderMarkup(Page(path), 1, limits));
  EXPECT_THROW(RenderMarkup(Page(path + path), 1, limits), RenderError);
}

TEST(LimitsTest, HugeHiddenPathStillFailsQuickly) {
  // Two million points; the parser stops at the bound instead of reading them all.
  RenderLimits limits;
  limits.maxPathPoints = 10000;
  std::string data = "M 0,0 L";
  // Each point adds the four characters " 1,1", hence the factor of 4; reserving ahead avoids
  // repeated copying while the string grows to about eight million characters.
  data.reserve(2'000'000 * 4);
  for (int i = 0; i < 2'000'000; ++i) data += " 1,1";
  EXPECT_THROW(RenderMarkup(Page("<Path Fill=\"#FF0000\" Data=\"" + data + "\"/>"), 1, limits), RenderError);
}

TEST(LimitsTest, DashesBeyondTheBoundFail) {
  RenderLimits limits;
  // The geometry has only three points; the dashes are what exceeds the bound. The line is about
  // 48.3 units long and a dash with its gap takes 0.002 at the default thickness of 1, which makes
  // roughly 24,000 dashes.
  limits.maxPathPoints = 10000;
  // Runs once with the default dash cap and once with triangular caps, so the bound has to hold
  // for both.
  for (const char* caps : {"", "StrokeDashCap=\"Triangle\""}) {
    EXPECT_THROW(RenderMarkup(Page(std::string("<Path Stroke=\"#FF0000\" StrokeDashArray=\"0.001 0.001\" ") + caps +
                                   " Data=\"M 0,0 L 20,20 L 0,20\"/>"),
                              1, limits),
                 RenderError)
        << caps;
  }
}


TEST(LimitsTest, TargetBeyondThePixelBoundFails) {
  RenderLimits limits;
  // The bound applies to width times height, not to one side, and 300 lies between the two page
  // sizes.
  limits.maxTargetPixels = 300;
  EXPECT_THROW(RenderMarkup(Page(kSquare), 1, limits), RenderError);  // 400 pixels
  EXPECT_NO_THROW(RenderMarkup(Page(kSquare, 10, 10), 1, limits));    // 100 pixels
}

TEST(LimitsTest, MalformedTargetsFail) {
  // RenderFixedPage is called directly here, because the test has to supply a target of its own
  // with one wrong value at a time.
  xml::Document markup = xml::ParseDocument(Page(kSquare));
  const xps::FixedPage page(package::PartUri::Parse(kPagePart), std::move(markup), 20, 20);
  // 400 pixels of four bytes make 20 rows of 80 bytes, the stride of the valid target. The vector
  // must outlive the calls, as the targets only point into it.
  std::vector<uint32_t> pixels(400);
  uint8_t* data = reinterpret_cast<uint8_t*>(pixels.data());
  const MemoryParts parts;
  EXPECT_THROW(RenderFixedPage(page, parts, {data, 20, 20, 40, 1, 1}), RenderError);    // stride too small
  EXPECT_THROW(RenderFixedPage(page, parts, {nullptr, 20, 20, 80, 1, 1}), RenderError);  // no pixels
  EXPECT_THROW(RenderFixedPage(page, parts, {data, 0, 20, 80, 1, 1}), RenderError);
  // One zero scale is enough to refuse the target, even if the other is valid.
  EXPECT_THROW(RenderFixedPage(page, parts, {data, 20, 20, 80, 0, 1}), RenderError);     // no scale
  // The same page and buffer succeed once every value is right, so the failures above stem from
  // the value changed in each.
  EXPECT_NO_THROW(RenderFixedPage(page, parts, {data, 20, 20, 80, 1, 1}));
}

}  // namespace
}  // namespace pexolt::render::interp_testing

// SPDX-License-Identifier: Apache-2.0
// Canvases and the properties every element shares: transforms (attribute
// and element, nested, the page scale), clips, opacity and groups, opacity
// masks and aliased edges.
#include <string>

#include <gtest/gtest.h>

#include "engine/platform/imaging/PngEncoder.h"
#include "tests/platform/render/RenderTestSupport.h"

namespace pexolt::render::interp_testing {
namespace {

constexpr const char* kSquare5 = "M 0,0 H 5 V 5 H 0 Z";          // 5 x 5 at the origin
constexpr const char* kEverything = "M -50,-50 H 50 V 50 H -50 Z";  // covers the page

std::string RedPath(const std::string& data, const std::string& attributes = "") {
  return "<Path Fill=\"#FF0000\" Data=\"" + data + "\" " + attributes + "/>";
}

struct TransformCase {
  const char* name;
  std::string body;
  int redX, redY;      // a pixel the transformed square covers
  int clearX, clearY;  // one it would cover untransformed or transformed wrongly
};

void PrintTo(const TransformCase& c, std::ostream* out) { *out << c.name; }

class TransformTest : public ::testing::TestWithParam<TransformCase> {};

TEST_P(TransformTest, MovesTheGeometry) {
  const TransformCase& c = GetParam();
  const Raster raster = RenderBody(c.body);
  EXPECT_PIXEL(raster, c.redX, c.redY, kRed, 0);
  EXPECT_PIXEL(raster, c.clearX, c.clearY, kClear, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Transforms, TransformTest,
    ::testing::Values(
        TransformCase{"PathAttribute", RedPath(kSquare5, "RenderTransform=\"1,0,0,1,10,0\""), 12, 2, 2, 2},
        TransformCase{"PathElement",
                      std::string("<Path Fill=\"#FF0000\" Data=\"") + kSquare5 +
                          "\"><Path.RenderTransform><MatrixTransform Matrix=\"1,0,0,1,0,10\"/>"
                          "</Path.RenderTransform></Path>",
                      2, 12, 2, 2},
        TransformCase{"CanvasAttribute",
                      "<Canvas RenderTransform=\"2,0,0,2,0,0\">" + RedPath(kSquare5) + "</Canvas>", 8, 8, 11, 11},
        TransformCase{"CanvasElement",
                      "<Canvas><Canvas.RenderTransform><MatrixTransform Matrix=\"3,0,0,3,0,0\"/>"
                      "</Canvas.RenderTransform>" + RedPath(kSquare5) + "</Canvas>",
                      13, 13, 16, 16},
        // The inner transform applies first: (0..2 + 5) * 2 = 10..14, not 0..4 + 5.
        TransformCase{"NestedInnerFirst",
                      "<Canvas RenderTransform=\"2,0,0,2,0,0\"><Canvas RenderTransform=\"1,0,0,1,5,0\">" +
                          RedPath("M 0,0 H 2 V 2 H 0 Z") + "</Canvas></Canvas>",
                      12, 1, 6, 1},
        TransformCase{"PathTransformAfterCanvas",
                      "<Canvas RenderTransform=\"1,0,0,1,10,0\">" +
                          RedPath(kSquare5, "RenderTransform=\"1,0,0,1,0,10\"") + "</Canvas>",
                      12, 12, 2, 12},
        // A quarter turn: x' = -y + 20, y' = x.
        TransformCase{"Rotation", RedPath("M 0,0 H 10 V 5 H 0 Z", "RenderTransform=\"0,1,-1,0,20,0\""), 17, 8, 8, 2},
        TransformCase{"Skew", RedPath("M 0,0 H 5 V 10 H 0 Z", "RenderTransform=\"1,0,1,1,0,0\""), 12, 9, 1, 9}),
    [](const ::testing::TestParamInfo<TransformCase>& info) { return std::string(info.param.name); });

TEST(TransformTest, PageScaleAppliesToEverything) {
  const Raster raster = RenderMarkup(Page(RedPath(kSquare5, "RenderTransform=\"1,0,0,1,5,5\"")), 2);
  ASSERT_EQ(raster.width, 40);
  EXPECT_PIXEL(raster, 11, 11, kRed, 0);
  EXPECT_PIXEL(raster, 19, 19, kRed, 0);
  EXPECT_PIXEL(raster, 21, 21, kClear, 0);
  EXPECT_PIXEL(raster, 9, 9, kClear, 0);
}

TEST(TransformTest, SingularTransformDrawsNothing) {
  const Raster raster = RenderBody(
      "<Canvas RenderTransform=\"0,0,0,0,5,5\"><Path Fill=\"#FF0000\" Stroke=\"#00FF00\" Data=\"M 0,0 H 5 V 5 H 0 Z\"/>"
      "</Canvas>");
  for (const uint32_t word : raster.words) ASSERT_EQ(word >> 24, 0u);
}

class MalformedTransformTest : public ::testing::TestWithParam<const char*> {};

TEST_P(MalformedTransformTest, LeavesTheCanvasAndItsContentOut) {
  ExpectElementLeftOut(std::string("<Canvas ") + GetParam() + ">" + RedPath(kSquare5) + "</Canvas>");
}

INSTANTIATE_TEST_SUITE_P(Values, MalformedTransformTest,
                         ::testing::Values("RenderTransform=\"1,0,0,1\"", "RenderTransform=\"1,0,0,1,0,0,0\"",
                                           "RenderTransform=\"a,b,c,d,e,f\"", "RenderTransform=\"{Binding x}\""));

TEST(TransformTest, RenderTransformElementMustBeAMatrixTransform) {
  ExpectElementLeftOut("<Canvas><Canvas.RenderTransform><SolidColorBrush Color=\"#FF0000\"/>"
                       "</Canvas.RenderTransform>" + RedPath(kSquare5) + "</Canvas>");
}

struct ClipCase {
  const char* name;
  std::string body;
  std::vector<std::pair<int, int>> red;
  std::vector<std::pair<int, int>> clear;
};

void PrintTo(const ClipCase& c, std::ostream* out) { *out << c.name; }

class ClipTest : public ::testing::TestWithParam<ClipCase> {};

TEST_P(ClipTest, LimitsWhatIsDrawn) {
  const ClipCase& c = GetParam();
  const Raster raster = RenderBody(c.body);
  for (const auto& [x, y] : c.red) EXPECT_PIXEL(raster, x, y, kRed, 0);
  for (const auto& [x, y] : c.clear) EXPECT_PIXEL(raster, x, y, kClear, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Clips, ClipTest,
    ::testing::Values(
        ClipCase{"PathAttribute", RedPath(kEverything, "Clip=\"M 5,5 H 15 V 15 H 5 Z\""), {{10, 10}}, {{2, 2}, {16, 16}}},
        ClipCase{"PathElement",
                 std::string("<Path Fill=\"#FF0000\" Data=\"") + kEverything +
                     "\"><Path.Clip><PathGeometry Figures=\"M 5,5 H 15 V 15 H 5 Z\"/></Path.Clip></Path>",
                 {{10, 10}},
                 {{2, 2}}},
        ClipCase{"EvenOddClipHasAHole", RedPath(kEverything, "Clip=\"M 0,0 H 20 V 20 H 0 Z M 5,5 H 15 V 15 H 5 Z\""),
                 {{2, 2}}, {{10, 10}}},
        ClipCase{"NonZeroClipIsWhole",
                 RedPath(kEverything, "Clip=\"F1 M 0,0 H 20 V 20 H 0 Z M 5,5 H 15 V 15 H 5 Z\""), {{2, 2}, {10, 10}}, {}},
        ClipCase{"CanvasClipCoversChildren",
                 "<Canvas Clip=\"M 0,0 H 10 V 20 H 0 Z\">" + RedPath(kEverything) + RedPath(kEverything) + "</Canvas>",
                 {{5, 5}}, {{15, 5}}},
        ClipCase{"NestedClipsIntersect",
                 "<Canvas Clip=\"M 0,0 H 10 V 20 H 0 Z\"><Canvas Clip=\"M 0,0 H 20 V 10 H 0 Z\">" + RedPath(kEverything) +
                     "</Canvas></Canvas>",
                 {{5, 5}}, {{15, 5}, {5, 15}}},
        // The clip lies in the element's space after its own RenderTransform.
        ClipCase{"ClipFollowsRenderTransform",
                 "<Canvas RenderTransform=\"1,0,0,1,10,0\" Clip=\"M 0,0 H 5 V 20 H 0 Z\">" + RedPath(kEverything) +
                     "</Canvas>",
                 {{12, 5}}, {{5, 5}, {17, 5}}},
        ClipCase{"PathClipFollowsItsRenderTransform",
                 RedPath(kEverything, "RenderTransform=\"1,0,0,1,10,0\" Clip=\"M 0,0 H 5 V 20 H 0 Z\""), {{12, 5}},
                 {{5, 5}, {17, 5}}},
        ClipCase{"ClipEndsWithItsElement",
                 "<Canvas Clip=\"M 0,0 H 5 V 5 H 0 Z\">" + RedPath(kSquare5) + "</Canvas>" +
                     RedPath("M 10,10 H 20 V 20 H 10 Z"),
                 {{2, 2}, {15, 15}}, {{7, 7}}}),
    [](const ::testing::TestParamInfo<ClipCase>& info) { return std::string(info.param.name); });

// Opacity ---------------------------------------------------------------------

TEST(OpacityTest, ElementOpacityScalesAlpha) {
  const Raster raster = RenderBody(RedPath(kEverything, "Opacity=\"0.5\""));
  EXPECT_PIXEL(raster, 10, 10, (Rgba{255, 0, 0, 128}), 1);
}

TEST(OpacityTest, ElementBrushAndColourAlphaMultiply) {
  const Raster raster = RenderBody(std::string("<Path Opacity=\"0.5\" Data=\"") + kEverything +
                                   "\"><Path.Fill><SolidColorBrush Opacity=\"0.5\" Color=\"#80FF0000\"/>"
                                   "</Path.Fill></Path>");
  EXPECT_PIXEL(raster, 10, 10, (Rgba{255, 0, 0, 32}), 1);
}

TEST(OpacityTest, OpacityIsClampedToZeroAndOne) {
  const Raster over = RenderBody(RedPath(kEverything, "Opacity=\"1.5\""));
  EXPECT_PIXEL(over, 10, 10, kRed, 0);
  const Raster under = RenderBody(RedPath(kEverything, "Opacity=\"-0.5\""));
  EXPECT_PIXEL(under, 10, 10, kClear, 0);
}

TEST(OpacityTest, PathWithFillAndStrokeCompositesAsOne) {
  // The stroke over the fill, then both at half opacity: only the stroke's
  // blue shows where it covers the fill.
  const Raster raster = RenderBody("<Path Fill=\"#FF0000\" Stroke=\"#0000FF\" StrokeThickness=\"4\" Opacity=\"0.5\" "
                                   "Data=\"M 4,4 H 16 V 16 H 4 Z\"/>");
  EXPECT_PIXEL(raster, 5, 10, (Rgba{0, 0, 255, 128}), 1);
  EXPECT_PIXEL(raster, 10, 10, (Rgba{255, 0, 0, 128}), 1);
}

// mutool multiplies a canvas's opacity into each child's paint instead, so
// overlaps of its children come out darker there.
TEST(OpacityTest, CanvasOpacityCompositesChildrenAsAGroup) {
  // Overlapping opaque children: within the group the top one hides the
  // other, so the overlap is as light as either alone.
  const Raster raster = RenderBody("<Canvas Opacity=\"0.5\">" + RedPath("M 0,0 H 12 V 20 H 0 Z") +
                                   "<Path Fill=\"#0000FF\" Data=\"M 8,0 H 20 V 20 H 8 Z\"/></Canvas>");
  EXPECT_PIXEL(raster, 4, 10, (Rgba{255, 0, 0, 128}), 1);
  EXPECT_PIXEL(raster, 10, 10, (Rgba{0, 0, 255, 128}), 1);
  EXPECT_PIXEL(raster, 16, 10, (Rgba{0, 0, 255, 128}), 1);
}

TEST(OpacityTest, NestedOpacitiesMultiply) {
  const Raster raster =
      RenderBody("<Canvas Opacity=\"0.5\"><Canvas Opacity=\"0.5\">" + RedPath(kEverything, "Opacity=\"0.5\"") +
                 "</Canvas></Canvas>");
  EXPECT_PIXEL(raster, 10, 10, (Rgba{255, 0, 0, 32}), 1);
}

TEST(OpacityTest, ZeroOpacityCanvasDrawsNothingAndSkipsItsContent) {
  // Even content that would fail is not looked at.
  const Raster raster =
      RenderBody("<Canvas Opacity=\"0\">" + RedPath(kEverything) + "<Path Fill=\"#FF0000\" Data=\"M 0\"/></Canvas>");
  EXPECT_PIXEL(raster, 10, 10, kClear, 0);
}

// Opacity masks ----------------------------------------------------------------

std::string HorizontalAlphaRamp(const std::string& owner) {
  return "<" + owner +
         ".OpacityMask><LinearGradientBrush MappingMode=\"Absolute\" StartPoint=\"0,0\" EndPoint=\"20,0\">"
         "<LinearGradientBrush.GradientStops><GradientStop Color=\"#00000000\" Offset=\"0\"/>"
         "<GradientStop Color=\"#FF000000\" Offset=\"1\"/></LinearGradientBrush.GradientStops>"
         "</LinearGradientBrush></" +
         owner + ".OpacityMask>";
}

TEST(OpacityMaskTest, SolidMaskActsAsOpacity) {
  const Raster raster = RenderBody(std::string("<Path Fill=\"#FF0000\" Data=\"") + kEverything +
                                   "\"><Path.OpacityMask><SolidColorBrush Color=\"#80000000\"/>"
                                   "</Path.OpacityMask></Path>");
  EXPECT_PIXEL(raster, 10, 10, (Rgba{255, 0, 0, 128}), 1);
}

TEST(OpacityMaskTest, OnlyTheMasksAlphaCounts) {
  const Raster raster = RenderBody(std::string("<Path Fill=\"#FF0000\" Data=\"") + kEverything + "\">" +
                                   HorizontalAlphaRamp("Path") + "</Path>");
  EXPECT_LT(raster.Alpha(0, 10), 16);
  EXPECT_NEAR(raster.Alpha(10, 10), 134, 8);
  EXPECT_GT(raster.Alpha(19, 10), 240);
  // The mask's black does not darken the red.
  EXPECT_PIXEL(raster, 10, 10, (Rgba{255, 0, 0, raster.Alpha(10, 10)}), 2);
}

TEST(OpacityMaskTest, CanvasMaskAppliesToTheGroup) {
  const Raster raster = RenderBody("<Canvas>" + HorizontalAlphaRamp("Canvas") + RedPath("M 0,0 H 12 V 20 H 0 Z") +
                                   "<Path Fill=\"#0000FF\" Data=\"M 8,0 H 20 V 20 H 8 Z\"/></Canvas>");
  EXPECT_PIXEL(raster, 10, 10, (Rgba{0, 0, 255, raster.Alpha(10, 10)}), 2);
  EXPECT_NEAR(raster.Alpha(10, 10), 134, 8);
  EXPECT_LT(raster.Alpha(1, 10), 24);
}

TEST(OpacityMaskTest, MaskAndOpacityMultiply) {
  const Raster raster = RenderBody("<Canvas Opacity=\"0.5\">" + HorizontalAlphaRamp("Canvas") + RedPath(kEverything) +
                                   "</Canvas>");
  EXPECT_NEAR(raster.Alpha(19, 10), 125, 6);
  EXPECT_NEAR(raster.Alpha(10, 10), 67, 6);
}

TEST(OpacityMaskTest, MaskFollowsTheElementTransform) {
  // The ramp runs over the path's own user space, scaled by two: opaque from x 40 on.
  const Raster raster = RenderMarkup(Page(std::string("<Path Fill=\"#FF0000\" RenderTransform=\"0.5,0,0,0.5,0,0\" "
                                                      "Data=\"M 0,0 H 40 V 40 H 0 Z\">") +
                                          HorizontalAlphaRamp("Path") + "</Path>"));
  EXPECT_GT(raster.Alpha(11, 5), 240);
  EXPECT_NEAR(raster.Alpha(5, 5), 134, 10);
}

TEST(OpacityMaskTest, TransparentMaskHidesTheElement) {
  const Raster raster = RenderBody(std::string("<Path Fill=\"#FF0000\" Data=\"") + kEverything +
                                   "\"><Path.OpacityMask><SolidColorBrush Color=\"#00FFFFFF\"/>"
                                   "</Path.OpacityMask></Path>");
  EXPECT_PIXEL(raster, 10, 10, kClear, 0);
}

TEST(OpacityMaskTest, ImageMaskUsesItsAlpha) {
  // A 2 x 1 image: left pixel opaque white, right pixel transparent.
  const uint32_t pixels[2] = {0xffffffff, 0x00000000};
  MemoryParts parts;
  parts.Add("/Resources/mask.png", imaging::EncodePng(reinterpret_cast<const uint8_t*>(pixels), 2, 1, 8, 96, 96));
  const Raster raster = RenderMarkup(
      Page(std::string("<Path Fill=\"#0000FF\" Data=\"") + kEverything +
           "\"><Path.OpacityMask><ImageBrush ImageSource=\"/Resources/mask.png\" Viewbox=\"0,0,2,1\" "
           "ViewboxUnits=\"Absolute\" Viewport=\"0,0,20,20\" ViewportUnits=\"Absolute\"/></Path.OpacityMask></Path>"),
      parts);
  EXPECT_PIXEL(raster, 2, 10, kBlue, 0);
  EXPECT_PIXEL(raster, 17, 10, kClear, 0);
}

// A group is limited to where its element draws: whatever reaches past the
// path (miter tips, square caps, a wide pen) must still be composited whole.
// Each case draws at half opacity through a group and is compared, pixel by
// pixel, with the same element drawn opaque without any group.
struct BoundedGroupCase {
  const char* name;
  const char* element;  // a Path with %s where the opacity attributes or mask go
  const char* halfOpacity;
};

class BoundedGroupTest : public ::testing::TestWithParam<BoundedGroupCase> {};

std::string WithOpacity(const char* element, const std::string& opacity) {
  std::string markup = element;
  markup.replace(markup.find("%s"), 2, opacity);
  return markup;
}

TEST_P(BoundedGroupTest, GroupedDrawingIsTheOpaqueDrawingAtHalfAlpha) {
  const BoundedGroupCase& c = GetParam();
  const Raster opaque = RenderMarkup(Page(WithOpacity(c.element, ""), 40, 40), 2);
  const Raster half = RenderMarkup(Page(WithOpacity(c.element, c.halfOpacity), 40, 40), 2);
  int drawn = 0;
  for (int y = 0; y < opaque.height; ++y) {
    for (int x = 0; x < opaque.width; ++x) {
      const int expected = (opaque.Alpha(x, y) + 1) / 2;
      ASSERT_NEAR(half.Alpha(x, y), expected, 2) << "at pixel (" << x << ", " << y << ")";
      if (opaque.Alpha(x, y) > 0) ++drawn;
    }
  }
  EXPECT_GT(drawn, 100);
}

const char kHalfMask[] =
    "><Path.OpacityMask><LinearGradientBrush MappingMode=\"Absolute\" StartPoint=\"0,0\" EndPoint=\"40,0\">"
    "<LinearGradientBrush.GradientStops><GradientStop Color=\"#80000000\" Offset=\"0\"/>"
    "<GradientStop Color=\"#80000000\" Offset=\"1\"/></LinearGradientBrush.GradientStops>"
    "</LinearGradientBrush></Path.OpacityMask";

// The elements close their start tag after %s, so a mask can follow it.
const BoundedGroupCase kBoundedGroupCases[] = {
    {"SharpMiterPastTheFill",
     "<Path Fill=\"#0000FF\" Stroke=\"#FF0000\" StrokeThickness=\"6\" StrokeMiterLimit=\"10\" "
     "Data=\"M 8,30 L 20,16 L 32,30 Z\" %s></Path>",
     "Opacity=\"0.5\""},
    {"SharpMiterUnderAMask",
     "<Path Stroke=\"#FF0000\" StrokeThickness=\"6\" StrokeMiterLimit=\"10\" "
     "Data=\"M 8,30 L 20,16 L 32,30 Z\" %s></Path>",
     kHalfMask},
    {"SquareCapsOfADashedLine",
     "<Path Fill=\"#00FF00\" Stroke=\"#FF0000\" StrokeThickness=\"8\" StrokeDashArray=\"1 1\" "
     "StrokeDashCap=\"Square\" StrokeStartLineCap=\"Square\" StrokeEndLineCap=\"Triangle\" "
     "Data=\"M 10,20 L 30,20\" %s></Path>",
     "Opacity=\"0.5\""},
    {"StrokeInAScaledSpace",
     "<Path Fill=\"#00FF00\" Stroke=\"#FF0000\" StrokeThickness=\"2\" RenderTransform=\"4,0,0,1,0,0\" "
     "Data=\"M 3,10 L 7,10 L 5,30 Z\" %s></Path>",
     "Opacity=\"0.5\""},
};

INSTANTIATE_TEST_SUITE_P(Elements, BoundedGroupTest, ::testing::ValuesIn(kBoundedGroupCases),
                         [](const ::testing::TestParamInfo<BoundedGroupCase>& info) { return info.param.name; });

TEST(VisualTest, APathFilledWithPathsKeepsItsOwnGeometry) {
  // The brush's paths are read while the outer path is being drawn: the
  // outer path is still filled in its own shape (the tile repeats a blue
  // square in its top-left quarter), then a path after it in its own.
  const Raster raster = RenderBody(
      "<Path Data=\"M 2,2 H 18 V 18 H 2 Z\"><Path.Fill><VisualBrush Viewbox=\"0,0,4,4\" ViewboxUnits=\"Absolute\" "
      "Viewport=\"0,0,4,4\" ViewportUnits=\"Absolute\" TileMode=\"Tile\"><VisualBrush.Visual>"
      "<Path Fill=\"#0000FF\" Data=\"M 0,0 H 2 V 2 H 0 Z\"/></VisualBrush.Visual></VisualBrush></Path.Fill></Path>" +
      RedPath("M 0,19 H 20 V 20 H 0 Z"));
  EXPECT_PIXEL(raster, 16, 16, kBlue, 0);
  EXPECT_PIXEL(raster, 4, 16, kBlue, 0);
  EXPECT_PIXEL(raster, 15, 15, kClear, 0);  // a tile's empty quarter
  EXPECT_PIXEL(raster, 0, 0, kClear, 0);
  EXPECT_PIXEL(raster, 10, 19, kRed, 0);
}

TEST(VisualTest, VisualBrushDrawsItsVisualThroughTheInterpreter) {
  // The tile's visual is a canvas with its own transform, clip and a group
  // opacity: all of it applies inside the brush.
  const Raster raster = RenderBody(std::string("<Path Data=\"") + kEverything +
                                   "\"><Path.Fill><VisualBrush Viewbox=\"0,0,20,20\" ViewboxUnits=\"Absolute\" "
                                   "Viewport=\"0,0,20,20\" ViewportUnits=\"Absolute\"><VisualBrush.Visual>"
                                   "<Canvas RenderTransform=\"1,0,0,1,10,0\" Clip=\"M 0,0 H 10 V 10 H 0 Z\" "
                                   "Opacity=\"0.5\">" +
                                   RedPath(kEverything) + "<Path Fill=\"#0000FF\" Data=\"M 0,0 H 20 V 5 H 0 Z\"/>" +
                                   "</Canvas></VisualBrush.Visual></VisualBrush></Path.Fill></Path>");
  EXPECT_PIXEL(raster, 15, 2, (Rgba{0, 0, 255, 128}), 1);
  EXPECT_PIXEL(raster, 15, 7, (Rgba{255, 0, 0, 128}), 1);
  EXPECT_PIXEL(raster, 5, 7, kClear, 0);
  EXPECT_PIXEL(raster, 15, 15, kClear, 0);
}

// Edge mode ----------------------------------------------------------------------

int GreyPixels(const Raster& raster) {
  int count = 0;
  for (const uint32_t word : raster.words) {
    const uint32_t alpha = word >> 24;
    if (alpha != 0 && alpha != 255) ++count;
  }
  return count;
}

constexpr const char* kDisc = "M 2,10 A 8,8 0 1 1 18,10 A 8,8 0 1 1 2,10 Z";

// A canvas's property elements are found wherever they stand among its
// children, however many children it has (with many, they are found in one
// walk and kept for each property asked about).
class CanvasPropertiesTest : public ::testing::TestWithParam<int> {};

TEST_P(CanvasPropertiesTest, TakeEffectAmongManyChildren) {
  std::string paths;
  for (int i = 0; i < GetParam(); ++i) paths += RedPath("M 0,0 H 1 V 1 H 0 Z", "RenderTransform=\"1,0,0,1,2,18\"");
  const std::string body =
      "<Canvas>" + paths +
      "<Canvas.RenderTransform><MatrixTransform Matrix=\"1,0,0,1,1,0\"/></Canvas.RenderTransform>" +
      RedPath(kSquare5) +
      "<mc:AlternateContent xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\">"
      "<mc:Fallback><Canvas.Clip><PathGeometry Figures=\"M 0,0 H 4 V 20 H 0 Z\"/></Canvas.Clip></mc:Fallback>"
      "</mc:AlternateContent>" +
      "<Canvas.OpacityMask><SolidColorBrush Color=\"#80000000\"/></Canvas.OpacityMask>" + paths + "</Canvas>";
  const Raster raster = RenderBody(body);
  // The square moved right by 1 and cut at x 4 (in the canvas's own space), at half alpha.
  EXPECT_PIXEL(raster, 2, 2, (Rgba{255, 0, 0, 128}), 2);
  EXPECT_PIXEL(raster, 0, 2, kClear, 0);
  EXPECT_PIXEL(raster, 5, 2, kClear, 0);
  // The small paths before and after the property elements, moved and faded alike.
  EXPECT_PIXEL(raster, 3, 18, GetParam() > 0 ? (Rgba{255, 0, 0, 128}) : kClear, 2);
}

INSTANTIATE_TEST_SUITE_P(Children, CanvasPropertiesTest, ::testing::Values(0, 3, 40));

TEST(EdgeModeTest, AliasedCanvasHasNoGreyPixels) {
  const Raster smooth = RenderBody("<Canvas>" + RedPath(kDisc) + "</Canvas>");
  EXPECT_GT(GreyPixels(smooth), 10);
  const Raster aliased = RenderBody("<Canvas RenderOptions.EdgeMode=\"Aliased\"><Canvas>" + RedPath(kDisc) +
                                    "<Path Stroke=\"#0000FF\" StrokeThickness=\"1.3\" Data=\"M 1,1 L 19,7\"/>"
                                    "</Canvas></Canvas>");
  EXPECT_EQ(GreyPixels(aliased), 0);
  EXPECT_PIXEL(aliased, 10, 10, kRed, 0);
}

TEST(EdgeModeTest, AliasingEndsWithTheCanvas) {
  const Raster raster = RenderBody("<Canvas RenderOptions.EdgeMode=\"Aliased\" Clip=\"M 0,0 H 3 V 3 H 0 Z\"/>" +
                                   RedPath(kDisc));
  EXPECT_GT(GreyPixels(raster), 10);
}

TEST(EdgeModeTest, AliasedClipHasHardEdges) {
  const Raster raster = RenderBody("<Canvas RenderOptions.EdgeMode=\"Aliased\" Clip=\"" + std::string(kDisc) + "\">" +
                                   RedPath(kEverything) + "</Canvas>");
  EXPECT_EQ(GreyPixels(raster), 0);
  EXPECT_PIXEL(raster, 10, 10, kRed, 0);
}

}  // namespace
}  // namespace pexolt::render::interp_testing

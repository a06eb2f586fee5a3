// SPDX-License-Identifier: Apache-2.0
// VisualBrush: the Visual painted into the tile through the page walk's
// painter (a stub here that paints a known square), and its bounds.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/platform/render/brushes/Brush.h"
#include "engine/platform/render/Markup.h"
#include "tests/platform/render/brushes/BrushTestSupport.h"

namespace pexolt::render::testing {
namespace {

// A 10 x 10 visual box whose stub drawing is a red square at (0,0)-(5,5).
const std::string kSquareBrush =
    "<VisualBrush Viewbox='0,0,10,10' ViewboxUnits='Absolute' Viewport='0,0,20,20' ViewportUnits='Absolute' "
    "TileMode='Tile'><VisualBrush.Visual><Canvas Name='square'/></VisualBrush.Visual></VisualBrush>";

class VisualBrushes : public ::testing::Test {
 protected:
  VisualBrushes() {
    fixture.paintVisual = [this](Device& device, const xml::Element& visual, const Matrix& ctm, unsigned depth) {
      drawn.push_back(&visual);
      depths.push_back(depth);
      FillRed(device, ctm, 5, 5);
    };
  }
  BrushFixture fixture;
  std::vector<const xml::Element*> drawn;
  std::vector<unsigned> depths;
};

TEST_F(VisualBrushes, DrawsTheVisualAsTheTile) {
  const Markup brush(kSquareBrush);
  const Raster r = Paint(fixture.Create(brush), 40, 40);
  ASSERT_EQ(drawn.size(), 1u);
  EXPECT_EQ(Attribute(*drawn[0], "Name").value_or(""), "square");
  EXPECT_EQ(depths[0], 1u);
  // The square fills the top-left quarter of each 20 x 20 tile.
  EXPECT_TRUE(ColorNear(r.At(5, 5), kRed));
  EXPECT_TRUE(ColorNear(r.At(15, 5), kClear));
  EXPECT_TRUE(ColorNear(r.At(5, 15), kClear));
  EXPECT_TRUE(ColorNear(r.At(25, 25), kRed));
  EXPECT_TRUE(ColorNear(r.At(35, 35), kClear));
}

TEST_F(VisualBrushes, DrawsTheTileAtDeviceResolution) {
  // Scaled by 3 the square's edge lies at device pixel 30: sharp only when drawn at that resolution.
  const Raster r = Paint(fixture.Create(Markup(kSquareBrush), Matrix::Scaling(3, 3)), 120, 120);
  EXPECT_TRUE(ColorNear(r.At(29, 10), kRed, 0.01));
  EXPECT_TRUE(ColorNear(r.At(30, 10), kClear, 0.01));
  EXPECT_TRUE(ColorNear(r.At(10, 29), kRed, 0.01));
  EXPECT_TRUE(ColorNear(r.At(10, 30), kClear, 0.01));
  EXPECT_TRUE(ColorNear(r.At(60, 60), kRed, 0.01));  // the next tile starts at 60
  EXPECT_TRUE(ColorNear(r.At(59, 59), kClear, 0.01));
}

// 200 dpi: a 10-unit tile is 20.83 device pixels, so tiles start at fractional pixels.
constexpr double kScale200Dpi = 200.0 / 96;

TEST_F(VisualBrushes, TilesAtFractionalScalesMeetWithoutSeams) {
  fixture.paintVisual = [](Device& device, const xml::Element&, const Matrix& ctm, unsigned) {
    FillRed(device, ctm, 10, 10);  // the whole tile
  };
  const Markup brush(
      "<VisualBrush Viewbox='0,0,10,10' Viewport='0.3,0.3,10,10' TileMode='Tile'>"
      "<VisualBrush.Visual><Canvas/></VisualBrush.Visual></VisualBrush>");
  const Raster r = Paint(fixture.Create(brush, Matrix::Scaling(kScale200Dpi, kScale200Dpi)), 300, 40);
  for (int x = 0; x < 300; ++x) EXPECT_TRUE(ColorNear(r.At(x, 17), kRed, 0.01)) << "column " << x;
}

TEST_F(VisualBrushes, TilesAtFractionalScalesStaySharpAndKeepTheirPeriod) {
  const Raster r =
      Paint(fixture.Create(Markup(kSquareBrush), Matrix::Scaling(kScale200Dpi / 2, kScale200Dpi / 2)), 520, 30);
  // Tile i starts at 20.83 i; its square covers the first 10.42 pixels.
  for (int i = 0; i < 25; ++i) {
    const double start = i * 10 * kScale200Dpi;
    const int inside = static_cast<int>(std::ceil(start)), beyond = static_cast<int>(std::floor(start + 10.42)) + 1;
    EXPECT_TRUE(ColorNear(r.At(inside, 3), kRed, 0.01)) << "tile " << i;
    EXPECT_TRUE(ColorNear(r.At(beyond, 3), kClear, 0.01)) << "tile " << i;
    int partial = 0;
    for (int x = inside - 1; x <= beyond; ++x) partial += r.At(x, 3).a > 0.01 && r.At(x, 3).a < 0.99;
    EXPECT_LE(partial, 2) << "tile " << i << " is blurred";
  }
}

// 150 dpi: a 10-unit tile is 15.625 device pixels.
constexpr double kScale150Dpi = 150.0 / 96;

TEST_F(VisualBrushes, TilesAtFractionalScalesStartAtOneFractionOfAPixel) {
  // Tiles start on a grid snapped to whole pixels: each begins at the same
  // fraction of a pixel as the first (so a fine pattern looks the same in
  // every tile, as mutool draws it) and within a pixel of its exact place.
  fixture.paintVisual = [](Device& device, const xml::Element&, const Matrix& ctm, unsigned) {
    FillRed(device, ctm, 2, 10);  // a bar along the tile's left edge
  };
  const Markup brush(
      "<VisualBrush Viewbox='0,0,10,10' Viewport='0.5,0,10,10' TileMode='Tile'>"
      "<VisualBrush.Visual><Canvas/></VisualBrush.Visual></VisualBrush>");
  const Raster r = Paint(fixture.Create(brush, Matrix::Scaling(kScale150Dpi, kScale150Dpi)), 260, 8);
  const double firstStart = 0.5 * kScale150Dpi;  // 0.78125: the first pixel is 0.21875 covered
  for (int i = 0; i < 16; ++i) {
    const double exact = firstStart + i * 10 * kScale150Dpi;
    const int column = static_cast<int>(std::floor(i * 10 * kScale150Dpi));
    EXPECT_GT(exact - (column + firstStart), -1e-9) << "tile " << i;
    EXPECT_LT(exact - (column + firstStart), 1) << "tile " << i;
    EXPECT_TRUE(ColorNear(r.At(column - 1, 3), kClear, 0.01)) << "tile " << i;
    EXPECT_NEAR(r.At(column, 3).a, 1 - firstStart, 0.02) << "tile " << i;
    EXPECT_TRUE(ColorNear(r.At(column + 1, 3), kRed, 0.01)) << "tile " << i;
  }
}

TEST_F(VisualBrushes, TakesTheVisualFromAResource) {
  fixture.resources.emplace("<Path x:Key='shape' Name='from-resource'/>");
  const Markup brush("<VisualBrush Viewbox='0,0,10,10' Viewport='0,0,10,10' Visual='{StaticResource shape}'/>");
  const Raster r = Paint(fixture.Create(brush), 20, 20);
  ASSERT_EQ(drawn.size(), 1u);
  EXPECT_EQ(Attribute(*drawn[0], "Name").value_or(""), "from-resource");
  EXPECT_TRUE(ColorNear(r.At(2, 2), kRed));
  EXPECT_TRUE(ColorNear(r.At(12, 2), kClear));  // TileMode None
}

TEST_F(VisualBrushes, PassesItsDepthOn) {
  fixture.visualDepth = 3;
  fixture.Create(Markup(kSquareBrush));
  ASSERT_EQ(depths.size(), 1u);
  EXPECT_EQ(depths[0], 4u);
}

TEST_F(VisualBrushes, StopsRecursionAtTheDepthLimit) {
  // A visual whose fill is the brush itself: each level draws the brush again one deeper.
  const Markup brush(kSquareBrush);
  fixture.limits.maxVisualBrushDepth = 5;
  fixture.paintVisual = [&](Device& device, const xml::Element&, const Matrix& ctm, unsigned depth) {
    depths.push_back(depth);
    BrushEnvironment inner = fixture.Env();
    inner.visualDepth = depth;
    const Pattern pattern = CreateBrushPattern(brush.Element(), ctm, inner);
    PathData tile;
    tile.MoveTo({0, 0});
    tile.LineTo({10, 0});
    tile.LineTo({10, 10});
    tile.Close();
    device.FillPath(tile, ctm, FillRule::NonZero, pattern.get(), 1);
  };
  EXPECT_THROW(fixture.Create(brush), RenderError);
  EXPECT_EQ(depths, (std::vector<unsigned>{1, 2, 3, 4, 5}));

  fixture.visualDepth = 5;
  depths.clear();
  EXPECT_THROW(fixture.Create(brush), RenderError);
  EXPECT_TRUE(depths.empty());
}

TEST_F(VisualBrushes, WithoutAVisualPaintsNothing) {
  EXPECT_FALSE(fixture.Create(Markup("<VisualBrush Viewbox='0,0,10,10' Viewport='0,0,10,10'/>")));
  EXPECT_FALSE(fixture.Create(
      Markup("<VisualBrush Viewbox='0,0,10,10' Viewport='0,0,10,10'><VisualBrush.Visual/></VisualBrush>")));
  EXPECT_TRUE(drawn.empty());
}

TEST_F(VisualBrushes, RejectsBadVisuals) {
  const std::string bad[] = {
      "<VisualBrush Viewbox='0,0,1,1' Viewport='0,0,1,1'><VisualBrush.Visual><SolidColorBrush Color='#000000'/>"
      "</VisualBrush.Visual></VisualBrush>",
      "<VisualBrush Viewbox='0,0,1,1' Viewport='0,0,1,1' Visual='{StaticResource missing}'/>",
      "<VisualBrush Viewbox='0,0,1,1' Viewport='0,0,1,1' Visual='square'/>",
  };
  for (const std::string& markup : bad) EXPECT_THROW(fixture.Create(Markup(markup)), RenderError) << markup;
  EXPECT_TRUE(drawn.empty());
}

TEST(BrushDispatch, RefusesNonBrushesAndSkipsDegenerateTransforms) {
  BrushFixture fixture;
  EXPECT_THROW(fixture.Create(Markup("<Path Data='M 0,0 L 1,1'/>")), RenderError);
  EXPECT_FALSE(fixture.Create(Markup("<SolidColorBrush Color='#FF0000'/>"), Matrix::Scaling(0, 1)));
}

TEST(SolidColorBrushes, PaintTheColourTimesTheBrushOpacity) {
  BrushFixture fixture;
  const Raster r = Paint(fixture.Create(Markup("<SolidColorBrush Color='#80FF8000' Opacity='0.5'/>")), 4, 4);
  EXPECT_TRUE(ColorNear(r.At(2, 2), {1, 128 / 255.0, 0, 0.25}, 0.02));
  EXPECT_THROW(fixture.Create(Markup("<SolidColorBrush/>")), RenderError);
  EXPECT_THROW(fixture.Create(Markup("<SolidColorBrush Color='#FF0000' Opacity='half'/>")), RenderError);
}

}  // namespace
}  // namespace pexolt::render::testing

// SPDX-License-Identifier: Apache-2.0
// ImageBrush: Viewbox and Viewport, tile modes and flips, resolution,
// opacity, ColorConvertedBitmap and the limits, checked on tile pixels.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/platform/package/PackageError.h"
#include "engine/platform/render/brushes/Brush.h"
#include "tests/platform/imaging/JxrFixtures.h"
#include "tests/platform/render/brushes/BrushTestSupport.h"

namespace pexolt::render::testing {
namespace {

// Both unit attributes are fixed to Absolute here, so a caller that needs other units must write
// its own markup, since XML allows an attribute once per element. The arguments are pasted in
// unescaped between single quotes, so a value must not contain a single quote itself.
std::string Brush(const std::string& attributes, const std::string& source = "/Resources/quadrants.png") {
  return "<ImageBrush ImageSource='" + source + "' ViewboxUnits='Absolute' ViewportUnits='Absolute' " + attributes +
         "/>";
}

// GoogleTest builds a new fixture object for each test, so parts added, limits changed and reads
// counted in one test never reach another. Within one test they do carry over from call to call.
class ImageBrushes : public ::testing::Test {
 protected:
  // The expectations below rest on this picture: 20 x 20 units, with red top left, green top
  // right, blue bottom left and white bottom right, each quadrant 10 units wide.
  ImageBrushes() { fixture.parts.Add("/Resources/quadrants.png", QuadrantPng()); }
  // The size is in device pixels and does not grow with userToDevice, so a scaled test has to ask
  // for a larger raster itself. The temporary Markup lives until the end of the full expression,
  // so it outlasts the painting as well as the creation of the pattern.
  Raster Draw(const std::string& markup, const Matrix& userToDevice = {}, int size = 40) {
    return Paint(fixture.Create(Markup(markup), userToDevice), size, size);
  }
  BrushFixture fixture;
};

// Quadrant centres of the four 20 x 20 tiles of a 40 x 40 raster.
struct TileModeCase {
  const char* mode;
  Rgba tiles[4];  // top left, top right, bottom left, bottom right tile, at their top-left quadrant
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter, so it has to stay
// in the namespace of TileModeCase.
void PrintTo(const TileModeCase& c, std::ostream* out) { *out << c.mode; }

// ImageBrushes already derives from ::testing::Test, so the parameter comes from
// WithParamInterface; TestWithParam would bring in a second Test base.
class TileModes : public ImageBrushes, public ::testing::WithParamInterface<TileModeCase> {};

TEST_P(TileModes, RepeatAndMirrorTheTile) {
  const Raster r =
      Draw(Brush(std::string("Viewbox='0,0,20,20' Viewport='0,0,20,20' TileMode='") + GetParam().mode + "'"));
  // Each point lies 5 pixels into its tile, in the order of TileModeCase::tiles. In a mirrored
  // tile that point shows the opposite quadrant: with FlipX, device x 25 is 5 into the second tile
  // and reads the image at 20 - 5 = 15, which is green.
  const int corners[4][2] = {{5, 5}, {25, 5}, {5, 25}, {25, 25}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_TRUE(ColorNear(r.At(corners[i][0], corners[i][1]), GetParam().tiles[i])) << GetParam().mode << " tile " << i;
  }
  // The first tile is always drawn as it is.
  EXPECT_TRUE(ColorNear(r.At(15, 5), kGreen));
  EXPECT_TRUE(ColorNear(r.At(5, 15), kBlue));
  EXPECT_TRUE(ColorNear(r.At(15, 15), kWhite));
}

INSTANTIATE_TEST_SUITE_P(Modes, TileModes,
                         ::testing::Values(TileModeCase{"None", {kRed, kClear, kClear, kClear}},
                                           TileModeCase{"Tile", {kRed, kRed, kRed, kRed}},
                                           TileModeCase{"FlipX", {kRed, kGreen, kRed, kGreen}},
                                           TileModeCase{"FlipY", {kRed, kRed, kBlue, kBlue}},
                                           TileModeCase{"FlipXY", {kRed, kGreen, kBlue, kWhite}}),
                         [](const auto& info) { return std::string(info.param.mode); });

TEST_F(ImageBrushes, ViewboxSelectsPartOfTheImageAndViewportPlacesIt) {
  // The green quadrant stretched over a 10 x 30 viewport at (5, 5).
  const Raster r = Draw(Brush("Viewbox='10,0,10,10' Viewport='5,5,10,30'"));
  // The viewport spans x 5 to 15 and y 5 to 35. These samples sit near opposite corners, so a
  // neighbouring quadrant leaking in at either end would show.
  EXPECT_TRUE(ColorNear(r.At(6, 6), kGreen));
  EXPECT_TRUE(ColorNear(r.At(13, 33), kGreen));
  EXPECT_TRUE(ColorNear(r.At(3, 10), kClear));
  EXPECT_TRUE(ColorNear(r.At(16, 10), kClear));
  EXPECT_TRUE(ColorNear(r.At(10, 36), kClear));
}

TEST_F(ImageBrushes, ViewboxIsMeasuredAtTheImageResolution) {
  // At 192 dpi the 20 pixels are 10 units: 5..10 is the green quadrant (at 96 dpi it would be red).
  fixture.parts.Add("/Resources/fine.png", QuadrantPng(192));
  const Raster r = Draw(Brush("Viewbox='5,0,5,5' Viewport='0,0,20,20'", "/Resources/fine.png"));
  EXPECT_TRUE(ColorNear(r.At(10, 10), kGreen));
  // Close to the bottom left corner, where a viewbox taken too far left would show red and one
  // taken too low would show white.
  EXPECT_TRUE(ColorNear(r.At(1, 18), kGreen));
}

TEST_F(ImageBrushes, ViewboxBeyondTheImageShowsNothingThere) {
  const Raster r = Draw(Brush("Viewbox='0,0,40,40' Viewport='0,0,40,40'"));
  EXPECT_TRUE(ColorNear(r.At(5, 5), kRed));
  EXPECT_TRUE(ColorNear(r.At(30, 5), kClear));
  EXPECT_TRUE(ColorNear(r.At(5, 30), kClear));
}

TEST_F(ImageBrushes, RepeatsWithTheViewportPeriodOnTheDevice) {
  // 10 units scaled by 3: tiles 30 device pixels apart, the image 1.5 times enlarged in each.
  const Raster r = Draw(Brush("Viewbox='0,0,20,20' Viewport='0,0,10,10' TileMode='Tile'"), Matrix::Scaling(3, 3), 60);
  // Each quadrant is 15 device pixels wide, so x 20 is already green and x 30 starts the next
  // tile. The point (40, 50) is (10, 20) into its tile: left half, lower half, hence blue.
  EXPECT_TRUE(ColorNear(r.At(5, 5), kRed));
  EXPECT_TRUE(ColorNear(r.At(20, 5), kGreen));
  EXPECT_TRUE(ColorNear(r.At(29, 25), kWhite));
  EXPECT_TRUE(ColorNear(r.At(30, 5), kRed));
  EXPECT_TRUE(ColorNear(r.At(40, 50), kBlue));
  EXPECT_TRUE(ColorNear(r.At(55, 55), kWhite));
}

TEST_F(ImageBrushes, UntiledImageCoversTheWholePixelsItTouches) {
  // 5.3..25.3: widened to pixels 5..25, fully covered, the image stretched over them.
  const Raster r = Draw(Brush("Viewbox='0,0,20,20' Viewport='5.3,5.3,20,20'"));
  // Pixel 25 is covered only from 25.0 to 25.3. Expecting the full colour there, and not a faint
  // one, is what tells widening to whole pixels from ordinary edge coverage.
  EXPECT_TRUE(ColorNear(r.At(5, 5), kRed));
  EXPECT_TRUE(ColorNear(r.At(25, 5), kGreen));
  EXPECT_TRUE(ColorNear(r.At(5, 25), kBlue));
  EXPECT_TRUE(ColorNear(r.At(25, 25), kWhite));
  EXPECT_TRUE(ColorNear(r.At(4, 10), kClear));
  EXPECT_TRUE(ColorNear(r.At(26, 10), kClear));
  EXPECT_TRUE(ColorNear(r.At(10, 4), kClear));
  EXPECT_TRUE(ColorNear(r.At(10, 26), kClear));
}

TEST_F(ImageBrushes, TiledImagesMeetOnWholePixels) {
  // At 150 dpi 10-unit tiles are 15.625 pixels: they span 15 or 16 whole
  // pixels, so no pixel mixes the end of one tile with the start of the next.
  const double scale = 150.0 / 96;
  const Raster r = Draw(Brush("Viewbox='0,0,20,20' Viewport='0.5,0.5,10,10' TileMode='Tile'"),
                        Matrix::Scaling(scale, scale), 200);
  for (int i = 1; i < 12; ++i) {
    // Boundaries fall at 15, 31, 46, 62 and so on, which gives tiles of 15 or 16 pixels. The
    // viewport's offset of 0.5 units (0.78 pixels) is deliberately absent from the formula: the
    // exact start of tile 1 would be 16.4, yet its first pixel is 15.
    const int boundary = static_cast<int>(std::floor(i * 10 * scale));
    // The last pixel of one tile and the first of the next must both be pure colours; smoothing
    // across the edge would mix green with red here, and blue with red in the column below.
    EXPECT_TRUE(ColorNear(r.At(boundary - 1, 3), kGreen)) << "tile " << i;
    EXPECT_TRUE(ColorNear(r.At(boundary, 3), kRed)) << "tile " << i;
    EXPECT_TRUE(ColorNear(r.At(3, boundary - 1), kBlue)) << "tile " << i;
    EXPECT_TRUE(ColorNear(r.At(3, boundary), kRed)) << "tile " << i;
  }
}

TEST_F(ImageBrushes, AppliesTheBrushTransformAndOpacity) {
  const Raster r = Draw(Brush("Viewbox='0,0,20,20' Viewport='0,0,20,20' Transform='1,0,0,1,20,10' Opacity='0.5'"));
  EXPECT_TRUE(ColorNear(r.At(5, 15), kClear));
  // The point maps back to brush (5, 5). The colour channels stay at 1 while alpha halves, so the
  // expected values are not premultiplied.
  EXPECT_TRUE(ColorNear(r.At(25, 15), {1, 0, 0, 0.5}));
  EXPECT_TRUE(ColorNear(r.At(35, 25), {1, 1, 1, 0.5}));
}

TEST_F(ImageBrushes, FollowsRotatingAndMirroringTransforms) {
  // A quarter turn: brush (x, y) lands on (40 - y, x).
  const Raster turned = Draw(Brush("Viewbox='0,0,20,20' Viewport='0,0,20,20' Transform='0,1,-1,0,40,0'"));
  // Reading the mapping backwards, device (35, 5) is brush (5, 5) and device (35, 15) is brush
  // (15, 5). Device (5, 5) is brush (5, 35), below the untiled image, and so stays clear.
  EXPECT_TRUE(ColorNear(turned.At(35, 5), kRed));
  EXPECT_TRUE(ColorNear(turned.At(35, 15), kGreen));
  EXPECT_TRUE(ColorNear(turned.At(25, 5), kBlue));
  EXPECT_TRUE(ColorNear(turned.At(25, 15), kWhite));
  EXPECT_TRUE(ColorNear(turned.At(5, 5), kClear));
  // Mirrored left to right and tiled: the first tile lies at 20..40, the next at 0..20.
  const Raster mirrored =
      Draw(Brush("Viewbox='0,0,20,20' Viewport='0,0,20,20' TileMode='FlipX' "
                 "Transform='-1,0,0,1,40,0'"));
  EXPECT_TRUE(ColorNear(mirrored.At(35, 5), kRed));
  EXPECT_TRUE(ColorNear(mirrored.At(25, 5), kGreen));
  EXPECT_TRUE(ColorNear(mirrored.At(15, 5), kGreen));  // the second tile, flipped back
  // Device x 5 is brush x 35, which is 15 into the flipped second column and reads the image at 5.
  // FlipX leaves rows unmirrored, so y 25 reads the image at 5 too, giving red.
  EXPECT_TRUE(ColorNear(mirrored.At(5, 25), kRed));
}

TEST_F(ImageBrushes, RelativeViewportFollowsTheBounds) {
  const Markup markup(
      "<ImageBrush ImageSource='/Resources/quadrants.png' Viewbox='0,0,20,20' "
      "ViewboxUnits='Absolute' Viewport='0,0,0.5,0.5' ViewportUnits='RelativeToBoundingBox'/>");
  // The second point is a corner, not a size: the bounds are 20 units wide, so half of them puts
  // the viewport at 20 to 30. Pixel 32 is inside the bounds but past the viewport, and is clear.
  const Raster r = Paint(fixture.Create(markup, {}, std::make_pair(Point{20, 20}, Point{40, 40})), 40, 40);
  EXPECT_TRUE(ColorNear(r.At(10, 10), kClear));
  EXPECT_TRUE(ColorNear(r.At(22, 22), kRed));
  EXPECT_TRUE(ColorNear(r.At(27, 27), kWhite));
  EXPECT_TRUE(ColorNear(r.At(32, 32), kClear));
}

TEST_F(ImageBrushes, ZeroAreaBoxesPaintNothing) {
  for (const char* boxes : {"Viewbox='0,0,0,20' Viewport='0,0,20,20'", "Viewbox='0,0,20,20' Viewport='0,0,20,0'",
                            "Viewbox='0,0,20,-5' Viewport='0,0,20,20'"}) {
    // An empty pattern means there is nothing to paint; a box without area is not an error. Tiling
    // makes this matter, as a viewport of zero height gives no step from one row to the next.
    EXPECT_FALSE(fixture.Create(Markup(Brush(std::string(boxes) + " TileMode='Tile'")))) << boxes;
  }
}

TEST_F(ImageBrushes, ColorConvertedBitmapAppliesTheGivenProfile) {
  fixture.parts.Add("/grey.png", MakePng(4, 4, 96, [](int, int) { return 0x808080ffu; }));
  fixture.parts.Add("/linear.icc", LinearRgbProfile());
  const Raster plain = Draw(Brush("Viewbox='0,0,4,4' Viewport='0,0,40,40'", "/grey.png"));
  const Raster converted =
      Draw(Brush("Viewbox='0,0,4,4' Viewport='0,0,40,40'", "{ColorConvertedBitmap /grey.png /linear.icc}"));
  EXPECT_NEAR(plain.At(20, 20).g, 128 / 255.0, 0.01);
  // Linear 0.5 is sRGB 0.735.
  EXPECT_NEAR(converted.At(20, 20).g, 0.735, 0.02);
}

TEST_F(ImageBrushes, JpegXrImagesAreDrawnAndColorConverted) {
  // Level 128 at 192 dpi: 8 pixels are 4 units.
  fixture.parts.Add("/grey.wdp", imaging::fixtures::FlatRgbJxr(8, 8, 128, 192, 192));
  fixture.parts.Add("/linear.icc", LinearRgbProfile());
  const Raster plain = Draw(Brush("Viewbox='0,0,4,4' Viewport='0,0,40,40'", "/grey.wdp"));
  const Raster converted =
      Draw(Brush("Viewbox='0,0,4,4' Viewport='0,0,40,40'", "{ColorConvertedBitmap /grey.wdp /linear.icc}"));
  // Two samples lie near opposite corners, so an image that failed to fill the viewport would show
  // up as missing alpha.
  for (const auto& [x, y] : {std::pair{2, 2}, std::pair{20, 20}, std::pair{37, 37}}) {
    EXPECT_NEAR(plain.At(x, y).g, 128 / 255.0, 0.01) << x << "," << y;
    EXPECT_NEAR(plain.At(x, y).a, 1.0, 0.01) << x << "," << y;
    // Linear 0.5 is sRGB 0.735.
    EXPECT_NEAR(converted.At(x, y).g, 0.735, 0.02) << x << "," << y;
  }
  // Measured at its resolution the image is 4 units wide: a viewbox of 8 shows it in the first half only.
  const Raster wide = Draw(Brush("Viewbox='0,0,8,8' Viewport='0,0,40,40'", "/grey.wdp"));
  // Eight units over 40 pixels is 5 pixels per unit, so the 4-unit image ends at pixel 20.
  EXPECT_NEAR(wide.At(15, 15).a, 1.0, 0.01);
  EXPECT_TRUE(ColorNear(wide.At(30, 30), kClear));
}

TEST_F(ImageBrushes, ResolvesImageSourceAgainstTheBasePart) {
  const Raster r = Draw(Brush("Viewbox='0,0,20,20' Viewport='0,0,20,20'", "../../../Resources/quadrants.png"));
  EXPECT_TRUE(ColorNear(r.At(15, 5), kGreen));
}

TEST_F(ImageBrushes, DecodesEachImageOncePerRender) {
  // Each Draw parses its own markup, so the single read shows that the image is shared between
  // brushes, not merely kept with one element.
  for (int i = 0; i < 3; ++i) Draw(Brush("Viewbox='0,0,20,20' Viewport='0,0,20,20'"));
  EXPECT_EQ(fixture.parts.Reads("/Resources/quadrants.png"), 1);
  fixture.NewRender();
  Draw(Brush("Viewbox='0,0,20,20' Viewport='0,0,20,20'"));
  // The part store and its counter survive NewRender, so the count goes on to 2.
  EXPECT_EQ(fixture.parts.Reads("/Resources/quadrants.png"), 2);
}

TEST_F(ImageBrushes, UnknownImageFormatsPaintNothing) {
  fixture.parts.Add("/Resources/odd.gif", std::string("GIF89a not decodable here", 25));
  const Markup brush(Brush("Viewbox='0,0,20,20' Viewport='0,0,20,20'", "/Resources/odd.gif"));
  EXPECT_FALSE(fixture.Create(brush));
  EXPECT_FALSE(fixture.Create(brush));
  // The failure is remembered as well: the second Create does not read the part again.
  EXPECT_EQ(fixture.parts.Reads("/Resources/odd.gif"), 1);
}

TEST_F(ImageBrushes, FailsForBadSourcesAndLimits) {
  // A missing part surfaces as the package layer's own error, while the malformed sources and
  // attributes below give RenderError. Callers that catch just one of the two will miss the other.
  EXPECT_THROW(fixture.Create(Markup(Brush("Viewbox='0,0,1,1' Viewport='0,0,1,1'", "/Resources/none.png"))),
               package::PackageError);
  for (const char* source :
       {"{ColorConvertedBitmap /Resources/quadrants.png}", "{Bitmap /a.png /b.icc}", "/a.png /b.png"}) {
    EXPECT_THROW(fixture.Create(Markup(Brush("Viewbox='0,0,1,1' Viewport='0,0,1,1'", source))), RenderError) << source;
  }
  EXPECT_THROW(fixture.Create(Markup(Brush("Viewbox='0,0,20,20' Viewport='0,0,20,20' TileMode='Spiral'"))),
               RenderError);
  EXPECT_THROW(fixture.Create(Markup("<ImageBrush Viewbox='0,0,1,1' Viewport='0,0,1,1'/>")), RenderError);
}

TEST_F(ImageBrushes, BoundsTheTileSurface) {
  fixture.limits.maxTargetPixels = 1000;
  // The limit counts device pixels: 30 x 30 is 900 and fits, 40 x 40 is 1600 and does not. The
  // last case reaches the same 1600 from a 20 x 20 viewport scaled by 2.
  EXPECT_NO_THROW(fixture.Create(Markup(Brush("Viewbox='0,0,20,20' Viewport='0,0,30,30'"))));
  EXPECT_THROW(fixture.Create(Markup(Brush("Viewbox='0,0,20,20' Viewport='0,0,40,40'"))), RenderError);
  EXPECT_THROW(fixture.Create(Markup(Brush("Viewbox='0,0,20,20' Viewport='0,0,20,20'")), Matrix::Scaling(2, 2)),
               RenderError);
}

TEST_F(ImageBrushes, BoundsTheTileCount) {
  fixture.limits.maxTileCount = 100;
  const Markup tiny(Brush("Viewbox='0,0,20,20' Viewport='0,0,1,1' TileMode='Tile'"));
  // An area of 8.5 units touches 9 one-unit tiles each way, 81 in all and under the limit; 100
  // units each way would need 10000. The refusal comes from Create, before anything is painted.
  EXPECT_NO_THROW(fixture.Create(tiny, {}, std::make_pair(Point{0, 0}, Point{8.5, 8.5})));
  EXPECT_THROW(fixture.Create(tiny, {}, std::make_pair(Point{0, 0}, Point{100, 100})), RenderError);
  // One untiled picture is one tile however large the area.
  const Markup single(Brush("Viewbox='0,0,20,20' Viewport='0,0,1,1' TileMode='None'"));
  EXPECT_NO_THROW(fixture.Create(single, {}, std::make_pair(Point{0, 0}, Point{100, 100})));
}

}  // namespace
}  // namespace pexolt::render::testing

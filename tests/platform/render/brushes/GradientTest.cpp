// SPDX-License-Identifier: Apache-2.0
// Linear and radial gradients painted into pixels.
#include <gtest/gtest.h>

#include <string>

#include "engine/platform/render/brushes/Brush.h"
#include "tests/platform/render/brushes/BrushTestSupport.h"

namespace pexolt::render::testing {
namespace {

// Creates gradient brushes from markup, paints them into small rasters and compares single pixels
// with colours worked out by hand. Linear and Radial build the markup, Draw runs it through the
// fixture and Paint, and RedBlue gives the expected colour at an offset. Expected offsets are
// taken at pixel centres: on an axis from 0 to 100, pixel 49 lies at 49.5/100 = 0.495. Brushes
// with nothing to paint must give an empty pattern, and malformed ones must throw.
const std::string kRedToBlue = "<GradientStop Color='#FF0000' Offset='0'/><GradientStop Color='#0000FF' Offset='1'/>";

// Absolute mapping puts the points in user units, so no bounding box has to be passed to Create.
// The markup quotes with ' to keep the C++ strings readable, so `attributes` must not hold a bare
// ' inside a value.
std::string Linear(const std::string& attributes, const std::string& stops = kRedToBlue) {
  return "<LinearGradientBrush MappingMode='Absolute' " + attributes + "><LinearGradientBrush.GradientStops>" + stops +
         "</LinearGradientBrush.GradientStops></LinearGradientBrush>";
}

std::string Radial(const std::string& attributes, const std::string& stops = kRedToBlue) {
  return "<RadialGradientBrush MappingMode='Absolute' " + attributes + "><RadialGradientBrush.GradientStops>" + stops +
         "</RadialGradientBrush.GradientStops></RadialGradientBrush>";
}

// Red to blue at fraction t, interpolated in sRGB.
Rgba RedBlue(double t) { return {1 - t, 0, t, 1}; }

class Gradients : public ::testing::Test {
 protected:
  Raster Draw(const std::string& markup, const Matrix& userToDevice = {}, int width = 100, int height = 10) {
    // `userToDevice` goes into the pattern alone; the raster is painted under an identity matrix,
    // so pixel positions are device positions.
    return Paint(fixture.Create(Markup(markup), userToDevice), width, height);
  }
  BrushFixture fixture;
};

TEST_F(Gradients, LinearRunsFromStartToEndPoint) {
  const Raster r = Draw(Linear("StartPoint='0,0' EndPoint='100,0'"));
  EXPECT_TRUE(ColorNear(r.At(0, 5), RedBlue(0.005)));
  EXPECT_TRUE(ColorNear(r.At(49, 5), RedBlue(0.495)));
  EXPECT_TRUE(ColorNear(r.At(99, 2), RedBlue(0.995)));
}

struct SpreadCase {
  const char* spread;
  Rgba at60;  // 1.2 gradient lengths along
};

void PrintTo(const SpreadCase& c, std::ostream* out) { *out << c.spread; }

class Spread : public Gradients, public ::testing::WithParamInterface<SpreadCase> {};

TEST_P(Spread, ContinuesBeyondTheEndPoint) {
  // The axis is 50 long, so the centre of pixel 60 lies at 60.5/50 = 1.21. Pad stays at 1, Reflect
  // runs back to 2 - 1.21 = 0.79 and Repeat starts over at 0.21.
  const Raster r =
      Draw(Linear(std::string("StartPoint='0,0' EndPoint='50,0' SpreadMethod='") + GetParam().spread + "'"));
  EXPECT_TRUE(ColorNear(r.At(60, 5), GetParam().at60)) << GetParam().spread;
  // Inside the axis, at 10.5/50, the spread method must make no difference.
  EXPECT_TRUE(ColorNear(r.At(10, 5), RedBlue(0.21))) << GetParam().spread;
}

// The spread names become part of the test names, so they must be unique and free of punctuation.
INSTANTIATE_TEST_SUITE_P(Methods, Spread,
                         ::testing::Values(SpreadCase{"Pad", RedBlue(1)}, SpreadCase{"Reflect", RedBlue(0.79)},
                                           SpreadCase{"Repeat", RedBlue(0.21)}),
                         [](const auto& info) { return std::string(info.param.spread); });

TEST_F(Gradients, FollowsTheElementTransformIntoDeviceSpace) {
  // 0..50 in user space is 0..100 on the device.
  const Raster r = Draw(Linear("StartPoint='0,0' EndPoint='50,0'"), Matrix::Scaling(2, 2));
  // 89.5/100 on the scaled axis. Without the transform this pixel would lie past the end at 50 and
  // be plain blue.
  EXPECT_TRUE(ColorNear(r.At(89, 5), RedBlue(0.895)));
}

TEST_F(Gradients, PatternStaysInDeviceSpaceWhateverTheCtmWhenFilling) {
  const Pattern pattern = fixture.Create(Markup(Linear("StartPoint='0,0' EndPoint='50,0'")), Matrix::Scaling(2, 2));
  Raster r(100, 10);
  // Cairo fixes the pattern to the matrix in force when the source is set, so this must come
  // before cairo_scale; set afterwards, the gradient would be scaled twice.
  cairo_set_source(r.Context(), pattern.get());
  cairo_scale(r.Context(), 2, 2);
  // 50 x 5 units under the scale of 2 cover the whole 100 x 10 raster.
  cairo_rectangle(r.Context(), 0, 0, 50, 5);
  cairo_fill(r.Context());
  EXPECT_TRUE(ColorNear(r.At(89, 5), RedBlue(0.895)));
}

TEST_F(Gradients, AppliesTheBrushTransformInEveryForm) {
  fixture.resources.emplace("<MatrixTransform x:Key='shift' Matrix='1,0,0,1,50,0'/>");
  const std::string stops = "<LinearGradientBrush.GradientStops>" + kRedToBlue + "</LinearGradientBrush.GradientStops>";
  // The same shift by 50 written as an attribute matrix, as a reference to the keyed resource
  // above and as a property element; the three must paint alike.
  const std::string forms[] = {
      Linear("StartPoint='0,0' EndPoint='50,0' Transform='1,0,0,1,50,0'"),
      Linear("StartPoint='0,0' EndPoint='50,0' Transform='{StaticResource shift}'"),
      "<LinearGradientBrush MappingMode='Absolute' StartPoint='0,0' EndPoint='50,0'>" + stops +
          "<LinearGradientBrush.Transform><MatrixTransform Matrix='1,0,0,1,50,0'/></LinearGradientBrush.Transform>"
          "</LinearGradientBrush>"};
  for (const std::string& markup : forms) {
    const Raster r = Draw(markup);
    // The shifted axis runs from 50 to 100, so pixel 30 lies before the start and is padded red,
    // and pixel 74 is at (74.5 - 50)/50 = 0.49.
    EXPECT_TRUE(ColorNear(r.At(30, 5), RedBlue(0))) << markup;
    EXPECT_TRUE(ColorNear(r.At(74, 5), RedBlue(0.49))) << markup;
  }
}

TEST_F(Gradients, MultipliesStopAlphaByTheBrushOpacity) {
  const Raster r =
      Draw(Linear("StartPoint='0,0' EndPoint='100,0' Opacity='0.5'",
                  "<GradientStop Color='#80FF0000' Offset='0'/><GradientStop Color='#0000FF' Offset='1'/>"));
  // The stop's alpha of 0x80 is 128/255, about 0.5, and half of that remains; the opaque stop at
  // the other end keeps 0.5.
  EXPECT_NEAR(r.At(0, 5).a, 0.25, 0.02);
  EXPECT_NEAR(r.At(99, 5).a, 0.5, 0.02);
}

TEST_F(Gradients, SortsStopsByOffsetKeepingTheOrderOfEqualOffsets) {
  const Raster r =
      Draw(Linear("StartPoint='0,0' EndPoint='100,0'",
                  "<GradientStop Color='#0000FF' Offset='1'/><GradientStop Color='#00FF00' Offset='0.5'/>"
                  "<GradientStop Color='#FFFFFF' Offset='0.5'/><GradientStop Color='#FF0000' Offset='0'/>"));
  // Pixel 1 is at 0.015, which is 0.03 of the way from red at 0 to green at 0.5. The two stops at
  // 0.5 make a hard edge; were their order swapped, white would appear left of it and green right.
  EXPECT_TRUE(ColorNear(r.At(1, 5), {0.97, 0.03, 0, 1}, 0.03));
  EXPECT_TRUE(ColorNear(r.At(48, 5), {0.03, 0.97, 0, 1}, 0.03));  // towards green left of 0.5
  EXPECT_TRUE(ColorNear(r.At(51, 5), {0.97, 0.97, 1, 1}, 0.03));  // from white right of it
}

TEST_F(Gradients, ClipsStopsToTheUnitRangeWithTheColoursThere) {
  // -1 red .. 3 blue: at offset 0 the colour is a quarter of the way, at 1 half.
  const Raster r =
      Draw(Linear("StartPoint='0,0' EndPoint='100,0'",
                  "<GradientStop Color='#FF0000' Offset='-1'/><GradientStop Color='#0000FF' Offset='3'/>"));
  // Merely clamping the offsets to 0 and 1 would give pure red here and pure blue at pixel 99. The
  // colours at the ends have to be interpolated from the stops outside.
  EXPECT_TRUE(ColorNear(r.At(0, 5), RedBlue(0.25), 0.03));
  EXPECT_TRUE(ColorNear(r.At(99, 5), RedBlue(0.5), 0.03));
}

TEST_F(Gradients, StopsAllOnOneSideLeaveOneColour) {
  // With every stop below 0 the visible range lies past the last one, so its blue fills
  // everything; with every stop above 1 it lies before the first one, so its red does.
  const Raster below =
      Draw(Linear("StartPoint='0,0' EndPoint='100,0'",
                  "<GradientStop Color='#FF0000' Offset='-2'/><GradientStop Color='#0000FF' Offset='-1'/>"));
  const Raster above =
      Draw(Linear("StartPoint='0,0' EndPoint='100,0'",
                  "<GradientStop Color='#FF0000' Offset='2'/><GradientStop Color='#0000FF' Offset='3'/>"));
  for (int x : {0, 50, 99}) {
    EXPECT_TRUE(ColorNear(below.At(x, 5), kBlue));
    EXPECT_TRUE(ColorNear(above.At(x, 5), kRed));
  }
}

TEST_F(Gradients, OneStopIsSolidAndNoStopsPaintNothing) {
  const Raster one = Draw(Linear("StartPoint='0,0' EndPoint='100,0'", "<GradientStop Color='#00FF00' Offset='0.7'/>"));
  EXPECT_TRUE(ColorNear(one.At(0, 0), kGreen));
  EXPECT_TRUE(ColorNear(one.At(99, 9), kGreen));
  EXPECT_FALSE(fixture.Create(Markup(Linear("StartPoint='0,0' EndPoint='100,0'", ""))));
  // A missing stops element counts as no stops, and the missing MappingMode does not turn this
  // into an error either.
  EXPECT_FALSE(fixture.Create(Markup("<LinearGradientBrush StartPoint='0,0' EndPoint='100,0'/>")));
}

TEST_F(Gradients, CoincidentEndPointsPaintTheLastStop) {
  // An axis of zero length has no direction to measure offsets along, so pixels on both sides of
  // the point get the last colour.
  const Raster r = Draw(Linear("StartPoint='20,5' EndPoint='20,5'"));
  EXPECT_TRUE(ColorNear(r.At(0, 5), kBlue));
  EXPECT_TRUE(ColorNear(r.At(90, 5), kBlue));
}

TEST_F(Gradients, ScRgbInterpolationIsLinearInLight) {
  const std::string blackToWhite =
      "<GradientStop Color='#000000' Offset='0'/><GradientStop Color='#FFFFFF' Offset='1'/>";
  const Raster srgb = Draw(Linear("StartPoint='0,0' EndPoint='100,0'", blackToWhite));
  const Raster scrgb =
      Draw(Linear("StartPoint='0,0' EndPoint='100,0' ColorInterpolationMode='ScRgbLinearInterpolation'", blackToWhite));
  // Both brushes are at offset 0.495 here. Mixing in sRGB gives that value directly, mixing in
  // linear light gives about 0.73, far beyond the tolerance.
  EXPECT_NEAR(srgb.At(49, 5).g, 0.495, 0.02);
  EXPECT_NEAR(scrgb.At(49, 5).g, LinearToSrgb(0.495), 0.02);  // 0.73
  EXPECT_NEAR(scrgb.At(24, 5).g, LinearToSrgb(0.245), 0.02);
  // The transfer curve is steep near black: offset 0.005 is already about 0.06 in sRGB. A small
  // error in the offset shows more here, hence the wider tolerance.
  EXPECT_NEAR(scrgb.At(0, 5).g, LinearToSrgb(0.005), 0.03);
}

TEST_F(Gradients, RelativeMappingSpansTheBoundingBox) {
  const Markup markup(
      "<LinearGradientBrush MappingMode='RelativeToBoundingBox' StartPoint='0,0' EndPoint='1,0'>"
      "<LinearGradientBrush.GradientStops>" +
      kRedToBlue + "</LinearGradientBrush.GradientStops></LinearGradientBrush>");
  // The box is 50 wide and starts at x = 20, so 0 to 1 maps to 20 to 70: pixel 44 is at 24.5/50 =
  // 0.49, while pixels 10 and 80 fall outside and are padded.
  const Raster r = Paint(fixture.Create(markup, {}, std::make_pair(Point{20, 0}, Point{70, 10})), 100, 10);
  EXPECT_TRUE(ColorNear(r.At(10, 5), RedBlue(0)));
  EXPECT_TRUE(ColorNear(r.At(44, 5), RedBlue(0.49)));
  EXPECT_TRUE(ColorNear(r.At(80, 5), RedBlue(1)));
}

TEST_F(Gradients, RadialIsEllipticalAroundTheCenter) {
  const Raster r = Draw(Radial("Center='50,50' GradientOrigin='50,50' RadiusX='40' RadiusY='20'"), {}, 100, 100);
  // The pixel centre is half a unit off in both directions: the root of (0.5/40)² + (0.5/20)² is
  // 0.028.
  EXPECT_TRUE(ColorNear(r.At(50, 50), RedBlue(0.028), 0.03));
  // Half way out along either axis is the same offset.
  EXPECT_TRUE(ColorNear(r.At(69, 50), RedBlue(0.4875), 0.03));
  // 9.5 of the vertical radius 20, against 19.5 of the horizontal 40 above.
  EXPECT_TRUE(ColorNear(r.At(50, 59), RedBlue(0.475), 0.03));
  EXPECT_TRUE(ColorNear(r.At(50, 75), kBlue));  // beyond the ellipse, padded
}

TEST_F(Gradients, RadialStartsAtTheGradientOrigin) {
  // On row 50 the circle spans 10 to 90. From the origin at 20 the edge is 70 away to the right
  // but 10 to the left, so offsets grow at different rates on the two sides.
  const Raster r = Draw(Radial("Center='50,50' GradientOrigin='20,50' RadiusX='40' RadiusY='40'"), {}, 100, 100);
  EXPECT_TRUE(ColorNear(r.At(20, 50), RedBlue(0.02), 0.04));
  // The centre is 30 from the focus, the ellipse 70 from it along that ray.
  EXPECT_TRUE(ColorNear(r.At(50, 50), RedBlue(30.5 / 70), 0.03));
  EXPECT_TRUE(ColorNear(r.At(15, 50), RedBlue(0.45), 0.04));  // 4.5 of 10 towards the near edge
}

TEST_F(Gradients, RadialRepeatsAndReflects) {
  const Raster reflect =
      Draw(Radial("Center='0,0' GradientOrigin='0,0' RadiusX='40' RadiusY='40' SpreadMethod='Reflect'"), {}, 100, 10);
  const Raster repeat =
      Draw(Radial("Center='0,0' GradientOrigin='0,0' RadiusX='40' RadiusY='40' SpreadMethod='Repeat'"), {}, 100, 10);
  // At (60.5, 0.5) the offset is 1.51.
  EXPECT_TRUE(ColorNear(reflect.At(60, 0), RedBlue(0.49), 0.03));
  EXPECT_TRUE(ColorNear(repeat.At(60, 0), RedBlue(0.51), 0.03));
  // At 1.51 the two methods nearly agree, so this pixel tells them apart: 70.5/40 = 1.76 repeats
  // as 0.76 and reflects as 0.24.
  EXPECT_TRUE(ColorNear(repeat.At(70, 0), RedBlue(0.76), 0.03));
  EXPECT_TRUE(ColorNear(reflect.At(70, 0), RedBlue(0.24), 0.03));
}

TEST_F(Gradients, RadialFollowsTheBrushTransform) {
  // Scaled 2x horizontally: a circle of radius 20 becomes 40 wide.
  const Raster r = Draw(
      Radial("Center='25,50' GradientOrigin='25,50' RadiusX='20' RadiusY='20' Transform='2,0,0,1,0,0'"), {}, 100, 100);
  // The transform moves the centre from 25 to 50 and leaves the vertical radius at 20. That is the
  // ellipse of RadialIsEllipticalAroundTheCenter, so the same pixels have the same offsets.
  EXPECT_TRUE(ColorNear(r.At(69, 50), RedBlue(0.4875), 0.03));
  EXPECT_TRUE(ColorNear(r.At(50, 59), RedBlue(0.475), 0.03));
}

TEST_F(Gradients, RejectsMalformedGradients) {
  // Each entry breaks one rule: an unknown keyword, a point with one coordinate, a stop without
  // offset or colour, a four-digit colour, a foreign element among the stops, a radius that is no
  // number. The bad MappingMode must be rejected even though that brush has no stops.
  const std::string bad[] = {
      Linear("StartPoint='0,0' EndPoint='1,0' SpreadMethod='Mirror'"),
      Linear("StartPoint='0,0' EndPoint='1,0' ColorInterpolationMode='Lab'"),
      "<LinearGradientBrush MappingMode='Pixels' StartPoint='0,0' EndPoint='1,0'/>",
      Linear("StartPoint='0' EndPoint='1,0'"),
      Linear("StartPoint='0,0' EndPoint='1,0'", "<GradientStop Color='#FF0000'/>"),
      Linear("StartPoint='0,0' EndPoint='1,0'", "<GradientStop Offset='0'/>"),
      Linear("StartPoint='0,0' EndPoint='1,0'", "<GradientStop Color='#FF00' Offset='0'/>"),
      Linear("StartPoint='0,0' EndPoint='1,0'", "<SolidColorBrush Color='#FF0000'/>"),
      Radial("Center='0,0' RadiusX='x' RadiusY='1'"),
  };
  // The markup is parsed inside the checked expression too, so the entries have to be well-formed
  // XML for the error to come from creating the brush.
  for (const std::string& markup : bad) EXPECT_THROW(fixture.Create(Markup(markup)), RenderError) << markup;
}

}  // namespace
}  // namespace pexolt::render::testing

// SPDX-License-Identifier: Apache-2.0
// Strokes: thickness, the four caps at figure ends and dash ends, joins with
// the miter limit, dash arrays and offsets, and the brush a stroke paints.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/platform/render/RenderTestSupport.h"

namespace pexolt::render::interp_testing {
namespace {

constexpr double kScale = 4;  // quarter-unit pixels, to look closely at caps and joins

enum class Cap { Flat, Round, Square, Triangle };

const char* CapName(Cap cap) {
  switch (cap) {
    case Cap::Flat: return "Flat";
    case Cap::Round: return "Round";
    case Cap::Square: return "Square";
    case Cap::Triangle: return "Triangle";
  }
  return "";
}

// Probes just past a line end for a stroke 4 wide (half width 2), each a
// pixel's top-left corner given as if the end were at (15, 10) facing +x:
//   wideCorner  (16.5, 8.25): covered by a square cap only;
//   onAxis      (16.25, 10):  covered by every cap but the flat one;
//   nearCorner  (15.75, 8.5): covered by round and square caps, not a triangle.
struct CapProbe {
  double dx, dy;  // from the end point, along and across the line
  bool flat, round, square, triangle;
};
const CapProbe kCapProbes[] = {
    {1.5, -1.75, false, false, true, false},
    {1.25, 0.0, false, true, true, true},
    {0.75, -1.5, false, true, true, false},
};

bool Covered(const CapProbe& probe, Cap cap) {
  switch (cap) {
    case Cap::Flat: return probe.flat;
    case Cap::Round: return probe.round;
    case Cap::Square: return probe.square;
    case Cap::Triangle: return probe.triangle;
  }
  return false;
}

struct CapCase {
  Cap start, end;
};

std::string CapCaseName(const ::testing::TestParamInfo<CapCase>& info) {
  return std::string(CapName(info.param.start)) + "To" + CapName(info.param.end);
}

class LineCapTest : public ::testing::TestWithParam<CapCase> {};

TEST_P(LineCapTest, EachEndTakesItsOwnCap) {
  const CapCase& c = GetParam();
  const Raster raster = RenderMarkup(Page(std::string("<Path Stroke=\"#0000FF\" StrokeThickness=\"4\" "
                                                      "StrokeStartLineCap=\"") +
                                          CapName(c.start) + "\" StrokeEndLineCap=\"" + CapName(c.end) +
                                          "\" Data=\"M 5,10 L 15,10\"/>"),
                                     kScale);
  for (const CapProbe& probe : kCapProbes) {
    // The end at (15,10) facing +x, and the start at (5,10) facing -x (the
    // probe's pixel mirrored: its top-left corner moves by one pixel).
    const Rgba atEnd = AtUser(raster, 15 + probe.dx, 10 + probe.dy, kScale);
    const Rgba atStart = AtUser(raster, 5 - probe.dx - 1 / kScale, 10 + probe.dy, kScale);
    EXPECT_NEAR(atEnd.a, Covered(probe, c.end) ? 255 : 0, 8) << "end probe " << probe.dx << "," << probe.dy;
    EXPECT_NEAR(atStart.a, Covered(probe, c.start) ? 255 : 0, 8) << "start probe " << probe.dx << "," << probe.dy;
  }
  EXPECT_PIXEL(raster, 10 * 4, 10 * 4, kBlue, 0);
  // The caps join the stroke without a seam.
  EXPECT_PIXEL(raster, 15 * 4, 10 * 4, c.end == Cap::Flat ? kClear : kBlue, 0);
}

INSTANTIATE_TEST_SUITE_P(Caps, LineCapTest,
                         ::testing::Values(CapCase{Cap::Flat, Cap::Flat}, CapCase{Cap::Round, Cap::Round},
                                           CapCase{Cap::Square, Cap::Square},
                                           CapCase{Cap::Triangle, Cap::Triangle},
                                           CapCase{Cap::Round, Cap::Triangle}, CapCase{Cap::Square, Cap::Flat},
                                           CapCase{Cap::Triangle, Cap::Round}, CapCase{Cap::Flat, Cap::Square}),
                         CapCaseName);

// Dashes on "M 2,10 L 17,10", 2 wide: "2 2" means 4 on, 4 off, so dashes run
// over x 2..6 and 10..14 and the line ends in a gap. Only a dash that starts
// at the figure's start or reaches its end takes the start or end cap; every
// other dash end takes the dash cap. (mutool gives the last dash the end cap
// even when the figure goes on past it into a gap.)
struct DashCase {
  const char* name;
  const char* attributes;
  std::vector<double> drawnX;  // sampled on the axis (y 10)
  std::vector<double> clearX;
};

void PrintTo(const DashCase& c, std::ostream* out) { *out << c.name; }

class DashTest : public ::testing::TestWithParam<DashCase> {};

TEST_P(DashTest, DrawsOnlyTheDashes) {
  const DashCase& c = GetParam();
  const Raster raster = RenderMarkup(
      Page(std::string("<Path Stroke=\"#0000FF\" StrokeThickness=\"2\" ") + c.attributes + " Data=\"M 2,10 L 17,10\"/>"),
      kScale);
  for (const double x : c.drawnX) EXPECT_NEAR(AtUser(raster, x, 10, kScale).a, 255, 8) << "at x " << x;
  for (const double x : c.clearX) EXPECT_NEAR(AtUser(raster, x, 10, kScale).a, 0, 8) << "at x " << x;
}

INSTANTIATE_TEST_SUITE_P(
    Dashes, DashTest,
    ::testing::Values(
        DashCase{"InMultiplesOfThickness", "StrokeDashArray=\"2 2\"", {2.5, 5.5, 10.25, 13.5}, {6.5, 9.5, 14.5, 16.5}},
        DashCase{"OddCountRepeats", "StrokeDashArray=\"2\"", {2.5, 5.5, 10.25, 13.5}, {6.5, 9.5, 14.5, 16.5}},
        // An offset of one thickness (2 units) starts the pattern 2 units in.
        DashCase{"Offset", "StrokeDashArray=\"2 2\" StrokeDashOffset=\"1\"", {2.25, 3.5, 8.25, 11.5, 16.25},
                 {4.5, 7.5, 12.5, 15.5}},
        DashCase{"NegativeOffset", "StrokeDashArray=\"2 2\" StrokeDashOffset=\"-1\"", {4.25, 7.5, 12.25, 15.5},
                 {2.5, 3.5, 8.5, 11.5, 16.5}},
        DashCase{"UnequalDashes", "StrokeDashArray=\"1 3\"", {2.25, 3.5, 10.25, 11.5}, {4.5, 9.5, 12.5, 16.5}},
        // Round dash caps reach one half-thickness into the gaps.
        DashCase{"RoundDashCapsWithRoundEnds",
                 "StrokeDashArray=\"2 2\" StrokeDashCap=\"Round\" StrokeStartLineCap=\"Round\" "
                 "StrokeEndLineCap=\"Round\"",
                 {1.25, 6.25, 9.5}, {7.5, 8.5, 15.5}},
        DashCase{"RoundDashCapsWithFlatEnds", "StrokeDashArray=\"2 2\" StrokeDashCap=\"Round\"", {6.25, 9.5},
                 {1.5, 7.5, 8.5, 15.5}},
        DashCase{"TriangleDashCaps", "StrokeDashArray=\"2 2\" StrokeDashCap=\"Triangle\"", {6.25, 9.5},
                 {1.5, 7.5, 8.5, 15.5}},
        DashCase{"SquareDashCapsWithTriangleStart",
                 "StrokeDashArray=\"2 2\" StrokeDashCap=\"Square\" StrokeStartLineCap=\"Triangle\"",
                 {1.25, 6.75, 9.0}, {1.0 - 0.25, 7.25, 8.5, 15.25}},
        // A zero-length dash is a dot where its caps have extent.
        DashCase{"ZeroLengthDashesAreDots",
                 "StrokeDashArray=\"0 4\" StrokeDashCap=\"Round\" StrokeStartLineCap=\"Round\" "
                 "StrokeEndLineCap=\"Round\"",
                 {1.5, 2.25, 9.75, 10.0}, {4.5, 6.0, 12.5}},
        DashCase{"AllZeroPatternIsSolid", "StrokeDashArray=\"0 0\"", {2.5, 7.5, 12.5, 16.5}, {}},
        DashCase{"EmptyPatternIsSolid", "StrokeDashArray=\"\"", {2.5, 7.5, 12.5, 16.5}, {}}),
    [](const ::testing::TestParamInfo<DashCase>& info) { return std::string(info.param.name); });

TEST(DashTest, DashRunningThroughAClosedFigureStartJoinsWithoutCaps) {
  // Perimeter 48, period 8: with the pattern starting 2 into a dash, the last
  // dash (46..48) and the first (0..2) meet at the corner (4,4). Joined, the
  // corner is mitred; as two dashes with round caps it would be rounded off.
  const Raster raster = RenderMarkup(Page("<Path Stroke=\"#0000FF\" StrokeThickness=\"2\" StrokeDashArray=\"2 2\" "
                                          "StrokeDashOffset=\"1\" StrokeDashCap=\"Round\" "
                                          "Data=\"M 4,4 H 16 V 16 H 4 Z\"/>"),
                                     kScale);
  EXPECT_NEAR(AtUser(raster, 3.0, 3.0, kScale).a, 255, 8);
  EXPECT_NEAR(AtUser(raster, 5.5, 4.0, kScale).a, 255, 8);  // the first dash
  EXPECT_NEAR(AtUser(raster, 4.0, 5.5, kScale).a, 255, 8);  // the last dash
  EXPECT_NEAR(AtUser(raster, 8.0, 4.0, kScale).a, 0, 8);    // the first gap
}

// Joins at the apex (10,8) of "M 4,20 L 10,8 L 16,20", 4 wide: a full miter
// reaches y 3.53, a bevel y 7.11, a round join y 6; a miter over the limit
// is cut at limit x 2 above the apex.
struct JoinCase {
  const char* name;
  const char* attributes;
  bool atY4_25, atY5, atY6_5;  // is the pixel at x 9.75 and that y covered
};

void PrintTo(const JoinCase& c, std::ostream* out) { *out << c.name; }

class LineJoinTest : public ::testing::TestWithParam<JoinCase> {};

TEST_P(LineJoinTest, ShapesTheCorner) {
  const JoinCase& c = GetParam();
  const Raster raster = RenderMarkup(Page(std::string("<Path Stroke=\"#0000FF\" StrokeThickness=\"4\" ") +
                                              c.attributes + " Data=\"M 4,20 L 10,8 L 16,20\"/>",
                                          20, 24),
                                     kScale);
  EXPECT_NEAR(AtUser(raster, 9.75, 4.25, kScale).a, c.atY4_25 ? 255 : 0, 12);
  EXPECT_NEAR(AtUser(raster, 9.75, 5.0, kScale).a, c.atY5 ? 255 : 0, 12);
  EXPECT_NEAR(AtUser(raster, 9.75, 6.5, kScale).a, c.atY6_5 ? 255 : 0, 12);
  EXPECT_NEAR(AtUser(raster, 9.75, 7.5, kScale).a, 255, 8);  // every join covers the corner itself
}

INSTANTIATE_TEST_SUITE_P(Joins, LineJoinTest,
                         ::testing::Values(JoinCase{"MiterByDefault", "", true, true, true},
                                           JoinCase{"Miter", "StrokeLineJoin=\"Miter\"", true, true, true},
                                           JoinCase{"Bevel", "StrokeLineJoin=\"Bevel\"", false, false, false},
                                           JoinCase{"Round", "StrokeLineJoin=\"Round\"", false, false, true},
                                           JoinCase{"MiterCutAtLimit", "StrokeMiterLimit=\"1.5\"", false, true, true},
                                           JoinCase{"MiterCutAtLimitOne", "StrokeMiterLimit=\"1\"", false, false, true},
                                           JoinCase{"MiterWithinLimit", "StrokeMiterLimit=\"2.3\"", true, true,
                                                    true}),
                         [](const ::testing::TestParamInfo<JoinCase>& info) { return std::string(info.param.name); });

TEST(LineJoinTest, CutMitersAlsoApplyToDashedStrokes) {
  // The same corner inside a dash long enough to cover it.
  const Raster raster = RenderMarkup(Page("<Path Stroke=\"#0000FF\" StrokeThickness=\"4\" StrokeMiterLimit=\"1.5\" "
                                          "StrokeDashArray=\"4 1\" Data=\"M 4,20 L 10,8 L 16,20\"/>",
                                          20, 24),
                                     kScale);
  EXPECT_NEAR(AtUser(raster, 9.75, 4.25, kScale).a, 0, 12);
  EXPECT_NEAR(AtUser(raster, 9.75, 5.0, kScale).a, 255, 12);
}

TEST(StrokeTest, ThicknessDefaultsToOne) {
  const Raster raster = RenderBody("<Path Stroke=\"#0000FF\" Data=\"M 2,10.5 L 18,10.5\"/>");
  EXPECT_PIXEL(raster, 10, 10, kBlue, 0);
  EXPECT_PIXEL(raster, 10, 9, kClear, 0);
  EXPECT_PIXEL(raster, 10, 11, kClear, 0);
}

TEST(StrokeTest, ZeroThicknessDrawsNothing) {
  const Raster raster = RenderBody("<Path Stroke=\"#0000FF\" StrokeThickness=\"0\" StrokeStartLineCap=\"Round\" "
                                   "Data=\"M 2,10 L 18,10 M 10,2 L 10,18\"/>");
  for (int y = 0; y < raster.height; ++y) {
    for (int x = 0; x < raster.width; ++x) ASSERT_EQ(raster.Word(x, y), 0u) << x << "," << y;
  }
}

TEST(StrokeTest, ZeroLengthFigureWithRoundCapsIsADot) {
  const Raster raster = RenderMarkup(Page("<Path Stroke=\"#0000FF\" StrokeThickness=\"4\" StrokeStartLineCap=\"Round\" "
                                          "StrokeEndLineCap=\"Triangle\" Data=\"M 10,10 L 10,10\"/>"),
                                     kScale);
  EXPECT_NEAR(AtUser(raster, 10, 10, kScale).a, 255, 8);
  EXPECT_NEAR(AtUser(raster, 8.5, 10, kScale).a, 255, 8);
  EXPECT_NEAR(AtUser(raster, 10, 8.5, kScale).a, 255, 8);
  EXPECT_NEAR(AtUser(raster, 12.5, 10, kScale).a, 0, 8);
}

TEST(StrokeTest, StrokeIsDrawnOverTheFill) {
  const Raster raster = RenderBody("<Path Fill=\"#FF0000\" Stroke=\"#0000FF\" StrokeThickness=\"2\" "
                                   "Data=\"M 4,4 H 16 V 16 H 4 Z\"/>");
  EXPECT_PIXEL(raster, 4, 10, kBlue, 0);
  EXPECT_PIXEL(raster, 10, 10, kRed, 0);
}

TEST(StrokeTest, StrokeTakesAnyBrush) {
  const Raster raster = RenderBody(
      "<Path StrokeThickness=\"4\" Data=\"M 0,10 L 20,10\"><Path.Stroke>"
      "<LinearGradientBrush MappingMode=\"Absolute\" StartPoint=\"0,0\" EndPoint=\"20,0\">"
      "<LinearGradientBrush.GradientStops><GradientStop Color=\"#FF0000\" Offset=\"0\"/>"
      "<GradientStop Color=\"#0000FF\" Offset=\"1\"/></LinearGradientBrush.GradientStops>"
      "</LinearGradientBrush></Path.Stroke></Path>");
  EXPECT_PIXEL(raster, 0, 10, kRed, 16);
  EXPECT_PIXEL(raster, 19, 10, kBlue, 16);
  EXPECT_PIXEL(raster, 10, 10, (Rgba{128, 0, 128, 255}), 16);
  EXPECT_PIXEL(raster, 10, 5, kClear, 0);
}

class MalformedStrokeTest : public ::testing::TestWithParam<const char*> {};

TEST_P(MalformedStrokeTest, LeavesThePathOut) {
  ExpectElementLeftOut(std::string("<Path Stroke=\"#0000FF\" ") + GetParam() + " Data=\"M 2,10 L 18,10\"/>");
}

INSTANTIATE_TEST_SUITE_P(Attributes, MalformedStrokeTest,
                         ::testing::Values("StrokeThickness=\"-1\"", "StrokeThickness=\"thin\"",
                                           "StrokeStartLineCap=\"Arrow\"", "StrokeLineJoin=\"Sharp\"",
                                           "StrokeDashArray=\"1 -1\"", "StrokeDashArray=\"1,,2\"",
                                           "StrokeDashOffset=\"x\"", "StrokeMiterLimit=\"\""));

}  // namespace
}  // namespace pexolt::render::interp_testing

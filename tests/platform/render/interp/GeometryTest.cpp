// SPDX-License-Identifier: Apache-2.0
// Path geometry as drawn: the abbreviated syntax command by command, arcs,
// fill rules, PathGeometry and its figures and segments.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/platform/render/interp/Geometry.h"
#include "tests/platform/render/RenderTestSupport.h"

namespace pexolt::render::interp_testing {
namespace {

struct PixelPoint {
  int x, y;
};

struct FillCase {
  const char* name;
  const char* data;
  std::vector<PixelPoint> inside;
  std::vector<PixelPoint> outside;
};

void PrintTo(const FillCase& c, std::ostream* out) { *out << c.name; }

class AbbreviatedSyntaxTest : public ::testing::TestWithParam<FillCase> {};

TEST_P(AbbreviatedSyntaxTest, FillsInsideAndLeavesOutsideClear) {
  const FillCase& c = GetParam();
  const Raster raster = RenderBody(std::string("<Path Fill=\"#FF0000\" Data=\"") + c.data + "\"/>");
  for (const PixelPoint& p : c.inside) EXPECT_PIXEL(raster, p.x, p.y, kRed, 0);
  for (const PixelPoint& p : c.outside) EXPECT_PIXEL(raster, p.x, p.y, kClear, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, AbbreviatedSyntaxTest,
    ::testing::Values(
        FillCase{"LinesAbsolute", "M 2,2 L 18,2 18,18 2,18 Z", {{10, 10}, {3, 3}}, {{1, 1}, {18, 18}}},
        FillCase{"LinesRelative", "m 2,2 l 16,0 0,16 -16,0 z", {{10, 10}, {3, 3}}, {{1, 1}, {18, 18}}},
        FillCase{"HorizontalVertical", "M 2,2 H 18 V 18 H 2 Z", {{10, 10}, {17, 17}}, {{1, 10}, {18, 10}}},
        FillCase{"HorizontalVerticalRelative", "M2,2h16v16h-16z", {{10, 10}, {17, 17}}, {{1, 10}, {18, 10}}},
        FillCase{"ImplicitLinesAfterMove", "M 2,2 18,2 18,18 2,18Z", {{10, 10}}, {{1, 1}, {19, 19}}},
        FillCase{"ImplicitRelativeLinesAfterMove", "m2,2 16,0 0,16 -16,0z", {{10, 10}}, {{1, 1}, {19, 19}}},
        FillCase{"NumberForms", "M+2e0,.2e1L1.8E1,2 18 18,2.0,18z", {{10, 10}}, {{1, 1}, {19, 19}}},
        FillCase{"SignsSeparateNumbers", "M2,2l16-0 0,16-16 0z", {{10, 10}}, {{1, 1}, {19, 19}}},
        FillCase{"NoImplicitCloseNeededForFill", "M 2,2 L 18,2 18,18 2,18", {{10, 10}}, {{19, 19}}},
        FillCase{"Cubic", "M 2,10 C 2,-3 18,-3 18,10 Z", {{10, 5}, {10, 2}}, {{10, 12}, {1, 5}}},
        FillCase{"CubicRelative", "m 2,10 c 0,-13 16,-13 16,0 z", {{10, 5}, {10, 2}}, {{10, 12}, {1, 5}}},
        // S reflects the previous control point: the second half bulges down to y 16.
        FillCase{"SmoothCubic", "M 2,10 C 2,2 10,2 10,10 S 18,18 18,10 Z", {{6, 6}, {14, 14}}, {{14, 6}, {6, 13}}},
        FillCase{"SmoothCubicRelative", "m 2,10 c 0,-8 8,-8 8,0 s 8,8 8,0 z", {{6, 6}, {14, 14}}, {{14, 6}, {6, 13}}},
        // S after a non-cubic command starts from the current point.
        FillCase{"SmoothCubicAfterLine", "M 2,10 L 10,10 S 18,2 18,10 Z", {{15, 8}}, {{6, 7}, {15, 11}}},
        FillCase{"Quadratic", "M 2,18 Q 10,-14 18,18 Z", {{10, 3}, {10, 16}}, {{10, 1}, {3, 3}}},
        FillCase{"QuadraticRelative", "m 2,18 q 8,-32 16,0 z", {{10, 3}, {10, 16}}, {{10, 1}, {3, 3}}},
        FillCase{"QuadraticRepeated", "M 2,10 Q 6,2 10,10 14,18 18,10 Z", {{6, 7}, {14, 12}}, {{6, 13}, {14, 7}}},
        FillCase{"ArcClockwise", "M 2,10 A 8,8 0 0 1 18,10 Z", {{10, 4}, {10, 3}}, {{10, 14}, {2, 3}}},
        FillCase{"ArcCounterclockwise", "M 2,10 A 8,8 0 0 0 18,10 Z", {{10, 15}}, {{10, 4}}},
        FillCase{"ArcRelative", "m 2,10 a 8,8 0 0 1 16,0 z", {{10, 4}}, {{10, 14}}},
        // The four arcs between (10,2) and (18,10) on circles of radius 8.
        FillCase{"ArcSmallClockwise", "M 10,2 A 8,8 0 0 1 18,10 Z", {{15, 5}}, {{10, 10}, {12, 6}}},
        FillCase{"ArcLargeCounterclockwise", "M 10,2 A 8,8 0 1 0 18,10 Z", {{10, 10}, {4, 10}}, {{15, 5}}},
        FillCase{"ArcSmallCounterclockwise", "M 10,2 A 8,8 0 0 0 18,10 Z", {{12, 6}}, {{10, 10}, {15, 5}}},
        FillCase{"ArcLargeClockwise", "M 10,2 A 8,8 0 1 1 18,10 Z", {{16, 4}}, {{10, 10}, {4, 10}}},
        // Radii too small to span the end points grow until they do: a half circle.
        FillCase{"ArcRadiiScaledUp", "M 2,10 A 1,1 0 0 1 18,10 Z", {{10, 4}}, {{10, 14}, {2, 3}}},
        FillCase{"ArcZeroRadiusIsLine", "M 2,2 A 0,5 0 0 1 18,18 L 2,18 Z", {{4, 14}}, {{14, 4}, {10, 6}}},
        // Rotated 90 degrees the 8 x 4 ellipse stands upright: x reaches 14.
        FillCase{"ArcRotated", "M 10,2 A 8,4 90 0 1 10,18 Z", {{12, 10}}, {{15, 10}, {7, 10}}},
        FillCase{"ArcRepeated", "M 2,10 A 4,4 0 0 1 10,10 4,4 0 0 0 18,10 Z", {{6, 8}, {14, 12}}, {{6, 12}, {14, 8}}},
        FillCase{"MoveAfterCloseIsRelativeToFigureStart", "M 2,2 h 6 v 6 h -6 Z m 10,0 h 6 v 6 h -6 z",
                 {{4, 4}, {14, 4}}, {{10, 4}}},
        FillCase{"DrawingAfterCloseStartsAtFigureStart", "M 2,2 L 8,2 8,8 Z L 2,18 8,18 Z", {{3, 15}}, {{12, 12}}},
        // Even-odd by default: the inner square is a hole; F1 fills it.
        FillCase{"EvenOddByDefault", "M 2,2 H 18 V 18 H 2 Z M 6,6 H 14 V 14 H 6 Z", {{3, 3}}, {{10, 10}}},
        FillCase{"F0IsEvenOdd", "F0 M 2,2 H 18 V 18 H 2 Z M 6,6 H 14 V 14 H 6 Z", {{3, 3}}, {{10, 10}}},
        FillCase{"F1IsNonZero", "F1 M 2,2 H 18 V 18 H 2 Z M 6,6 H 14 V 14 H 6 Z", {{3, 3}, {10, 10}}, {}},
        FillCase{"F1OppositeWindingLeavesHole", "F 1 M 2,2 H 18 V 18 H 2 Z M 6,6 V 14 H 14 V 6 Z", {{3, 3}},
                 {{10, 10}}}),
    [](const ::testing::TestParamInfo<FillCase>& info) { return std::string(info.param.name); });

class MalformedDataTest : public ::testing::TestWithParam<const char*> {};

TEST_P(MalformedDataTest, LeavesThePathOut) {
  ExpectElementLeftOut(std::string("<Path Fill=\"#FF0000\" Data=\"") + GetParam() + "\"/>");
}

INSTANTIATE_TEST_SUITE_P(Texts, MalformedDataTest,
                         ::testing::Values("M 1", "M 1,2 L", "X 1,2", "M 1,2 L 3,4 Z 5,6", "F2 M 0,0 L 1,1",
                                           "M 0,0 F1 L 1,1", "M 0,0 L 1e999,1", "M 0,0 A 1,1 0 0 1", "1,2",
                                           "M 0,0 L 1,,2"));

// Samples the cubic (p0, c1, c2, p3) at t.
Point CubicPoint(Point p0, Point c1, Point c2, Point p3, double t) {
  const double u = 1 - t;
  return {u * u * u * p0.x + 3 * u * u * t * c1.x + 3 * u * t * t * c2.x + t * t * t * p3.x,
          u * u * u * p0.y + 3 * u * u * t * c1.y + 3 * u * t * t * c2.y + t * t * t * p3.y};
}

struct ArcCase {
  const char* name;
  Point from, to;
  double rx, ry, rotation;
  bool large, clockwise;
  Point center;       // of the ellipse the arc lies on (after any scaling)
  double ex, ey;      // its radii along its own axes
  Point onArc;        // a point the arc passes
};

void PrintTo(const ArcCase& c, std::ostream* out) { *out << c.name; }

class ArcConversionTest : public ::testing::TestWithParam<ArcCase> {};

TEST_P(ArcConversionTest, CubicsFollowTheEllipse) {
  const ArcCase& c = GetParam();
  PathData path;
  path.MoveTo(c.from);
  interp::AppendArc(path, c.rx, c.ry, c.rotation, c.large, c.clockwise, c.to);
  const std::vector<Point>& points = path.Points();
  ASSERT_GE(points.size(), 4u);
  EXPECT_DOUBLE_EQ(points.back().x, c.to.x);
  EXPECT_DOUBLE_EQ(points.back().y, c.to.y);
  const double phi = c.rotation * M_PI / 180;
  double closest = INFINITY;
  Point previous = points[0];
  for (size_t i = 1; i + 2 < points.size(); i += 3) {
    for (double t = 0; t <= 1.0; t += 0.125) {
      const Point p = CubicPoint(previous, points[i], points[i + 1], points[i + 2], t);
      // Into the ellipse's own axes: on the ellipse, (x/ex)^2 + (y/ey)^2 = 1.
      const double dx = p.x - c.center.x, dy = p.y - c.center.y;
      const double u = std::cos(phi) * dx + std::sin(phi) * dy;
      const double v = -std::sin(phi) * dx + std::cos(phi) * dy;
      EXPECT_NEAR(std::hypot(u / c.ex, v / c.ey), 1.0, 1e-3) << "segment " << i / 3 << " t " << t;
      closest = std::fmin(closest, std::hypot(p.x - c.onArc.x, p.y - c.onArc.y));
    }
    previous = points[i + 2];
  }
  EXPECT_LT(closest, 0.6) << "the arc does not pass its side of the ellipse";
}

INSTANTIATE_TEST_SUITE_P(
    Arcs, ArcConversionTest,
    ::testing::Values(
        ArcCase{"HalfCircleClockwise", {2, 10}, {18, 10}, 8, 8, 0, false, true, {10, 10}, 8, 8, {10, 2}},
        ArcCase{"HalfCircleCounterclockwise", {2, 10}, {18, 10}, 8, 8, 0, false, false, {10, 10}, 8, 8, {10, 18}},
        ArcCase{"LargeArc", {10, 2}, {18, 10}, 8, 8, 0, true, false, {10, 10}, 8, 8, {2, 10}},
        ArcCase{"SmallArcOtherCentre", {10, 2}, {18, 10}, 8, 8, 0, false, false, {18, 2}, 8, 8,
                {18 - 8 / M_SQRT2, 2 + 8 / M_SQRT2}},
        ArcCase{"RadiiScaledUp", {0, 0}, {20, 0}, 2, 1, 0, false, true, {10, 0}, 10, 5, {10, -5}},
        ArcCase{"RotatedEllipse", {10, 2}, {10, 18}, 8, 4, 90, false, true, {10, 10}, 8, 4, {14, 10}},
        ArcCase{"NegativeRadiiTakenAsPositive", {2, 10}, {18, 10}, -8, -8, 0, false, true, {10, 10}, 8, 8, {10, 2}}),
    [](const ::testing::TestParamInfo<ArcCase>& info) { return std::string(info.param.name); });

TEST(ArcConversion, ZeroRadiusIsAStraightLineAndEqualEndsAreNothing) {
  PathData line;
  line.MoveTo({1, 1});
  EXPECT_EQ(interp::AppendArc(line, 0, 4, 0, false, true, {5, 7}), 1u);
  ASSERT_EQ(line.Verbs().size(), 2u);
  EXPECT_EQ(line.Verbs()[1], PathVerb::LineTo);

  PathData nothing;
  nothing.MoveTo({3, 3});
  EXPECT_EQ(interp::AppendArc(nothing, 4, 4, 0, true, true, {3, 3}), 0u);
  EXPECT_EQ(nothing.Verbs().size(), 1u);
}

TEST(ArcConversion, FullSweepsSplitIntoQuarters) {
  PathData path;
  path.MoveTo({2, 10});
  // A large arc over nearly the whole circle needs four cubics at most 90 degrees each.
  interp::AppendArc(path, 8, 8, 0, true, true, {2, 10.01});
  EXPECT_EQ(path.Verbs().size(), 1u + 4u);
}

struct GeometryElementCase {
  const char* name;
  const char* pathBody;  // children of <Path Fill="#FF0000">
  std::vector<PixelPoint> inside;
  std::vector<PixelPoint> outside;
};

void PrintTo(const GeometryElementCase& c, std::ostream* out) { *out << c.name; }

class PathGeometryTest : public ::testing::TestWithParam<GeometryElementCase> {};

TEST_P(PathGeometryTest, FillsInsideAndLeavesOutsideClear) {
  const GeometryElementCase& c = GetParam();
  const Raster raster = RenderBody(std::string("<Path Fill=\"#FF0000\"><Path.Data>") + c.pathBody +
                                   "</Path.Data></Path>");
  for (const PixelPoint& p : c.inside) EXPECT_PIXEL(raster, p.x, p.y, kRed, 0);
  for (const PixelPoint& p : c.outside) EXPECT_PIXEL(raster, p.x, p.y, kClear, 0);
}

#define NESTED_SQUARES                                                                                       \
    "<PathFigure StartPoint=\"2,2\" IsClosed=\"true\"><PolyLineSegment Points=\"18,2 18,18 2,18\"/></PathFigure>" \
    "<PathFigure StartPoint=\"6,6\" IsClosed=\"true\"><PolyLineSegment Points=\"14,6 14,14 6,14\"/></PathFigure>"

INSTANTIATE_TEST_SUITE_P(
    Elements, PathGeometryTest,
    ::testing::Values(
        GeometryElementCase{"FiguresAttribute", "<PathGeometry Figures=\"M 2,2 L 18,2 18,18 2,18 Z\"/>", {{10, 10}},
                            {{1, 1}}},
        GeometryElementCase{"EvenOddByDefault", "<PathGeometry>" NESTED_SQUARES "</PathGeometry>",
                            {{3, 3}}, {{10, 10}}},
        GeometryElementCase{"NonZero",
                            "<PathGeometry FillRule=\"NonZero\" Figures=\"M 2,2 H 18 V 18 H 2 Z M 6,6 H 14 V 14 H 6 Z\"/>",
                            {{3, 3}, {10, 10}}, {}},
        GeometryElementCase{"FillRuleOverridesFigures",
                            "<PathGeometry FillRule=\"EvenOdd\" Figures=\"F1 M 2,2 H 18 V 18 H 2 Z M 6,6 H 14 V 14 H 6 Z\"/>",
                            {{3, 3}}, {{10, 10}}},
        GeometryElementCase{"PolyBezier",
                            "<PathGeometry><PathFigure StartPoint=\"2,10\" IsClosed=\"true\">"
                            "<PolyBezierSegment Points=\"2,-3 18,-3 18,10\"/></PathFigure></PathGeometry>",
                            {{10, 5}}, {{10, 12}}},
        GeometryElementCase{"PolyQuadraticBezier",
                            "<PathGeometry><PathFigure StartPoint=\"2,10\">"
                            "<PolyQuadraticBezierSegment Points=\"6,2 10,10 14,18 18,10\"/></PathFigure></PathGeometry>",
                            {{6, 7}, {14, 12}}, {{6, 13}, {14, 7}}},
        GeometryElementCase{"ArcSegmentLargeCounterclockwise",
                            "<PathGeometry><PathFigure StartPoint=\"10,2\" IsClosed=\"true\">"
                            "<ArcSegment Point=\"18,10\" Size=\"8,8\" RotationAngle=\"0\" IsLargeArc=\"true\" "
                            "SweepDirection=\"Counterclockwise\"/></PathFigure></PathGeometry>",
                            {{10, 10}, {4, 10}}, {{15, 5}}},
        GeometryElementCase{"ArcSegmentSmallClockwise",
                            "<PathGeometry><PathFigure StartPoint=\"10,2\" IsClosed=\"true\">"
                            "<ArcSegment Point=\"18,10\" Size=\"8,8\" IsLargeArc=\"false\" SweepDirection=\"Clockwise\"/>"
                            "</PathFigure></PathGeometry>",
                            {{15, 5}}, {{10, 10}}},
        GeometryElementCase{"MixedSegments",
                            "<PathGeometry><PathFigure StartPoint=\"2,18\" IsClosed=\"true\">"
                            "<PolyLineSegment Points=\"2,10\"/><ArcSegment Point=\"18,10\" Size=\"8,8\" "
                            "SweepDirection=\"Clockwise\"/><PolyLineSegment Points=\"18,18\"/></PathFigure></PathGeometry>",
                            {{10, 4}, {10, 16}}, {{2, 3}, {17, 3}}},
        GeometryElementCase{"UnfilledFigureIsNotFilled",
                            "<PathGeometry><PathFigure StartPoint=\"2,2\" IsClosed=\"true\" IsFilled=\"false\">"
                            "<PolyLineSegment Points=\"8,2 8,8 2,8\"/></PathFigure>"
                            "<PathFigure StartPoint=\"12,12\"><PolyLineSegment Points=\"18,12 18,18 12,18\"/>"
                            "</PathFigure></PathGeometry>",
                            {{15, 15}}, {{5, 5}}},
        GeometryElementCase{"TransformAttribute",
                            "<PathGeometry Transform=\"1,0,0,1,10,0\" Figures=\"M 0,0 H 5 V 5 H 0 Z\"/>", {{12, 2}},
                            {{2, 2}}},
        GeometryElementCase{"TransformElement",
                            "<PathGeometry Figures=\"M 0,0 H 5 V 5 H 0 Z\"><PathGeometry.Transform>"
                            "<MatrixTransform Matrix=\"2,0,0,2,0,10\"/></PathGeometry.Transform></PathGeometry>",
                            {{8, 18}}, {{2, 2}, {11, 18}}}),
    [](const ::testing::TestParamInfo<GeometryElementCase>& info) { return std::string(info.param.name); });

TEST(PathGeometryTest, FiguresAttributeAndFigureElementsBothCount) {
  const Raster raster = RenderBody(
      "<Path Fill=\"#FF0000\"><Path.Data><PathGeometry Figures=\"M 0,0 H 5 V 5 H 0 Z\">"
      "<PathFigure StartPoint=\"10,10\" IsClosed=\"true\"><PolyLineSegment Points=\"15,10 15,15 10,15\"/>"
      "</PathFigure></PathGeometry></Path.Data></Path>");
  EXPECT_PIXEL(raster, 2, 2, kRed, 0);
  EXPECT_PIXEL(raster, 12, 12, kRed, 0);
  EXPECT_PIXEL(raster, 7, 7, kClear, 0);
}

TEST(PathGeometryTest, UnstrokedSegmentsAreFilledButNotStroked) {
  // A square whose top edge is not stroked: the stroke (blue) shows on the
  // other three sides only, the fill (red) covers the whole square.
  const Raster raster = RenderBody(
      "<Path Fill=\"#FF0000\" Stroke=\"#0000FF\" StrokeThickness=\"2\"><Path.Data><PathGeometry>"
      "<PathFigure StartPoint=\"4,4\" IsClosed=\"true\">"
      "<PolyLineSegment Points=\"16,4\" IsStroked=\"false\"/><PolyLineSegment Points=\"16,16 4,16\"/>"
      "</PathFigure></PathGeometry></Path.Data></Path>");
  EXPECT_PIXEL(raster, 10, 4, kRed, 0);    // top edge, inside: filled only
  EXPECT_PIXEL(raster, 10, 3, kClear, 0);  // top edge, outside: not stroked
  EXPECT_PIXEL(raster, 16, 10, kBlue, 0);  // right edge stroked
  EXPECT_PIXEL(raster, 10, 16, kBlue, 0);  // bottom edge stroked
  EXPECT_PIXEL(raster, 3, 10, kBlue, 0);   // the closing edge is stroked
  EXPECT_PIXEL(raster, 10, 10, kRed, 0);
}

TEST(PathGeometryTest, UnfilledFigureIsStillStroked) {
  const Raster raster = RenderBody(
      "<Path Fill=\"#FF0000\" Stroke=\"#0000FF\" StrokeThickness=\"2\"><Path.Data><PathGeometry>"
      "<PathFigure StartPoint=\"4,4\" IsClosed=\"true\" IsFilled=\"false\">"
      "<PolyLineSegment Points=\"16,4 16,16 4,16\"/></PathFigure></PathGeometry></Path.Data></Path>");
  EXPECT_PIXEL(raster, 10, 4, kBlue, 0);
  EXPECT_PIXEL(raster, 10, 10, kClear, 0);
}

class MalformedGeometryElementTest : public ::testing::TestWithParam<const char*> {};

TEST_P(MalformedGeometryElementTest, LeavesThePathOut) {
  ExpectElementLeftOut(std::string("<Path Fill=\"#FF0000\"><Path.Data>") + GetParam() + "</Path.Data></Path>");
}

INSTANTIATE_TEST_SUITE_P(
    Elements, MalformedGeometryElementTest,
    ::testing::Values("<PathGeometry><PathFigure><PolyLineSegment Points=\"1,1\"/></PathFigure></PathGeometry>",
                      "<PathGeometry><PathFigure StartPoint=\"0,0\"><PolyLineSegment Points=\"1,1 2\"/>"
                      "</PathFigure></PathGeometry>",
                      "<PathGeometry><PathFigure StartPoint=\"0,0\"><PolyBezierSegment Points=\"1,1 2,2\"/>"
                      "</PathFigure></PathGeometry>",
                      "<PathGeometry><PathFigure StartPoint=\"0,0\" IsClosed=\"yes\"/></PathGeometry>",
                      "<PathGeometry FillRule=\"Winding\" Figures=\"M 0,0 L 1,1\"/>",
                      "<PathGeometry><PathFigure StartPoint=\"0,0\"><ArcSegment Point=\"5,5\" Size=\"1,1\" "
                      "SweepDirection=\"Left\"/></PathFigure></PathGeometry>",
                      "<SolidColorBrush Color=\"#FF0000\"/>"));

}  // namespace
}  // namespace pexolt::render::interp_testing

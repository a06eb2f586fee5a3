// SPDX-License-Identifier: Apache-2.0
// LinearGradientBrush and RadialGradientBrush as cairo gradients.
#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/platform/render/brushes/BrushKinds.h"
#include "engine/platform/render/Markup.h"
#include "engine/platform/render/interp/NumberText.h"
#include "engine/platform/render/interp/Transforms.h"

namespace pexolt::render::brushes {
namespace {

enum class Interpolation { SRgb, ScRgb };

// Offsets may lie outside 0..1 as read from markup; after ClipStops they are sorted and within
// that range.
struct Stop {
  double offset = 0;
  Color color;
};

// Stops added between two stops of a ScRgb gradient let cairo's sRGB
// interpolation follow the curve interpolated in linear light: a segment is
// halved until its straight line is within half a level of the curve.
constexpr double kScRgbTolerance = 0.5 / 255;
// Bounds the recursion: eight levels add at most 255 inner stops to a segment.
constexpr int kScRgbMaxHalvings = 8;

// Alpha is mixed directly in both modes; just the colour channels pass through linear light.
// Halfway from black to white, SRgb gives 0.5 and ScRgb about 0.735.
Color Mix(const Color& from, const Color& to, double t, Interpolation mode) {
  auto lerp = [t](double a, double b) { return a + (b - a) * t; };
  if (mode == Interpolation::SRgb) {
    return {lerp(from.a, to.a), lerp(from.r, to.r), lerp(from.g, to.g), lerp(from.b, to.b)};
  }
  auto linear = [&](double a, double b) { return LinearToSrgb(lerp(SrgbToLinear(a), SrgbToLinear(b))); };
  return {lerp(from.a, to.a), linear(from.r, to.r), linear(from.g, to.g), linear(from.b, to.b)};
}

std::vector<Stop> ReadStops(const xml::Element& brush, const BrushEnvironment& env) {
  std::vector<Stop> stops;
  const xml::Element* property = PropertyElement(brush, "GradientStops");
  // No stops is not an error here; the callers return an empty Pattern for it.
  if (property == nullptr) return stops;
  ForEachChild(*property, [&](const xml::Element& child) {
    if (!IsXps(child, "GradientStop")) throw ElementError(Where(child) + ": not a GradientStop");
    // Tested separately because the read below would turn a missing Offset into 0.
    if (!Attribute(child, "Offset")) throw ElementError(Where(child) + ": Offset is missing");
    stops.push_back({NumberAttribute(child, "Offset", 0), ColorAttribute(child, "Color", env)});
  });
  return stops;
}

// Sorted stops (equal offsets keep their order) cut to 0..1: stops outside
// the range are replaced by the colour the gradient has at 0 and at 1.
std::vector<Stop> ClipStops(std::vector<Stop> stops, Interpolation mode) {
  std::stable_sort(stops.begin(), stops.end(), [](const Stop& a, const Stop& b) { return a.offset < b.offset; });
  std::vector<Stop> clipped;
  // Reading front() and back() requires at least one stop, which ReadGradient checks before
  // calling.
  if (stops.front().offset < 0) {
    auto above = std::find_if(stops.begin(), stops.end(), [](const Stop& s) { return s.offset >= 0; });
    if (above == stops.end()) {
      // Every stop lies below 0, so the last colour fills the range. The result is a single stop,
      // which the callers paint as a solid colour.
      clipped.push_back({0, stops.back().color});
    } else {
      // The first stop is below 0, so `above` has a predecessor. That one is negative and `above`
      // is not, which keeps the divisor positive: offsets -0.5 and 0.5 give the fraction 0.5.
      const Stop& below = *(above - 1);
      clipped.push_back({0, Mix(below.color, above->color, -below.offset / (above->offset - below.offset), mode)});
    }
  }
  for (const Stop& stop : stops) {
    if (stop.offset >= 0 && stop.offset <= 1) clipped.push_back(stop);
  }
  if (stops.back().offset > 1) {
    auto above = std::find_if(stops.begin(), stops.end(), [](const Stop& s) { return s.offset > 1; });
    if (above == stops.begin()) {
      // Every stop lies beyond 1, so the first colour fills the range, again as a single stop.
      clipped.push_back({1, stops.front().color});
    } else {
      const Stop& below = *(above - 1);
      // Offsets 0.5 and 1.5 give (1 - 0.5) / (1.5 - 0.5) = 0.5, the even mix of the two colours.
      clipped.push_back({1, Mix(below.color, above->color, (1 - below.offset) / (above->offset - below.offset), mode)});
    }
  }
  return clipped;
}

void AddStop(cairo_pattern_t* pattern, double offset, const Color& c, double opacity) {
  cairo_pattern_add_color_stop_rgba(pattern, offset, c.r, c.g, c.b, c.a * opacity);
}

// Adds the inner stops of `from`..`to` between fractions t0 and t1 (colours c0, c1 there).
void AddLinearLightStops(cairo_pattern_t* pattern, const Stop& from, const Stop& to, double t0, const Color& c0,
                         double t1, const Color& c1, int halvings, double opacity) {
  const double t = (t0 + t1) / 2;
  const Color exact = Mix(from.color, to.color, t, Interpolation::ScRgb);
  // What plain sRGB interpolation would show midway between the two colours already settled at t0
  // and t1.
  const Color straight = Mix(c0, c1, 0.5, Interpolation::SRgb);
  // Alpha is left out because Mix treats it the same way in both modes.
  const double error =
      std::max({std::fabs(exact.r - straight.r), std::fabs(exact.g - straight.g), std::fabs(exact.b - straight.b)});
  // From black to white the first midpoint differs by about 0.735 - 0.5 = 0.235, far above the
  // tolerance of about 0.002, so the segment is split.
  if (error <= kScRgbTolerance || halvings == kScRgbMaxHalvings) return;
  // Left half, midpoint, right half: the stops are added in rising offset order.
  AddLinearLightStops(pattern, from, to, t0, c0, t, exact, halvings + 1, opacity);
  // t is a fraction of the segment, not an offset: halfway from 0.2 to 0.6 lands at 0.4.
  AddStop(pattern, from.offset + (to.offset - from.offset) * t, exact, opacity);
  AddLinearLightStops(pattern, from, to, t, exact, t1, c1, halvings + 1, opacity);
}

void AddStops(cairo_pattern_t* pattern, const std::vector<Stop>& stops, Interpolation mode, double opacity) {
  for (size_t i = 0; i < stops.size(); ++i) {
    AddStop(pattern, stops[i].offset, stops[i].color, opacity);
    if (mode != Interpolation::ScRgb || i + 1 == stops.size()) continue;
    const Stop& from = stops[i];
    const Stop& to = stops[i + 1];
    // Stops at equal offsets form a hard edge with no width to subdivide.
    if (to.offset > from.offset) AddLinearLightStops(pattern, from, to, 0, from.color, 1, to.color, 0, opacity);
  }
}

// What both gradient kinds read: the stops, spread, interpolation, opacity,
// and the map from gradient coordinates to the device.
struct GradientSetup {
  std::vector<Stop> stops;
  Interpolation interpolation = Interpolation::SRgb;
  cairo_extend_t extend = CAIRO_EXTEND_PAD;
  double opacity = 1;
  // Goes from the brush's own coordinates to device pixels; SetPatternToDevice receives it,
  // combined with the shape's matrix.
  Matrix gradientToDevice;
  bool degenerate = false;  // the brush transform collapses the plane
};

GradientSetup ReadGradient(const xml::Element& brush, const Matrix& userToDevice, const BrushEnvironment& env,
                           const Bounds& bounds) {
  GradientSetup setup;
  setup.interpolation =
      EnumAttribute(brush, "ColorInterpolationMode", {"SRgbLinearInterpolation", "ScRgbLinearInterpolation"}, 0) == 1
          ? Interpolation::ScRgb
          : Interpolation::SRgb;
  // Must stay in the order of the SpreadMethod names below, since the index of the name selects
  // the entry.
  static constexpr cairo_extend_t kExtends[] = {CAIRO_EXTEND_PAD, CAIRO_EXTEND_REFLECT, CAIRO_EXTEND_REPEAT};
  setup.extend = kExtends[EnumAttribute(brush, "SpreadMethod", {"Pad", "Reflect", "Repeat"}, 0)];
  setup.opacity = ReadOpacity(brush);
  const bool relative = EnumAttribute(brush, "MappingMode", {"Absolute", "RelativeToBoundingBox"}, 0) == 1;
  std::vector<Stop> stops = ReadStops(brush, env);
  if (!stops.empty()) setup.stops = ClipStops(std::move(stops), setup.interpolation);

  // Relative coordinates are fractions of the painted geometry's bounding box.
  Matrix mapping;
  if (relative && bounds) {
    const auto& [low, high] = *bounds;
    // Scales first, then moves: for bounds (10,20) to (110,70), the point (0.5,0.5) becomes
    // (60,45).
    mapping = Matrix::Scaling(high.x - low.x, high.y - low.y).Then(Matrix::Translation(low.x, low.y));
  }
  // Applied left to right: box fractions to user space, the brush's own Transform, then the
  // element's transform with the page scale.
  setup.gradientToDevice =
      mapping.Then(interp::ReadTransformProperty(brush, "Transform", env.resources)).Then(userToDevice);
  // Cairo needs the inverse, from device to pattern. A bounding box without width or height also
  // ends up here when coordinates are relative.
  setup.degenerate = !setup.gradientToDevice.IsInvertible();
  return setup;
}

Point PointAttribute(const xml::Element& element, std::string_view name, Point fallback) {
  const std::optional<std::string_view> value = Attribute(element, name);
  return value ? interp::ParsePoint(*value, Where(element) + " " + std::string(name)) : fallback;
}

// Takes over the reference in `created`. `shapeToGradient` maps the coordinates the cairo gradient
// was built in to those of the brush, and is applied before the map to the device.
Pattern FinishGradient(cairo_pattern_t* created, const GradientSetup& setup, const Matrix& shapeToGradient) {
  Pattern pattern = CheckedPattern(created);
  AddStops(pattern.get(), setup.stops, setup.interpolation, setup.opacity);
  cairo_pattern_set_extend(pattern.get(), setup.extend);
  SetPatternToDevice(pattern.get(), shapeToGradient.Then(setup.gradientToDevice));
  return pattern;
}

}  // namespace

Pattern LinearGradientBrushPattern(const xml::Element& brush, const Matrix& userToDevice, const BrushEnvironment& env,
                                   const Bounds& bounds) {
  // The attributes are read before the test for an empty gradient, so malformed values are
  // reported even when nothing would be painted.
  const Point start = PointAttribute(brush, "StartPoint", {0, 0});
  const Point end = PointAttribute(brush, "EndPoint", {1, 1});
  const GradientSetup setup = ReadGradient(brush, userToDevice, env, bounds);
  if (setup.stops.empty() || setup.degenerate) return Pattern();
  // With no direction to vary along, the padded end colour covers everything.
  if (setup.stops.size() == 1 || (start.x == end.x && start.y == end.y)) {
    // The stops are sorted, so the last one has the highest offset.
    return SolidPattern(setup.stops.back().color, setup.opacity);
  }
  return FinishGradient(cairo_pattern_create_linear(start.x, start.y, end.x, end.y), setup, Matrix{});
}

Pattern RadialGradientBrushPattern(const xml::Element& brush, const Matrix& userToDevice, const BrushEnvironment& env,
                                   const Bounds& bounds) {
  const Point center = PointAttribute(brush, "Center", {0.5, 0.5});
  // Without a GradientOrigin the focus sits at the centre, wherever Center puts it.
  const Point origin = PointAttribute(brush, "GradientOrigin", center);
  // The sign is dropped, so a negative radius works as its magnitude.
  const double radiusX = std::fabs(NumberAttribute(brush, "RadiusX", 0.5));
  const double radiusY = std::fabs(NumberAttribute(brush, "RadiusY", 0.5));
  const GradientSetup setup = ReadGradient(brush, userToDevice, env, bounds);
  if (setup.stops.empty() || setup.degenerate) return Pattern();
  // An ellipse without area: every point lies beyond offset 1.
  if (setup.stops.size() == 1 || radiusX == 0 || radiusY == 0) {
    return SolidPattern(setup.stops.back().color, setup.opacity);
  }
  // The ellipse becomes the unit circle; the focus moves with it.
  const Matrix circleToGradient = Matrix::Scaling(radiusX, radiusY).Then(Matrix::Translation(center.x, center.y));
  // The zero radii have returned above, so the division is defined. With centre 50, radius 20 and
  // origin 60 the focus is at 0.5 in the unit circle.
  const double focusX = (origin.x - center.x) / radiusX;
  const double focusY = (origin.y - center.y) / radiusY;
  // Offset 0 is the focus, a circle of radius 0, and offset 1 is the unit circle;
  // `circleToGradient` stretches both back to the ellipse.
  return FinishGradient(cairo_pattern_create_radial(focusX, focusY, 0, 0, 0, 1), setup, circleToGradient);
}

}  // namespace pexolt::render::brushes

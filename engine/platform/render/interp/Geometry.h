// SPDX-License-Identifier: Apache-2.0
// Path geometry of fixed-page markup: the abbreviated syntax ("M 0,0 L 10,0 ...")
// and PathGeometry / PathFigure / segment elements, turned into paths for
// filling and stroking.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "engine/platform/render/PathData.h"
#include "engine/platform/render/RenderLimits.h"
#include "engine/platform/render/ResourceLookup.h"
#include "engine/platform/xml/Document.h"

namespace pexolt::render::interp {


// Counts path points against the per-geometry and per-page bounds.
class PointBudget {
 public:
  PointBudget(const RenderLimits& limits, uint64_t& pageTotal) : limits_(limits), pageTotal_(pageTotal) {}
  // Starts a new geometry.
  void BeginGeometry() { geometry_ = 0; }
  // Throws RenderError once either bound is exceeded. Inline: called for
  // every point of every path.
  void Add(uint64_t points) {
    geometry_ += points;
    pageTotal_ += points;
    if (geometry_ > limits_.maxPathPoints || pageTotal_ > limits_.maxPagePathPoints) Exceeded();
  }

 private:
  [[noreturn]] void Exceeded() const;
  const RenderLimits& limits_;
  uint64_t& pageTotal_;
  uint64_t geometry_ = 0;
};

struct Geometry {
  PathData fill;        // the figures that are filled
  PathData stroke;      // the segments that are stroked, when they differ from `fill`
  bool strokeIsFill = true;
  FillRule fillRule = FillRule::EvenOdd;

  const PathData& StrokePath() const { return strokeIsFill ? fill : stroke; }
  void Transform(const Matrix& m);
  // As a new Geometry, keeping the paths' room.
  void Clear() {
    fill.Clear();
    stroke.Clear();
    strokeIsFill = true;
    fillRule = FillRule::EvenOdd;
  }
};

// The abbreviated syntax: an optional F0 (EvenOdd) or F1 (NonZero), then
// M m L l H h V v C c Q q S s A a Z z, each command's arguments repeatable.
// Throws ElementError for malformed text.
Geometry ParseAbbreviatedGeometry(std::string_view text, PointBudget& budget);

// Appends an elliptical arc from the path's current point to `to` as cubic
// Béziers: radii too small to reach `to` are scaled up, a zero radius gives
// a straight line, coinciding end points give nothing. Returns the number
// of points appended.
size_t AppendArc(PathData& path, double radiusX, double radiusY, double rotationDegrees, bool largeArc,
                 bool clockwise, Point to);

// A PathGeometry element (FillRule, Figures, Transform, PathFigure children).
Geometry ReadPathGeometry(const xml::Element& pathGeometry, ResourceLookup& resources, PointBudget& budget);

// The geometry an element carries in `property` ("Data", "Clip"): the
// attribute (abbreviated syntax or "{StaticResource key}" naming a
// PathGeometry) or the property element <Owner.property> holding a
// PathGeometry. Nullopt when the element has neither.
std::optional<Geometry> ReadGeometryProperty(const xml::Element& owner, std::string_view property,
                                             ResourceLookup& resources, PointBudget& budget);
// The same read into `into` (whose paths' room abbreviated syntax reuses):
// `into`, or null when the element has no such property.
const Geometry* ReadGeometryPropertyInto(const xml::Element& owner, std::string_view property,
                                         ResourceLookup& resources, PointBudget& budget, Geometry& into);

// The bounding box (min, max) of a path's exact outline; nullopt when empty.
std::optional<std::pair<Point, Point>> PathBounds(const PathData& path);

}  // namespace pexolt::render::interp

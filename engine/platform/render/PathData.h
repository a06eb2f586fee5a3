// SPDX-License-Identifier: Apache-2.0
// Vector geometry shared by the renderer's parts: affine matrices in the XPS
// order (m11, m12, m21, m22, dx, dy; points are row vectors, x' = x*m11 +
// y*m21 + dx) and paths of move, line, cubic and close commands.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pexolt::render {

struct Point {
  double x = 0;
  double y = 0;
};

// A box by its corner and size (Viewbox, Viewport).
struct Rect {
  double x = 0, y = 0, width = 0, height = 0;
};

struct Matrix {
  double m11 = 1, m12 = 0, m21 = 0, m22 = 1, dx = 0, dy = 0;

  static Matrix Translation(double x, double y) { return {1, 0, 0, 1, x, y}; }
  static Matrix Scaling(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }

  Point Apply(Point p) const { return {p.x * m11 + p.y * m21 + dx, p.x * m12 + p.y * m22 + dy}; }
  // This transform first, then `then`.
  Matrix Then(const Matrix& then) const {
    return {m11 * then.m11 + m12 * then.m21,
            m11 * then.m12 + m12 * then.m22,
            m21 * then.m11 + m22 * then.m21,
            m21 * then.m12 + m22 * then.m22,
            dx * then.m11 + dy * then.m21 + then.dx,
            dx * then.m12 + dy * then.m22 + then.dy};
  }
  double Determinant() const { return m11 * m22 - m12 * m21; }
  bool IsInvertible() const;
  Matrix Inverted() const;  // identity when not invertible
};

enum class PathVerb : uint8_t { MoveTo, LineTo, CubicTo, Close };

enum class FillRule : uint8_t { EvenOdd, NonZero };

// Points are stored per verb: MoveTo and LineTo one, CubicTo three (two
// control points and the end), Close none.
class PathData {
 public:
  void MoveTo(Point p);
  void LineTo(Point p);
  void CubicTo(Point c1, Point c2, Point end);
  // Exact conversion of a quadratic segment from the current point.
  void QuadTo(Point control, Point end);
  void Close();
  // Empties the path and keeps its vectors' room for the next one.
  void Clear() {
    verbs_.clear();
    points_.clear();
    current_ = figureStart_ = Point{};
    hasCurrent_ = false;
  }
  // Room for this many verbs and points before the vectors grow again.
  void Reserve(size_t verbs, size_t points) {
    verbs_.reserve(verbs);
    points_.reserve(points);
  }

  bool Empty() const { return verbs_.empty(); }
  size_t PointCount() const { return points_.size(); }
  const std::vector<PathVerb>& Verbs() const { return verbs_; }
  const std::vector<Point>& Points() const { return points_; }
  // The current point (the last point given, or the start of the figure after Close).
  Point CurrentPoint() const { return current_; }
  bool HasCurrentPoint() const { return hasCurrent_; }

  void Transform(const Matrix& m);
  void Append(const PathData& other);
  // Append(other after Transform(m)), without a transformed copy of `other`.
  void AppendTransformed(const PathData& other, const Matrix& m);
  // The box {x1, y1, x2, y2} of the points under `m` (control points
  // included, so the box holds the curves); false when there are none or a
  // coordinate is not finite.
  bool TransformedBox(const Matrix& m, double box[4]) const;

 private:
  std::vector<PathVerb> verbs_;
  std::vector<Point> points_;
  Point current_;
  Point figureStart_;
  bool hasCurrent_ = false;
};

// A path (owned elsewhere) and the matrix placing it, as the glyphs of a run.
struct PlacedPath {
  const PathData* path;
  Matrix place;
};

}  // namespace pexolt::render

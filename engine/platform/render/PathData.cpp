// SPDX-License-Identifier: Apache-2.0
#include "engine/platform/render/PathData.h"

#include <cmath>

namespace pexolt::render {

bool Matrix::IsInvertible() const {
  const double d = Determinant();
  return std::isfinite(d) && d != 0.0;
}

Matrix Matrix::Inverted() const {
  const double d = Determinant();
  if (!std::isfinite(d) || d == 0.0) return Matrix{};
  const double a = m22 / d, b = -m12 / d, c = -m21 / d, e = m11 / d;
  return {a, b, c, e, -(dx * a + dy * c), -(dx * b + dy * e)};
}

void PathData::MoveTo(Point p) {
  if (verbs_.empty()) {
    // Most paths are a figure of a few segments: room for one from the start
    // instead of growing one, two, four, eight.
    verbs_.reserve(8);
    points_.reserve(8);
  }
  verbs_.push_back(PathVerb::MoveTo);
  points_.push_back(p);
  current_ = figureStart_ = p;
  hasCurrent_ = true;
}

void PathData::LineTo(Point p) {
  if (!hasCurrent_) return MoveTo(p);
  verbs_.push_back(PathVerb::LineTo);
  points_.push_back(p);
  current_ = p;
}

void PathData::CubicTo(Point c1, Point c2, Point end) {
  if (!hasCurrent_) MoveTo(c1);
  verbs_.push_back(PathVerb::CubicTo);
  points_.push_back(c1);
  points_.push_back(c2);
  points_.push_back(end);
  current_ = end;
}

void PathData::QuadTo(Point control, Point end) {
  if (!hasCurrent_) MoveTo(control);
  const Point start = current_;
  const Point c1{start.x + 2.0 / 3.0 * (control.x - start.x), start.y + 2.0 / 3.0 * (control.y - start.y)};
  const Point c2{end.x + 2.0 / 3.0 * (control.x - end.x), end.y + 2.0 / 3.0 * (control.y - end.y)};
  CubicTo(c1, c2, end);
}

void PathData::Close() {
  if (!hasCurrent_) return;
  verbs_.push_back(PathVerb::Close);
  current_ = figureStart_;
}

void PathData::Transform(const Matrix& m) {
  for (Point& p : points_) p = m.Apply(p);
  current_ = m.Apply(current_);
  figureStart_ = m.Apply(figureStart_);
}

void PathData::Append(const PathData& other) {
  verbs_.insert(verbs_.end(), other.verbs_.begin(), other.verbs_.end());
  points_.insert(points_.end(), other.points_.begin(), other.points_.end());
  if (other.hasCurrent_) {
    current_ = other.current_;
    figureStart_ = other.figureStart_;
    hasCurrent_ = true;
  }
}

void PathData::AppendTransformed(const PathData& other, const Matrix& m) {
  verbs_.insert(verbs_.end(), other.verbs_.begin(), other.verbs_.end());
  points_.reserve(points_.size() + other.points_.size());
  for (const Point& p : other.points_) points_.push_back(m.Apply(p));
  if (other.hasCurrent_) {
    current_ = m.Apply(other.current_);
    figureStart_ = m.Apply(other.figureStart_);
    hasCurrent_ = true;
  }
}

bool PathData::TransformedBox(const Matrix& m, double box[4]) const {
  double x1 = INFINITY, y1 = INFINITY, x2 = -INFINITY, y2 = -INFINITY;
  for (const Point& point : points_) {
    const Point p = m.Apply(point);
    // Plain comparisons (not fmin, a call): a NaN fails them all and is caught below.
    if (!(p.x >= x1)) x1 = p.x;
    if (!(p.x <= x2)) x2 = p.x;
    if (!(p.y >= y1)) y1 = p.y;
    if (!(p.y <= y2)) y2 = p.y;
  }
  box[0] = x1, box[1] = y1, box[2] = x2, box[3] = y2;
  return std::isfinite(x1) && std::isfinite(y1) && std::isfinite(x2) && std::isfinite(y2);
}

}  // namespace pexolt::render

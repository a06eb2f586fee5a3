// SPDX-License-Identifier: Apache-2.0
#include "engine/platform/render/interp/Stroke.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/platform/render/Markup.h"
#include "engine/platform/render/interp/NumberText.h"

namespace pexolt::render::interp {

using device::DeviceLineCap;
using device::DeviceLineJoin;
using device::DeviceStrokeStyle;
namespace {

// Reads a path's stroke attributes and draws the stroke. DrawStroke hands the path to the device
// as it is when one device cap and the device's own miters can express it. Otherwise it strokes
// with flat ends and passes the caps and cut miters along as extra polygons, cutting the dashes
// itself when there are any. SplitFigures is the common base: caps, joins and flattening all work
// on its figures. Lengths stay in user units throughout, and the matrix goes to the device with
// the path.
constexpr double kCircleKappa = 0.5522847498307936;  // quarter circle as a cubic


// An absent attribute means Flat. The names are matched exactly, apart from blanks around them,
// and anything else is an error.
LineCap ReadCap(const xml::Element& path, std::string_view name) {
  const std::optional<std::string_view> value = Attribute(path, name);
  if (!value) return LineCap::Flat;
  const std::string_view text = TrimBlanks(*value);
  if (text == "Flat") return LineCap::Flat;
  if (text == "Round") return LineCap::Round;
  if (text == "Square") return LineCap::Square;
  if (text == "Triangle") return LineCap::Triangle;
  throw ElementError(Where(path) + ": " + std::string(name) + " \"" + std::string(text) + "\" is unknown");
}

Point Sub(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
double Length(Point v) { return std::hypot(v.x, v.y); }
// `v` must not be zero, as the division would give NaN. Callers skip coinciding points first.
Point Unit(Point v) {
  const double length = Length(v);
  return {v.x / length, v.y / length};
}
bool Same(Point a, Point b) { return a.x == b.x && a.y == b.y; }

// Extra stroke geometry is filled NonZero where pieces may overlap: every
// piece is wound the same way (negative shoelace area, as the caps are) so
// that overlaps never cancel.
void AppendPolygon(PathData& out, std::vector<Point> polygon) {
  double area = 0;
  for (size_t i = 0; i < polygon.size(); ++i) {
    const Point a = polygon[i], b = polygon[(i + 1) % polygon.size()];
    area += a.x * b.y - b.x * a.y;
  }
  // The sum is twice the signed area, and only its sign matters. (0,0), (1,0), (0,1) gives +1 and
  // is reversed.
  if (area > 0) std::reverse(polygon.begin(), polygon.end());
  out.MoveTo(polygon[0]);
  for (size_t i = 1; i < polygon.size(); ++i) out.LineTo(polygon[i]);
  out.Close();
}

// One figure of a path as drawn by the stroke: its points in order (cubic
// control points included, for the end tangents) and whether it closes.
struct Figure {
  std::vector<Point> points;       // every point, curves' control points included
  std::vector<size_t> segmentEnds;  // indices in `points` where segments end
  bool closed = false;
};

// A move, a line and a cubic give five points and segmentEnds {1, 4}. A move with nothing after it
// still makes a figure, with one point and no segments, so users of the result have to allow for
// empty segmentEnds.
std::vector<Figure> SplitFigures(const PathData& path) {
  std::vector<Figure> figures;
  const std::vector<Point>& points = path.Points();
  size_t next = 0;
  Point start{0, 0};
  bool open = false;
  auto begin = [&](Point p) {
    figures.emplace_back();
    figures.back().points.push_back(p);
    start = p;
    open = true;
  };
  for (const PathVerb verb : path.Verbs()) {
    switch (verb) {
      case PathVerb::MoveTo:
        begin(points[next++]);
        break;
      case PathVerb::LineTo:
        if (!open) begin(start);
        figures.back().points.push_back(points[next++]);
        figures.back().segmentEnds.push_back(figures.back().points.size() - 1);
        break;
      case PathVerb::CubicTo:
        if (!open) begin(start);
        for (int i = 0; i < 3; ++i) figures.back().points.push_back(points[next++]);
        figures.back().segmentEnds.push_back(figures.back().points.size() - 1);
        break;
      case PathVerb::Close:
        if (open) figures.back().closed = true;
        open = false;  // a later segment starts a new figure at this one's start
        break;
    }
  }
  return figures;
}

// Caps for the ends of the open figures of an undashed stroke.
PathData FigureCaps(const PathData& path, const StrokeSettings& s) {
  PathData caps;
  for (const Figure& figure : SplitFigures(path)) {
    if (figure.closed || figure.segmentEnds.empty()) continue;
    const std::vector<Point>& p = figure.points;
    const Point first = p.front(), last = p.back();
    // Control points count here: when a curve's first control point lies on its start, the
    // direction comes from the next point that differs.
    const auto leaving = std::find_if(p.begin() + 1, p.end(), [&](Point q) { return !Same(q, first); });
    if (leaving == p.end()) {
      // Zero length: a dot where the caps have extent of their own.
      for (const LineCap cap : {s.startCap, s.endCap}) {
        // There is no direction to follow, so two caps are set back to back along the x axis: a
        // full circle for Round, a square with sides of one thickness for Square. The first of the
        // two settings with such a shape decides, and the break keeps the dot from being added
        // twice.
        if (cap == LineCap::Round || cap == LineCap::Square) {
          AppendCap(caps, first, {1, 0}, s.thickness, cap);
          AppendCap(caps, first, {-1, 0}, s.thickness, cap);
          break;
        }
      }
      continue;
    }
    const auto arriving = std::find_if(p.rbegin() + 1, p.rend(), [&](Point q) { return !Same(q, last); });
    // AppendCap wants the direction pointing away from the line, hence the end point minus its
    // neighbour at both ends.
    AppendCap(caps, first, Unit(Sub(first, *leaving)), s.thickness, s.startCap);
    AppendCap(caps, last, Unit(Sub(last, *arriving)), s.thickness, s.endCap);
  }
  return caps;
}

// Figures flattened to polylines (tolerance in user units).
struct Polyline {
  std::vector<Point> points;
  bool closed = false;
};

// Appends points after p0, which the caller has already added. The second differences bound how
// far the curve bends from its chords: n equal steps stay within 0.75 * dd / n² of it. With dd =
// 12 and tolerance 0.1, the root of 90 is 9.49, so 10 steps are taken. Evenly spaced control
// points on a line give dd = 0 and one step. The cap of 512 takes precedence over the tolerance.
void FlattenCubic(Point p0, Point p1, Point p2, Point p3, double tolerance, std::vector<Point>& out) {
  const double ddx = std::max(std::fabs(p0.x - 2 * p1.x + p2.x), std::fabs(p1.x - 2 * p2.x + p3.x));
  const double ddy = std::max(std::fabs(p0.y - 2 * p1.y + p2.y), std::fabs(p1.y - 2 * p2.y + p3.y));
  const double dd = std::hypot(ddx, ddy);
  const int steps = std::clamp(static_cast<int>(std::ceil(std::sqrt(0.75 * dd / tolerance))), 1, 512);
  for (int i = 1; i <= steps; ++i) {
    const double t = static_cast<double>(i) / steps, u = 1 - t;
    out.push_back({u * u * u * p0.x + 3 * u * u * t * p1.x + 3 * u * t * t * p2.x + t * t * t * p3.x,
                   u * u * u * p0.y + 3 * u * u * t * p1.y + 3 * u * t * t * p2.y + t * t * t * p3.y});
  }
}

std::vector<Polyline> Flatten(const PathData& path, double tolerance) {
  std::vector<Polyline> lines;
  for (const Figure& figure : SplitFigures(path)) {
    Polyline& line = lines.emplace_back();
    line.points.push_back(figure.points.front());
    line.closed = figure.closed;
    size_t previous = 0;
    for (const size_t end : figure.segmentEnds) {
      // A cubic adds three points to the figure and a line adds one, so the distance between
      // segment ends tells them apart.
      if (end - previous == 3) {
        FlattenCubic(figure.points[previous], figure.points[previous + 1], figure.points[previous + 2],
                     figure.points[end], tolerance, line.points);
      } else {
        line.points.push_back(figure.points[end]);
      }
      previous = end;
    }
  }
  return lines;
}

// Cuts polylines into dashes: the dash pieces to stroke with flat ends, and
// the cap geometry for each piece's ends.
class Dasher {
 public:
  // `dashes` must have an even number of entries, so that even indices remain dashes when the
  // pattern wraps, and a sum above zero. It and `settings` are held by reference and must outlive
  // the Dasher.
  Dasher(const std::vector<double>& dashes, double offset, const StrokeSettings& settings, uint64_t maxPieces)
      : dashes_(dashes), settings_(settings), maxPieces_(maxPieces) {
    double period = 0;
    for (const double d : dashes_) period += d;
    double phase = std::fmod(offset, period);
    // With dashes {4, 2}, an offset of -1 becomes phase 5, the same as offset 5. The loop takes
    // off the dash of 4, leaving phase 1 in the gap, so each figure starts with 1 unit of gap to
    // go.
    if (phase < 0) phase += period;
    // The pattern state every figure starts in.
    for (size_t steps = 0; phase > 0 && phase >= dashes_[startIndex_] && steps < 2 * dashes_.size(); ++steps) {
      phase -= dashes_[startIndex_];
      startIndex_ = (startIndex_ + 1) % dashes_.size();
    }
    startRemaining_ = std::max(0.0, dashes_[startIndex_] - phase);
  }

  // Cuts one figure and adds its pieces to pieces_. The pattern restarts for each figure. A 9 unit
  // open line with dashes {4, 2} and no offset gives 0 to 4 and 6 to 9; the second piece is cut
  // short by the end of the line and so takes the figure's end cap.
  void Run(const Polyline& line) {
    std::vector<Point> pts = line.points;
    // The closing edge becomes an ordinary segment, so dashes run along it too.
    if (line.closed && !Same(pts.front(), pts.back())) pts.push_back(pts.front());
    size_t index = startIndex_;
    double remaining = startRemaining_;
    bool on = index % 2 == 0;
    // pieces_ holds the pieces of earlier figures as well; those of this figure begin here.
    const size_t firstPiece = pieces_.size();
    bool firstStartsAtOrigin = false;
    bool pieceOpen = false;
    Piece current;
    auto open = [&](Point at, Point direction, bool atFigureStart) {
      current = Piece{};
      current.points.push_back(at);
      current.startDirection = direction;
      current.startsFigure = atFigureStart;
      pieceOpen = true;
    };
    auto close = [&](Point at, Point direction, bool atFigureEnd) {
      // A dash of length zero keeps a single point. Emit then draws its caps alone, which is how a
      // dotted line comes about.
      if (!Same(current.points.back(), at)) current.points.push_back(at);
      current.endDirection = direction;
      current.endsFigure = atFigureEnd;
      if (++pieceCount_ > maxPieces_) throw RenderError("a dashed stroke has too many dashes");
      pieces_.push_back(std::move(current));
      pieceOpen = false;
    };

    Point lastDirection{1, 0};
    bool started = false;
    for (size_t i = 1; i < pts.size(); ++i) {
      const Point a = pts[i - 1], b = pts[i];
      const double length = Length(Sub(b, a));
      // Leaves out repeated points, which have no direction.
      if (length == 0) continue;
      const Point direction = Unit(Sub(b, a));
      lastDirection = direction;
      if (!started) {
        started = true;
        if (on) {
          open(a, direction, true);
          firstStartsAtOrigin = true;
        }
      }
      double along = 0;
      // One segment may hold many dashes. Entries of zero length are used up without moving along,
      // and the positive sum of the pattern is what moves the loop on.
      while (remaining <= length - along) {
        // The current dash or gap ends inside this segment.
        along += remaining;
        const Point at{a.x + direction.x * along, a.y + direction.y * along};
        if (on) {
          close(at, direction, false);
        } else {
          open(at, direction, false);
        }
        on = !on;
        index = (index + 1) % dashes_.size();
        remaining = dashes_[index];
      }
      remaining -= length - along;
      // Corners inside a dash stay in its piece, so the stroke is joined there and not broken.
      if (pieceOpen && !Same(current.points.back(), b)) current.points.push_back(b);
    }
    if (!started) return;
    if (pieceOpen) close(pts.back(), lastDirection, true);
    if (line.closed) {
      // The figure has no ends: a dash running through its start joins the last one.
      const bool lastReachesEnd = pieces_.size() > firstPiece && pieces_.back().endsFigure;
      if (firstStartsAtOrigin && lastReachesEnd) {
        // A single piece that both leaves the start and comes back to it was never interrupted: it
        // is drawn as a closed outline without caps.
        if (pieces_.size() - firstPiece == 1) {
          pieces_.back().closedFigure = true;
        } else {
          Piece& first = pieces_[firstPiece];
          Piece& last = pieces_.back();
          // The first piece's opening point is where the last piece ends, so it is left out of the
          // copy. The joined piece goes on into the first one and takes over its end direction.
          last.points.insert(last.points.end(), first.points.begin() + 1, first.points.end());
          last.endDirection = first.endDirection;
          pieces_.erase(pieces_.begin() + static_cast<std::ptrdiff_t>(firstPiece));
        }
      }
      // What ends remain are cuts made by the pattern, so they all take the dash cap.
      for (size_t i = firstPiece; i < pieces_.size(); ++i) pieces_[i].startsFigure = pieces_[i].endsFigure = false;
    }
  }

  void Emit(PathData& stroke, PathData& caps) const {
    for (const Piece& piece : pieces_) {
      if (piece.points.size() >= 2) {
        stroke.MoveTo(piece.points.front());
        for (size_t i = 1; i < piece.points.size(); ++i) stroke.LineTo(piece.points[i]);
        if (piece.closedFigure) stroke.Close();
      }
      if (piece.closedFigure) continue;
      const LineCap startCap = piece.startsFigure ? settings_.startCap : settings_.dashCap;
      const LineCap endCap = piece.endsFigure ? settings_.endCap : settings_.dashCap;
      // startDirection runs into the dash, so it is negated to point outwards.
      AppendCap(caps, piece.points.front(), {-piece.startDirection.x, -piece.startDirection.y},
                settings_.thickness, startCap);
      AppendCap(caps, piece.points.back(), piece.endDirection, settings_.thickness, endCap);
    }
  }

 private:
  struct Piece {
    std::vector<Point> points;
    Point startDirection{1, 0};
    Point endDirection{1, 0};
    bool startsFigure = false;
    bool endsFigure = false;
    bool closedFigure = false;
  };

  const std::vector<double>& dashes_;
  const StrokeSettings& settings_;
  uint64_t maxPieces_;
  // Counts pieces as they are closed, over all figures; joining two of them does not lower it.
  uint64_t pieceCount_ = 0;
  size_t startIndex_ = 0;
  double startRemaining_ = 0;
  std::vector<Piece> pieces_;
};

// An upper bound of the path's length (its control polygon).
double PolygonLength(const PathData& path) {
  double total = 0;
  const std::vector<Point>& points = path.Points();
  size_t next = 0;
  Point current{0, 0};
  for (const PathVerb verb : path.Verbs()) {
    const size_t count = verb == PathVerb::CubicTo ? 3 : (verb == PathVerb::Close ? 0 : 1);
    for (size_t i = 0; i < count; ++i) {
      const Point p = points[next++];
      if (verb != PathVerb::MoveTo) total += Length(Sub(p, current));
      current = p;
    }
  }
  return total;
}

// Calls visit(vertex, incoming, outgoing) with unit tangents at every
// corner where two stroked segments of a figure meet (a closed figure's
// start included).
template <typename Visit>
void ForEachJoin(const PathData& path, Visit visit) {
  // Each segment is reduced to its ends and the unit tangents there. Control points that coincide
  // with an end are passed over, so the tangent comes from the nearest point that differs.
  // Segments of zero length are dropped, and the segments on either side of one then meet
  // directly.
  for (const Figure& figure : SplitFigures(path)) {
    const std::vector<Point>& p = figure.points;
    struct Tangents {
      Point start, end, startDirection, endDirection;
    };
    std::vector<Tangents> segments;
    size_t from = 0;
    auto addSegment = [&](size_t first, size_t last, const std::vector<Point>& pts) {
      const Point a = pts[first], b = pts[last];
      size_t i = first + 1;
      while (i <= last && Same(pts[i], a)) ++i;
      if (i > last) return;  // zero length: joins skip it
      size_t j = last - 1;
      while (j > first && Same(pts[j], b)) --j;
      const Point before = Same(pts[j], b) ? a : pts[j];
      segments.push_back({a, b, Unit(Sub(pts[i], a)), Unit(Sub(b, before))});
    };
    for (const size_t end : figure.segmentEnds) {
      addSegment(from, end, p);
      from = end;
    }
    if (figure.closed && !p.empty()) {
      // The closing edge is a segment of its own. When the last point already lies on the start it
      // has no length and addSegment drops it.
      const std::vector<Point> closing{p.back(), p.front()};
      addSegment(0, 1, closing);
    }
    for (size_t k = 1; k < segments.size(); ++k) {
      visit(segments[k].start, segments[k - 1].endDirection, segments[k].startDirection);
    }
    if (figure.closed && segments.size() > 1) {
      visit(segments.front().start, segments.back().endDirection, segments.front().startDirection);
    }
  }
}

double Cross(Point a, Point b) { return a.x * b.y - a.y * b.x; }
double Dot(Point a, Point b) { return a.x * b.x + a.y * b.y; }

// The miter ratio at a corner (tip distance over half the thickness), or 0
// where the direction does not turn or turns right back.
double MiterRatio(Point incoming, Point outgoing, Point* outerIn, Point* outerOut, Point* bisector) {
  const double cross = Cross(incoming, outgoing);
  if (std::fabs(cross) < 1e-9) return 0;
  // Picks the normals on the outer side of the turn. Going {1, 0} then {0, 1}, cross is 1 and the
  // normals are {0, -1} and {1, 0}. Their bisector makes an angle of cosine 0.707 with each, so
  // the ratio is 1.414. The three out pointers may be null and are left untouched when 0 is
  // returned.
  const double side = cross > 0 ? -1 : 1;
  const Point o1{-incoming.y * side, incoming.x * side};
  const Point o2{-outgoing.y * side, outgoing.x * side};
  const Point sum{o1.x + o2.x, o1.y + o2.y};
  const double length = Length(sum);
  if (length < 1e-9) return 0;
  const Point b{sum.x / length, sum.y / length};
  const double cosine = Dot(b, o1);
  if (cosine <= 1e-9) return 0;
  if (outerIn) *outerIn = o1;
  if (outerOut) *outerOut = o2;
  if (bisector) *bisector = b;
  return 1 / cosine;
}

bool AnyMiterBeyondLimit(const PathData& path, double limit) {
  bool beyond = false;
  ForEachJoin(path, [&](Point, Point in, Point out) {
    // The limit is at least 1, so corners reported as 0 do not count.
    if (MiterRatio(in, out, nullptr, nullptr, nullptr) > limit) beyond = true;
  });
  return beyond;
}

// Where a miter is longer than the limit allows, cairo bevels it; the
// corner is instead cut square to the miter at limit x half the thickness
// from the vertex. Adds the piece between the bevel and that cut.
void AppendClippedMiters(PathData& extra, const PathData& path, double thickness, double limit) {
  const double h = thickness / 2;
  ForEachJoin(path, [&](Point v, Point in, Point out) {
    Point o1, o2, b;
    const double ratio = MiterRatio(in, out, &o1, &o2, &b);
    if (!(ratio > limit)) return;
    const Point p1{v.x + o1.x * h, v.y + o1.y * h};
    const Point p2{v.x + o2.x * h, v.y + o2.y * h};
    // `cut` and `bevel` are distances from the vertex along the bisector. For a right angle with
    // thickness 2 and limit 1 they are 1 and 0.707. Moving along the edges by t = 0.293 / 0.707 =
    // 0.414 reaches the cut, where the full miter tip would need t = 1.
    const double cut = limit * h;
    const double bevel = Dot(Sub(p1, v), b);
    if (cut <= bevel) return;
    const double along = Dot(in, b);
    if (along <= 1e-12) return;
    const double t = (cut - bevel) / along;
    const Point q1{p1.x + in.x * t, p1.y + in.y * t};
    const Point q2{p2.x - out.x * t, p2.y - out.y * t};
    AppendPolygon(extra, {p1, q1, q2, p2});
  });
}

DeviceLineJoin ToDevice(LineJoin join) {
  switch (join) {
    case LineJoin::Bevel: return DeviceLineJoin::Bevel;
    case LineJoin::Round: return DeviceLineJoin::Round;
    case LineJoin::Miter: break;
  }
  return DeviceLineJoin::Miter;
}

}  // namespace

StrokeSettings ReadStrokeSettings(const xml::Element& path) {
  StrokeSettings s;
  // Most paths carry no stroke attribute at all: one look at the attributes
  // instead of eight lookups that miss.
  constexpr std::string_view kStroke = "Stroke";
  bool anyStrokeSetting = false;
  for (const xml::Attribute& attribute : path.Attributes()) {
    const std::string_view name = attribute.LocalName();
    // The name must be longer than "Stroke", so the paint attribute alone does not count as a
    // setting. This only decides whether the lookups below are worth making.
    if (name.size() > kStroke.size() && name.compare(0, kStroke.size(), kStroke) == 0) {
      anyStrokeSetting = true;
      break;
    }
  }
  if (!anyStrokeSetting) return s;
  if (const auto value = Attribute(path, "StrokeThickness")) {
    s.thickness = ParseNumberValue(*value, Where(path) + " StrokeThickness");
    if (s.thickness < 0) throw ElementError(Where(path) + ": StrokeThickness is negative");
  }
  s.startCap = ReadCap(path, "StrokeStartLineCap");
  s.endCap = ReadCap(path, "StrokeEndLineCap");
  s.dashCap = ReadCap(path, "StrokeDashCap");
  if (const auto value = Attribute(path, "StrokeLineJoin")) {
    const std::string_view text = TrimBlanks(*value);
    if (text == "Miter") {
      s.join = LineJoin::Miter;
    } else if (text == "Bevel") {
      s.join = LineJoin::Bevel;
    } else if (text == "Round") {
      s.join = LineJoin::Round;
    } else {
      throw ElementError(Where(path) + ": StrokeLineJoin \"" + std::string(text) + "\" is unknown");
    }
  }
  if (const auto value = Attribute(path, "StrokeMiterLimit")) {
    // A miter ratio is one over a cosine and so is never below 1; a smaller limit would mean
    // nothing.
    s.miterLimit = std::max(1.0, ParseNumberValue(*value, Where(path) + " StrokeMiterLimit"));
  }
  if (const auto value = Attribute(path, "StrokeDashArray")) {
    // A blank list means a solid line. ParseNumbers would reject it as malformed, so it is tested
    // first.
    if (!TrimBlanks(*value).empty()) {
      s.dashArray = ParseNumbers(*value, Where(path) + " StrokeDashArray");
      for (const double d : s.dashArray) {
        if (d < 0) throw ElementError(Where(path) + ": StrokeDashArray has a negative length");
      }
    }
  }
  if (const auto value = Attribute(path, "StrokeDashOffset")) {
    s.dashOffset = ParseNumberValue(*value, Where(path) + " StrokeDashOffset");
  }
  return s;
}

// `d` must be a unit vector pointing away from the line. For a cap at the origin with d = {1, 0}
// and thickness 2, left is (0, 1), tip (1, 0) and right (0, -1). That order has a negative
// shoelace area, the winding AppendPolygon also produces, so the two can share one path.
void AppendCap(PathData& caps, Point at, Point d, double thickness, LineCap cap) {
  const double h = thickness / 2;
  const Point n{-d.y, d.x};
  const Point left{at.x + n.x * h, at.y + n.y * h};
  const Point right{at.x - n.x * h, at.y - n.y * h};
  const Point tip{at.x + d.x * h, at.y + d.y * h};
  // Every cap runs left, outwards, right, so overlapping caps never cancel under NonZero.
  switch (cap) {
    case LineCap::Flat:
      return;
    case LineCap::Square:
      caps.MoveTo(left);
      caps.LineTo({left.x + d.x * h, left.y + d.y * h});
      caps.LineTo({right.x + d.x * h, right.y + d.y * h});
      caps.LineTo(right);
      caps.Close();
      return;
    case LineCap::Triangle:
      caps.MoveTo(left);
      caps.LineTo(tip);
      caps.LineTo(right);
      caps.Close();
      return;
    case LineCap::Round: {
      // Two quarter circles, left to tip and tip to right, with handles of kCircleKappa times the
      // radius.
      const double k = kCircleKappa * h;
      caps.MoveTo(left);
      caps.CubicTo({left.x + d.x * k, left.y + d.y * k}, {tip.x + n.x * k, tip.y + n.y * k}, tip);
      caps.CubicTo({tip.x - n.x * k, tip.y - n.y * k}, {right.x + d.x * k, right.y + d.y * k}, right);
      caps.Close();
      return;
    }
  }
}

void DrawStroke(Device& device, const PathData& path, const Matrix& ctm, const StrokeSettings& settings,
                cairo_pattern_t* paint, double alpha, const RenderLimits& limits) {
  if (!(settings.thickness > 0) || path.Empty() || paint == nullptr) return;
  const double w = settings.thickness;

  std::vector<double> dashes;
  double period = 0;
  // Dash lengths are multiples of the thickness: {3, 1} at thickness 2 is a dash of 6 and a gap of
  // 2. The offset is scaled the same way further down.
  for (const double d : settings.dashArray) {
    dashes.push_back(d * w);
    period += d * w;
  }
  if (dashes.size() % 2 == 1) dashes.insert(dashes.end(), dashes.begin(), dashes.end()), period *= 2;
  if (!(period > 0)) dashes.clear();  // an all-zero pattern draws the line solid
  const bool dashed = !dashes.empty();
  if (dashed) {
    // An estimate made before any cutting: a length of 1000 with a period of 6 and two entries
    // gives about 333. The negated test also refuses NaN. For dashes left to the device, this is
    // the check made here on their number.
    const double pieces = PolygonLength(path) / period * static_cast<double>(dashes.size());
    if (!(pieces <= static_cast<double>(limits.maxPathPoints))) {
      throw RenderError("a dashed stroke would have too many dashes");
    }
  }

  DeviceStrokeStyle style;
  style.width = w;
  style.join = ToDevice(settings.join);
  style.miterLimit = settings.miterLimit;

  // The device style holds a single cap for every end, and no triangle is among the device caps
  // used here, so mixed or triangular caps have to be built as geometry.
  const bool uniformCaps = settings.startCap == settings.endCap &&
                           (!dashed || settings.dashCap == settings.startCap) &&
                           settings.startCap != LineCap::Triangle;
  const bool clipMiters = settings.join == LineJoin::Miter && AnyMiterBeyondLimit(path, settings.miterLimit);
  if (uniformCaps && !clipMiters) {
    style.cap = settings.startCap == LineCap::Round    ? DeviceLineCap::Round
                : settings.startCap == LineCap::Square ? DeviceLineCap::Square
                                                       : DeviceLineCap::Butt;
    style.dashes = dashes;
    style.dashOffset = settings.dashOffset * w;
    device.StrokePath(path, PathData(), ctm, style, paint, alpha);
    return;
  }

  // Caps and cut miters become geometry painted with a flat-capped stroke.
  style.cap = DeviceLineCap::Butt;
  PathData pieces, extra;
  if (!dashed) {
    extra = FigureCaps(path, settings);
    if (clipMiters) AppendClippedMiters(extra, path, w, settings.miterLimit);
    device.StrokePath(path, extra, ctm, style, paint, alpha);
    return;
  }
  // Dash ends take other caps than figure ends: cut the dashes here.
  const double scale = std::max(std::hypot(ctm.m11, ctm.m12), std::hypot(ctm.m21, ctm.m22));
  // About a tenth of a device pixel, expressed in user units: a matrix that enlarges four times
  // gives 0.025. A matrix that flattens everything to nothing falls back to 0.1.
  const double tolerance = scale > 0 ? 0.1 / scale : 0.1;
  Dasher dasher(dashes, settings.dashOffset * w, settings, limits.maxPathPoints);
  for (const Polyline& line : Flatten(path, tolerance)) dasher.Run(line);
  dasher.Emit(pieces, extra);
  // Works on the cut pieces, not on the path, so a corner that falls in a gap gets no miter.
  if (clipMiters) AppendClippedMiters(extra, pieces, w, settings.miterLimit);
  device.StrokePath(pieces, extra, ctm, style, paint, alpha);
}

}  // namespace pexolt::render::interp

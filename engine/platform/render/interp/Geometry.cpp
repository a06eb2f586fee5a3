// SPDX-License-Identifier: Apache-2.0
#include "engine/platform/render/interp/Geometry.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/platform/render/Markup.h"
#include "engine/platform/render/interp/NumberText.h"
#include "engine/platform/render/interp/Resources.h"
#include "engine/platform/render/interp/Transforms.h"

namespace pexolt::render::interp {
namespace {

constexpr double kPi = 3.14159265358979323846;

// The abbreviated syntax, one command at a time.
class AbbreviatedParser {
 public:
  AbbreviatedParser(std::string_view text, PointBudget& budget) : scanner_(text), budget_(budget) {}

  // Into a cleared `geometry`.
  void Parse(std::string_view text, Geometry& geometry) {
    PathData& path = geometry.fill;
    // A point takes at least three characters ("1 2"): room for the points
    // of a short text at once (at least the figure a first MoveTo makes room for).
    constexpr size_t kFewestReserved = 8, kMostReserved = 64;
    // The text passed in serves only for this estimate, as the scanning goes through scanner_, so
    // callers give the constructor and Parse the same string. With 30 characters the estimate is
    // 12; 6 characters give 4, raised to 8, and 3000 are capped at 64.
    const size_t expected = std::clamp(text.size() / 3 + 2, kFewestReserved, kMostReserved);
    path.Reserve(expected, expected);
    char command = 0;
    bool first = true;
    while (!scanner_.AtEnd()) {
      if (scanner_.NumberFollows()) {
        // Arguments repeat the previous command; after a move they are lines.
        if (command == 0 || command == 'Z' || command == 'z') Fail("numbers without a command");
        // "M0,0 10,0 10,10" thus reads as one move and two lines, and the lines stay relative
        // after a lower-case m.
        if (command == 'M') command = 'L';
        if (command == 'm') command = 'l';
      } else {
        command = scanner_.Letter();
        if (command == 'F') {
          if (!first) Fail("F may only begin the data");
          const double rule = scanner_.Number(kWhat);
          if (rule != 0 && rule != 1) Fail("the fill rule must be F0 or F1");
          geometry.fillRule = rule == 1 ? FillRule::NonZero : FillRule::EvenOdd;
          // No command is pending after the fill rule, and clearing first makes a second F fail.
          command = 0;
          first = false;
          continue;
        }
      }
      first = false;
      Command(path, command);
    }
  }

 private:
  static constexpr std::string_view kWhat = "path data";

  [[noreturn]] void Fail(const std::string& why) {
    throw ElementError("path data: " + why + " (at offset " + std::to_string(scanner_.Offset()) + ")");
  }

  // Relative points are measured from current_, which the commands update only once their whole
  // segment is read. All three points of a "c" therefore share one base: from (10,10), "c1,0 2,0
  // 3,3" gives (11,10), (12,10) and (13,13).
  Point ReadPoint(bool relative) {
    const double x = scanner_.Number(kWhat);
    const double y = scanner_.Number(kWhat);
    return relative ? Point{current_.x + x, current_.y + y} : Point{x, y};
  }

  // A figure closed by Z continues from its start point as a new figure.
  void EnsureFigure(PathData& path) {
    // The move is put off until something is drawn after Z. In "M0,0 L10,0 Z L5,5" a move to (0,0)
    // precedes the last line, while a Z followed by M adds no extra move.
    if (needMove_) {
      path.MoveTo(current_);
      budget_.Add(1);
      needMove_ = false;
    }
  }

  void Command(PathData& path, char command) {
    const bool relative = command >= 'a' && command <= 'z';
    bool cubic = false;
    switch (command) {
      case 'M': case 'm': {
        const Point p = ReadPoint(relative);
        path.MoveTo(p);
        budget_.Add(1);
        current_ = start_ = p;
        needMove_ = false;
        break;
      }
      case 'L': case 'l': {
        const Point p = ReadPoint(relative);
        LineTo(path, p);
        break;
      }
      case 'H': case 'h': {
        const double x = scanner_.Number(kWhat);
        LineTo(path, {relative ? current_.x + x : x, current_.y});
        break;
      }
      case 'V': case 'v': {
        const double y = scanner_.Number(kWhat);
        LineTo(path, {current_.x, relative ? current_.y + y : y});
        break;
      }
      case 'C': case 'c': {
        // Separate declarators are evaluated left to right, which keeps the reads in text order.
        // Written as arguments of one call, their order would be unspecified.
        const Point c1 = ReadPoint(relative), c2 = ReadPoint(relative), end = ReadPoint(relative);
        CubicTo(path, c1, c2, end);
        cubic = true;
        break;
      }
      case 'S': case 's': {
        const Point c2 = ReadPoint(relative), end = ReadPoint(relative);
        // The first control point mirrors the previous cubic's second one about the current point:
        // at (10,0) with the last control at (8,4) it is (12,-4). After any command but C or S
        // there is nothing to mirror, and the current point itself is used.
        const Point c1 = lastWasCubic_ ? Point{2 * current_.x - lastControl_.x, 2 * current_.y - lastControl_.y}
                                       : current_;
        CubicTo(path, c1, c2, end);
        cubic = true;
        break;
      }
      case 'Q': case 'q': {
        const Point control = ReadPoint(relative), end = ReadPoint(relative);
        EnsureStart(path);
        path.QuadTo(control, end);
        // Three points are charged because the quadratic becomes a cubic. The control point is not
        // kept in lastControl_, so an S after a Q does not mirror it.
        budget_.Add(3);
        current_ = end;
        break;
      }
      case 'A': case 'a': {
        const double rx = scanner_.Number(kWhat), ry = scanner_.Number(kWhat);
        const double angle = scanner_.Number(kWhat);
        const double large = scanner_.Number(kWhat), sweep = scanner_.Number(kWhat);
        const Point end = ReadPoint(relative);
        EnsureStart(path);
        // AppendArc reports how many points it added, which depends on the sweep and is 0 when the
        // arc ends where it starts. Any nonzero flag counts as set.
        budget_.Add(AppendArc(path, rx, ry, angle, large != 0, sweep != 0, end));
        current_ = end;
        break;
      }
      case 'Z': case 'z':
        // A repeated Z, or one before any figure, closes nothing. The pen still returns to start_,
        // from which a later relative command is measured.
        if (path.HasCurrentPoint() && !needMove_) path.Close();
        current_ = start_;
        needMove_ = true;
        break;
      default:
        Fail(std::string("unknown command '") + command + "'");
    }
    // Updated after every command, so that only a cubic directly before an S is mirrored.
    lastWasCubic_ = cubic;
  }

  // Covers both ways of having no open figure: just after a Z, and data that draws before any
  // move, which then starts at current_. Each inserted move is charged to the budget.
  void EnsureStart(PathData& path) {
    EnsureFigure(path);
    if (!path.HasCurrentPoint()) {
      path.MoveTo(current_);
      budget_.Add(1);
    }
  }

  void LineTo(PathData& path, Point p) {
    EnsureStart(path);
    path.LineTo(p);
    budget_.Add(1);
    current_ = p;
  }

  void CubicTo(PathData& path, Point c1, Point c2, Point end) {
    EnsureStart(path);
    path.CubicTo(c1, c2, end);
    budget_.Add(3);
    lastControl_ = c2;
    current_ = end;
  }

  NumberScanner scanner_;
  PointBudget& budget_;
  Point current_;
  Point start_;
  // Second control point of the latest cubic, in absolute coordinates; meaningful only while
  // lastWasCubic_ is true.
  Point lastControl_;
  bool lastWasCubic_ = false;
  // Set by Z and cleared by the next move, whether written in the data or inserted by
  // EnsureFigure.
  bool needMove_ = false;
};

bool ReadBoolean(const xml::Element& element, std::string_view name, bool fallback) {
  const std::optional<std::string_view> value = Attribute(element, name);
  if (!value) return fallback;
  const std::string_view text = TrimBlanks(*value);
  if (text == "true" || text == "1") return true;
  if (text == "false" || text == "0") return false;
  throw ElementError(Where(element) + ": " + std::string(name) + " must be true or false, not \"" +
                    std::string(text) + "\"");
}

Point ReadPointAttribute(const xml::Element& element, std::string_view name) {
  const std::optional<std::string_view> value = Attribute(element, name);
  if (!value) throw ElementError(Where(element) + " has no " + std::string(name));
  const std::vector<double> v = ParseNumbers(*value, Where(element) + " " + std::string(name), 2);
  return {v[0], v[1]};
}

// The Points of a poly segment, counted against the budget as they are read
// so that an enormous list fails before it is all held.
std::vector<Point> ReadPoints(const xml::Element& segment, size_t multiple, PointBudget& budget) {
  const std::optional<std::string_view> value = Attribute(segment, "Points");
  if (!value) throw ElementError(Where(segment) + " has no Points");
  NumberScanner scanner(*value);
  std::vector<Point> points;
  const std::string what = Where(segment) + " Points";
  while (!scanner.AtEnd()) {
    const double x = scanner.Number(what);
    const double y = scanner.Number(what);
    budget.Add(1);
    points.push_back({x, y});
  }
  // Callers step through the list by this multiple and index up to multiple - 1 ahead, so a
  // partial group must not get through: 7 points for a cubic list throw. An empty list passes and
  // draws nothing.
  if (points.size() % multiple != 0) {
    throw ElementError(what + ": the number of points must be a multiple of " + std::to_string(multiple));
  }
  return points;
}

// One PathFigure into the fill and stroke paths. A segment that is not
// stroked is filled; the stroke jumps over it.
void ReadFigure(const xml::Element& figure, Geometry& geometry, bool& strokeDiffers, PointBudget& budget) {
  const Point start = ReadPointAttribute(figure, "StartPoint");
  const bool closed = ReadBoolean(figure, "IsClosed", false);
  const bool filled = ReadBoolean(figure, "IsFilled", true);
  if (!filled) strokeDiffers = true;
  // The fill is built apart so that an unfilled figure can be dropped whole at the end. It
  // receives every segment, stroked or not, and so also tracks where the pen really is.
  PathData fill;
  PathData& stroke = geometry.stroke;
  fill.MoveTo(start);
  stroke.MoveTo(start);
  budget.Add(1);
  bool skippedStroke = false;
  ForEachChild(figure, [&](const xml::Element& segment) {
    const bool stroked = ReadBoolean(segment, "IsStroked", true);
    if (!stroked) {
      strokeDiffers = true;
      skippedStroke = true;
    }
    if (IsXps(segment, "PolyLineSegment")) {
      for (const Point& p : ReadPoints(segment, 1, budget)) {
        fill.LineTo(p);
        if (stroked) stroke.LineTo(p);
      }
    } else if (IsXps(segment, "PolyBezierSegment")) {
      const std::vector<Point> points = ReadPoints(segment, 3, budget);
      for (size_t i = 0; i < points.size(); i += 3) {
        fill.CubicTo(points[i], points[i + 1], points[i + 2]);
        if (stroked) stroke.CubicTo(points[i], points[i + 1], points[i + 2]);
      }
    } else if (IsXps(segment, "PolyQuadraticBezierSegment")) {
      const std::vector<Point> points = ReadPoints(segment, 2, budget);
      // Four listed points were already counted as 4; adding 2 gives the 6 points of two cubics.
      budget.Add(points.size() / 2);  // each quadratic becomes a cubic: three points for two
      for (size_t i = 0; i < points.size(); i += 2) {
        fill.QuadTo(points[i], points[i + 1]);
        if (stroked) stroke.QuadTo(points[i], points[i + 1]);
      }
    } else if (IsXps(segment, "ArcSegment")) {
      const Point to = ReadPointAttribute(segment, "Point");
      const Point size = ReadPointAttribute(segment, "Size");
      double rotation = 0;
      if (const auto angle = Attribute(segment, "RotationAngle")) {
        rotation = ParseNumberValue(*angle, Where(segment) + " RotationAngle");
      }
      const bool large = ReadBoolean(segment, "IsLargeArc", false);
      bool clockwise = false;
      if (const auto sweep = Attribute(segment, "SweepDirection")) {
        const std::string_view text = TrimBlanks(*sweep);
        if (text == "Clockwise") {
          clockwise = true;
        } else if (text != "Counterclockwise") {
          throw ElementError(Where(segment) + ": SweepDirection \"" + std::string(text) + "\" is unknown");
        }
      }
      // Charged once although the stroke may take the same arc. Both paths stand at the same point
      // here, so the two arcs come out alike.
      budget.Add(AppendArc(fill, size.x, size.y, rotation, large, clockwise, to));
      if (stroked) AppendArc(stroke, size.x, size.y, rotation, large, clockwise, to);
    } else {
      return;  // not a segment
    }
    // Moves the stroke's pen to where the fill has arrived, so that the next stroked segment
    // starts in the right place.
    if (!stroked) stroke.MoveTo(fill.CurrentPoint());
  });
  if (closed) {
    fill.Close();
    // After a gap the stroke's latest move is no longer the figure's start, and Close would return
    // to the wrong point. With start (0,0), an unstroked line to (10,0) and a stroked one to
    // (10,10), Close would lead back to (10,0); the explicit line reaches (0,0).
    if (skippedStroke) {
      stroke.LineTo(start);
    } else {
      stroke.Close();
    }
  }
  if (filled) geometry.fill.Append(fill);
}

double CubicAt(double a, double b, double c, double d, double t) {
  const double u = 1 - t;
  return u * u * u * a + 3 * u * u * t * b + 3 * u * t * t * c + t * t * t * d;
}

// Parameters in (0,1) where one coordinate of a cubic has an extremum.
int CubicExtrema(double a, double b, double c, double d, double roots[2]) {
  // Derivative / 3: (b-a)(1-t)^2 + 2(c-b)(1-t)t + (d-c)t^2 = A t^2 + B t + C
  const double A = (b - a) - 2 * (c - b) + (d - c);
  const double B = 2 * ((c - b) - (b - a));
  const double C = b - a;
  int count = 0;
  // The ends of the curve are left out because PathBounds includes end points itself. At most two
  // roots are kept, which is what the caller's array holds.
  auto keep = [&](double t) {
    if (t > 0 && t < 1) roots[count++] = t;
  };
  // With A near zero the derivative is linear, and the quadratic formula would divide by almost
  // nothing. For 0, 1, 1, 0 we get A = 0, B = -2, C = 1, hence t = 0.5, where CubicAt gives 0.75.
  // If B vanishes too, there is no single extremum to report.
  if (std::fabs(A) < 1e-12) {
    if (std::fabs(B) > 1e-12) keep(-C / B);
    return count;
  }
  const double disc = B * B - 4 * A * C;
  if (disc < 0) return 0;
  const double s = std::sqrt(disc);
  keep((-B + s) / (2 * A));
  keep((-B - s) / (2 * A));
  return count;
}

}  // namespace

void PointBudget::Exceeded() const {
  // The geometry's own count is tested first; if that is within its limit, the page total is
  // reported as the one exceeded.
  if (geometry_ > limits_.maxPathPoints) {
    throw RenderError("a geometry has more than " + std::to_string(limits_.maxPathPoints) + " points");
  }
  throw RenderError("the page has more than " + std::to_string(limits_.maxPagePathPoints) + " path points");
}

void Geometry::Transform(const Matrix& m) {
  fill.Transform(m);
  // When the fill doubles as the stroke, the separate stroke path is not in use and needs no
  // transform.
  if (!strokeIsFill) stroke.Transform(m);
}

Geometry ParseAbbreviatedGeometry(std::string_view text, PointBudget& budget) {
  Geometry geometry;
  budget.BeginGeometry();
  AbbreviatedParser(text, budget).Parse(text, geometry);
  return geometry;
}

// Turns an arc given by its end points into one given by centre and angles, then appends it as
// cubics. Returns the number of points for the caller to charge: 0 for coincident ends, 1 when it
// falls back to a line, otherwise 3 per cubic.
size_t AppendArc(PathData& path, double radiusX, double radiusY, double rotationDegrees, bool largeArc,
                 bool clockwise, Point to) {
  if (!path.HasCurrentPoint()) path.MoveTo({0, 0});
  const Point from = path.CurrentPoint();
  if (from.x == to.x && from.y == to.y) return 0;
  double rx = std::fabs(radiusX), ry = std::fabs(radiusY);
  // A flat ellipse is drawn as a straight line; the divisions by the radii below need both to be
  // nonzero.
  if (rx == 0 || ry == 0) {
    path.LineTo(to);
    return 1;
  }
  const double phi = std::fmod(rotationDegrees, 360.0) * kPi / 180.0;
  const double cosPhi = std::cos(phi), sinPhi = std::sin(phi);
  // The end points in the ellipse's own axes, centred between them.
  const double hx = (from.x - to.x) / 2, hy = (from.y - to.y) / 2;
  const double x1 = cosPhi * hx + sinPhi * hy;
  const double y1 = -sinPhi * hx + cosPhi * hy;
  const double lambda = (x1 * x1) / (rx * rx) + (y1 * y1) / (ry * ry);
  // Radii too small to span the end points are enlarged together, keeping their ratio. From (0,0)
  // to (10,0) with radii 2, lambda is 25/4 = 6.25, so both grow by 2.5 to 5, exactly half the
  // distance.
  if (lambda > 1) {
    const double grow = std::sqrt(lambda);
    rx *= grow;
    ry *= grow;
  }
  const double rx2 = rx * rx, ry2 = ry * ry;
  const double numerator = rx2 * ry2 - rx2 * y1 * y1 - ry2 * x1 * x1;
  const double denominator = rx2 * y1 * y1 + ry2 * x1 * x1;
  // After such growth the numerator is zero in theory but may round to just below it; the clamp
  // keeps the square root from yielding NaN.
  double factor = denominator > 0 ? std::sqrt(std::max(0.0, numerator / denominator)) : 0;
  // Two ellipses of this size pass through both end points, and the sign picks the centre. From
  // (10,0) to (0,10) with radii 10, clockwise, the small arc has factor 1 and centre (0,0), the
  // large arc factor -1 and centre (10,10).
  if (largeArc == clockwise) factor = -factor;
  const double cx1 = factor * rx * y1 / ry;
  const double cy1 = -factor * ry * x1 / rx;
  const double cx = cosPhi * cx1 - sinPhi * cy1 + (from.x + to.x) / 2;
  const double cy = sinPhi * cx1 + cosPhi * cy1 + (from.y + to.y) / 2;

  const double ux = (x1 - cx1) / rx, uy = (y1 - cy1) / ry;
  const double vx = (-x1 - cx1) / rx, vy = (-y1 - cy1) / ry;
  const double startAngle = std::atan2(uy, ux);
  double sweep = std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
  // The atan2 result lies within half a turn either way, so a full turn is added or taken off when
  // its sign disagrees with the direction. For the large arc from (10,0) to (0,10) with radii 10,
  // -90 degrees becomes 270.
  if (clockwise && sweep < 0) sweep += 2 * kPi;
  if (!clockwise && sweep > 0) sweep -= 2 * kPi;
  // Extreme radii or coordinates can overflow on the way here. Falling back to a line keeps
  // non-finite points out of the path and the conversion to int below well defined.
  if (!std::isfinite(sweep) || !std::isfinite(cx) || !std::isfinite(cy)) {
    path.LineTo(to);
    return 1;
  }

  // Each cubic covers at most a quarter turn, so 270 degrees takes three. The small slack stops
  // rounding from splitting an exact half turn into three pieces instead of two.
  const int segments = std::max(1, static_cast<int>(std::ceil(std::fabs(sweep) / (kPi / 2) - 1e-7)));
  const double delta = sweep / segments;
  // Length of the control arms relative to the tangent, about 0.5523 for a quarter turn. It takes
  // the sign of delta, so the arms also point the right way on counterclockwise arcs.
  const double k = 4.0 / 3.0 * std::tan(delta / 4);
  auto pointAt = [&](double a) {
    const double ex = rx * std::cos(a), ey = ry * std::sin(a);
    return Point{cx + cosPhi * ex - sinPhi * ey, cy + sinPhi * ex + cosPhi * ey};
  };
  auto tangentAt = [&](double a) {
    const double ex = -rx * std::sin(a), ey = ry * std::cos(a);
    return Point{cosPhi * ex - sinPhi * ey, sinPhi * ex + cosPhi * ey};
  };
  Point p0 = from;
  for (int i = 0; i < segments; ++i) {
    const double a0 = startAngle + i * delta, a1 = a0 + delta;
    const Point t0 = tangentAt(a0), t1 = tangentAt(a1);
    // The last cubic ends on the given point itself, not a computed one, so rounding leaves no gap
    // before the next segment.
    const Point p1 = i == segments - 1 ? to : pointAt(a1);
    path.CubicTo({p0.x + k * t0.x, p0.y + k * t0.y}, {p1.x - k * t1.x, p1.y - k * t1.y}, p1);
    p0 = p1;
  }
  return static_cast<size_t>(segments) * 3;
}

Geometry ReadPathGeometry(const xml::Element& pathGeometry, ResourceLookup& resources, PointBudget& budget) {
  budget.BeginGeometry();
  Geometry geometry;
  bool strokeDiffers = false;
  std::optional<FillRule> figuresRule;
  if (const auto figures = Attribute(pathGeometry, "Figures")) {
    // Counted in this geometry's budget: continue it rather than restart.
    Geometry parsed;
    AbbreviatedParser(*figures, budget).Parse(*figures, parsed);
    figuresRule = parsed.fillRule;
    geometry.fill = std::move(parsed.fill);
    // Child figures are appended to both paths below, so the stroke must begin with the same
    // figures as the fill. The copy is dropped again if the two turn out equal.
    geometry.stroke = geometry.fill;
  }
  ForEachChild(pathGeometry, [&](const xml::Element& child) {
    if (IsXps(child, "PathFigure")) ReadFigure(child, geometry, strokeDiffers, budget);
  });
  if (const auto rule = Attribute(pathGeometry, "FillRule")) {
    const std::string_view text = TrimBlanks(*rule);
    if (text == "NonZero") {
      geometry.fillRule = FillRule::NonZero;
    } else if (text == "EvenOdd") {
      geometry.fillRule = FillRule::EvenOdd;
    } else {
      throw ElementError(Where(pathGeometry) + ": FillRule \"" + std::string(text) + "\" is unknown");
    }
  } else {
    // Without a FillRule attribute the rule parsed from Figures holds, and EvenOdd applies when
    // there is no Figures either. An explicit attribute overrides an F0 or F1 in the data.
    geometry.fillRule = figuresRule.value_or(FillRule::EvenOdd);
  }
  if (strokeDiffers) {
    geometry.strokeIsFill = false;
  } else {
    // Settled before the transform, since Geometry::Transform consults strokeIsFill to decide
    // whether the stroke needs transforming.
    geometry.stroke = PathData();
    geometry.strokeIsFill = true;
  }
  const Matrix transform = ReadTransformProperty(pathGeometry, "Transform", resources);
  geometry.Transform(transform);
  return geometry;
}

// An attribute wins over a property element, and its value is either a resource reference or
// abbreviated path data. The result is `into`, or null when the property is absent or its element
// is empty; in those cases `into` is left untouched.
const Geometry* ReadGeometryPropertyInto(const xml::Element& owner, std::string_view property,
                                         ResourceLookup& resources, PointBudget& budget, Geometry& into) {
  if (const auto value = Attribute(owner, property)) {
    if (const auto key = StaticResourceReference(*value)) {
      const xml::Element& resource = resources.Require(*key, owner);
      if (!IsXps(resource, "PathGeometry")) {
        throw ElementError(Where(owner) + ": the resource \"" + std::string(*key) + "\" for " +
                          std::string(property) + " is no PathGeometry");
      }
      into = ReadPathGeometry(resource, resources, budget);
      return &into;
    }
    // The caller may hand in a geometry that was used before, and the parser only appends. The
    // other branches assign a whole new geometry instead.
    into.Clear();
    budget.BeginGeometry();
    AbbreviatedParser(*value, budget).Parse(*value, into);
    return &into;
  }
  if (const xml::Element* holder = resources.PropertyElementOf(owner, property)) {
    const xml::Element* geometry = FirstChild(*holder);
    if (geometry == nullptr) return nullptr;
    if (!IsXps(*geometry, "PathGeometry")) {
      throw ElementError(Where(*geometry) + " cannot be the " + std::string(property) + " of a " +
                        std::string(owner.LocalName()));
    }
    into = ReadPathGeometry(*geometry, resources, budget);
    return &into;
  }
  return nullptr;
}

std::optional<Geometry> ReadGeometryProperty(const xml::Element& owner, std::string_view property,
                                             ResourceLookup& resources, PointBudget& budget) {
  Geometry geometry;
  if (ReadGeometryPropertyInto(owner, property, resources, budget, geometry) == nullptr) return std::nullopt;
  return geometry;
}

std::optional<std::pair<Point, Point>> PathBounds(const PathData& path) {
  const std::vector<Point>& points = path.Points();
  if (points.empty()) return std::nullopt;
  // Starting inverted lets the first point set both corners. Points of bare moves count towards
  // the box as well.
  Point lo{INFINITY, INFINITY}, hi{-INFINITY, -INFINITY};
  auto include = [&](Point p) {
    lo.x = std::min(lo.x, p.x), lo.y = std::min(lo.y, p.y);
    hi.x = std::max(hi.x, p.x), hi.y = std::max(hi.y, p.y);
  };
  size_t next = 0;
  Point current{0, 0};
  for (const PathVerb verb : path.Verbs()) {
    switch (verb) {
      case PathVerb::MoveTo:
      case PathVerb::LineTo:
        current = points[next++];
        include(current);
        break;
      case PathVerb::CubicTo: {
        const Point c1 = points[next], c2 = points[next + 1], end = points[next + 2];
        next += 3;
        include(end);
        double roots[2];
        for (int axis = 0; axis < 2; ++axis) {
          const auto coord = [axis](Point p) { return axis == 0 ? p.x : p.y; };
          // Control points may lie well outside the curve, so the box takes the points where x or
          // y turns instead. Each root gives a point on the curve, evaluated in both coordinates,
          // so including it never makes the box too large.
          const int n = CubicExtrema(coord(current), coord(c1), coord(c2), coord(end), roots);
          for (int i = 0; i < n; ++i) {
            include({CubicAt(current.x, c1.x, c2.x, end.x, roots[i]), CubicAt(current.y, c1.y, c2.y, end.y, roots[i])});
          }
        }
        current = end;
        break;
      }
      // Close consumes no points and leaves `current` alone; the readers above begin the next
      // figure with a move, which sets it anew.
      case PathVerb::Close:
        break;
    }
  }
  return std::make_pair(lo, hi);
}

}  // namespace pexolt::render::interp

// SPDX-License-Identifier: Apache-2.0
#include "engine/platform/render/device/GradientStrips.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/platform/render/device/CairoHandles.h"

namespace pexolt::render::device {
namespace {

// A strip's image holds at most this many pixels (4 MiB).
constexpr int64_t kStripPixels = int64_t{1} << 20;
// Colour table entries per device pixel of the gradient's length: the
// nearest entry is within a sixteenth of a pixel of every pixel's position.
constexpr double kEntriesPerPixel = 8;
constexpr int kFewestEntries = 256;
constexpr int kMostEntries = 1 << 16;

struct Stop {
  double offset;
  float r, g, b, a;  // straight colour, as cairo hands it to pixman: 16 bits a channel
};

float Quantized(double channel) {
  const double clamped = std::clamp(channel, 0.0, 1.0);
  return static_cast<float>(std::floor(clamped * 65535.0 + 0.5) / 65535.0);
}

std::vector<Stop> ReadStops(cairo_pattern_t* pattern) {
  int count = 0;
  cairo_pattern_get_color_stop_count(pattern, &count);
  std::vector<Stop> stops;
  for (int i = 0; i < count; ++i) {
    double offset, r, g, b, a;
    if (cairo_pattern_get_color_stop_rgba(pattern, i, &offset, &r, &g, &b, &a) != CAIRO_STATUS_SUCCESS) continue;
    stops.push_back({offset, Quantized(r), Quantized(g), Quantized(b), Quantized(a)});
  }
  // cairo keeps stops sorted by offset, equal offsets in the order added.
  return stops;
}

uint32_t Premultiplied(float r, float g, float b, float a) {
  const auto level = [](float v) { return static_cast<uint32_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
  return level(a) << 24 | level(r * a) << 16 | level(g * a) << 8 | level(b * a);
}

uint32_t Mix(const Stop& from, const Stop& to, double t) {
  const double span = to.offset - from.offset;
  const auto w = static_cast<float>(span > 0 ? (t - from.offset) / span : 1.0);
  const auto lerp = [w](float p, float q) { return p + (q - p) * w; };
  return Premultiplied(lerp(from.r, to.r), lerp(from.g, to.g), lerp(from.b, to.b), lerp(from.a, to.a));
}

// The colour at position t in [0, 1]. Past the end stops the colour is the
// end stop's, except with repeat, where the last stop leads back to the
// first one as in the next period. Where stops share an offset, the later
// one holds from that offset on.
uint32_t ColourAt(const std::vector<Stop>& stops, double t, cairo_extend_t extend) {
  const Stop& first = stops.front();
  const Stop& last = stops.back();
  if (t < first.offset) {
    if (extend != CAIRO_EXTEND_REPEAT) return Mix(first, first, t);
    const Stop before{last.offset - 1, last.r, last.g, last.b, last.a};
    return Mix(before, first, t);
  }
  if (t >= last.offset) {
    if (extend != CAIRO_EXTEND_REPEAT) return Mix(last, last, t);
    const Stop after{first.offset + 1, first.r, first.g, first.b, first.a};
    return Mix(last, after, t);
  }
  const auto next = std::upper_bound(stops.begin(), stops.end(), t,
                                     [](double value, const Stop& stop) { return value < stop.offset; });
  return Mix(*(next - 1), *next, t);
}

// Gradient positions to table entries, the extend applied.
class ColourTable {
 public:
  ColourTable(const std::vector<Stop>& stops, cairo_extend_t extend, double devicePixelsPerUnit)
      : extend_(extend) {
    const double wanted = std::ceil(devicePixelsPerUnit * kEntriesPerPixel);
    entries_ = static_cast<int>(std::clamp(std::isfinite(wanted) ? wanted : kMostEntries, double{kFewestEntries},
                                           double{kMostEntries}));
    colours_.resize(static_cast<size_t>(entries_) + 1);
    for (int i = 0; i <= entries_; ++i) colours_[static_cast<size_t>(i)] = ColourAt(stops, double(i) / entries_, extend);
  }

  uint32_t At(double t) const {
    const int entry = Entry(t);
    return entry < 0 ? 0 : colours_[static_cast<size_t>(entry)];
  }

  // The table entry of position t, the extend applied; -1 for no position.
  int Entry(double t) const {
    if (!std::isfinite(t)) return -1;
    switch (extend_) {
      case CAIRO_EXTEND_REPEAT:
        t -= std::floor(t);
        break;
      case CAIRO_EXTEND_REFLECT:
        t = std::fabs(t - 2 * std::floor(t / 2));
        if (t > 1) t = 2 - t;
        break;
      default:
        t = std::clamp(t, 0.0, 1.0);
        break;
    }
    return static_cast<int>(t * entries_ + 0.5);
  }

  // Whether every position between t and t + change falls on entries
  // between those of the two ends: the change stays within one period of
  // a repeating or reflected gradient.
  bool Monotone(double change) const {
    return extend_ == CAIRO_EXTEND_PAD || std::fabs(change) * entries_ < 0.5;
  }

 private:
  cairo_extend_t extend_;
  int entries_ = kFewestEntries;
  std::vector<uint32_t> colours_;
};

// Device pixels per unit of pattern space, at most, along either axis.
double DeviceScale(const cairo_matrix_t& deviceToPattern) {
  cairo_matrix_t patternToDevice = deviceToPattern;
  if (cairo_matrix_invert(&patternToDevice) != CAIRO_STATUS_SUCCESS) return 0;
  return std::max(std::hypot(patternToDevice.xx, patternToDevice.yx), std::hypot(patternToDevice.xy, patternToDevice.yy));
}

// The largest t whose circle, with a radius not below zero, passes through
// the point (px, py) relative to the first centre; NaN where none does.
struct RadialSolver {
  double cdx, cdy, dr, r0, a;

  double Solve(double px, double py) const {
    const double b = px * cdx + py * cdy + r0 * dr;
    const double c = px * px + py * py - r0 * r0;
    double best = std::nan("");
    const auto consider = [&](double t) {
      if (r0 + t * dr >= 0 && !(t <= best)) best = t;
    };
    if (std::fabs(a) < 1e-12) {
      if (b != 0) consider(c / (2 * b));
      return best;
    }
    const double discriminant = b * b - a * c;
    if (discriminant < 0) return best;
    const double root = std::sqrt(discriminant);
    consider((b + root) / a);
    consider((b - root) / a);
    return best;
  }
};

void FillLinear(cairo_pattern_t* gradient, const cairo_matrix_t& m, const ColourTable& table, const PixelArea& area,
                uint8_t* data, int stride) {
  double x0, y0, x1, y1;
  cairo_pattern_get_linear_points(gradient, &x0, &y0, &x1, &y1);
  const double dx = x1 - x0, dy = y1 - y0;
  const double length2 = dx * dx + dy * dy;
  // t is linear in device space: t = (p - p0) . d / |d|^2 with p = m (x, y).
  const double tx = (m.xx * dx + m.yx * dy) / length2;
  const double ty = (m.xy * dx + m.yy * dy) / length2;
  const double t0 = ((m.x0 - x0) * dx + (m.y0 - y0) * dy) / length2;
  const int width = area.x1 - area.x0;
  for (int y = area.y0; y < area.y1; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(y - area.y0) * static_cast<size_t>(stride));
    const double rowStart = t0 + ty * (y + 0.5) + tx * (area.x0 + 0.5);
    // A row that stays on one entry (a vertical gradient, a short row of a
    // long one) is that entry's colour throughout.
    if (table.Entry(rowStart) == table.Entry(rowStart + tx * (width - 1)) && table.Monotone(tx * (width - 1))) {
      std::fill(row, row + width, table.At(rowStart));
      continue;
    }
    for (int x = 0; x < width; ++x) row[x] = table.At(rowStart + tx * x);
  }
}

void FillRadial(cairo_pattern_t* gradient, const cairo_matrix_t& m, const ColourTable& table, const PixelArea& area,
                uint8_t* data, int stride) {
  double cx0, cy0, r0, cx1, cy1, r1;
  cairo_pattern_get_radial_circles(gradient, &cx0, &cy0, &r0, &cx1, &cy1, &r1);
  RadialSolver solver{cx1 - cx0, cy1 - cy0, r1 - r0, r0, 0};
  solver.a = solver.cdx * solver.cdx + solver.cdy * solver.cdy - solver.dr * solver.dr;
  for (int y = area.y0; y < area.y1; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(y - area.y0) * static_cast<size_t>(stride));
    const double dy = y + 0.5;
    for (int x = 0; x < area.x1 - area.x0; ++x) {
      const double dx = area.x0 + x + 0.5;
      const double px = m.xx * dx + m.xy * dy + m.x0 - cx0;
      const double py = m.yx * dx + m.yy * dy + m.y0 - cy0;
      row[x] = table.At(solver.Solve(px, py));
    }
  }
}

// The pattern's span in its own units: its length for a linear gradient,
// the distance its circles move and grow over t in [0, 1] for a radial one.
double PatternSpan(cairo_pattern_t* gradient) {
  if (cairo_pattern_get_type(gradient) == CAIRO_PATTERN_TYPE_LINEAR) {
    double x0, y0, x1, y1;
    cairo_pattern_get_linear_points(gradient, &x0, &y0, &x1, &y1);
    return std::hypot(x1 - x0, y1 - y0);
  }
  double cx0, cy0, r0, cx1, cy1, r1;
  cairo_pattern_get_radial_circles(gradient, &cx0, &cy0, &r0, &cx1, &cy1, &r1);
  return std::hypot(cx1 - cx0, cy1 - cy0) + std::fabs(r1 - r0);
}

}  // namespace

PixelArea ClippedArea(cairo_t* cr, double x1, double y1, double x2, double y2) {
  double cx1, cy1, cx2, cy2;
  cairo_clip_extents(cr, &cx1, &cy1, &cx2, &cy2);
  if (std::isfinite(x1) && std::isfinite(y1) && std::isfinite(x2) && std::isfinite(y2)) {
    cx1 = std::max(cx1, x1), cy1 = std::max(cy1, y1), cx2 = std::min(cx2, x2), cy2 = std::min(cy2, y2);
  }
  PixelArea area;
  if (!(cx2 > cx1 && cy2 > cy1)) return area;
  constexpr double kMost = 1 << 30;
  area.x0 = static_cast<int>(std::clamp(std::floor(cx1), -kMost, kMost));
  area.y0 = static_cast<int>(std::clamp(std::floor(cy1), -kMost, kMost));
  area.x1 = static_cast<int>(std::clamp(std::ceil(cx2), -kMost, kMost));
  area.y1 = static_cast<int>(std::clamp(std::ceil(cy2), -kMost, kMost));
  return area;
}

PixelArea ClipArea(cairo_t* cr) { return ClippedArea(cr, NAN, NAN, NAN, NAN); }

bool PaintsFromImages(cairo_pattern_t* pattern) {
  if (pattern == nullptr || cairo_pattern_status(pattern) != CAIRO_STATUS_SUCCESS) return false;
  const cairo_pattern_type_t type = cairo_pattern_get_type(pattern);
  if (type != CAIRO_PATTERN_TYPE_LINEAR && type != CAIRO_PATTERN_TYPE_RADIAL) return false;
  const cairo_extend_t extend = cairo_pattern_get_extend(pattern);
  if (extend != CAIRO_EXTEND_PAD && extend != CAIRO_EXTEND_REPEAT && extend != CAIRO_EXTEND_REFLECT) return false;
  int stops = 0;
  if (cairo_pattern_get_color_stop_count(pattern, &stops) != CAIRO_STATUS_SUCCESS || stops < 1) return false;
  cairo_matrix_t m;  // device to pattern space
  cairo_pattern_get_matrix(pattern, &m);
  cairo_matrix_t inverse = m;
  if (cairo_matrix_invert(&inverse) != CAIRO_STATUS_SUCCESS) return false;
  if (type == CAIRO_PATTERN_TYPE_LINEAR) {
    double x0, y0, x1, y1;
    cairo_pattern_get_linear_points(pattern, &x0, &y0, &x1, &y1);
    if (x0 == x1 && y0 == y1) return false;  // cairo's own rules for a gradient without length
    // pixman fills a row of a gradient that does not change along it with
    // one colour, which is as fast as painting an image of it.
    if (m.xx * (x1 - x0) + m.yx * (y1 - y0) == 0) return false;
  } else {
    double cx0, cy0, r0, cx1, cy1, r1;
    cairo_pattern_get_radial_circles(pattern, &cx0, &cy0, &r0, &cx1, &cy1, &r1);
    if (r0 == r1 && cx0 == cx1 && cy0 == cy1) return false;
  }
  return true;
}

namespace {

ColourTable TableOf(cairo_pattern_t* gradient) {
  cairo_matrix_t m;
  cairo_pattern_get_matrix(gradient, &m);
  return ColourTable(ReadStops(gradient), cairo_pattern_get_extend(gradient), PatternSpan(gradient) * DeviceScale(m));
}

cairo_pattern_t* ImageOf(cairo_pattern_t* gradient, const ColourTable& table, const PixelArea& area) {
  cairo_surface_t* image =
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, area.x1 - area.x0, area.y1 - area.y0);
  if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(image);
    return nullptr;
  }
  cairo_surface_flush(image);
  cairo_matrix_t m;
  cairo_pattern_get_matrix(gradient, &m);
  uint8_t* data = cairo_image_surface_get_data(image);
  const int stride = cairo_image_surface_get_stride(image);
  if (cairo_pattern_get_type(gradient) == CAIRO_PATTERN_TYPE_LINEAR) {
    FillLinear(gradient, m, table, area, data, stride);
  } else {
    FillRadial(gradient, m, table, area, data, stride);
  }
  cairo_surface_mark_dirty(image);
  cairo_pattern_t* pattern = cairo_pattern_create_for_surface(image);
  cairo_surface_destroy(image);
  cairo_matrix_t placement;
  cairo_matrix_init_translate(&placement, -area.x0, -area.y0);
  cairo_pattern_set_matrix(pattern, &placement);
  cairo_pattern_set_filter(pattern, CAIRO_FILTER_NEAREST);
  cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
  return pattern;
}

}  // namespace

cairo_pattern_t* GradientImage(cairo_pattern_t* gradient, const PixelArea& area) {
  return ImageOf(gradient, TableOf(gradient), area);
}

namespace {

// cairo_save until the scope ends, also when paint throws.
class SavedState {
 public:
  explicit SavedState(cairo_t* cr) : cr_(cr) { cairo_save(cr_); }
  ~SavedState() { cairo_restore(cr_); }
  SavedState(const SavedState&) = delete;
  SavedState& operator=(const SavedState&) = delete;

 private:
  cairo_t* cr_;
};

}  // namespace

void PaintWithPattern(cairo_t* cr, cairo_pattern_t* pattern, const PixelArea& area,
                      const std::function<void(cairo_pattern_t* source)>& paint) {
  if (!PaintsFromImages(pattern) || area.Empty()) {
    const SavedState saved(cr);
    paint(pattern);
    return;
  }
  const ColourTable table = TableOf(pattern);
  const int64_t width = area.x1 - area.x0;
  const int rows = static_cast<int>(std::max<int64_t>(1, kStripPixels / width));
  for (int top = area.y0; top < area.y1; top += std::min(rows, area.y1 - top)) {
    const PixelArea strip{area.x0, top, area.x1, std::min(area.y1, top + rows)};
    const SavedState saved(cr);
    cairo_new_path(cr);
    cairo_rectangle(cr, strip.x0, strip.y0, strip.x1 - strip.x0, strip.y1 - strip.y0);
    cairo_clip(cr);
    const CairoPattern image(ImageOf(pattern, table, strip));
    // Without memory for the strip's image cairo paints the gradient itself.
    paint(image ? image.get() : pattern);
  }
}

}  // namespace pexolt::render::device

// SPDX-License-Identifier: Apache-2.0
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "engine/platform/render/device/Device.h"
#include "engine/platform/render/device/GradientStrips.h"
#include "engine/platform/render/RenderLimits.h"

namespace pexolt::render::device {
namespace {

cairo_matrix_t ToCairo(const Matrix& m) {
  cairo_matrix_t c;
  cairo_matrix_init(&c, m.m11, m.m12, m.m21, m.m22, m.dx, m.dy);
  return c;
}

[[noreturn]] void NotFinite() { throw ElementError("a path coordinate is not a finite number"); }

void CheckFinite(const Point& p) {
  if (!std::isfinite(p.x) || !std::isfinite(p.y)) NotFinite();
}

// AppendPath's check ahead of time, for callers that must not fail once
// they have changed cr's state.
void CheckFinite(const PathData& path, const Matrix& m) {
  double box[4];
  if (!path.Empty() && !path.TransformedBox(m, box)) NotFinite();
}

// Appends `path` to cr's current path, its points mapped by `m` (cr's CTM identity).
void AppendPath(cairo_t* cr, const PathData& path, const Matrix& m) {
  const std::vector<Point>& points = path.Points();
  size_t next = 0;
  for (const PathVerb verb : path.Verbs()) {
    switch (verb) {
      case PathVerb::MoveTo: {
        const Point p = m.Apply(points[next++]);
        CheckFinite(p);
        cairo_move_to(cr, p.x, p.y);
        break;
      }
      case PathVerb::LineTo: {
        const Point p = m.Apply(points[next++]);
        CheckFinite(p);
        cairo_line_to(cr, p.x, p.y);
        break;
      }
      case PathVerb::CubicTo: {
        const Point a = m.Apply(points[next]), b = m.Apply(points[next + 1]), c = m.Apply(points[next + 2]);
        next += 3;
        CheckFinite(a);
        CheckFinite(b);
        CheckFinite(c);
        cairo_curve_to(cr, a.x, a.y, b.x, b.y, c.x, c.y);
        break;
      }
      case PathVerb::Close:
        cairo_close_path(cr);
        break;
    }
  }
}

cairo_fill_rule_t ToCairo(FillRule rule) {
  return rule == FillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING;
}

void ApplyStrokeStyle(cairo_t* cr, const DeviceStrokeStyle& style) {
  cairo_set_line_width(cr, style.width);
  switch (style.cap) {
    case DeviceLineCap::Butt: cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT); break;
    case DeviceLineCap::Round: cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND); break;
    case DeviceLineCap::Square: cairo_set_line_cap(cr, CAIRO_LINE_CAP_SQUARE); break;
  }
  switch (style.join) {
    case DeviceLineJoin::Miter: cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER); break;
    case DeviceLineJoin::Bevel: cairo_set_line_join(cr, CAIRO_LINE_JOIN_BEVEL); break;
    case DeviceLineJoin::Round: cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND); break;
  }
  cairo_set_miter_limit(cr, style.miterLimit);
  if (!style.dashes.empty()) {
    cairo_set_dash(cr, style.dashes.data(), static_cast<int>(style.dashes.size()), style.dashOffset);
  } else {
    cairo_set_dash(cr, nullptr, 0, 0);
  }
}

// The device-space box of a user-space box under `m`.
void DeviceBox(const Matrix& m, double x1, double y1, double x2, double y2, double box[4]) {
  const Point corners[4] = {m.Apply({x1, y1}), m.Apply({x2, y1}), m.Apply({x1, y2}), m.Apply({x2, y2})};
  box[0] = box[2] = corners[0].x;
  box[1] = box[3] = corners[0].y;
  for (const Point& p : corners) {
    box[0] = std::fmin(box[0], p.x);
    box[1] = std::fmin(box[1], p.y);
    box[2] = std::fmax(box[2], p.x);
    box[3] = std::fmax(box[3], p.y);
  }
}

// Whether a shape within `box` (device pixels, widened by `reach`) misses
// the clip, so that drawing it would change no pixel: a band of the page,
// a brush tile or a group draws only what reaches into it.
bool MissesClip(const DeviceRect& clip, const double box[4], double reach) {
  // Anti-aliasing touches only the pixels the shape's edges cross.
  constexpr double kMargin = 2;
  const double pad = reach + kMargin;
  return box[2] + pad < clip.x1 || box[0] - pad > clip.x2 || box[3] + pad < clip.y1 || box[1] - pad > clip.y2;
}

// The device-space box of `path` under `m` when the path is one closed
// axis-aligned rectangle there (four corners, the first maybe repeated as a
// fifth, then a close), in either winding: filled alone with either rule it
// covers just that box.
bool AsDeviceRectangle(const PathData& path, const Matrix& m, double box[4]) {
  if (m.m12 != 0 || m.m21 != 0) return false;
  const std::vector<PathVerb>& verbs = path.Verbs();
  const std::vector<Point>& points = path.Points();
  const size_t corners = points.size() == 5 ? 5 : 4;
  if (points.size() != corners || verbs.size() != corners + 1 || verbs[0] != PathVerb::MoveTo ||
      verbs[corners] != PathVerb::Close) {
    return false;
  }
  for (size_t i = 1; i < corners; ++i) {
    if (verbs[i] != PathVerb::LineTo) return false;
  }
  Point p[4];
  for (int i = 0; i < 4; ++i) p[i] = m.Apply(points[static_cast<size_t>(i)]);
  if (corners == 5) {
    const Point last = m.Apply(points[4]);
    if (last.x != p[0].x || last.y != p[0].y) return false;
  }
  const bool verticalFirst = p[0].x == p[1].x && p[1].y == p[2].y && p[2].x == p[3].x && p[3].y == p[0].y;
  const bool horizontalFirst = p[0].y == p[1].y && p[1].x == p[2].x && p[2].y == p[3].y && p[3].x == p[0].x;
  if (!verticalFirst && !horizontalFirst) return false;
  // No NaN gets here (it fails the comparisons above).
  box[0] = p[0].x < p[2].x ? p[0].x : p[2].x;
  box[1] = p[0].y < p[2].y ? p[0].y : p[2].y;
  box[2] = p[0].x < p[2].x ? p[2].x : p[0].x;
  box[3] = p[0].y < p[2].y ? p[2].y : p[0].y;
  return std::isfinite(box[0]) && std::isfinite(box[1]) && std::isfinite(box[2]) && std::isfinite(box[3]);
}

void CheckStatus(cairo_t* cr) {
  const cairo_status_t status = cairo_status(cr);
  if (status != CAIRO_STATUS_SUCCESS) {
    throw RenderError(std::string("drawing failed: ") + cairo_status_to_string(status));
  }
}

}  // namespace

void Device::FillGlyphs(const std::vector<PlacedPath>& glyphs, const Matrix& ctm, cairo_pattern_t* paint,
                        double alpha) {
  PathData outlines;
  for (const PlacedPath& glyph : glyphs) outlines.AppendTransformed(*glyph.path, glyph.place);
  FillPath(outlines, ctm, FillRule::NonZero, paint, alpha);
}

CairoDevice::CairoDevice(cairo_t* cr, glyphs::GlyphMaskCache* glyphMasks, HeldFills heldFills)
    : cr_(cr), glyphMasks_(glyphMasks), heldFills_(heldFills) {
  cairo_get_matrix(cr_, &savedMatrix_);
  cairo_identity_matrix(cr_);
}

CairoDevice::~CairoDevice() {
  try {
    FillRun();
  } catch (...) {
    // Only cairo's own failure can end up here, and it stays in the
    // context's status, which the page's drawing checks last.
  }
  cairo_set_matrix(cr_, &savedMatrix_);
}

DeviceRect CairoDevice::ClipBox() {
  if (clipBox_) return *clipBox_;
  DeviceRect clip;
  cairo_clip_extents(cr_, &clip.x1, &clip.y1, &clip.x2, &clip.y2);
  // Kept only while nothing but this device draws on the context.
  if (heldFills_ == HeldFills::kWhileTheDeviceLives) clipBox_ = clip;
  return clip;
}

bool CairoDevice::JoinRun(const PathData& path, const Matrix& ctm, cairo_pattern_t* paint, double alpha) {
  double red, green, blue, opacity;
  if (heldFills_ == HeldFills::kNever || alpha < 1 || cairo_pattern_get_type(paint) != CAIRO_PATTERN_TYPE_SOLID ||
      cairo_pattern_get_rgba(paint, &red, &green, &blue, &opacity) != CAIRO_STATUS_SUCCESS || opacity < 1) {
    return false;
  }
  // A large rectangle is one cheap fill for cairo: only small ones gain
  // from sharing a mask.
  constexpr double kLargestJoinedPixels = 64 * 64;
  double box[4];
  if (!AsDeviceRectangle(path, ctm, box) || !Antialias() ||
      (box[2] - box[0]) * (box[3] - box[1]) > kLargestJoinedPixels) {
    return false;
  }
  if (MissesClip(ClipBox(), box, 0)) return true;
  if (!run_.boxes.empty() && (red != run_.red || green != run_.green || blue != run_.blue)) FillRun();
  const PixelBox added{box[0], box[1], box[2], box[3]};
  if (run_.boxes.empty()) {
    run_.red = red, run_.green = green, run_.blue = blue;
    run_.bounds = added;
  } else {
    PixelBox& b = run_.bounds;
    if (added.x1 < b.x1) b.x1 = added.x1;
    if (added.y1 < b.y1) b.y1 = added.y1;
    if (added.x2 > b.x2) b.x2 = added.x2;
    if (added.y2 > b.y2) b.y2 = added.y2;
  }
  run_.boxes.push_back(added);
  return true;
}

void CairoDevice::FillRun() {
  if (run_.boxes.empty()) return;
  // The mask goes in strips of at most a megapixel: a run over a whole page
  // at 600 dpi would otherwise need a mask of 34 MB beside the page.
  constexpr int64_t kMostMaskPixels = int64_t{1} << 20;
  const PixelArea area = ClippedArea(cr_, run_.bounds.x1, run_.bounds.y1, run_.bounds.x2, run_.bounds.y2);
  const int64_t width = std::max(1, area.x1 - area.x0);
  const int rows = static_cast<int>(std::max<int64_t>(1, kMostMaskPixels / width));
  cairo_save(cr_);
  cairo_set_source_rgb(cr_, run_.red, run_.green, run_.blue);
  for (int top = area.y0; top < area.y1; top += rows) {
    const PixelArea strip{area.x0, top, area.x1, std::min(area.y1, top + rows)};
    const CairoSurface mask = BoxCoverageMask(run_.boxes, strip);
    if (mask) {
      cairo_mask_surface(cr_, mask.get(), strip.x0, strip.y0);
      continue;
    }
    // No memory for the mask: cairo fills the union (NonZero, every
    // rectangle wound alike) in the strip, which differs only where boxes overlap.
    cairo_save(cr_);
    cairo_new_path(cr_);
    cairo_rectangle(cr_, strip.x0, strip.y0, strip.x1 - strip.x0, strip.y1 - strip.y0);
    cairo_clip(cr_);
    for (const PixelBox& box : run_.boxes) cairo_rectangle(cr_, box.x1, box.y1, box.x2 - box.x1, box.y2 - box.y1);
    cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
    cairo_fill(cr_);
    cairo_restore(cr_);
  }
  cairo_restore(cr_);
  run_.boxes.clear();
  CheckStatus(cr_);
}

void CairoDevice::FillPath(const PathData& path, const Matrix& ctm, FillRule rule, cairo_pattern_t* paint,
                           double alpha) {
  if (paint == nullptr || path.Empty() || !(alpha > 0)) return;
  if (JoinRun(path, ctm, paint, alpha)) return;
  FillRun();
  double box[4];
  const bool boxKnown = path.TransformedBox(ctm, box);
  if (boxKnown && MissesClip(ClipBox(), box, 0)) return;
  const PixelArea area = boxKnown ? ClippedArea(cr_, box[0], box[1], box[2], box[3]) : ClipArea(cr_);
  cairo_set_fill_rule(cr_, ToCairo(rule));
  PaintWithPattern(cr_, paint, area, [&](cairo_pattern_t* source) {
    cairo_new_path(cr_);
    AppendPath(cr_, path, ctm);
    cairo_set_source(cr_, source);
    if (alpha >= 1) {
      cairo_fill(cr_);
    } else {
      cairo_clip(cr_);
      cairo_paint_with_alpha(cr_, alpha);
    }
  });
  cairo_new_path(cr_);
  CheckStatus(cr_);
}

void CairoDevice::FillGlyphs(const std::vector<PlacedPath>& glyphs, const Matrix& ctm, cairo_pattern_t* paint,
                             double alpha) {
  FillRun();
  if (paint == nullptr || glyphs.empty() || !(alpha > 0)) return;
  // Masks hold anti-aliased coverage; a partly transparent paint over them
  // is left to the path, where the alpha is applied once over the union.
  if (glyphMasks_ != nullptr && alpha >= 1 && Antialias()) {
    if (glyphMasks_->Fill(cr_, glyphs, ctm, paint)) {
      CheckStatus(cr_);
      return;
    }
  }
  Device::FillGlyphs(glyphs, ctm, paint, alpha);
}

void CairoDevice::StrokePath(const PathData& path, const PathData& extra, const Matrix& ctm,
                             const DeviceStrokeStyle& style, cairo_pattern_t* paint, double alpha) {
  FillRun();
  if (paint == nullptr || (path.Empty() && extra.Empty()) || !(alpha > 0) || !(style.width > 0)) return;
  if (!ctm.IsInvertible()) return;  // the pen collapses to a line: no area to paint
  CheckFinite(path, Matrix{});
  CheckFinite(extra, ctm);
  PixelArea reached = ClipArea(cr_);
  {
    // The pen reaches past the path by at most half its width times the
    // miter limit (square caps less), in user space; the matrix stretches
    // that by at most its Frobenius norm.
    const double norm = std::sqrt(ctm.m11 * ctm.m11 + ctm.m12 * ctm.m12 + ctm.m21 * ctm.m21 + ctm.m22 * ctm.m22);
    const double reach = style.width * std::fmax(style.miterLimit, 2.0) * norm;
    double box[4], extraBox[4];
    const bool pathBox = path.Empty() || path.TransformedBox(ctm, box);
    const bool extraKnown = extra.Empty() || extra.TransformedBox(ctm, extraBox);
    if (pathBox && extraKnown && std::isfinite(reach)) {
      const bool pathMisses = path.Empty() || MissesClip(ClipBox(), box, reach);
      const bool extraMisses = extra.Empty() || MissesClip(ClipBox(), extraBox, 0);
      if (pathMisses && extraMisses) return;
      if (extra.Empty()) reached = ClippedArea(cr_, box[0] - reach, box[1] - reach, box[2] + reach, box[3] + reach);
    }
  }
  const cairo_matrix_t userToDevice = ToCairo(ctm);
  cairo_save(cr_);
  cairo_new_path(cr_);
  if (extra.Empty() && alpha >= 1) {
    PaintWithPattern(cr_, paint, reached, [&](cairo_pattern_t* source) {
      cairo_set_source(cr_, source);
      cairo_set_matrix(cr_, &userToDevice);
      ApplyStrokeStyle(cr_, style);
      cairo_new_path(cr_);
      AppendPath(cr_, path, Matrix{});
      cairo_stroke(cr_);
    });
    cairo_restore(cr_);
    CheckStatus(cr_);
    return;
  }

  // The stroke and the extra geometry become one coverage mask, limited to
  // their extent so the offscreen mask stays small.
  cairo_set_matrix(cr_, &userToDevice);
  ApplyStrokeStyle(cr_, style);
  double box[4] = {0, 0, 0, 0};
  bool haveBox = false;
  if (!path.Empty()) {
    AppendPath(cr_, path, Matrix{});
    double x1, y1, x2, y2;
    cairo_stroke_extents(cr_, &x1, &y1, &x2, &y2);
    cairo_new_path(cr_);
    if (x2 > x1 && y2 > y1) {
      DeviceBox(ctm, x1, y1, x2, y2, box);
      haveBox = true;
    }
  }
  if (!extra.Empty()) {
    const std::vector<Point>& points = extra.Points();
    double x1 = points[0].x, y1 = points[0].y, x2 = x1, y2 = y1;
    for (const Point& p : points) {
      x1 = std::fmin(x1, p.x), y1 = std::fmin(y1, p.y), x2 = std::fmax(x2, p.x), y2 = std::fmax(y2, p.y);
    }
    double extraBox[4];
    DeviceBox(ctm, x1, y1, x2, y2, extraBox);
    if (!haveBox) {
      for (int i = 0; i < 4; ++i) box[i] = extraBox[i];
      haveBox = true;
    } else {
      box[0] = std::fmin(box[0], extraBox[0]), box[1] = std::fmin(box[1], extraBox[1]);
      box[2] = std::fmax(box[2], extraBox[2]), box[3] = std::fmax(box[3], extraBox[3]);
    }
  }
  if (!haveBox || !std::isfinite(box[0]) || !std::isfinite(box[1]) || !std::isfinite(box[2]) ||
      !std::isfinite(box[3])) {
    cairo_restore(cr_);
    return;
  }
  cairo_identity_matrix(cr_);
  cairo_rectangle(cr_, std::floor(box[0]) - 1, std::floor(box[1]) - 1, std::ceil(box[2]) - std::floor(box[0]) + 2,
                  std::ceil(box[3]) - std::floor(box[1]) + 2);
  cairo_clip(cr_);
  const PixelArea covered = ClipArea(cr_);

  cairo_push_group_with_content(cr_, CAIRO_CONTENT_ALPHA);
  cairo_set_source_rgba(cr_, 0, 0, 0, 1);
  if (!path.Empty()) {
    cairo_set_matrix(cr_, &userToDevice);
    AppendPath(cr_, path, Matrix{});
    cairo_stroke(cr_);
  }
  if (!extra.Empty()) {
    // Adding coverage makes edges shared with the stroke seamless.
    cairo_identity_matrix(cr_);
    AppendPath(cr_, extra, ctm);
    cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
    cairo_set_operator(cr_, CAIRO_OPERATOR_ADD);
    cairo_fill(cr_);
  }
  if (alpha < 1) {
    cairo_set_operator(cr_, CAIRO_OPERATOR_DEST_IN);
    cairo_paint_with_alpha(cr_, alpha);
  }
  cairo_identity_matrix(cr_);
  cairo_pattern_t* coverage = cairo_pop_group(cr_);
  PaintWithPattern(cr_, paint, covered, [&](cairo_pattern_t* source) {
    cairo_set_source(cr_, source);
    cairo_mask(cr_, coverage);
  });
  cairo_pattern_destroy(coverage);
  cairo_restore(cr_);
  CheckStatus(cr_);
}

void CairoDevice::PushClip(const PathData& path, const Matrix& ctm, FillRule rule) {
  FillRun();
  clipBox_.reset();
  cairo_new_path(cr_);
  AppendPath(cr_, path, ctm);  // before the save: a bad path leaves nothing to restore
  cairo_save(cr_);             // (the current path is not part of the saved state)
  cairo_set_fill_rule(cr_, ToCairo(rule));
  cairo_clip(cr_);  // an empty path clips everything away
  CheckStatus(cr_);
}

void CairoDevice::PopClip() {
  FillRun();
  clipBox_.reset();
  cairo_restore(cr_);
}

void CairoDevice::BeginGroup(const std::optional<DeviceRect>& bounds) {
  FillRun();
  clipBox_.reset();
  // The group surface, and the mask or opacity paint at EndGroup, cover the
  // clip's extents: a clip to the whole pixels around `bounds` keeps them to
  // the element. Nothing is drawn outside the bounds, so the pixels match.
  cairo_save(cr_);
  if (bounds && std::isfinite(bounds->x1) && std::isfinite(bounds->y1) && std::isfinite(bounds->x2) &&
      std::isfinite(bounds->y2)) {
    double cx1, cy1, cx2, cy2;
    cairo_clip_extents(cr_, &cx1, &cy1, &cx2, &cy2);
    const double x1 = std::fmax(std::floor(bounds->x1) - 1, std::floor(cx1));
    const double y1 = std::fmax(std::floor(bounds->y1) - 1, std::floor(cy1));
    const double x2 = std::fmin(std::ceil(bounds->x2) + 1, std::ceil(cx2));
    const double y2 = std::fmin(std::ceil(bounds->y2) + 1, std::ceil(cy2));
    cairo_new_path(cr_);
    cairo_rectangle(cr_, x1, y1, std::fmax(x2 - x1, 0), std::fmax(y2 - y1, 0));
    cairo_clip(cr_);
  }
  cairo_push_group(cr_);
  CheckStatus(cr_);
}

void CairoDevice::EndGroup(double opacity, cairo_pattern_t* mask) {
  FillRun();
  clipBox_.reset();
  cairo_pattern_t* group = cairo_pop_group(cr_);
  cairo_set_source(cr_, group);
  if (mask != nullptr) {
    const PixelArea area = ClipArea(cr_);
    if (opacity < 1) {
      cairo_push_group_with_content(cr_, CAIRO_CONTENT_ALPHA);
      PaintWithPattern(cr_, mask, area, [&](cairo_pattern_t* m) {
        cairo_set_source(cr_, m);
        cairo_paint_with_alpha(cr_, opacity);
      });
      cairo_pattern_t* faded = cairo_pop_group(cr_);
      cairo_set_source(cr_, group);
      cairo_mask(cr_, faded);
      cairo_pattern_destroy(faded);
    } else {
      PaintWithPattern(cr_, mask, area, [&](cairo_pattern_t* m) {
        cairo_set_source(cr_, group);
        cairo_mask(cr_, m);
      });
    }
  } else {
    cairo_paint_with_alpha(cr_, opacity);
  }
  cairo_set_source_rgb(cr_, 0, 0, 0);  // drop the group's reference
  cairo_pattern_destroy(group);
  cairo_restore(cr_);  // the bounding clip of BeginGroup
  CheckStatus(cr_);
}

void CairoDevice::AbandonGroup() {
  clipBox_.reset();
  run_.boxes.clear();  // drawn into the group, which goes unpainted
  cairo_pattern_t* group = cairo_pop_group(cr_);
  cairo_pattern_destroy(group);
  cairo_restore(cr_);
}

void CairoDevice::SetAntialias(bool on) {
  if (on == Antialias()) return;
  FillRun();
  cairo_set_antialias(cr_, on ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
}

bool CairoDevice::Antialias() const { return cairo_get_antialias(cr_) != CAIRO_ANTIALIAS_NONE; }

}  // namespace pexolt::render::device

// SPDX-License-Identifier: Apache-2.0
#include "engine/platform/render/glyphs/GlyphMasks.h"

#include <cmath>
#include <memory>
#include <tuple>

#include "engine/platform/render/device/CairoHandles.h"
#include "engine/platform/render/device/GradientStrips.h"

namespace pexolt::render::glyphs {
namespace {

using device::CairoContext;
using device::CairoSurface;
using device::PaintWithPattern;
using device::PixelArea;

constexpr int kPhases = 4;                      // glyph origins on a quarter-pixel grid
constexpr int kLargestMaskSide = 256;           // larger glyphs are few: drawn as paths
constexpr uint64_t kMostPixels = 16ull << 20;   // in all masks of one cache
constexpr double kLargestCoordinate = 1 << 24;  // glyph origins beyond this are left to the path fill

// The whole pixel at or before `v` and the quarter of a pixel `v` is nearest past it.
void Snap(double v, long* whole, uint8_t* phase) {
  double floor = std::floor(v);
  long quarter = std::lround((v - floor) * kPhases);
  if (quarter == kPhases) floor += 1, quarter = 0;
  *whole = static_cast<long>(floor);
  *phase = static_cast<uint8_t>(quarter);
}

}  // namespace

bool GlyphMaskCache::Key::operator<(const Key& other) const {
  return std::tie(outline, linear, phaseX, phaseY) < std::tie(other.outline, other.linear, other.phaseX, other.phaseY);
}

GlyphMaskCache::~GlyphMaskCache() {
  for (auto& [key, mask] : masks_) {
    if (mask.surface != nullptr) cairo_surface_destroy(mask.surface);
  }
}

const GlyphMaskCache::Mask* GlyphMaskCache::Find(const Key& key) {
  auto found = masks_.find(key);
  if (found != masks_.end()) return &found->second;

  const Matrix toMask{key.linear[0], key.linear[1], key.linear[2], key.linear[3],
                      static_cast<double>(key.phaseX) / kPhases, static_cast<double>(key.phaseY) / kPhases};
  double box[4];
  if (!key.outline->TransformedBox(toMask, box)) return nullptr;
  const double x1 = box[0], y1 = box[1], x2 = box[2], y2 = box[3];
  if (x2 - x1 > kLargestMaskSide || y2 - y1 > kLargestMaskSide) return nullptr;
  // A pixel of room on each side: the box holds the control points, the
  // coverage stays within the pixels they touch.
  Mask mask;
  mask.left = static_cast<int>(std::floor(x1)) - 1;
  mask.top = static_cast<int>(std::floor(y1)) - 1;
  mask.width = static_cast<int>(std::ceil(x2)) + 1 - mask.left;
  mask.height = static_cast<int>(std::ceil(y2)) + 1 - mask.top;
  const uint64_t pixels = static_cast<uint64_t>(mask.width) * static_cast<uint64_t>(mask.height);
  if (pixels_ + pixels > kMostPixels) return nullptr;

  CairoSurface surface(
      cairo_image_surface_create(CAIRO_FORMAT_A8, mask.width, mask.height));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
  {
    const CairoContext cr(cairo_create(surface.get()));
    cairo_translate(cr.get(), -mask.left, -mask.top);
    const std::vector<Point>& points = key.outline->Points();
    size_t next = 0;
    for (const PathVerb verb : key.outline->Verbs()) {
      switch (verb) {
        case PathVerb::MoveTo: {
          const Point p = toMask.Apply(points[next++]);
          cairo_move_to(cr.get(), p.x, p.y);
          break;
        }
        case PathVerb::LineTo: {
          const Point p = toMask.Apply(points[next++]);
          cairo_line_to(cr.get(), p.x, p.y);
          break;
        }
        case PathVerb::CubicTo: {
          const Point a = toMask.Apply(points[next]), b = toMask.Apply(points[next + 1]),
                      c = toMask.Apply(points[next + 2]);
          next += 3;
          cairo_curve_to(cr.get(), a.x, a.y, b.x, b.y, c.x, c.y);
          break;
        }
        case PathVerb::Close:
          cairo_close_path(cr.get());
          break;
      }
    }
    cairo_set_fill_rule(cr.get(), CAIRO_FILL_RULE_WINDING);
    cairo_fill(cr.get());
    if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
  }
  cairo_surface_flush(surface.get());
  pixels_ += pixels;
  mask.surface = surface.release();
  return &masks_.emplace(key, mask).first->second;
}

bool GlyphMaskCache::Fill(cairo_t* cr, const std::vector<PlacedPath>& glyphs, const Matrix& ctm,
                          cairo_pattern_t* paint) {
  struct Placed {
    const Mask* mask;
    long x, y;  // the mask's top-left device pixel
  };
  std::vector<Placed> placed;
  placed.reserve(glyphs.size());
  long left = 0, top = 0, right = 0, bottom = 0;
  for (const PlacedPath& glyph : glyphs) {
    const Matrix toDevice = glyph.place.Then(ctm);
    if (!(std::fabs(toDevice.dx) < kLargestCoordinate) || !(std::fabs(toDevice.dy) < kLargestCoordinate)) {
      return false;
    }
    Key key{glyph.path, {toDevice.m11, toDevice.m12, toDevice.m21, toDevice.m22}, 0, 0};
    long x = 0, y = 0;
    Snap(toDevice.dx, &x, &key.phaseX);
    Snap(toDevice.dy, &y, &key.phaseY);
    const Mask* mask = Find(key);
    if (mask == nullptr) return false;
    const Placed p{mask, x + mask->left, y + mask->top};
    if (placed.empty()) left = p.x, top = p.y, right = p.x + mask->width, bottom = p.y + mask->height;
    left = std::min(left, p.x), top = std::min(top, p.y);
    right = std::max(right, p.x + mask->width), bottom = std::max(bottom, p.y + mask->height);
    placed.push_back(p);
  }
  if (placed.empty()) return true;

  // Only the part of the run inside the clip is composed.
  double cx1, cy1, cx2, cy2;
  cairo_clip_extents(cr, &cx1, &cy1, &cx2, &cy2);
  const long clipLeft = static_cast<long>(std::floor(cx1)), clipTop = static_cast<long>(std::floor(cy1));
  const long clipRight = static_cast<long>(std::ceil(cx2)), clipBottom = static_cast<long>(std::ceil(cy2));
  left = std::max(left, clipLeft), top = std::max(top, clipTop);
  right = std::min(right, clipRight), bottom = std::min(bottom, clipBottom);
  if (left >= right || top >= bottom) return true;  // nothing of the run shows
  if (static_cast<uint64_t>(right - left) * static_cast<uint64_t>(bottom - top) > kMostPixels) return false;

  // Coverage adds up (saturating, as cairo's ADD) where glyphs meet edge to
  // edge, as one filled path's would. The masks are few bytes each: added
  // here directly rather than through a paint per glyph.
  const CairoSurface run(
      cairo_image_surface_create(CAIRO_FORMAT_A8, static_cast<int>(right - left), static_cast<int>(bottom - top)));
  if (cairo_surface_status(run.get()) != CAIRO_STATUS_SUCCESS) return false;
  cairo_surface_flush(run.get());
  uint8_t* runData = cairo_image_surface_get_data(run.get());
  const int runStride = cairo_image_surface_get_stride(run.get());
  for (const Placed& p : placed) {
    const long x1 = std::max(p.x, left), y1 = std::max(p.y, top);
    const long x2 = std::min(p.x + p.mask->width, right), y2 = std::min(p.y + p.mask->height, bottom);
    if (x1 >= x2 || y1 >= y2) continue;
    const uint8_t* maskData = cairo_image_surface_get_data(p.mask->surface);
    const int maskStride = cairo_image_surface_get_stride(p.mask->surface);
    for (long y = y1; y < y2; ++y) {
      const uint8_t* from = maskData + (y - p.y) * maskStride + (x1 - p.x);
      uint8_t* to = runData + (y - top) * runStride + (x1 - left);
      for (long n = x2 - x1; n > 0; --n, ++from, ++to) {
        const unsigned sum = unsigned{*to} + *from;
        *to = static_cast<uint8_t>(sum > 255 ? 255 : sum);
      }
    }
  }
  cairo_surface_mark_dirty(run.get());
  // The run's pixels, already cut to the clip and within the coordinates kept to masks.
  const PixelArea area{static_cast<int>(left), static_cast<int>(top), static_cast<int>(right),
                       static_cast<int>(bottom)};
  PaintWithPattern(cr, paint, area, [&](cairo_pattern_t* source) {
    cairo_set_source(cr, source);
    cairo_mask_surface(cr, run.get(), static_cast<double>(left), static_cast<double>(top));
  });
  return true;
}

}  // namespace pexolt::render::glyphs

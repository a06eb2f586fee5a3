// SPDX-License-Identifier: Apache-2.0
#include "engine/platform/render/glyphs/GlyphMasks.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cmath>
#include <cstring>
#include <memory>
#include <utility>

#include "engine/platform/render/device/GradientStrips.h"
#include "engine/platform/render/device/WholePixels.h"

namespace pexolt::render::glyphs {
namespace {

using device::CairoSurface;
using device::PaintWithPattern;
using device::PixelArea;

constexpr int kPhases = 4;                      // glyph origins on a quarter-pixel grid
constexpr int kLargestMaskSide = 256;           // larger glyphs are few: drawn as paths
constexpr uint64_t kMostPixels = 16ull << 20;   // in all masks of one cache
constexpr double kLargestCoordinate = 1 << 24;  // glyph origins beyond this are left to the path fill

// The whole pixel at or before `v` (|v| below kLargestCoordinate) and the
// quarter of a pixel `v` is nearest past it, halves rounded up. Plain
// conversions: floor and lround are library calls on i386, made per glyph.
void Snap(double v, long* whole, uint8_t* phase) {
  int floor = device::FloorToInt(v);
  const double quarters = (v - floor) * kPhases;
  int quarter = static_cast<int>(quarters);
  if (quarters - quarter >= 0.5) ++quarter;
  if (quarter == kPhases) floor += 1, quarter = 0;
  *whole = floor;
  *phase = static_cast<uint8_t>(quarter);
}

// Adds the `n` coverage bytes of `from` into `to`, saturating at full
// coverage (as cairo's ADD does), sixteen at a time where the machine can.
void AddCoverage(uint8_t* to, const uint8_t* from, long n) {
  long i = 0;
#if defined(__SSE2__)
  for (; i + 16 <= n; i += 16) {
    const __m128i sum = _mm_adds_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(to + i)),
                                      _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), sum);
  }
#endif
  for (; i < n; ++i) {
    const unsigned sum = unsigned{to[i]} + from[i];
    to[i] = static_cast<uint8_t>(sum > 255 ? 255 : sum);
  }
}

}  // namespace

size_t GlyphMaskCache::KeyHash::operator()(const Key& key) const {
  // The key's 32-bit words mixed in turn (multiplications of the machine's
  // own width: 64-bit ones are several instructions on i386).
  uint32_t words[11] = {};
  const uintptr_t outline = reinterpret_cast<uintptr_t>(key.outline);
  words[0] = static_cast<uint32_t>(outline) ^ static_cast<uint32_t>(uint64_t{outline} >> 32);
  std::memcpy(words + 1, key.linear.data(), sizeof key.linear);
  words[9] = key.phaseX;
  words[10] = key.phaseY;
  uint32_t hash = 2166136261u;
  for (const uint32_t word : words) hash = (hash ^ word) * 16777619u;
  return hash ^ (hash >> 15);
}

struct GlyphMaskCache::Rasterizer {
  FT_Library library = nullptr;
  // The outline as FreeType takes it.
  std::vector<FT_Vector> points;
  std::vector<char> tags;
  std::vector<short> contours;

  ~Rasterizer() {
    if (library != nullptr) FT_Done_FreeType(library);
  }
};

void GlyphMaskCache::RasterizerDeleter::operator()(Rasterizer* rasterizer) const { delete rasterizer; }

bool GlyphMaskCache::Rasterize(const Key& key, const Matrix& toMask, Mask& mask) {
  // FreeType's anti-aliasing rasterizer computes each pixel's covered area
  // straight into the mask: a cairo fill per glyph (its compositor and scan
  // converter over a scratch surface) cost several times the glyph's
  // drawing.
  const std::vector<Point>& points = key.outline->Points();
  // FT_Outline counts points and contours in shorts (the outline has a point
  // for each of the path's and no more contours than points): a larger
  // outline is filled as a path.
  constexpr size_t kMostOutlinePoints = 32767;
  if (points.size() > kMostOutlinePoints) return false;
  if (rasterizer_ == nullptr) {
    std::unique_ptr<Rasterizer, RasterizerDeleter> made(new Rasterizer);
    if (FT_Init_FreeType(&made->library) != 0 || made->library == nullptr) return false;
    rasterizer_ = std::move(made);
  }
  Rasterizer& r = *rasterizer_;
  // The outline in 26.6 fixed point, y up from the mask's bottom edge (the
  // bitmap's first row is its top): (left, top) of the mask at the corner.
  const double left = mask.left, top = mask.top, height = mask.height;
  const auto at = [&](size_t i) {
    const Point p = toMask.Apply(points[i]);
    // Within the mask's box (it holds every control point): plain rounding.
    return FT_Vector{device::FloorToInt((p.x - left) * 64 + 0.5), device::FloorToInt((height - (p.y - top)) * 64 + 0.5)};
  };
  r.points.clear();
  r.tags.clear();
  r.contours.clear();
  size_t next = 0;
  const auto endContour = [&] {
    if (!r.points.empty() && (r.contours.empty() || r.contours.back() + 1u < r.points.size())) {
      r.contours.push_back(static_cast<short>(r.points.size() - 1));
    }
  };
  for (const PathVerb verb : key.outline->Verbs()) {
    switch (verb) {
      case PathVerb::MoveTo:
        endContour();
        r.points.push_back(at(next++));
        r.tags.push_back(FT_CURVE_TAG_ON);
        break;
      case PathVerb::LineTo:
        r.points.push_back(at(next++));
        r.tags.push_back(FT_CURVE_TAG_ON);
        break;
      case PathVerb::CubicTo:
        for (int k = 0; k < 3; ++k) {
          r.points.push_back(at(next++));
          r.tags.push_back(k < 2 ? FT_CURVE_TAG_CUBIC : FT_CURVE_TAG_ON);
        }
        break;
      case PathVerb::Close:
        break;  // every contour of an FT_Outline is closed
    }
  }
  endContour();
  FT_Outline outline{};
  outline.n_contours = static_cast<short>(r.contours.size());
  outline.n_points = static_cast<short>(r.points.size());
  outline.points = r.points.data();
  outline.tags = r.tags.data();
  outline.contours = r.contours.data();
  outline.flags = FT_OUTLINE_NONE;  // non-zero winding, as the outlines are filled

  mask.coverage.assign(static_cast<size_t>(mask.width) * static_cast<size_t>(mask.height), 0);
  if (outline.n_points == 0) return true;
  FT_Bitmap bitmap{};
  bitmap.rows = static_cast<unsigned>(mask.height);
  bitmap.width = static_cast<unsigned>(mask.width);
  bitmap.pitch = mask.width;
  bitmap.buffer = mask.coverage.data();
  bitmap.num_grays = 256;
  bitmap.pixel_mode = FT_PIXEL_MODE_GRAY;
  return FT_Outline_Get_Bitmap(r.library, &outline, &bitmap) == 0;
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
  if (mask.width > kLargestMaskSide + 4 || mask.height > kLargestMaskSide + 4) return nullptr;
  const uint64_t pixels = static_cast<uint64_t>(mask.width) * static_cast<uint64_t>(mask.height);
  if (pixels_ + pixels > kMostPixels) return nullptr;
  if (!Rasterize(key, toMask, mask)) return nullptr;
  pixels_ += pixels;
  return &masks_.emplace(key, std::move(mask)).first->second;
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
    // Adding zero turns -0 into +0: one mask for the two, as the same coverage.
    Key key{glyph.path, {toDevice.m11 + 0.0, toDevice.m12 + 0.0, toDevice.m21 + 0.0, toDevice.m22 + 0.0}, 0, 0};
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
    const uint8_t* maskData = p.mask->coverage.data();
    const int maskStride = p.mask->width;
    for (long y = y1; y < y2; ++y) {
      const uint8_t* from = maskData + (y - p.y) * maskStride + (x1 - p.x);
      AddCoverage(runData + (y - top) * runStride + (x1 - left), from, x2 - x1);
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

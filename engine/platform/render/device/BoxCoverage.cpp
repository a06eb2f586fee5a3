// SPDX-License-Identifier: Apache-2.0
#include "engine/platform/render/device/BoxCoverage.h"

#include <vector>

#include "engine/platform/render/device/WholePixels.h"

namespace pexolt::render::device {
namespace {

// The share of pixel [p, p + 1) that [low, high) covers, for a pixel the
// span reaches into (plain comparisons: this runs for every pixel of every box).
double Overlap(double low, double high, int p) {
  const double start = low > p ? low : p;
  const double end = high < p + 1.0 ? high : p + 1.0;
  return end > start ? end - start : 0.0;
}

}  // namespace

CairoSurface BoxCoverageMask(const std::vector<PixelBox>& boxes, const PixelArea& area) {
  if (area.Empty()) return CairoSurface();
  CairoSurface mask(cairo_image_surface_create(CAIRO_FORMAT_A8, area.x1 - area.x0, area.y1 - area.y0));
  if (cairo_surface_status(mask.get()) != CAIRO_STATUS_SUCCESS) return CairoSurface();
  cairo_surface_flush(mask.get());
  uint8_t* const pixels = cairo_image_surface_get_data(mask.get());
  const int stride = cairo_image_surface_get_stride(mask.get());
  // Coverage per column of the box being added, reused from box to box:
  // on the stack for the narrow boxes runs are made of.
  constexpr int kNarrow = 128;
  double narrow[kNarrow];
  std::vector<double> wide;
  for (const PixelBox& box : boxes) {
    // Cut to the area with plain comparisons (no library calls: this runs
    // for every box of every strip); the cut box lies within int range.
    const double x1 = box.x1 > area.x0 ? box.x1 : area.x0, x2 = box.x2 < area.x1 ? box.x2 : area.x1;
    const double y1 = box.y1 > area.y0 ? box.y1 : area.y0, y2 = box.y2 < area.y1 ? box.y2 : area.y1;
    if (!(x2 > x1) || !(y2 > y1)) continue;
    const int left = FloorToInt(x1), right = CeilToInt(x2);
    const int top = FloorToInt(y1), bottom = CeilToInt(y2);
    double* columns = narrow;
    if (right - left > kNarrow) {
      wide.resize(static_cast<size_t>(right - left));
      columns = wide.data();
    }
    for (int x = left; x < right; ++x) columns[x - left] = Overlap(x1, x2, x);
    for (int y = top; y < bottom; ++y) {
      const double rowShare = Overlap(y1, y2, y);
      uint8_t* row = pixels + static_cast<ptrdiff_t>(y - area.y0) * stride + (left - area.x0);
      for (int x = left; x < right; ++x, ++row) {
        const int covered = static_cast<int>(columns[x - left] * rowShare * 255.0 + 0.5);
        if (covered >= 255) {
          *row = 255;
        } else if (covered > 0) {
          // Painting `covered` over what is there already.
          *row = static_cast<uint8_t>(*row + covered - (*row * covered + 127) / 255);
        }
      }
    }
  }
  cairo_surface_mark_dirty(mask.get());
  return mask;
}

}  // namespace pexolt::render::device

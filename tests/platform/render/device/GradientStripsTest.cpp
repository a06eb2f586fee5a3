// SPDX-License-Identifier: Apache-2.0
// Gradients painted from images made here against the same gradients
// painted by cairo itself: within a few levels everywhere (pixman's own
// positions are a little off where its 16.16 fixed-point matrix is coarse
// for the gradient), hard stops within a pixel, whatever the strips the
// area is cut into.
#include "engine/platform/render/device/GradientStrips.h"

#include <gtest/gtest.h>

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/platform/render/device/CairoHandles.h"

namespace pexolt::render::device {
namespace {


struct Stop {
  double offset, r, g, b, a;
};

struct GradientCase {
  const char* what;
  bool radial;
  double geometry[6];  // x0, y0, x1, y1 of a line, or cx0, cy0, r0, cx1, cy1, r1 of two circles
  std::vector<Stop> stops;
  cairo_extend_t extend;
  cairo_matrix_t deviceToPattern;
  // Pixels allowed to differ by more than four levels: hard stops land
  // within a sixteenth of a pixel, not always on pixman's side of it.
  double mostOffPixels;
};

CairoPattern MakePattern(const GradientCase& c) {
  const double* g = c.geometry;
  CairoPattern pattern(c.radial ? cairo_pattern_create_radial(g[0], g[1], g[2], g[3], g[4], g[5])
                              : cairo_pattern_create_linear(g[0], g[1], g[2], g[3]));
  for (const Stop& s : c.stops) cairo_pattern_add_color_stop_rgba(pattern.get(), s.offset, s.r, s.g, s.b, s.a);
  cairo_pattern_set_extend(pattern.get(), c.extend);
  cairo_pattern_set_matrix(pattern.get(), &c.deviceToPattern);
  return pattern;
}

constexpr int kWidth = 1100;
constexpr int kHeight = 1300;  // over a million pixels in the ellipse: more than one strip

// A grey page with an ellipse filled by `paint`, which paints the current path.
CairoSurface Draw(const std::function<void(cairo_t*)>& fill) {
  CairoSurface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight));
  CairoContext cr(cairo_create(surface.get()));
  cairo_set_source_rgb(cr.get(), 0.5, 0.5, 0.5);
  cairo_paint(cr.get());
  cairo_rectangle(cr.get(), 3.5, 7.25, kWidth - 10, kHeight - 20);  // a clip that is not pixel-aligned
  cairo_clip(cr.get());
  fill(cr.get());
  cairo_surface_flush(surface.get());
  return surface;
}

void Ellipse(cairo_t* cr) {
  cairo_new_path(cr);
  cairo_save(cr);
  cairo_translate(cr, kWidth / 2.0, kHeight / 2.0);
  cairo_scale(cr, kWidth / 2.0 - 2, kHeight / 2.0 - 30);
  cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
  cairo_restore(cr);
}

struct Difference {
  int largest = 0;
  int64_t offPixels = 0;  // pixels with a channel more than four levels off
};

Difference Compare(cairo_surface_t* a, cairo_surface_t* b) {
  Difference d;
  const uint8_t* pa = cairo_image_surface_get_data(a);
  const uint8_t* pb = cairo_image_surface_get_data(b);
  const int stride = cairo_image_surface_get_stride(a);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      int worst = 0;
      for (int ch = 0; ch < 4; ++ch) {
        const size_t at = static_cast<size_t>(y) * stride + x * 4 + ch;
        worst = std::max(worst, std::abs(int{pa[at]} - int{pb[at]}));
      }
      d.largest = std::max(d.largest, worst);
      if (worst > 4) ++d.offPixels;
    }
  }
  return d;
}

cairo_matrix_t Scaled(double sx, double sy, double angle, double tx, double ty) {
  cairo_matrix_t m;
  cairo_matrix_init_translate(&m, tx, ty);
  cairo_matrix_rotate(&m, angle);
  cairo_matrix_scale(&m, sx, sy);
  cairo_matrix_invert(&m);  // the pattern's matrix maps the device to the pattern
  return m;
}

const std::vector<Stop> kTwoStops = {{0, 1, 0, 0, 1}, {1, 0, 0, 1, 1}};
const std::vector<Stop> kInnerStops = {{0.2, 0.1, 0.8, 0.3, 1}, {0.5, 1, 1, 0, 0.6}, {0.9, 0, 0.2, 0.7, 0.3}};
const std::vector<Stop> kHardStop = {{0, 1, 1, 1, 1}, {0.5, 0.9, 0.1, 0.1, 1}, {0.5, 0.1, 0.1, 0.9, 1}, {1, 0, 0, 0, 1}};

TEST(GradientStrips, ImagesPaintAsCairoPaints) {
  cairo_matrix_t identity;
  cairo_matrix_init_identity(&identity);
  const GradientCase cases[] = {
      {"diagonal line", false, {100, 50, 900, 800}, kTwoStops, CAIRO_EXTEND_PAD, identity, 0},
      {"stops inside, alpha", false, {0, 0, 1100, 300}, kInnerStops, CAIRO_EXTEND_PAD, identity, 0},
      {"repeat", false, {200, 0, 330, 40}, kInnerStops, CAIRO_EXTEND_REPEAT, identity, 0},
      {"reflect", false, {500, 500, 420, 610}, kTwoStops, CAIRO_EXTEND_REFLECT, identity, 0},
      {"hard stop", false, {0, 0, 1000, 100}, kHardStop, CAIRO_EXTEND_PAD, identity, 2 * kHeight},
      {"rotated and scaled", false, {0, 0, 1, 0}, kInnerStops, CAIRO_EXTEND_REFLECT, Scaled(300, 120, 0.7, 400, 300), 0},
      {"radial, focus inside", true, {-0.3, 0.2, 0, 0, 0, 1}, kTwoStops, CAIRO_EXTEND_PAD,
       Scaled(450, 380, 0.3, 550, 500), 0},
      {"radial, repeat", true, {0, 0, 0, 0, 0, 1}, kInnerStops, CAIRO_EXTEND_REPEAT, Scaled(90, 60, 0, 550, 500), 0},
      {"radial, circles apart", true, {300, 300, 20, 700, 600, 250}, kTwoStops, CAIRO_EXTEND_PAD, identity, 0},
      {"radial, reflect, start radius", true, {550, 500, 80, 550, 500, 200}, kHardStop, CAIRO_EXTEND_REFLECT,
       identity, 12 * kHeight},
  };
  for (const GradientCase& c : cases) {
    SCOPED_TRACE(c.what);
    const CairoPattern pattern = MakePattern(c);
    ASSERT_TRUE(PaintsFromImages(pattern.get()));
    const CairoSurface byCairo = Draw([&](cairo_t* cr) {
      Ellipse(cr);
      cairo_set_source(cr, pattern.get());
      cairo_fill(cr);
    });
    int strips = 0;
    const CairoSurface fromImages = Draw([&](cairo_t* cr) {
      Ellipse(cr);
      double x1, y1, x2, y2;
      cairo_fill_extents(cr, &x1, &y1, &x2, &y2);
      PaintWithPattern(cr, pattern.get(), ClippedArea(cr, x1, y1, x2, y2), [&](cairo_pattern_t* source) {
        EXPECT_NE(source, pattern.get()) << "painted by cairo, not from an image";
        ++strips;
        Ellipse(cr);
        cairo_set_source(cr, source);
        cairo_fill(cr);
      });
    });
    EXPECT_GT(strips, 1) << "the area is more pixels than one strip holds";
    const Difference d = Compare(byCairo.get(), fromImages.get());
    EXPECT_LE(d.offPixels, c.mostOffPixels) << "largest difference " << d.largest;
    if (c.mostOffPixels == 0) {
      EXPECT_LE(d.largest, 4);
    }
  }
}

TEST(GradientStrips, OtherPatternsAreGivenAsTheyAre) {
  const CairoPattern solid(cairo_pattern_create_rgb(0.2, 0.4, 0.6));
  const CairoPattern noStops(cairo_pattern_create_linear(0, 0, 10, 0));
  CairoPattern none(cairo_pattern_create_linear(0, 0, 10, 0));
  cairo_pattern_add_color_stop_rgb(none.get(), 0, 1, 0, 0);
  cairo_pattern_set_extend(none.get(), CAIRO_EXTEND_NONE);
  CairoPattern vertical(cairo_pattern_create_linear(0, 0, 0, 10));  // pixman fills its rows with one colour
  cairo_pattern_add_color_stop_rgb(vertical.get(), 0, 1, 0, 0);
  for (cairo_pattern_t* pattern : {solid.get(), noStops.get(), none.get(), vertical.get()}) {
    EXPECT_FALSE(PaintsFromImages(pattern));
    int calls = 0;
    Draw([&](cairo_t* cr) {
      PaintWithPattern(cr, pattern, ClippedArea(cr, 0, 0, kWidth, kHeight), [&](cairo_pattern_t* source) {
        EXPECT_EQ(source, pattern);
        ++calls;
      });
    });
    EXPECT_EQ(calls, 1);
  }
}

TEST(GradientStrips, AreasAreClippedAndRoundedOut) {
  CairoSurface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 100, 80));
  CairoContext cr(cairo_create(surface.get()));
  cairo_rectangle(cr.get(), 10.5, 20.25, 50, 30);
  cairo_clip(cr.get());
  const struct {
    double box[4];
    PixelArea expected;
  } cases[] = {
      {{0, 0, 100, 80}, {10, 20, 61, 51}},
      {{30.2, 25.7, 40.1, 26.2}, {30, 25, 41, 27}},
      {{NAN, 0, 0, 0}, {10, 20, 61, 51}},  // no box: the clip
      {{70, 0, 90, 10}, {0, 0, 0, 0}},     // outside the clip
  };
  for (const auto& c : cases) {
    const PixelArea a = ClippedArea(cr.get(), c.box[0], c.box[1], c.box[2], c.box[3]);
    if (c.expected.Empty()) {
      EXPECT_TRUE(a.Empty());
      continue;
    }
    EXPECT_EQ(a.x0, c.expected.x0);
    EXPECT_EQ(a.y0, c.expected.y0);
    EXPECT_EQ(a.x1, c.expected.x1);
    EXPECT_EQ(a.y1, c.expected.y1);
  }
}

}  // namespace
}  // namespace pexolt::render::device

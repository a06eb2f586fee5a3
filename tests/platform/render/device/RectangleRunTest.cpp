// SPDX-License-Identifier: Apache-2.0
// Runs of small opaque rectangles are painted through their coverage at
// once: the pixels must be those of cairo filling each rectangle in turn,
// with the order of colours, clips and anti-aliasing kept.
#include <gtest/gtest.h>

#include <cairo.h>

#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <vector>

#include "engine/platform/render/device/BoxCoverage.h"
#include "engine/platform/render/device/CairoHandles.h"
#include "engine/platform/render/device/Device.h"

namespace pexolt::render::device {
namespace {

// Draws the same list of operations twice, once as plain cairo fills and once through CairoDevice,
// and compares the two images channel by channel. Each RunCase holds the operations, a matrix and
// a surface size. Pixels takes either drawing function, runs it on a fresh ARGB32 surface and
// returns the rows packed without padding, so that equal indices mean equal pixels. Further tests
// cover a run cut into strips, a device that does not hold fills, and the coverage mask by itself.
struct Op {
  enum Kind { kRect, kClip, kUnclip, kAliased, kAntialiased } kind = kRect;
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;  // user space
  double red = 0, green = 0, blue = 0, alpha = 1;
  bool reversed = false;  // wound the other way
};

Op Rect(double x1, double y1, double x2, double y2, double red, double green, double blue, double alpha = 1,
        bool reversed = false) {
  Op op;
  op.x1 = x1, op.y1 = y1, op.x2 = x2, op.y2 = y2;
  op.red = red, op.green = green, op.blue = blue, op.alpha = alpha;
  op.reversed = reversed;
  return op;
}
// The zero colour is a filler: neither drawing function reads the colour of a clip.
Op ClipTo(double x1, double y1, double x2, double y2) {
  Op op = Rect(x1, y1, x2, y2, 0, 0, 0);
  op.kind = Op::kClip;
  return op;
}
// For kinds without a rectangle. Both drawing functions handle these before building a path, so
// the zero corners are not read.
Op Simple(Op::Kind kind) {
  Op op;
  op.kind = kind;
  return op;
}

struct RunCase {
  const char* name;
  Matrix ctm;
  std::vector<Op> ops;
  int width = 48;
  int height = 40;
};

// gtest finds this by argument lookup and prints the case name in place of a dump of the struct's
// bytes.
void PrintTo(const RunCase& c, std::ostream* out) { *out << c.name; }

// Corners stay in user space; the callers apply the matrix. A reversed rectangle visits the second
// and fourth corners in swapped order, which changes the winding but, under the even-odd rule used
// here, not the area.
PathData RectanglePath(const Op& op) {
  PathData path;
  path.MoveTo({op.x1, op.y1});
  if (op.reversed) {
    path.LineTo({op.x1, op.y2});
    path.LineTo({op.x2, op.y2});
    path.LineTo({op.x2, op.y1});
  } else {
    path.LineTo({op.x2, op.y1});
    path.LineTo({op.x2, op.y2});
    path.LineTo({op.x1, op.y2});
  }
  path.Close();
  return path;
}

// The reference: every rectangle its own cairo fill.
void DrawOneByOne(cairo_t* cr, const RunCase& c) {
  for (const Op& op : c.ops) {
    if (op.kind == Op::kAliased || op.kind == Op::kAntialiased) {
      cairo_set_antialias(cr, op.kind == Op::kAliased ? CAIRO_ANTIALIAS_NONE : CAIRO_ANTIALIAS_DEFAULT);
      continue;
    }
    if (op.kind == Op::kUnclip) {
      // Undoes the cairo_save made for the matching clip, so an unclip must follow a clip in the
      // list: a restore without a save puts the context into an error state.
      cairo_restore(cr);
      continue;
    }
    const PathData path = RectanglePath(op);
    cairo_new_path(cr);
    // Counts points apart from verbs, because Close carries no point: a rectangle has five verbs
    // but four points.
    size_t next = 0;
    for (const PathVerb verb : path.Verbs()) {
      if (verb == PathVerb::Close) {
        cairo_close_path(cr);
        continue;
      }
      // The matrix is applied to the points here and the context keeps its own identity matrix, so
      // cairo receives device coordinates.
      const Point p = c.ctm.Apply(path.Points()[next++]);
      if (verb == PathVerb::MoveTo) cairo_move_to(cr, p.x, p.y);
      else cairo_line_to(cr, p.x, p.y);
    }
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    if (op.kind == Op::kClip) {
      // The save has to come before the clip. cairo_clip can only shrink the current region, and
      // restoring the earlier state is what widens it again.
      cairo_save(cr);
      cairo_clip(cr);
    } else {
      cairo_set_source_rgba(cr, op.red, op.green, op.blue, op.alpha);
      cairo_fill(cr);
    }
  }
}

void DrawThroughDevice(cairo_t* cr, const RunCase& c) {
  // The device may hold fills back until it is destroyed at the end of this function. Pixels reads
  // the surface only after that, so held fills count in the comparison.
  CairoDevice device(cr, nullptr, HeldFills::kWhileTheDeviceLives);
  for (const Op& op : c.ops) {
    switch (op.kind) {
      case Op::kAliased: device.SetAntialias(false); break;
      case Op::kAntialiased: device.SetAntialias(true); break;
      case Op::kUnclip: device.PopClip(); break;
      case Op::kClip: device.PushClip(RectanglePath(op), c.ctm, FillRule::EvenOdd); break;
      case Op::kRect: {
        // This handle ends with the case block, possibly before a held fill is painted, so the
        // device cannot lean on the caller keeping the pattern.
        const CairoPattern paint(cairo_pattern_create_rgba(op.red, op.green, op.blue, op.alpha));
        device.FillPath(RectanglePath(op), c.ctm, FillRule::EvenOdd, paint.get(), 1);
        break;
      }
    }
  }
}

std::vector<uint32_t> Pixels(void (*draw)(cairo_t*, const RunCase&), const RunCase& c) {
  const CairoSurface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, c.width, c.height));
  {
    // The inner scope ends the context before the surface is flushed and read.
    const CairoContext cr(cairo_create(surface.get()));
    draw(cr.get(), c);
  }
  cairo_surface_flush(surface.get());
  std::vector<uint32_t> pixels;
  const uint8_t* data = cairo_image_surface_get_data(surface.get());
  const int stride = cairo_image_surface_get_stride(surface.get());
  for (int y = 0; y < c.height; ++y) {
    // Rows are copied one by one since the stride may exceed four bytes times the width. The pixel
    // at (x, y) ends up at index y * width + x.
    const auto* row = reinterpret_cast<const uint32_t*>(data + y * stride);
    pixels.insert(pixels.end(), row, row + c.width);
  }
  return pixels;
}

int LargestChannelDifference(uint32_t a, uint32_t b) {
  int largest = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    // Channels are widened to int first, as an unsigned difference would wrap. For 0xFF102030
    // against 0xFE102230 the four differences are 0, 2, 0 and 1, so the result is 2.
    largest = std::max(largest, std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)));
  }
  return largest;
}

class RectangleRunTest : public ::testing::TestWithParam<RunCase> {};

TEST_P(RectangleRunTest, PixelsAreThoseOfFillsOneByOne) {
  const RunCase& c = GetParam();
  const std::vector<uint32_t> expected = Pixels(&DrawOneByOne, c);
  const std::vector<uint32_t> drawn = Pixels(&DrawThroughDevice, c);
  int worst = 0;
  size_t painted = 0;
  for (size_t i = 0; i < expected.size(); ++i) {
    worst = std::max(worst, LargestChannelDifference(expected[i], drawn[i]));
    // A new surface is all zero, so this counts pixels the reference touched. Without it, a case
    // that draws nothing on either side would pass.
    if (expected[i] != 0) ++painted;
  }
  EXPECT_GT(painted, 0u) << "the case draws something";
  // Coverage is rounded to 8 bits once per rectangle here and in cairo.
  EXPECT_LE(worst, 2) << "largest channel difference";
}

const Matrix kIdentity{};
// Scales first, then shifts: user x = 3 lands at 3 * 1.5625 + 0.3 = 4.9875 and x = 4 at 6.55, so
// whole user units give edges inside pixels.
const Matrix kPageScale = Matrix::Scaling(1.5625, 1.5625).Then(Matrix::Translation(0.3, 0.1));

// Shared partial pixels are where a run could go wrong. In the first case two boxes meet at x =
// 5.7, so pixel 5 is covered 0.7 and then 0.3. Painted in turn that leaves 1 - 0.3 * 0.7 = 0.79 of
// full ink, whereas a union of the shapes would give 1.
INSTANTIATE_TEST_SUITE_P(
    Runs, RectangleRunTest,
    ::testing::Values(
        RunCase{"abutting_fractional", kIdentity,
                {Rect(1.3, 2.2, 5.7, 3.8, 0, 0, 0), Rect(5.7, 2.2, 9.1, 3.8, 0, 0, 0),
                 Rect(1.3, 3.8, 9.1, 6.4, 0, 0, 0)}},
        RunCase{"overlapping_partial_pixels", kIdentity,
                {Rect(2.25, 2.25, 12.5, 8.75, 0.2, 0.4, 0.6), Rect(10.5, 6.5, 20.75, 14.25, 0.2, 0.4, 0.6),
                 Rect(11.1, 7.1, 11.6, 7.6, 0.2, 0.4, 0.6)}},
        RunCase{"colours_keep_their_order", kIdentity,
                {Rect(2, 2, 20, 20, 1, 0, 0), Rect(10.5, 10.5, 30, 30, 0, 0, 1), Rect(15.2, 15.2, 25.7, 25.7, 1, 0, 0)}},
        RunCase{"clip_between", kIdentity,
                {Rect(1, 1, 30, 10, 0, 0.5, 0), ClipTo(5.5, 0, 20.5, 40), Rect(1, 12, 30, 22, 0, 0.5, 0),
                 Simple(Op::kUnclip), Rect(1, 24, 30, 34, 0, 0.5, 0)}},
        // What lies outside a clip is dropped only while the clip holds.
        RunCase{"outside_the_clip_then_unclipped", kIdentity,
                {ClipTo(0, 0, 10, 40), Rect(15, 2, 25, 8, 0, 0, 0), Rect(2, 2, 8, 8, 0, 0, 0), Simple(Op::kUnclip),
                 Rect(15, 12, 25, 20, 0, 0, 0), ClipTo(20, 0, 40, 40), Rect(2, 24, 8, 30, 0, 0, 0),
                 Simple(Op::kUnclip), Rect(2, 32, 8, 38, 0, 0, 0)}},
        RunCase{"page_scale_as_at_150_dpi", kPageScale,
                {Rect(3, 4, 4, 5, 0, 0, 0), Rect(4, 4, 5, 5, 0, 0, 0), Rect(3, 5, 7, 6, 0, 0, 0),
                 Rect(10, 4, 11, 12, 0, 0, 0), Rect(9, 11, 14, 12, 0, 0, 0)}},
        RunCase{"either_winding", kIdentity,
                {Rect(2, 2, 20, 20, 0, 0, 0, 1, false), Rect(10.5, 10.5, 30.5, 30.5, 0, 0, 0, 1, true)}},
        RunCase{"half_transparent_colours_are_filled_alone", kIdentity,
                {Rect(2, 2, 20, 20, 0, 0, 1, 0.5), Rect(10.5, 10.5, 30, 30, 0, 0, 1, 0.5)}},
        RunCase{"aliased_between", kIdentity,
                {Rect(2.5, 2.5, 10.5, 10.5, 0, 0, 0), Simple(Op::kAliased), Rect(8.3, 8.3, 20.6, 20.6, 0, 0, 0),
                 Simple(Op::kAntialiased), Rect(18.4, 18.4, 30.2, 30.2, 0, 0, 0)}},
        RunCase{"rotated_is_not_a_box", Matrix{0.8, 0.6, -0.6, 0.8, 20, 2},
                {Rect(2, 2, 12, 12, 0, 0, 0), Rect(12, 2, 22, 12, 0, 0, 0)}}));

TEST(RectangleRunTest, ARunLargerThanOneMaskIsPaintedInStrips) {
  // 1100 pixels wide: a megapixel mask holds 953 rows, so the run is cut there.
  RunCase c{"strips", kIdentity, {}, 1100, 1000};
  for (int i = 0; i < 40; ++i) {
    // Steps of 2.37 with a height of 3.6 make neighbours share rows. The last box ends at 900.3 +
    // 39 * 2.37 + 3.6 = 996.33, inside the 1000 rows.
    const double y = 900.3 + i * 2.37;
    c.ops.push_back(Rect(10.5 + i * 20, y, 25.25 + i * 20, y + 3.6, 0, 0, 0));
  }
  const std::vector<uint32_t> expected = Pixels(&DrawOneByOne, c);
  const std::vector<uint32_t> drawn = Pixels(&DrawThroughDevice, c);
  int worst = 0;
  for (size_t i = 0; i < expected.size(); ++i) worst = std::max(worst, LargestChannelDifference(expected[i], drawn[i]));
  EXPECT_LE(worst, 2);
  // Row 953, column 15 + 20 * 22 = 455. Box 22 spans x 450.5 to 465.25 and y 952.44 to 956.04, so
  // it covers this pixel fully.
  EXPECT_NE(drawn[static_cast<size_t>(953) * 1100 + 15 + 20 * 22], 0u) << "the row where the strips meet is painted";
}

TEST(RectangleRunTest, ADeviceThatMayNotHoldFillsPaintsEachAtOnce) {
  // Brush tiles mix the device with direct drawing on the same context: the
  // fill must be on the surface as soon as the call returns.
  const CairoSurface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 8, 8));
  const CairoContext cr(cairo_create(surface.get()));
  CairoDevice device(cr.get());
  const CairoPattern paint(cairo_pattern_create_rgba(0, 0, 0, 1));
  device.FillPath(RectanglePath(Rect(1, 1, 4, 4, 0, 0, 0)), Matrix{}, FillRule::EvenOdd, paint.get(), 1);
  // Flushes cairo's own pending work only. The device is still alive here, so its destruction
  // cannot be what puts the fill on the surface.
  cairo_surface_flush(surface.get());
  const auto* row = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(surface.get()) +
                                                      2 * cairo_image_surface_get_stride(surface.get()));
  EXPECT_EQ(row[2], 0xFF000000u);
}

TEST(BoxCoverageMaskTest, CoverageIsTheAreaCoveredAndBoxesCombineAsPaintedOver) {
  const PixelArea area{0, 0, 4, 2};
  // In row 0 the first box half covers pixel 0 and fills pixel 1, the second half covers pixel 0
  // again, and the third starts at pixel 3 and runs past the area on the right and below.
  const CairoSurface mask = BoxCoverageMask({{0.5, 0, 2, 1}, {0.5, 0, 1, 1}, {3, 0, 9, 9}}, area);
  ASSERT_TRUE(mask);
  const uint8_t* data = cairo_image_surface_get_data(mask.get());
  const int stride = cairo_image_surface_get_stride(mask.get());
  // Pixel 0: half covered twice: 1 - 0.5 * 0.5 of 255 (128 then 128 over it).
  EXPECT_EQ(data[0], 128 + 128 - (128 * 128 + 127) / 255);
  EXPECT_EQ(data[1], 255);
  EXPECT_EQ(data[2], 0);
  EXPECT_EQ(data[3], 255) << "a box larger than the area is cut to it";
  // Row 1 lies below the first two boxes, which end at y = 1, while the third still reaches it.
  EXPECT_EQ(data[stride + 0], 0);
  EXPECT_EQ(data[stride + 3], 255);
}

}  // namespace
}  // namespace pexolt::render::device

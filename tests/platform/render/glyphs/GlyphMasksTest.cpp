// SPDX-License-Identifier: Apache-2.0
// Glyph runs drawn from cached coverage masks against the same outlines
// filled as one path, and the halved copies images are drawn small from.
#include <cairo.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/platform/imaging/Image.h"
#include "engine/platform/imaging/ImageError.h"
#include "engine/platform/render/device/Device.h"
#include "engine/platform/render/glyphs/GlyphMasks.h"
#include "engine/platform/render/brushes/ImageCache.h"

namespace pexolt::render::glyphs {
namespace {

using brushes::CachedImage;
using device::CairoDevice;

constexpr int kSize = 48;

// An A8-like coverage raster: the alpha of a black fill into a clear ARGB surface.
struct Coverage {
  std::vector<int> alpha = std::vector<int>(kSize * kSize, 0);
  int At(int x, int y) const { return alpha[y * kSize + x]; }
  long Sum() const {
    long sum = 0;
    for (int a : alpha) sum += a;
    return sum;
  }
  double CentreX() const {
    double weighted = 0;
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x) weighted += At(x, y) * (x + 0.5);
    return weighted / static_cast<double>(Sum());
  }
};

// Fills `glyphs` through a CairoDevice, from masks when `masks` is given, within an optional clip.
Coverage Draw(const std::vector<PlacedPath>& glyphs, const Matrix& ctm, GlyphMaskCache* masks,
              const PathData* clip = nullptr) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSize, kSize);
  cairo_t* cr = cairo_create(surface);
  cairo_pattern_t* black = cairo_pattern_create_rgba(0, 0, 0, 1);
  {
    CairoDevice device(cr, masks);
    if (clip != nullptr) device.PushClip(*clip, Matrix{}, FillRule::NonZero);
    device.FillGlyphs(glyphs, ctm, black, 1);
    if (clip != nullptr) device.PopClip();
  }
  cairo_surface_flush(surface);
  Coverage coverage;
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      uint32_t word;
      std::memcpy(&word, data + y * stride + 4 * x, 4);
      coverage.alpha[y * kSize + x] = static_cast<int>(word >> 24);
    }
  }
  cairo_pattern_destroy(black);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  return coverage;
}

PathData Box(double x1, double y1, double x2, double y2) {
  PathData p;
  p.MoveTo({x1, y1});
  p.LineTo({x2, y1});
  p.LineTo({x2, y2});
  p.LineTo({x1, y2});
  p.Close();
  return p;
}

// A glyph-like outline in "font units" (y up, 0..100): a ring with a curve.
PathData Letter() {
  PathData p;
  p.MoveTo({10, 0});
  p.CubicTo({10, 90}, {90, 90}, {90, 0});
  p.LineTo({70, 0});
  p.CubicTo({70, 60}, {30, 60}, {30, 0});
  p.Close();
  return p;
}

struct RunCase {
  const char* name;
  double originX, originY;  // of the first glyph, in user space
  double advance;           // between glyphs
  Matrix ctm;
};

const RunCase kRuns[] = {
    {"WholePixels", 4, 30, 12, Matrix{}},
    {"QuarterPixels", 4.25, 30.75, 11.5, Matrix{}},
    {"OddFractions", 3.61, 29.13, 11.37, Matrix{}},
    {"Scaled", 2.2, 14.1, 6.3, Matrix::Scaling(1.9, 1.7)},
    {"Rotated", 10, 12, 11, Matrix{0.8, 0.6, -0.6, 0.8, 10, 2}},
};

class GlyphMaskRuns : public ::testing::TestWithParam<RunCase> {};

TEST_P(GlyphMaskRuns, MatchTheOutlinesFilledAsOnePath) {
  const PathData letter = Letter();
  const RunCase& c = GetParam();
  std::vector<PlacedPath> glyphs;
  for (int i = 0; i < 3; ++i) {
    // Font units (y up, 100 to the em) to a 12-unit em at the glyph's origin.
    glyphs.push_back(PlacedPath{&letter, Matrix{0.12, 0, 0, -0.12, c.originX + i * c.advance, c.originY}});
  }
  GlyphMaskCache masks;
  const Coverage path = Draw(glyphs, c.ctm, nullptr);
  const Coverage cached = Draw(glyphs, c.ctm, &masks);
  ASSERT_GT(path.Sum(), 255 * 20) << "the run draws nothing to compare";
  // Origins move by at most 1/8 pixel: edge pixels change by about that share of full coverage.
  int largest = 0;
  for (size_t i = 0; i < path.alpha.size(); ++i) largest = std::max(largest, std::abs(path.alpha[i] - cached.alpha[i]));
  EXPECT_LE(largest, 80);
  EXPECT_NEAR(static_cast<double>(cached.Sum()), static_cast<double>(path.Sum()), 0.02 * path.Sum());
  EXPECT_NEAR(cached.CentreX(), path.CentreX(), 0.15);
  // Drawn again, the run comes from the cache and gives the same pixels.
  const Coverage again = Draw(glyphs, c.ctm, &masks);
  EXPECT_EQ(again.alpha, cached.alpha);
}

INSTANTIATE_TEST_SUITE_P(Runs, GlyphMaskRuns, ::testing::ValuesIn(kRuns),
                         [](const ::testing::TestParamInfo<RunCase>& info) { return info.param.name; });

TEST(GlyphMasks, AMaskMadeAfterOthersIsTheMaskMadeFirst) {
  // Masks are scan-converted one after another in the same scratch space:
  // what an earlier, larger glyph left there must not show in a later one.
  const PathData letter = Letter();
  const PathData block = Box(0, 0, 300, 300);
  const std::vector<PlacedPath> small{PlacedPath{&letter, Matrix{0.12, 0, 0, -0.12, 20.3, 30.6}}};
  const std::vector<PlacedPath> large{PlacedPath{&block, Matrix{0.1, 0, 0, 0.1, 2.2, 3.4}},
                                      PlacedPath{&letter, Matrix{0.3, 0, 0, -0.3, 6.1, 40.2}}};
  GlyphMaskCache fresh;
  const Coverage first = Draw(small, Matrix{}, &fresh);
  ASSERT_GT(first.Sum(), 255 * 5) << "the glyph draws nothing to compare";
  GlyphMaskCache used;
  Draw(large, Matrix{}, &used);
  EXPECT_EQ(Draw(small, Matrix{}, &used).alpha, first.alpha);
}

TEST(GlyphMasks, QuarterPixelPhasesMoveTheGlyph) {
  const PathData letter = Letter();
  GlyphMaskCache masks;
  double previous = 0;
  for (int quarter = 0; quarter < 4; ++quarter) {
    const std::vector<PlacedPath> glyph{PlacedPath{&letter, Matrix{0.12, 0, 0, -0.12, 10 + quarter * 0.25, 30}}};
    const double centre = Draw(glyph, Matrix{}, &masks).CentreX();
    if (quarter > 0) {
      EXPECT_NEAR(centre - previous, 0.25, 0.05) << "quarter " << quarter;
    }
    previous = centre;
  }
}

TEST(GlyphMasks, GlyphsMeetingEdgeToEdgeCoverTheSharedPixelFully) {
  // Two boxes meeting at x = 20.5: the pixel column 20 is half covered by each.
  const PathData left = Box(0, 0, 10.5, 10), right = Box(0, 0, 10, 10);
  const std::vector<PlacedPath> glyphs{PlacedPath{&left, Matrix::Translation(10, 10)},
                                       PlacedPath{&right, Matrix::Translation(20.5, 10)}};
  GlyphMaskCache masks;
  const Coverage path = Draw(glyphs, Matrix{}, nullptr);
  const Coverage cached = Draw(glyphs, Matrix{}, &masks);
  EXPECT_EQ(path.At(20, 15), 255);
  EXPECT_EQ(cached.At(20, 15), 255);
  EXPECT_EQ(cached.At(25, 15), 255);
  EXPECT_EQ(cached.At(31, 15), 0);
}

TEST(GlyphMasks, OverlappingGlyphsSaturateAtFullCoverage) {
  // Two boxes 40 pixels wide over the same pixels: their coverage adds up
  // to full, not past it, across the whole width.
  const PathData box = Box(0, 0, 40, 10);
  const std::vector<PlacedPath> glyphs{PlacedPath{&box, Matrix::Translation(3, 10)},
                                       PlacedPath{&box, Matrix::Translation(3, 10)}};
  GlyphMaskCache masks;
  const Coverage cached = Draw(glyphs, Matrix{}, &masks);
  for (int x = 3; x < 43; ++x) EXPECT_EQ(cached.At(x, 15), 255) << "at " << x;
  EXPECT_EQ(cached.At(44, 15), 0);
}

TEST(GlyphMasks, GlyphsTooLargeToKeepAreFilledAsAPath) {
  // A box 410 pixels on a side, beyond what the cache keeps, its right and bottom edges across the raster.
  const PathData box = Box(0, 0, 100, 100);
  const std::vector<PlacedPath> glyph{PlacedPath{&box, Matrix{4.1, 0, 0, -4.1, -380.5, 20.3}}};
  GlyphMaskCache masks;
  const Coverage path = Draw(glyph, Matrix{}, nullptr);
  ASSERT_GT(path.Sum(), 0);
  ASSERT_EQ(path.At(10, 10), 255);
  ASSERT_EQ(path.At(40, 40), 0);
  EXPECT_EQ(Draw(glyph, Matrix{}, &masks).alpha, path.alpha);
}

TEST(GlyphMasks, OnlyTheClippedPartIsPainted) {
  const PathData letter = Letter();
  std::vector<PlacedPath> glyphs;
  for (int i = 0; i < 3; ++i) glyphs.push_back(PlacedPath{&letter, Matrix{0.12, 0, 0, -0.12, 4.3 + i * 12, 30}});
  const PathData clip = Box(0, 0, 20, kSize);
  GlyphMaskCache masks;
  const Coverage clipped = Draw(glyphs, Matrix{}, &masks, &clip);
  const Coverage whole = Draw(glyphs, Matrix{}, &masks);
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      EXPECT_EQ(clipped.At(x, y), x < 20 ? whole.At(x, y) : 0) << "at " << x << ", " << y;
    }
  }
}

// A 5 x 3 premultiplied image whose pixel (x, y) has every channel 40 * x + 10 * y.
std::shared_ptr<const imaging::Image> Ramp() {
  auto image = std::make_shared<imaging::Image>();
  image->width = 5;
  image->height = 3;
  image->stride = 20;
  image->pixels.resize(60);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x)
      for (int c = 0; c < 4; ++c) image->pixels[y * 20 + 4 * x + c] = static_cast<uint8_t>(40 * x + 10 * y);
  return image;
}

int Channel(const CachedImage::Level& level, int x, int y) {
  cairo_surface_flush(level.surface);
  return cairo_image_surface_get_data(level.surface)[y * cairo_image_surface_get_stride(level.surface) + 4 * x];
}

TEST(ImageLevels, SharpEnoughLevelsForTheScale) {
  struct Case {
    double scale;
    int width, height;
  };
  // Halved while a reduced pixel still covers at most one device pixel.
  const Case cases[] = {{2.0, 5, 3}, {1.0, 5, 3}, {0.6, 5, 3}, {0.5, 3, 2}, {0.3, 3, 2}, {0.2, 2, 1}, {0.01, 1, 1}};
  CachedImage image(Ramp());
  for (const Case& c : cases) {
    const CachedImage::Level level = image.ForScale(c.scale);
    EXPECT_EQ(level.width, c.width) << c.scale;
    EXPECT_EQ(level.height, c.height) << c.scale;
    EXPECT_EQ(cairo_image_surface_get_width(level.surface), c.width) << c.scale;
  }
}

TEST(ImageLevels, EachLevelAveragesTwoByTwoPixels) {
  CachedImage image(Ramp());
  const CachedImage::Level half = image.ForScale(0.5);
  // (0,0): pixels 0, 40, 10, 50 -> 25 (rounded up from 25.0: (100 + 2) / 4 = 25).
  EXPECT_EQ(Channel(half, 0, 0), 25);
  EXPECT_EQ(Channel(half, 1, 0), (80 + 120 + 90 + 130 + 2) / 4);
  // The odd last column and row repeat their pixel.
  EXPECT_EQ(Channel(half, 2, 0), (160 + 160 + 170 + 170 + 2) / 4);
  EXPECT_EQ(Channel(half, 0, 1), (20 + 60 + 20 + 60 + 2) / 4);
  EXPECT_EQ(Channel(half, 2, 1), 180);
}

// A reducible image of 40 x 24 declared pixels whose decoder makes flat
// pixels at each size asked and records every size it is asked for.
struct CountingDecoder {
  std::vector<int> reductions;
  CachedImage::ReducedDecoder Decoder() {
    return [this](int reduction) {
      reductions.push_back(reduction);
      auto image = std::make_shared<imaging::Image>();
      image->width = (40 + reduction - 1) / reduction;
      image->height = (24 + reduction - 1) / reduction;
      image->stride = image->width * 4;
      image->pixels.assign(static_cast<size_t>(image->stride) * image->height, 200);
      return image;
    };
  }
};

TEST(ImageLevels, ReducibleImagesDecodeWholeOrAtAQuarterOnly) {
  struct Case {
    double scale;
    int width, height;  // the level drawn
  };
  // Sizes as the halvings of the whole image would give them.
  const Case cases[] = {{0.1, 5, 3}, {0.3, 20, 12}, {0.04, 3, 2}, {0.7, 40, 24}, {0.5, 20, 12}, {0.25, 10, 6}};
  CountingDecoder counting;
  imaging::ImageHeader header;
  header.width = 40;
  header.height = 24;
  header.dpiX = 192;
  header.dpiY = 48;
  CachedImage image(header, counting.Decoder());
  EXPECT_TRUE(counting.reductions.empty()) << "nothing is decoded before it is drawn";
  EXPECT_EQ(image.PixelWidth(), 40);
  EXPECT_EQ(image.PixelHeight(), 24);
  EXPECT_DOUBLE_EQ(image.Width(), 20.0);
  EXPECT_DOUBLE_EQ(image.Height(), 48.0);
  for (const Case& c : cases) {
    const CachedImage::Level level = image.ForScale(c.scale);
    EXPECT_EQ(level.width, c.width) << c.scale;
    EXPECT_EQ(level.height, c.height) << c.scale;
    EXPECT_EQ(cairo_image_surface_get_width(level.surface), c.width) << c.scale;
  }
  // A quarter for 0.1, 0.04 and 0.25; whole for the others: each size decoded once.
  EXPECT_EQ(counting.reductions, (std::vector<int>{4, 1}));
}

TEST(ImageLevels, ADecoderFailureReachesTheDrawing) {
  imaging::ImageHeader header;
  header.width = header.height = 16;
  CachedImage image(header, [](int) -> std::shared_ptr<const imaging::Image> {
    throw imaging::ImageError(imaging::ImageErrorKind::Corrupt, "bad entropy data");
  });
  EXPECT_THROW(image.ForScale(1.0), imaging::ImageError);
}

}  // namespace
}  // namespace pexolt::render::glyphs

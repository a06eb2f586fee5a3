// SPDX-License-Identifier: Apache-2.0
// LoadFromMemory on PNGs of every colour type and bit depth, with and without
// transparency and interlacing, made here with libpng. Every pixel is checked
// against a reference computed from the raw samples.
#include <gtest/gtest.h>

#include <png.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "hostkit/HostFunctions.h"
#include "hostkit/ScopedBitmap.h"
#include "tests/hostkit/BitmapProbe.h"
#include "tests/hostkit/ImageFixtures.h"
#include "tests/hostkit/KernelCheckedTest.h"
#include "tests/hostkit/PackedField.h"
#include "tests/support/WindowedPng.h"

namespace hostkit_test {
namespace {

// Compares bitmaps decoded by LoadFromMemory with pixel values worked out separately. In the
// colour test one PngImage feeds both sides: MakeImage fills it, EncodePng turns it into the file
// that Load decodes, and Expected computes each pixel from the same samples. The resolution test
// reuses the encoder but looks at the dots per inch alone. The zlib window test takes its files
// and reference pixels from the WindowedPng helpers instead.
constexpr uint32_t kWidth = 9;  // odd sizes leave partial interlace blocks and packed bytes
// MakeImage reads pixel (3, 2) and sets (1, 0), so the width must stay above 3 and the height
// above 2.
constexpr uint32_t kHeight = 7;

int32_t Load(const Bytes& image, host::HostBitmap* bitmap) {
  return hostkit::LoadFromMemory(image.data(), bitmap, host::kHostBitmapSize, 24, 1,
                                 static_cast<uint32_t>(image.size()), nullptr, nullptr);
}

// Type and depth must be a pair PNG allows, and transparency must stay false for types with an
// alpha channel, where PNG forbids a tRNS chunk.
struct PngCase {
  const char* name;
  int colorType;
  int bitDepth;
  bool transparency;  // tRNS chunk (palette alpha, or one transparent grey/RGB value)
  bool interlaced;
};

// Gives a repeatable, scattered sample below modulus. The shift drops the low bits of the product,
// which mix least, and leaves 24, enough for the largest modulus, 65536. For pixel (0, 0), channel
// 0, 5 * 2654435761 wraps to 387276917, which shifts to 1512800 and modulo 12 gives 8.
uint16_t Spread(uint32_t x, uint32_t y, int channel, uint32_t modulus) {
  const uint32_t h = (x * 73u + y * 151u + channel * 37u + x * y * 11u + 5u) * 2654435761u;
  return static_cast<uint16_t>((h >> 8) % modulus);
}

bool HasAlphaChannel(int colorType) { return (colorType & PNG_COLOR_MASK_ALPHA) != 0; }

// Stores one uint16_t per sample whatever the bit depth, row by row with channels interleaved;
// Expected indexes the samples in that order.
PngImage MakeImage(const PngCase& c) {
  PngImage image;
  image.width = kWidth;
  image.height = kHeight;
  image.colorType = c.colorType;
  image.bitDepth = c.bitDepth;
  image.interlaced = c.interlaced;
  const int channels = ChannelsOf(c.colorType);
  const uint32_t maxValue = (1u << c.bitDepth) - 1;

  uint32_t modulus = maxValue + 1;
  if (c.colorType == PNG_COLOR_TYPE_PALETTE) {
    // The cap of 12 keeps the colour formulas in range: entry 11 has red 234 and green 63. The
    // samples below use the same modulus, so no index points past the palette.
    modulus = std::min<uint32_t>(modulus, 12);
    for (uint32_t i = 0; i < modulus; ++i) {
      image.palette.push_back(PngRgb{static_cast<uint8_t>(i * 21 + 3),
                                     static_cast<uint8_t>(250 - i * 17),
                                     static_cast<uint8_t>((i * i * 29) % 256)});
    }
    if (c.transparency) {
      // In a twelve-entry palette, indices 4 to 11 get no alpha value and count as opaque, as PNG
      // defines for a short tRNS chunk.
      const uint8_t alphas[] = {0, 90, 255, 170};
      image.paletteAlpha.assign(alphas, alphas + std::min<uint32_t>(4, modulus));
    }
  }

  for (uint32_t y = 0; y < kHeight; ++y) {
    for (uint32_t x = 0; x < kWidth; ++x) {
      for (int ch = 0; ch < channels; ++ch) {
        uint16_t v = Spread(x, y, ch, modulus);
        // Alpha is the last channel. Fixing two values guarantees both extremes whatever Spread
        // yields, and the test relies on (0, 0) being transparent.
        if (HasAlphaChannel(c.colorType) && ch == channels - 1) {
          if (x == 0 && y == 0) v = 0;                          // fully transparent
          if (x == 1 && y == 0) v = static_cast<uint16_t>(maxValue);  // opaque
        }
        image.samples.push_back(v);
      }
    }
  }

  if (c.transparency && c.colorType != PNG_COLOR_TYPE_PALETTE) {
    // The value of pixel (3, 2) becomes transparent; pixel (0, 0) gets it too.
    const size_t source = (2 * kWidth + 3) * channels;
    // Copies one whole pixel, for RGB samples 63 to 65. Other pixels with equal samples turn
    // transparent too, which is likely with the four levels of 2-bit grey, so Expected compares
    // values and not positions.
    std::vector<uint16_t> transparent(image.samples.begin() + source,
                                      image.samples.begin() + source + channels);
    std::copy(transparent.begin(), transparent.end(), image.samples.begin());
    image.transparentSample = transparent;
  }
  return image;
}

// The expected pixel, straight from the PNG model: samples scaled to 0..255,
// then composited over white.
Rgb Expected(const PngImage& image, uint32_t x, uint32_t y) {
  const int channels = ChannelsOf(image.colorType);
  const double maxValue = (1u << image.bitDepth) - 1;
  const uint16_t* s = &image.samples[(y * image.width + x) * channels];
  // Rounding waits until after compositing, so the reference rounds once. A 2-bit sample of 1
  // becomes 85.
  auto scaled = [&](uint16_t v) { return v * 255.0 / maxValue; };

  double r, g, b, a = 255;
  if (image.colorType == PNG_COLOR_TYPE_PALETTE) {
    const PngRgb& entry = image.palette[s[0]];
    r = entry.red, g = entry.green, b = entry.blue;
    if (s[0] < image.paletteAlpha.size()) a = image.paletteAlpha[s[0]];
  } else if (channels <= 2) {
    r = g = b = scaled(s[0]);
  } else {
    r = scaled(s[0]), g = scaled(s[1]), b = scaled(s[2]);
  }
  if (HasAlphaChannel(image.colorType)) a = scaled(s[channels - 1]);
  // Compares raw samples at full depth: two 16-bit values may scale to the same byte while just
  // one of them is transparent.
  if (image.transparentSample &&
      std::equal(image.transparentSample->begin(), image.transparentSample->end(), s)) {
    a = 0;
  }
  // Captures a by value, so it must follow the lines that settle a. Palette entry 1 has red 24 and
  // alpha 90: 24 * 90 / 255 + 255 - 90 = 173.47, which gives 173.
  auto overWhite = [a](double c) {
    return static_cast<int>(std::lround(c * a / 255.0 + 255.0 - a));
  };
  return Rgb{overWhite(r), overWhite(g), overWhite(b)};
}

class PngDecodeTest : public KernelCheckedTest, public ::testing::WithParamInterface<PngCase> {};

TEST_P(PngDecodeTest, EveryPixelMatchesTheReference) {
  const PngImage image = MakeImage(GetParam());
  hostkit::ScopedBitmap bitmap;
  ASSERT_EQ(Load(EncodePng(image), bitmap.get()), 1);
  // A wrong size ends the test here, before the loop asks for pixels the bitmap may not have.
  ASSERT_EQ(Field(bitmap->Width), static_cast<int32_t>(kWidth));
  ASSERT_EQ(Field(bitmap->Height), static_cast<int32_t>(kHeight));
  // MakeImage sets no phys value, so both axes must show the default of 96.
  EXPECT_EQ(Field(bitmap->XResolution), 96);
  EXPECT_EQ(Field(bitmap->YResolution), 96);
  for (uint32_t y = 0; y < kHeight; ++y) {
    for (uint32_t x = 0; x < kWidth; ++x) {
      // The tolerance of 1 leaves room for a decoder that rounds at more than one stage.
      EXPECT_TRUE(PixelNear(bitmap.get(), x, y, Expected(image, x, y), 1));
    }
  }
  // With alpha 0 the colour must vanish exactly, hence no tolerance. Palette images are left out
  // because (0, 0) is not forced to a transparent index; in a twelve-entry palette it is index 8,
  // which has no alpha value.
  if (HasAlphaChannel(image.colorType) || image.transparentSample) {
    EXPECT_TRUE(PixelNear(bitmap.get(), 0, 0, Rgb{255, 255, 255}, 0)) << "transparent is white";
  }
}

constexpr int kGrey = PNG_COLOR_TYPE_GRAY;
constexpr int kGreyAlpha = PNG_COLOR_TYPE_GRAY_ALPHA;
constexpr int kRgb = PNG_COLOR_TYPE_RGB;
constexpr int kRgba = PNG_COLOR_TYPE_RGB_ALPHA;
constexpr int kPalette = PNG_COLOR_TYPE_PALETTE;

INSTANTIATE_TEST_SUITE_P(
    ColourTypesAndDepths, PngDecodeTest,
    ::testing::Values(
        PngCase{"Grey1", kGrey, 1, false, false}, PngCase{"Grey2", kGrey, 2, false, false},
        PngCase{"Grey4", kGrey, 4, false, false}, PngCase{"Grey8", kGrey, 8, false, false},
        PngCase{"Grey16", kGrey, 16, false, false},
        PngCase{"Grey2Trns", kGrey, 2, true, false}, PngCase{"Grey8Trns", kGrey, 8, true, false},
        PngCase{"Grey16Trns", kGrey, 16, true, false},
        PngCase{"GreyAlpha8", kGreyAlpha, 8, false, false},
        PngCase{"GreyAlpha16", kGreyAlpha, 16, false, false},
        PngCase{"Rgb8", kRgb, 8, false, false}, PngCase{"Rgb16", kRgb, 16, false, false},
        PngCase{"Rgb8Trns", kRgb, 8, true, false}, PngCase{"Rgb16Trns", kRgb, 16, true, false},
        PngCase{"Rgba8", kRgba, 8, false, false}, PngCase{"Rgba16", kRgba, 16, false, false},
        PngCase{"Palette1", kPalette, 1, false, false},
        PngCase{"Palette2", kPalette, 2, false, false},
        PngCase{"Palette4", kPalette, 4, false, false},
        PngCase{"Palette8", kPalette, 8, false, false},
        PngCase{"Palette2Trns", kPalette, 2, true, false},
        PngCase{"Palette8Trns", kPalette, 8, true, false},
        PngCase{"Grey1Interlaced", kGrey, 1, false, true},
        PngCase{"Grey16TrnsInterlaced", kGrey, 16, true, true},
        PngCase{"GreyAlpha8Interlaced", kGreyAlpha, 8, false, true},
        PngCase{"Rgb8Interlaced", kRgb, 8, false, true},
        PngCase{"Rgba16Interlaced", kRgba, 16, false, true},
        PngCase{"Palette4TrnsInterlaced", kPalette, 4, true, true}),
    [](const ::testing::TestParamInfo<PngCase>& info) { return std::string(info.param.name); });

struct PhysCase {
  const char* name;
  std::optional<PngPhys> phys;
  int32_t xDpi;
  int32_t yDpi;
};

class PngResolutionTest : public KernelCheckedTest,
                          public ::testing::WithParamInterface<PhysCase> {};

// An inch is 0.0254 m, so 3780 dots per metre make 96.01 per inch, expected as 96. The flat grey
// pixels are not compared.
TEST_P(PngResolutionTest, PhysBecomesDotsPerInch) {
  PngImage image;
  image.width = 3;
  image.height = 2;
  image.colorType = kRgb;
  image.samples.assign(3 * 2 * 3, 128);
  image.phys = GetParam().phys;
  hostkit::ScopedBitmap bitmap;
  ASSERT_EQ(Load(EncodePng(image), bitmap.get()), 1);
  EXPECT_EQ(Field(bitmap->XResolution), GetParam().xDpi);
  EXPECT_EQ(Field(bitmap->YResolution), GetParam().yDpi);
}

// 39370 and 5905 per metre come to 999.998 and 149.99, so truncating would give 999 and 149. With
// an unknown unit the numbers are just an aspect ratio, and both axes fall back to 96.
INSTANTIATE_TEST_SUITE_P(
    Phys, PngResolutionTest,
    ::testing::Values(
        PhysCase{"Metre3780", PngPhys{3780, 3780, PNG_RESOLUTION_METER}, 96, 96},
        PhysCase{"DifferentAxes", PngPhys{11811, 2835, PNG_RESOLUTION_METER}, 300, 72},
        PhysCase{"RoundsToNearest", PngPhys{39370, 5905, PNG_RESOLUTION_METER}, 1000, 150},
        PhysCase{"RatioOnly", PngPhys{2, 1, PNG_RESOLUTION_UNKNOWN}, 96, 96},
        PhysCase{"NoPhys", std::nullopt, 96, 96}),
    [](const ::testing::TestParamInfo<PhysCase>& info) { return std::string(info.param.name); });

// Every LZ77 window a zlib stream may declare, 256 bytes (CMF 0x08) to
// 32 KiB (0x78), and streams reaching past their declared window (as zlib's
// inflate reads them); transparency composited over white as everywhere.
class PngZlibWindowTest : public KernelCheckedTest, public ::testing::WithParamInterface<pexolt::testing::WindowedPngImage> {};

TEST_P(PngZlibWindowTest, EveryPixelMatchesTheSource) {
  const pexolt::testing::WindowedPngImage& source = GetParam();
  const std::string file = pexolt::testing::WriteWindowedPng(source);
  // The first IDAT's data starts after signature, IHDR (25 bytes) and its own length and type.
  ASSERT_EQ(static_cast<unsigned char>(file[41]), ((source.windowBits - 8) << 4) | 8) << "declared window";
  hostkit::ScopedBitmap bitmap;
  ASSERT_EQ(Load(Bytes(file.begin(), file.end()), bitmap.get()), 1);
  ASSERT_EQ(Field(bitmap->Width), static_cast<int32_t>(source.width));
  ASSERT_EQ(Field(bitmap->Height), static_cast<int32_t>(source.height));
  int wrong = 0;
  for (uint32_t y = 0; y < source.height; ++y) {
    for (uint32_t x = 0; x < source.width; ++x) {
      const pexolt::testing::Rgba8 p = pexolt::testing::WindowedPngPixel(source, x, y);
      // Composites as Expected does: with alpha 128, a channel of 0 becomes 127.
      const auto overWhite = [&](int c) { return static_cast<int>(std::lround(c * p.a / 255.0 + 255.0 - p.a)); };
      const ::testing::AssertionResult near =
          PixelNear(bitmap.get(), static_cast<int>(x), static_cast<int>(y), Rgb{overWhite(p.r), overWhite(p.g), overWhite(p.b)}, 1);
      // The count rises for each bad pixel but just the first three print a message, so a broken
      // decode does not flood the log; the check after the loops still fails on the total.
      if (!near && ++wrong <= 3) ADD_FAILURE() << near.message();
    }
  }
  EXPECT_EQ(wrong, 0);
}

INSTANTIATE_TEST_SUITE_P(EveryWindow, PngZlibWindowTest, ::testing::ValuesIn(pexolt::testing::EveryZlibWindow()),
                         [](const auto& info) { return pexolt::testing::WindowCaseName(info.param); });

}  // namespace
}  // namespace hostkit_test

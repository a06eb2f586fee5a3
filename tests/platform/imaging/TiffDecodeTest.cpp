// SPDX-License-Identifier: Apache-2.0
// TIFF decoding: strips and tiles, the common compressions, bit depths,
// palettes, grey, alpha kinds, CMYK and resolution units.
#include <tiffio.h>

#include <gtest/gtest.h>

#include <cmath>

#include "engine/platform/imaging/ImageDecoder.h"
#include "tests/platform/imaging/ImageFixtures.h"

namespace pexolt::imaging {
namespace {

using fixtures::Argb;
using fixtures::Premultiplied;

// Not a multiple of the 16-pixel tiles or the 8-row strips.
constexpr uint32_t kWidth = 37;
// Together with the width this leaves partial blocks at both edges: 21 rows are two strips of 8
// and one of 5, or a tile of 16 and 5 rows of the next, while 37 columns are two tiles and 5
// columns of a third.
constexpr uint32_t kHeight = 21;

enum class Alpha { None, Associated, Unassociated };

// The fields up to alpha describe the file to write. The tolerance is for the comparison: 0 where
// the 8-bit result must be exact, 1 where 16-bit scaling, alpha or ink arithmetic rounds, and 6
// for lossy JPEG.
struct TiffCase {
  const char* name;
  uint16_t photometric;
  uint16_t bitsPerSample;
  uint16_t compression;
  bool tiled;
  uint16_t planarConfig;
  Alpha alpha;
  int tolerance;
};
void PrintTo(const TiffCase& c, std::ostream* os) { *os << c.name; }

// Counts colour samples only; Build adds one for alpha. The default covers both grey kinds and the
// palette, whose single sample is an index.
int ColourSamples(uint16_t photometric) {
  switch (photometric) {
    case PHOTOMETRIC_RGB:
    case PHOTOMETRIC_YCBCR: return 3;
    case PHOTOMETRIC_SEPARATED: return 4;
    default: return 1;
  }
}

// Gives 1, 15, 255 and 65535 for the depths used here. It serves both as the mask in RawSample and
// as the divisor in To8Bits.
int MaxValue(uint16_t bits) { return (1 << bits) - 1; }

// Raw sample values; smooth for lossy JPEG, busy otherwise.
int RawSample(const TiffCase& c, uint32_t x, uint32_t y, int channel) {
  // No mask is needed: the largest value is 36 * 3 + 2 * 50 + 20 * 2 = 248. A larger image or a
  // fourth channel could pass 255 and would bring in the sharp jumps that this branch avoids.
  if (c.compression == COMPRESSION_JPEG) return static_cast<int>(x) * 3 + channel * 50 + static_cast<int>(y) * 2;
  if (c.bitsPerSample == 16) return static_cast<int>((x * 4099 + y * 1543 + channel * 20011 + 7) & 0xFFFF);
  // The mask wraps the pattern to the bit depth. At x = 1, y = 0, channel 0 the sum is 42, which
  // is stored as 42 in 8 bits, 10 in 4 bits and 0 in 1 bit.
  return static_cast<int>((x * 37 + y * 91 + channel * 53 + 5) & MaxValue(c.bitsPerSample));
}

// Scales full range to full range with rounding: a 1-bit 1 becomes 255, a 4-bit 10 becomes 170,
// and a 16-bit 32768 (127.502) becomes 128.
int To8Bits(int value, uint16_t bits) {
  return static_cast<int>(std::lround(value * 255.0 / MaxValue(bits)));
}

// The value is always in 0 to 255 and is 0 at the top left pixel, so full transparency is covered
// too.
int AlphaAt(uint32_t x, uint32_t y) { return static_cast<int>((x * 29 + y * 13) & 255); }

// TIFF colour maps hold 16-bit entries. Multiplying by 257 puts the same byte in both halves, so
// Expected gets it back exactly with a shift by 8: index 1 of component 0 is 78, stored as 0x4E4E.
uint16_t PaletteComponent(int index, int component) {
  return static_cast<uint16_t>(((index * (67 + 40 * component) + 11) & 255) * 257);
}

// Turns a case into the recipe that WriteTiff encodes. It shares RawSample, AlphaAt and
// PaletteComponent with Expected, so a change to one of those patterns reaches the file and the
// expectation together.
fixtures::TiffRecipe Build(const TiffCase& c) {
  fixtures::TiffRecipe recipe;
  recipe.width = kWidth;
  recipe.height = kHeight;
  recipe.photometric = c.photometric;
  recipe.bitsPerSample = c.bitsPerSample;
  recipe.compression = c.compression;
  recipe.tiled = c.tiled;
  recipe.planarConfig = c.planarConfig;
  const int colours = ColourSamples(c.photometric);
  recipe.samplesPerPixel = static_cast<uint16_t>(colours + (c.alpha == Alpha::None ? 0 : 1));
  if (c.alpha == Alpha::Associated) recipe.extraSamples = {EXTRASAMPLE_ASSOCALPHA};
  if (c.alpha == Alpha::Unassociated) recipe.extraSamples = {EXTRASAMPLE_UNASSALPHA};
  // The YCbCr case is the only one to set this flag. Its samples are generated as RGB like the
  // others, and Expected treats them as RGB as well.
  if (c.photometric == PHOTOMETRIC_YCBCR) recipe.jpegColourModeRgb = true;
  if (c.photometric == PHOTOMETRIC_PALETTE) {
    const int entries = 1 << c.bitsPerSample;
    // A TIFF colour map is stored by component: all reds, then all greens, then all blues. With 4
    // bits there are 16 entries each, so green for index 3 sits at 1 * 16 + 3 = 19.
    recipe.colormap.resize(3 * entries);
    for (int component = 0; component < 3; ++component) {
      for (int i = 0; i < entries; ++i) recipe.colormap[component * entries + i] = PaletteComponent(i, component);
    }
  }
  // Samples are listed row by row with the channels of a pixel together, even for tiled and
  // separate-plane cases; the recipe's layout fields don't change this order.
  for (uint32_t y = 0; y < kHeight; ++y) {
    for (uint32_t x = 0; x < kWidth; ++x) {
      const int a = AlphaAt(x, y);
      for (int ch = 0; ch < colours; ++ch) {
        const int raw = RawSample(c, x, y, ch);
        // Associated alpha stores colour already multiplied by alpha.
        recipe.samples.push_back(static_cast<uint16_t>(c.alpha == Alpha::Associated ? Premultiplied(raw, a) : raw));
      }
      // Alpha follows the colours because TIFF extra samples come last in a pixel.
      if (c.alpha != Alpha::None) recipe.samples.push_back(static_cast<uint16_t>(a));
    }
  }
  return recipe;
}

// Works out the pixel from the case's formulas alone, without looking at the file or the recipe,
// and returns premultiplied 8-bit ARGB.
Argb Expected(const TiffCase& c, uint32_t x, uint32_t y) {
  const auto level = [&](int ch) { return To8Bits(RawSample(c, x, y, ch), c.bitsPerSample); };
  switch (c.photometric) {
    case PHOTOMETRIC_MINISBLACK: return Argb{255, level(0), level(0), level(0)};
    // Zero means white here, so the scaled level is inverted: a 1-bit 0 becomes 255.
    case PHOTOMETRIC_MINISWHITE: return Argb{255, 255 - level(0), 255 - level(0), 255 - level(0)};
    case PHOTOMETRIC_PALETTE: {
      // The index is taken raw. Scaling it as level does would turn 4-bit index 10 into 170, far
      // outside the 16 entries.
      const int index = RawSample(c, x, y, 0);
      return Argb{255, PaletteComponent(index, 0) >> 8, PaletteComponent(index, 1) >> 8, PaletteComponent(index, 2) >> 8};
    }
    case PHOTOMETRIC_SEPARATED: {
      const int k = level(3);
      // Ink and black each hold back light, and the two remainders multiply. With ink 51 and black
      // 51 this is 204 * 204 / 255 = 163.2, so 163; full ink or full black gives 0.
      const auto light = [&](int ink) { return static_cast<int>(std::lround((255 - ink) * (255 - k) / 255.0)); };
      return Argb{255, light(level(0)), light(level(1)), light(level(2))};
    }
    default: {
      // Either alpha kind decodes to the same premultiplied pixels.
      const int a = c.alpha == Alpha::None ? 255 : AlphaAt(x, y);
      // The levels are the colours before Build multiplied them, so associated alpha must be
      // applied here too, not just unassociated.
      return Argb{a, Premultiplied(level(0), a), Premultiplied(level(1), a), Premultiplied(level(2), a)};
    }
  }
}

class TiffLayouts : public ::testing::TestWithParam<TiffCase> {};

TEST_P(TiffLayouts, DecodesEveryPixel) {
  const TiffCase& c = GetParam();
  const Image image = DecodeImage(fixtures::WriteTiff(Build(c)), DecodeLimits());
  // The size checks are assertions, so a wrong size ends the test before pixels are compared.
  ASSERT_EQ(image.width, static_cast<int>(kWidth));
  ASSERT_EQ(image.height, static_cast<int>(kHeight));
  EXPECT_EQ(image.hasAlpha, c.alpha != Alpha::None);
  EXPECT_TRUE(fixtures::PixelsMatch(image, [&](int x, int y) { return Expected(c, x, y); }, c.tolerance));
}

constexpr uint16_t kContig = PLANARCONFIG_CONTIG;
constexpr uint16_t kSeparate = PLANARCONFIG_SEPARATE;

// New rows must stay within what the helpers can produce. Alpha is paired only with 8-bit samples,
// because Build stores AlphaAt unscaled, and JPEG likewise, because its pattern spans an 8-bit
// range.
INSTANTIATE_TEST_SUITE_P(
    All, TiffLayouts,
    ::testing::Values(
        TiffCase{"RgbStripsNone", PHOTOMETRIC_RGB, 8, COMPRESSION_NONE, false, kContig, Alpha::None, 0},
        TiffCase{"RgbStripsLzw", PHOTOMETRIC_RGB, 8, COMPRESSION_LZW, false, kContig, Alpha::None, 0},
        TiffCase{"RgbStripsDeflate", PHOTOMETRIC_RGB, 8, COMPRESSION_ADOBE_DEFLATE, false, kContig, Alpha::None, 0},
        TiffCase{"RgbStripsPackBits", PHOTOMETRIC_RGB, 8, COMPRESSION_PACKBITS, false, kContig, Alpha::None, 0},
        TiffCase{"RgbTilesNone", PHOTOMETRIC_RGB, 8, COMPRESSION_NONE, true, kContig, Alpha::None, 0},
        TiffCase{"RgbTilesLzw", PHOTOMETRIC_RGB, 8, COMPRESSION_LZW, true, kContig, Alpha::None, 0},
        TiffCase{"RgbTilesDeflate", PHOTOMETRIC_RGB, 8, COMPRESSION_ADOBE_DEFLATE, true, kContig, Alpha::None, 0},
        TiffCase{"RgbSeparatePlanes", PHOTOMETRIC_RGB, 8, COMPRESSION_LZW, false, kSeparate, Alpha::None, 0},
        TiffCase{"RgbStripsJpeg", PHOTOMETRIC_RGB, 8, COMPRESSION_JPEG, false, kContig, Alpha::None, 6},
        TiffCase{"YCbCrTilesJpeg", PHOTOMETRIC_YCBCR, 8, COMPRESSION_JPEG, true, kContig, Alpha::None, 6},
        TiffCase{"Rgb16", PHOTOMETRIC_RGB, 16, COMPRESSION_NONE, false, kContig, Alpha::None, 1},
        TiffCase{"Rgb16TilesDeflate", PHOTOMETRIC_RGB, 16, COMPRESSION_ADOBE_DEFLATE, true, kContig, Alpha::None, 1},
        TiffCase{"RgbaAssociated", PHOTOMETRIC_RGB, 8, COMPRESSION_LZW, false, kContig, Alpha::Associated, 1},
        TiffCase{"RgbaUnassociated", PHOTOMETRIC_RGB, 8, COMPRESSION_NONE, false, kContig, Alpha::Unassociated, 1},
        TiffCase{"RgbaUnassociatedTiles", PHOTOMETRIC_RGB, 8, COMPRESSION_PACKBITS, true, kContig, Alpha::Unassociated, 1},
        TiffCase{"Grey8", PHOTOMETRIC_MINISBLACK, 8, COMPRESSION_NONE, false, kContig, Alpha::None, 0},
        TiffCase{"Grey16", PHOTOMETRIC_MINISBLACK, 16, COMPRESSION_LZW, false, kContig, Alpha::None, 1},
        TiffCase{"Bilevel", PHOTOMETRIC_MINISBLACK, 1, COMPRESSION_PACKBITS, false, kContig, Alpha::None, 0},
        TiffCase{"BilevelMinIsWhite", PHOTOMETRIC_MINISWHITE, 1, COMPRESSION_NONE, true, kContig, Alpha::None, 0},
        TiffCase{"Palette8", PHOTOMETRIC_PALETTE, 8, COMPRESSION_LZW, false, kContig, Alpha::None, 0},
        TiffCase{"Palette4", PHOTOMETRIC_PALETTE, 4, COMPRESSION_NONE, true, kContig, Alpha::None, 0},
        TiffCase{"CmykStrips", PHOTOMETRIC_SEPARATED, 8, COMPRESSION_LZW, false, kContig, Alpha::None, 1},
        TiffCase{"CmykTiles", PHOTOMETRIC_SEPARATED, 8, COMPRESSION_NONE, true, kContig, Alpha::None, 1},
        TiffCase{"CmykSeparatePlanes", PHOTOMETRIC_SEPARATED, 8, COMPRESSION_PACKBITS, false, kSeparate, Alpha::None, 1},
        TiffCase{"CmykSeparatePlaneTiles", PHOTOMETRIC_SEPARATED, 8, COMPRESSION_NONE, true, kSeparate, Alpha::None, 1},
        TiffCase{"Cmyk16", PHOTOMETRIC_SEPARATED, 16, COMPRESSION_ADOBE_DEFLATE, false, kContig, Alpha::None, 1}),
    [](const ::testing::TestParamInfo<TiffCase>& info) { return std::string(info.param.name); });

// An empty optional leaves the matching recipe field unset. The two doubles are the resolution
// expected from the decoder, in dots per inch.
struct ResolutionCase {
  const char* name;
  std::optional<float> x, y;
  std::optional<uint16_t> unit;
  double dpiX, dpiY;
};
void PrintTo(const ResolutionCase& c, std::ostream* os) { *os << c.name; }

class TiffResolution : public ::testing::TestWithParam<ResolutionCase> {};

TEST_P(TiffResolution, ComesFromResolutionTags) {
  const ResolutionCase& c = GetParam();
  fixtures::TiffRecipe recipe;
  recipe.photometric = PHOTOMETRIC_MINISBLACK;
  recipe.samplesPerPixel = 1;
  // One sample is all the image data given; the size is left at the recipe's defaults, since only
  // the tags matter here.
  recipe.samples = {0};
  recipe.xResolution = c.x;
  recipe.yResolution = c.y;
  recipe.resolutionUnit = c.unit;
  const Image image = DecodeImage(fixtures::WriteTiff(recipe), DecodeLimits());
  // The margin absorbs the rounding of tags that start out as floats and, for centimetres, the
  // factor 2.54.
  EXPECT_NEAR(image.dpiX, c.dpiX, 0.01);
  EXPECT_NEAR(image.dpiY, c.dpiY, 0.01);
}

// Centimetre values are multiplied by 2.54: 118.11 gives 299.9994. A missing unit counts as
// inches, the TIFF default. Where the tags give no usable absolute resolution (no unit, no tags,
// or zero) the result must be 96.
INSTANTIATE_TEST_SUITE_P(
    Tags, TiffResolution,
    ::testing::Values(ResolutionCase{"Inch", 300.f, 150.f, RESUNIT_INCH, 300, 150},
                      ResolutionCase{"InchByDefault", 200.f, 200.f, std::nullopt, 200, 200},
                      ResolutionCase{"Centimetre", 118.11f, 59.055f, RESUNIT_CENTIMETER, 299.9994, 149.9997},
                      ResolutionCase{"NoUnit", 300.f, 300.f, RESUNIT_NONE, 96, 96},
                      ResolutionCase{"Absent", std::nullopt, std::nullopt, std::nullopt, 96, 96},
                      ResolutionCase{"Zero", 0.f, 0.f, RESUNIT_INCH, 96, 96}),
    [](const ::testing::TestParamInfo<ResolutionCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pexolt::imaging

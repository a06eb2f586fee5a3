// SPDX-License-Identifier: Apache-2.0
// PNG decoding: every colour type and bit depth, transparency, interlacing
// and resolution, checked pixel by pixel against values computed here.
#include <png.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/platform/imaging/ImageDecoder.h"
#include "engine/platform/imaging/ImageError.h"
#include "tests/platform/imaging/ImageFixtures.h"
#include "tests/support/WindowedPng.h"

namespace pexolt::imaging {
namespace {

using fixtures::Argb;
using fixtures::Premultiplied;

// Writes small PNGs from recipes, decodes them with DecodeImage and compares pixels, resolution
// and colour profile with values worked out apart from the decoder. For the colour types, Build
// derives both the file's samples and the expected colour from RawSample, so the two cannot drift
// apart. Expected colours stay straight 8-bit RGBA until the comparison, where they are
// premultiplied as the decoder's output is. The other tests pin the pixel word layout, the pHYs
// conversion, the ICC profile and the zlib windows.
constexpr int kWidth = 13;  // odd sizes exercise sub-byte packing and every interlace pass
constexpr int kHeight = 7;

// With transparency set, palette images get alpha values per entry and the others one transparent
// colour. The name becomes part of the test's name, so it must be unique and free of spaces and
// punctuation.
struct PngCase {
  const char* name;
  int colorType;
  int bitDepth;
  bool transparency;  // tRNS chunk
  bool interlaced;
};
// GoogleTest finds this by argument-dependent lookup and shows the name in failures instead of the
// struct's raw bytes.
void PrintTo(const PngCase& c, std::ostream* os) { *os << c.name; }

// A fixed pattern that varies with column, row and channel, so swapped or shifted samples show up.
// Pixel (4,2), channel 0, gives 335 before masking: 79 at 8 bits, 15 at 4 bits. At 16 bits it
// gives 19489, and larger sums wrap at 65536.
uint16_t RawSample(int x, int y, int channel, int bitDepth) {
  if (bitDepth == 16) return static_cast<uint16_t>(x * 4099 + y * 1543 + channel * 20011 + 7);
  return static_cast<uint16_t>((x * 37 + y * 91 + channel * 53 + 5) & ((1 << bitDepth) - 1));
}

// Below 16 bits the division is exact, because 1, 3, 15 and 255 all divide 255: a 4-bit 9 becomes
// 153. A 16-bit value is rounded to nearest, so 19489 becomes 76 (75.83).
int To8Bits(int value, int bitDepth) {
  if (bitDepth == 16) return static_cast<int>(std::lround(value * 255.0 / 65535.0));
  return value * 255 / ((1 << bitDepth) - 1);
}

// The casts wrap at 256, so entry 2 is 137, 47, 2. The multipliers are odd, so no two of the 256
// possible entries share a value in any channel, and a wrong index shows in all three.
fixtures::Rgb8 PaletteEntry(int i) {
  return {static_cast<uint8_t>(i * 67 + 3), static_cast<uint8_t>(i * 151 + 1), static_cast<uint8_t>(i * 29 + 200)};
}

// The fixture and, separately, the straight RGBA each pixel should decode to.
struct Scenario {
  fixtures::PngRecipe recipe;
  // Called after Build has returned, so the lambdas stored here capture by value.
  std::function<Argb(int, int)> expectedStraight;
};

Scenario Build(const PngCase& c) {
  Scenario s;
  fixtures::PngRecipe& recipe = s.recipe;
  recipe.width = kWidth;
  recipe.height = kHeight;
  recipe.colorType = c.colorType;
  recipe.bitDepth = c.bitDepth;
  recipe.interlaced = c.interlaced;
  const int channels = fixtures::PngChannels(c.colorType);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      // Samples are interleaved by pixel, row after row, and stay in normal order for interlaced
      // cases too.
      for (int ch = 0; ch < channels; ++ch) recipe.samples.push_back(RawSample(x, y, ch, c.bitDepth));
    }
  }
  const int depth = c.bitDepth;
  auto raw = [=](int x, int y, int ch) { return RawSample(x, y, ch, depth); };

  if (c.colorType == PNG_COLOR_TYPE_PALETTE) {
    const int entries = 1 << depth;
    for (int i = 0; i < entries; ++i) recipe.palette.push_back(PaletteEntry(i));
    // A tRNS shorter than the palette: the remaining entries stay opaque.
    if (c.transparency) {
      // The last entry is left out. At 2 bits the alphas are 0, 97 and 194, and entry 3 has none;
      // larger multiples wrap at 256.
      for (int i = 0; i < entries - 1; ++i) recipe.paletteAlpha.push_back(static_cast<uint8_t>(i * 97));
    }
    const std::vector<uint8_t> alpha = recipe.paletteAlpha;
    s.expectedStraight = [=](int x, int y) {
      const int index = raw(x, y, 0);
      const fixtures::Rgb8 e = PaletteEntry(index);
      // An index past the end of the alpha list is opaque, as PNG defines for a short tRNS.
      const int a = index < static_cast<int>(alpha.size()) ? alpha[index] : 255;
      return Argb{a, e.r, e.g, e.b};
    };
    return s;
  }

  // The colour type is a set of bits, and the palette type has the colour bit as well, so palette
  // images must have returned before this point.
  const bool colour = (c.colorType & PNG_COLOR_MASK_COLOR) != 0;
  const bool alphaChannel = (c.colorType & PNG_COLOR_MASK_ALPHA) != 0;
  // The transparent colour is the one pixel (4,2) has, so some pixels match.
  std::vector<uint16_t> key;
  if (c.transparency) {
    // The key is kept at the file's own bit depth, one value for grey and three for RGB. For 8-bit
    // grey it is 79.
    for (int ch = 0; ch < (colour ? 3 : 1); ++ch) key.push_back(raw(4, 2, ch));
    recipe.transparentColour = key;
  }
  s.expectedStraight = [=](int x, int y) {
    const int r = To8Bits(raw(x, y, 0), depth);
    const int g = colour ? To8Bits(raw(x, y, 1), depth) : r;
    const int b = colour ? To8Bits(raw(x, y, 2), depth) : r;
    // Alpha follows the colour channels: channel 1 after grey, channel 3 after RGB.
    int a = alphaChannel ? To8Bits(raw(x, y, colour ? 3 : 1), depth) : 255;
    if (!key.empty()) {
      bool matches = true;
      // Compares raw samples, not the reduced ones: 19489 and 19490 both become 76 at 8 bits, but
      // only an exact match in every channel is transparent.
      for (size_t ch = 0; ch < key.size(); ++ch) matches = matches && raw(x, y, static_cast<int>(ch)) == key[ch];
      if (matches) a = 0;
    }
    return Argb{a, r, g, b};
  };
  return s;
}

class PngColourTypes : public ::testing::TestWithParam<PngCase> {};

TEST_P(PngColourTypes, DecodesEveryPixelPremultiplied) {
  const PngCase& c = GetParam();
  const Scenario scenario = Build(c);
  const Image image = DecodeImage(fixtures::WritePng(scenario.recipe), DecodeLimits());
  ASSERT_EQ(image.width, kWidth);
  ASSERT_EQ(image.height, kHeight);
  // A tRNS chunk counts as alpha just as an alpha channel does.
  EXPECT_EQ(image.hasAlpha, c.transparency || (c.colorType & PNG_COLOR_MASK_ALPHA) != 0);
  // libpng's 16-to-8 scaling may round the other way from ours by one level.
  const int tolerance = c.bitDepth == 16 ? 1 : 0;
  EXPECT_TRUE(fixtures::PixelsMatch(image, [&](int x, int y) {
    // Premultiplying comes after the reduction to 8 bits, and the tolerance applies to the
    // premultiplied result.
    const Argb s = scenario.expectedStraight(x, y);
    return Argb{s.a, Premultiplied(s.r, s.a), Premultiplied(s.g, s.a), Premultiplied(s.b, s.a)};
  }, tolerance));
}

// The combinations stay within what PNG allows: depths below 8 only for grey and palette, no
// 16-bit palette, and no tRNS beside an alpha channel.
INSTANTIATE_TEST_SUITE_P(
    AllTypes, PngColourTypes,
    ::testing::Values(PngCase{"Grey1", PNG_COLOR_TYPE_GRAY, 1, false, false},
                      PngCase{"Grey2", PNG_COLOR_TYPE_GRAY, 2, false, false},
                      PngCase{"Grey4", PNG_COLOR_TYPE_GRAY, 4, false, false},
                      PngCase{"Grey8", PNG_COLOR_TYPE_GRAY, 8, false, false},
                      PngCase{"Grey16", PNG_COLOR_TYPE_GRAY, 16, false, false},
                      PngCase{"Grey8Trns", PNG_COLOR_TYPE_GRAY, 8, true, false},
                      PngCase{"Grey4TrnsInterlaced", PNG_COLOR_TYPE_GRAY, 4, true, true},
                      PngCase{"Grey16Trns", PNG_COLOR_TYPE_GRAY, 16, true, false},
                      PngCase{"GreyAlpha8", PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, false},
                      PngCase{"GreyAlpha16", PNG_COLOR_TYPE_GRAY_ALPHA, 16, false, false},
                      PngCase{"Rgb8", PNG_COLOR_TYPE_RGB, 8, false, false},
                      PngCase{"Rgb16", PNG_COLOR_TYPE_RGB, 16, false, false},
                      PngCase{"Rgb8Trns", PNG_COLOR_TYPE_RGB, 8, true, false},
                      PngCase{"Rgb16Trns", PNG_COLOR_TYPE_RGB, 16, true, false},
                      PngCase{"Rgba8", PNG_COLOR_TYPE_RGB_ALPHA, 8, false, false},
                      PngCase{"Rgba16", PNG_COLOR_TYPE_RGB_ALPHA, 16, false, false},
                      PngCase{"Rgba8Interlaced", PNG_COLOR_TYPE_RGB_ALPHA, 8, false, true},
                      PngCase{"Rgb16Interlaced", PNG_COLOR_TYPE_RGB, 16, false, true},
                      PngCase{"Palette1", PNG_COLOR_TYPE_PALETTE, 1, false, false},
                      PngCase{"Palette2Trns", PNG_COLOR_TYPE_PALETTE, 2, true, false},
                      PngCase{"Palette4", PNG_COLOR_TYPE_PALETTE, 4, false, false},
                      PngCase{"Palette8Trns", PNG_COLOR_TYPE_PALETTE, 8, true, false},
                      PngCase{"Palette4TrnsInterlaced", PNG_COLOR_TYPE_PALETTE, 4, true, true}),
    [](const ::testing::TestParamInfo<PngCase>& info) { return std::string(info.param.name); });

TEST(PngLayout, PixelsAreNativeEndianArgbWords) {
  fixtures::PngRecipe recipe;
  recipe.width = 2;
  recipe.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
  recipe.samples = {255, 0, 0, 255, /* half-transparent blue */ 0, 0, 200, 128};
  const Image image = DecodeImage(fixtures::WritePng(recipe), DecodeLimits());
  // Two pixels of 4 bytes with no padding, which puts the second one at byte 4.
  ASSERT_EQ(image.stride, 8);
  uint32_t red, blue;
  // Copying into a uint32_t reads the word in the host's own byte order, so the constants below
  // hold on either endianness.
  std::memcpy(&red, image.pixels.data(), 4);
  std::memcpy(&blue, image.pixels.data() + 4, 4);
  EXPECT_EQ(red, 0xFFFF0000u);
  EXPECT_EQ(blue, 0x80000064u);  // 200 * 128 / 255 = 100.4
}

// x and y are the pHYs values in pixels per unit, and the dpi fields are what the decoder should
// report. The Absent case leaves x and y unset.
struct PhysCase {
  const char* name;
  std::optional<uint32_t> x, y;
  int unit;
  double dpiX, dpiY;
};
void PrintTo(const PhysCase& c, std::ostream* os) { *os << c.name; }

class PngResolution : public ::testing::TestWithParam<PhysCase> {};

TEST_P(PngResolution, ComesFromPhys) {
  const PhysCase& c = GetParam();
  fixtures::PngRecipe recipe;
  recipe.colorType = PNG_COLOR_TYPE_GRAY;
  recipe.samples = {0};
  recipe.physX = c.x;
  recipe.physY = c.y;
  recipe.physUnit = c.unit;
  const Image image = DecodeImage(fixtures::WritePng(recipe), DecodeLimits());
  // One pixel per metre is 0.0254 dpi, so this tolerance still catches a pHYs value that is off by
  // one.
  EXPECT_NEAR(image.dpiX, c.dpiX, 0.01);
  EXPECT_NEAR(image.dpiY, c.dpiY, 0.01);
}

// Expected values are pixels per metre times 0.0254: 2835 gives 72.009. Where the file states no
// usable density, because pHYs is missing, has no unit or is zero, 96 is expected.
INSTANTIATE_TEST_SUITE_P(
    Phys, PngResolution,
    ::testing::Values(PhysCase{"Absent", std::nullopt, std::nullopt, PNG_RESOLUTION_METER, 96, 96},
                      PhysCase{"Metre300", 11811, 11811, PNG_RESOLUTION_METER, 299.9994, 299.9994},
                      PhysCase{"Anisotropic", 2835, 5669, PNG_RESOLUTION_METER, 72.009, 143.9926},
                      PhysCase{"AspectOnly", 2, 1, PNG_RESOLUTION_UNKNOWN, 96, 96},
                      PhysCase{"Zero", 0, 0, PNG_RESOLUTION_METER, 96, 96}),
    [](const ::testing::TestParamInfo<PhysCase>& info) { return std::string(info.param.name); });

TEST(PngIcc, EmbeddedProfileIsKept) {
  fixtures::PngRecipe recipe;
  recipe.colorType = PNG_COLOR_TYPE_RGB;
  recipe.samples = {10, 20, 30};
  recipe.iccProfile = fixtures::SrgbProfile();
  EXPECT_EQ(DecodeImage(fixtures::WritePng(recipe), DecodeLimits()).iccProfile, recipe.iccProfile);
  // The same image without a profile must report none, rather than a default one.
  recipe.iccProfile.clear();
  EXPECT_TRUE(DecodeImage(fixtures::WritePng(recipe), DecodeLimits()).iccProfile.empty());
}

// Every LZ77 window a zlib stream may declare, 256 bytes (CMF 0x08) to
// 32 KiB (0x78), with and without alpha; and streams that refer back further
// than their header admits (CMF 0x38 with matches 24 KiB back), which zlib's
// inflate reads with its full window, so the decoder must too.
class PngZlibWindow : public ::testing::TestWithParam<testing::WindowedPngImage> {};

TEST_P(PngZlibWindow, DecodesEveryPixel) {
  const testing::WindowedPngImage& source = GetParam();
  // The byte checked next is the zlib header's CMF: the low half is 8 for deflate, the high half
  // the window's bits less 8, so 12 bits give 0x48. Checking it before decoding shows that the
  // file really declares the window this case is about.
  const std::string file = testing::WriteWindowedPng(source);
  // The first IDAT's data starts after signature, IHDR (25 bytes) and its own length and type.
  ASSERT_EQ(static_cast<unsigned char>(file[41]), ((source.windowBits - 8) << 4) | 8) << "declared window";
  const Image image = DecodeImage(file, DecodeLimits());
  ASSERT_EQ(image.width, static_cast<int>(source.width));
  ASSERT_EQ(image.height, static_cast<int>(source.height));
  EXPECT_TRUE(fixtures::PixelsMatch(image, [&](int x, int y) {
    // Expected pixels are computed again from the case's description, not read from the file. They
    // must match exactly, since these are 8-bit samples with no depth to reduce.
    const testing::Rgba8 p = testing::WindowedPngPixel(source, static_cast<uint32_t>(x), static_cast<uint32_t>(y));
    return Argb{p.a, Premultiplied(p.r, p.a), Premultiplied(p.g, p.a), Premultiplied(p.b, p.a)};
  }, 0));
}

// ValuesIn copies the cases, so the temporary list need not outlive this statement.
INSTANTIATE_TEST_SUITE_P(EveryWindow, PngZlibWindow, ::testing::ValuesIn(testing::EveryZlibWindow()),
                         [](const auto& info) { return testing::WindowCaseName(info.param); });

}  // namespace
}  // namespace pexolt::imaging

// SPDX-License-Identifier: Apache-2.0
// JPEG decoding: grey, YCbCr, RGB, CMYK (plain, Adobe-inverted, YCCK),
// progressive scans and JFIF resolution.
#include <cstdio>

#include <jpeglib.h>

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <stdexcept>
#include <string>

#include "engine/platform/imaging/ImageDecoder.h"
#include "engine/platform/imaging/ImageError.h"
#include "tests/platform/imaging/ImageFixtures.h"

namespace pexolt::imaging {
namespace {

using fixtures::Argb;

// Quadrants of 16 pixels line up with JPEG's 8x8 blocks, and also with the 16x16 area one chroma
// block covers when chroma is halved both ways, so no block mixes two colours. ExpectQuadrants
// hard-codes the 16 and its sampling window, so a change here must be made there too.
constexpr int kSize = 32;  // four flat 16x16 quadrants
// In levels out of 255. JPEG is lossy even at quality 100, because colour conversion and
// coefficients are both rounded, so exact equality would fail.
constexpr int kTolerance = 4;

// Builds a 32x32 image whose quadrants (top-left, top-right, bottom-left,
// bottom-right) hold the given samples.
template <size_t N>
std::vector<uint8_t> Quadrants(const std::array<std::array<uint8_t, N>, 4>& colours) {
  std::vector<uint8_t> samples;
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      // The lower half adds 2 and the right half adds 1: pixel (20, 5) takes entry 1, pixel (5,
      // 20) entry 2.
      const auto& colour = colours[(y >= kSize / 2 ? 2 : 0) + (x >= kSize / 2 ? 1 : 0)];
      samples.insert(samples.end(), colour.begin(), colour.end());
    }
  }
  return samples;
}

// Checks the centre area of each quadrant, away from the blocks where two
// colours meet and ringing shows.
void ExpectQuadrants(const Image& image, const std::array<std::array<int, 3>, 4>& rgb) {
  // The size is settled before any pixel is read. A failed ASSERT returns from this helper only;
  // the calling test carries on.
  ASSERT_EQ(image.width, kSize);
  ASSERT_EQ(image.height, kSize);
  EXPECT_FALSE(image.hasAlpha);
  for (int q = 0; q < 4; ++q) {
    for (int y = 4; y < 12; ++y) {
      for (int x = 4; x < 12; ++x) {
        // The low bit of q picks the column and the high bit the row, so q = 3 starts at (16, 16).
        // With x and y from 4 to 11, a margin of 4 pixels stays unchecked on each side.
        const int px = x + (q % 2) * 16, py = y + (q / 2) * 16;
        const Argb got = fixtures::PixelAt(image, px, py);
        ASSERT_EQ(got.a, 255);
        ASSERT_NEAR(got.r, rgb[q][0], kTolerance) << "quadrant " << q << " at " << px << "," << py;
        ASSERT_NEAR(got.g, rgb[q][1], kTolerance) << "quadrant " << q << " at " << px << "," << py;
        ASSERT_NEAR(got.b, rgb[q][2], kTolerance) << "quadrant " << q << " at " << px << "," << py;
      }
    }
  }
}

// The same colours twice: bytes to feed the writer, ints to compare with decoded pixels. Edit both
// together.
constexpr std::array<std::array<uint8_t, 3>, 4> kColours = {{{200, 30, 40}, {20, 180, 60}, {40, 60, 220}, {250, 250, 250}}};
constexpr std::array<std::array<int, 3>, 4> kColoursRgb = {{{200, 30, 40}, {20, 180, 60}, {40, 60, 220}, {250, 250, 250}}};

struct ColourCase {
  const char* name;
  // How the file stores the colours. The samples handed to the writer are RGB in each case, so the
  // expected result does not change with it.
  int storedColourSpace;
  bool progressive;
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of a dump
// of its bytes.
void PrintTo(const ColourCase& c, std::ostream* os) { *os << c.name; }

class JpegColour : public ::testing::TestWithParam<ColourCase> {};

TEST_P(JpegColour, QuadrantsKeepTheirColours) {
  fixtures::JpegRecipe recipe;
  recipe.width = recipe.height = kSize;
  recipe.components = 3;
  recipe.samples = Quadrants(kColours);
  recipe.storedColourSpace = GetParam().storedColourSpace;
  recipe.progressive = GetParam().progressive;
  ExpectQuadrants(DecodeImage(fixtures::WriteJpeg(recipe), DecodeLimits()), kColoursRgb);
}

// The names become part of the test names, so they must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Spaces, JpegColour,
                         ::testing::Values(ColourCase{"YCbCr", JCS_YCbCr, false},
                                           ColourCase{"YCbCrProgressive", JCS_YCbCr, true},
                                           ColourCase{"Rgb", JCS_RGB, false},
                                           ColourCase{"RgbProgressive", JCS_RGB, true}),
                         [](const ::testing::TestParamInfo<ColourCase>& info) { return std::string(info.param.name); });

class JpegGrey : public ::testing::TestWithParam<bool> {};

TEST_P(JpegGrey, LevelsBecomeNeutralGrey) {
  fixtures::JpegRecipe recipe;
  recipe.width = recipe.height = kSize;
  recipe.components = 1;
  // N is spelled out because it cannot be deduced from a braced list.
  recipe.samples = Quadrants<1>({{{30}, {100}, {180}, {240}}});
  recipe.progressive = GetParam();
  ExpectQuadrants(DecodeImage(fixtures::WriteJpeg(recipe), DecodeLimits()),
                  {{{30, 30, 30}, {100, 100, 100}, {180, 180, 180}, {240, 240, 240}}});
}

INSTANTIATE_TEST_SUITE_P(Scans, JpegGrey, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "Progressive" : "Baseline");
                         });

// Inks per quadrant: cyan, magenta, 50% black, none.
constexpr std::array<std::array<uint8_t, 4>, 4> kInks = {{{255, 0, 0, 0}, {0, 255, 0, 0}, {0, 0, 0, 128}, {0, 0, 0, 0}}};
// Each channel is (255 - ink) scaled by (255 - black) / 255. Full cyan removes all red, giving 0,
// 255, 255; black at 128 leaves 255 - 128 = 127 in all three.
constexpr std::array<std::array<int, 3>, 4> kInksRgb = {{{0, 255, 255}, {255, 0, 255}, {127, 127, 127}, {255, 255, 255}}};

struct CmykCase {
  const char* name;
  int storedColourSpace;
  bool adobeMarker;  // Adobe files store 255 - ink
  bool progressive;
};
void PrintTo(const CmykCase& c, std::ostream* os) { *os << c.name; }

class JpegCmyk : public ::testing::TestWithParam<CmykCase> {};

TEST_P(JpegCmyk, InksConvertNaively) {
  const CmykCase& c = GetParam();
  // A copy, since kInks is constant and the inversion below works in place.
  auto inks = kInks;
  if (c.adobeMarker) {
    for (auto& colour : inks) {
      // No ink becomes 255 and black at 128 becomes 127. The expected colours stay those of the
      // plain case, so a decoder that ignored the marker would fail: the inkless quadrant would
      // come out black instead of white.
      for (auto& ink : colour) ink = static_cast<uint8_t>(255 - ink);
    }
  }
  fixtures::JpegRecipe recipe;
  recipe.width = recipe.height = kSize;
  recipe.components = 4;
  recipe.samples = Quadrants(inks);
  recipe.storedColourSpace = c.storedColourSpace;
  // Assigning false still fills the optional, which forces the marker off rather than leaving the
  // choice to libjpeg, whose default for CMYK is to write one.
  recipe.adobeMarker = c.adobeMarker;
  recipe.progressive = c.progressive;
  // JFIF covers only grey and YCbCr images, so a four-component file goes without its marker.
  recipe.jfif = false;
  ExpectQuadrants(DecodeImage(fixtures::WriteJpeg(recipe), DecodeLimits()), kInksRgb);
}

INSTANTIATE_TEST_SUITE_P(Inks, JpegCmyk,
                         ::testing::Values(CmykCase{"Plain", JCS_CMYK, false, false},
                                           CmykCase{"AdobeInverted", JCS_CMYK, true, false},
                                           CmykCase{"AdobeInvertedProgressive", JCS_CMYK, true, true},
                                           CmykCase{"AdobeYcck", JCS_YCCK, true, false}),
                         [](const ::testing::TestParamInfo<CmykCase>& info) { return std::string(info.param.name); });

struct DensityCase {
  const char* name;
  bool jfif;
  int unit, x, y;
  double dpiX, dpiY;
};
void PrintTo(const DensityCase& c, std::ostream* os) { *os << c.name; }

class JpegResolution : public ::testing::TestWithParam<DensityCase> {};

TEST_P(JpegResolution, ComesFromJfifDensity) {
  const DensityCase& c = GetParam();
  fixtures::JpegRecipe recipe;
  recipe.width = recipe.height = 8;
  recipe.components = 1;
  recipe.samples.assign(64, 128);
  recipe.jfif = c.jfif;
  recipe.densityUnit = c.unit;
  recipe.xDensity = c.x;
  recipe.yDensity = c.y;
  const Image image = DecodeImage(fixtures::WriteJpeg(recipe), DecodeLimits());
  EXPECT_NEAR(image.dpiX, c.dpiX, 1e-6);
  EXPECT_NEAR(image.dpiY, c.dpiY, 1e-6);
}

// Unit 1 is dots per inch and unit 2 dots per centimetre: 118 * 2.54 = 299.72. Unit 0 gives only a
// pixel aspect ratio, so it falls back to 96, as do a zero density and a file without the JFIF
// marker, even though that recipe asks for 300.
INSTANTIATE_TEST_SUITE_P(Density, JpegResolution,
                         ::testing::Values(DensityCase{"DotsPerInch", true, 1, 300, 150, 300, 150},
                                           DensityCase{"DotsPerCentimetre", true, 2, 118, 59, 299.72, 149.86},
                                           DensityCase{"AspectRatioOnly", true, 0, 2, 1, 96, 96},
                                           DensityCase{"ZeroDensity", true, 1, 0, 0, 96, 96},
                                           DensityCase{"NoJfifMarker", false, 1, 300, 300, 96, 96}),
                         [](const ::testing::TestParamInfo<DensityCase>& info) { return std::string(info.param.name); });

TEST(JpegIcc, ProfileSplitOverApp2ChunksIsReassembled) {
  // Bigger than one APP2 marker holds, so the writer splits it.
  std::string profile = fixtures::SrgbProfile();
  // A marker's length field has 16 bits, so 150000 bytes need at least three markers. The padding
  // lies past the end of the real profile and must still come back, since the whole string is
  // compared.
  profile.resize(150000, 'x');
  fixtures::JpegRecipe recipe;
  recipe.width = recipe.height = 8;
  recipe.components = 3;
  recipe.samples.assign(8 * 8 * 3, 90);
  recipe.iccProfile = profile;
  EXPECT_EQ(DecodeImage(fixtures::WriteJpeg(recipe), DecodeLimits()).iccProfile, profile);
}

// Decoding at a fraction of the size: libjpeg's scaled inverse DCT.
struct ReductionCase {
  const char* name;
  // The reduction is a divisor: 4 asks for a quarter of the width and height.
  int width, height, reduction;
  int wantWidth, wantHeight;
};

class JpegReduction : public ::testing::TestWithParam<ReductionCase> {};

TEST_P(JpegReduction, SizeRoundsUpAndTheInchesStay) {
  const ReductionCase& c = GetParam();
  fixtures::JpegRecipe fixture;
  fixture.width = c.width;
  fixture.height = c.height;
  fixture.samples.assign(static_cast<size_t>(c.width) * c.height * 3, 128);
  // Dots per inch, with different values across and down so that swapped axes would show.
  fixture.densityUnit = 1;
  fixture.xDensity = 600;
  fixture.yDensity = 300;
  const std::string jpeg = fixtures::WriteJpeg(fixture);
  const Image image = DecodeImage(jpeg, DecodeLimits(), std::string_view(), c.reduction);
  EXPECT_EQ(image.width, c.wantWidth);
  EXPECT_EQ(image.height, c.wantHeight);
  EXPECT_EQ(image.stride, c.wantWidth * 4);
  // The resolution must follow the rounded size, not just the divisor. 41 pixels at 600 dpi become
  // 11, so dpiX has to be 600 * 11 / 41, about 160.98; a plain 600 / 4 = 150 would change the
  // printed width.
  EXPECT_NEAR(image.width / image.dpiX, c.width / 600.0, 1e-9);
  EXPECT_NEAR(image.height / image.dpiY, c.height / 300.0, 1e-9);

  // The header reports the size and resolution of the file itself, whatever reduction is decoded
  // later.
  const std::optional<ImageHeader> header = ReadReducibleImageHeader(jpeg);
  ASSERT_TRUE(header.has_value());
  EXPECT_EQ(header->width, c.width);
  EXPECT_EQ(header->height, c.height);
  EXPECT_EQ(header->dpiX, 600);
  EXPECT_EQ(header->dpiY, 300);
}

// Sizes are rounded up: 41 / 4 gives 11, 23 / 4 gives 6, and 5x3 at an eighth still leaves one
// pixel.
INSTANTIATE_TEST_SUITE_P(Sizes, JpegReduction,
                         ::testing::Values(ReductionCase{"Whole", 40, 24, 1, 40, 24},
                                           ReductionCase{"Half", 40, 24, 2, 20, 12},
                                           ReductionCase{"QuarterRoundsUp", 41, 23, 4, 11, 6},
                                           ReductionCase{"EighthOfATinyImage", 5, 3, 8, 1, 1}),
                         [](const ::testing::TestParamInfo<ReductionCase>& info) { return std::string(info.param.name); });

TEST(JpegReduction, QuarterLooksLikeTheWholeImageAveraged) {
  fixtures::JpegRecipe fixture;
  fixture.width = fixture.height = kSize;
  fixture.samples = Quadrants(kColours);
  const std::string jpeg = fixtures::WriteJpeg(fixture);
  const Image quarter = DecodeImage(jpeg, DecodeLimits(), std::string_view(), 4);
  ASSERT_EQ(quarter.width, kSize / 4);
  // Each quadrant's inner pixels keep its colour.
  for (int q = 0; q < 4; ++q) {
    // At a quarter, each quadrant is 4x4 pixels. The offset of 1 keeps off its edges: q = 3 reads
    // (5, 5), which stands for source pixels 20 to 23 each way.
    const Argb got = fixtures::PixelAt(quarter, 1 + (q % 2) * 4, 1 + (q / 2) * 4);
    EXPECT_NEAR(got.r, kColoursRgb[q][0], 2 * kTolerance) << "quadrant " << q;
    EXPECT_NEAR(got.g, kColoursRgb[q][1], 2 * kTolerance) << "quadrant " << q;
    EXPECT_NEAR(got.b, kColoursRgb[q][2], 2 * kTolerance) << "quadrant " << q;
  }
}

TEST(JpegReduction, BoundsHoldForTheDeclaredSize) {
  fixtures::JpegRecipe fixture;
  fixture.width = fixture.height = 64;
  fixture.samples.assign(64 * 64 * 3, 10);
  const std::string jpeg = fixtures::WriteJpeg(fixture);
  DecodeLimits limits;
  // One less than the 4096 declared pixels. At an eighth the result would have only 64, so a bound
  // applied to the reduced size would let this file through.
  limits.maxPixels = 64 * 64 - 1;
  // Caught by hand rather than with EXPECT_THROW because the error's kind is checked as well.
  try {
    DecodeImage(jpeg, limits, std::string_view(), 8);
    ADD_FAILURE() << "a JPEG over the pixel bound decoded at an eighth";
  } catch (const ImageError& error) {
    EXPECT_EQ(error.Kind(), ImageErrorKind::TooLarge);
  }
  // The limits here are the defaults, so the divisor 3 is what gets refused, as a bad argument.
  EXPECT_THROW(DecodeImage(jpeg, DecodeLimits(), std::string_view(), 3), std::invalid_argument);
}

TEST(JpegReduction, OnlyJpegHeadersAreReducible) {
  fixtures::PngRecipe png;
  png.width = png.height = 4;
  png.colorType = 2;  // RGB
  png.samples.assign(4 * 4 * 3, 7);
  const std::string pngBytes = fixtures::WritePng(png);
  // A file that is not a JPEG gives an empty result, not an exception.
  EXPECT_FALSE(ReadReducibleImageHeader(pngBytes).has_value());
  // Other types ignore a reduction and decode whole.
  EXPECT_EQ(DecodeImage(pngBytes, DecodeLimits(), std::string_view(), 4).width, 4);

  fixtures::JpegRecipe fixture;
  fixture.width = fixture.height = 8;
  fixture.samples.assign(8 * 8 * 3, 90);
  const std::string jpeg = fixtures::WriteJpeg(fixture);
  // Twenty bytes hold the 2-byte start marker and the 18-byte JFIF segment, so the frame header
  // with the dimensions is cut off.
  EXPECT_FALSE(ReadReducibleImageHeader(jpeg.substr(0, 20)).has_value());  // cut inside the header
}

}  // namespace
}  // namespace pexolt::imaging

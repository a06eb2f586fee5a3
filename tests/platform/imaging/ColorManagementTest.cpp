// SPDX-License-Identifier: Apache-2.0
// ICC profiles: embedded in each format, applied only when they match the
// image's colour space, and replaced by a ColorConvertedBitmap override.
#include <cstdio>

#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "engine/platform/imaging/ImageDecoder.h"
#include "tests/platform/imaging/ImageFixtures.h"

namespace pexolt::imaging {
namespace {

using fixtures::Argb;

// The pictures below are one flat colour, 16 by 16 pixels, so a test can compare each pixel with
// the same value and JPEG compression has no edges to blur.
constexpr int kSize = 16;
// Level 128 in a linear-light profile is 50% light, which sRGB encodes as 188.
constexpr int kLinearMidInSrgb = 188;

// Repeats one pixel over the whole picture. `pixel` must hold as many samples as the colour type
// has channels, because WritePng steps through the samples by that count. An empty `profile`
// writes no iCCP chunk.
std::string FlatPng(int colorType, std::vector<uint16_t> pixel, const std::string& profile) {
  fixtures::PngRecipe recipe;
  recipe.width = recipe.height = kSize;
  recipe.colorType = colorType;
  for (int i = 0; i < kSize * kSize; ++i) recipe.samples.insert(recipe.samples.end(), pixel.begin(), pixel.end());
  recipe.iccProfile = profile;
  return fixtures::WritePng(recipe);
}

// The number of values in `pixel` chooses the kind of JPEG: 1 is grey, 3 is RGB, 4 is CMYK.
// `adobe` has an effect only with four.
std::string FlatJpeg(std::vector<uint8_t> pixel, const std::string& profile, bool adobe = false) {
  fixtures::JpegRecipe recipe;
  recipe.width = recipe.height = kSize;
  recipe.components = static_cast<int>(pixel.size());
  for (int i = 0; i < kSize * kSize; ++i) recipe.samples.insert(recipe.samples.end(), pixel.begin(), pixel.end());
  // The marker is set either way for CMYK, since libjpeg would otherwise write it by default.
  // Adobe files store inks inverted and WriteJpeg passes samples on as they are, so the inversion
  // is done here: full ink 255 is stored as 0.
  if (recipe.components == 4) {
    recipe.adobeMarker = adobe;
    if (adobe) {
      for (uint8_t& ink : recipe.samples) ink = static_cast<uint8_t>(255 - ink);
    }
  }
  recipe.iccProfile = profile;
  return fixtures::WriteJpeg(recipe);
}

// Samples per pixel follow from the size of `pixel`, which also serves CMYK through
// PHOTOMETRIC_SEPARATED.
std::string FlatTiff(uint16_t photometric, std::vector<uint16_t> pixel, const std::string& profile) {
  fixtures::TiffRecipe recipe;
  recipe.width = recipe.height = kSize;
  recipe.photometric = photometric;
  recipe.samplesPerPixel = static_cast<uint16_t>(pixel.size());
  // Four samples mean alpha only for RGB; in a separated image the fourth is black ink. The alpha
  // is declared associated, so callers give colours already multiplied by it.
  if (photometric == PHOTOMETRIC_RGB && pixel.size() == 4) recipe.extraSamples = {EXTRASAMPLE_ASSOCALPHA};
  for (int i = 0; i < kSize * kSize; ++i) recipe.samples.insert(recipe.samples.end(), pixel.begin(), pixel.end());
  recipe.iccProfile = profile;
  return fixtures::WriteTiff(recipe);
}

// Files and profiles are held as functions, so they are built inside the running test, where a
// fixture writer that throws fails that one case.
struct IccCase {
  const char* name;
  std::function<std::string()> file;
  std::function<std::string()> overrideProfile;  // null: none
  Argb expected;
  // Largest difference allowed in any one channel. The JPEG cases allow 2 or 3 levels for lossy
  // coding, the others 1 or 2.
  int tolerance;
};
// GoogleTest finds this by argument lookup when it prints a parameter; otherwise it would dump the
// bytes of the struct.
void PrintTo(const IccCase& c, std::ostream* os) { *os << c.name; }

class EmbeddedAndOverrideProfiles : public ::testing::TestWithParam<IccCase> {};

TEST_P(EmbeddedAndOverrideProfiles, ConvertToSrgb) {
  const IccCase& c = GetParam();
  const std::string file = c.file();
  // An empty std::function throws when called, so it is tested first; a case without an override
  // hands DecodeImage an empty string.
  const std::string override = c.overrideProfile ? c.overrideProfile() : std::string();
  const Image image = DecodeImage(file, DecodeLimits(), override);
  // PixelsMatch also checks stride and buffer size, so the decoder's layout is tested along with
  // its colours.
  EXPECT_TRUE(fixtures::PixelsMatch(image, [&](int, int) { return c.expected; }, c.tolerance));
}

const Argb kUnchanged{255, 128, 128, 128};
const Argb kLinearMid{255, kLinearMidInSrgb, kLinearMidInSrgb, kLinearMidInSrgb};
// 50% alpha over the converted colour: 188 * 128 / 255.
const Argb kLinearMidHalfAlpha{128, 94, 94, 94};
// An empty function, which ConvertToSrgb turns into an empty override.
const std::function<std::string()> kNone;

// The alpha cases also pin the order of work: convert the straight colour, then premultiply.
// Straight 128 becomes 188, then 94 at half alpha, whereas converting the stored 64 directly would
// give about 137. The case names become test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Formats, EmbeddedAndOverrideProfiles,
    ::testing::Values(
        IccCase{"PngSrgbIsNoOp", [] { return FlatPng(PNG_COLOR_TYPE_RGB, {128, 128, 128}, fixtures::SrgbProfile()); },
                kNone, kUnchanged, 1},
        IccCase{"PngLinearRgb", [] { return FlatPng(PNG_COLOR_TYPE_RGB, {128, 128, 128}, fixtures::LinearRgbProfile()); },
                kNone, kLinearMid, 2},
        IccCase{"PngLinearGrey", [] { return FlatPng(PNG_COLOR_TYPE_GRAY, {128}, fixtures::LinearGreyProfile()); },
                kNone, kLinearMid, 2},
        IccCase{"PngLinearRgbWithAlpha",
                [] { return FlatPng(PNG_COLOR_TYPE_RGB_ALPHA, {128, 128, 128, 128}, fixtures::LinearRgbProfile()); },
                kNone, kLinearMidHalfAlpha, 2},
        IccCase{"JpegSrgbIsNoOp", [] { return FlatJpeg({128, 128, 128}, fixtures::SrgbProfile()); }, kNone, kUnchanged, 2},
        IccCase{"JpegLinearRgb", [] { return FlatJpeg({128, 128, 128}, fixtures::LinearRgbProfile()); }, kNone,
                kLinearMid, 3},
        IccCase{"JpegLinearGrey", [] { return FlatJpeg({128}, fixtures::LinearGreyProfile()); }, kNone, kLinearMid, 3},
        IccCase{"TiffLinearRgb",
                [] { return FlatTiff(PHOTOMETRIC_RGB, {128, 128, 128}, fixtures::LinearRgbProfile()); }, kNone,
                kLinearMid, 2},
        IccCase{"TiffLinearGrey",
                [] { return FlatTiff(PHOTOMETRIC_MINISBLACK, {128}, fixtures::LinearGreyProfile()); }, kNone,
                kLinearMid, 2},
        // Stored premultiplied (64 of 128): converted as straight 128.
        IccCase{"TiffLinearRgbAssociatedAlpha",
                [] { return FlatTiff(PHOTOMETRIC_RGB, {64, 64, 64, 128}, fixtures::LinearRgbProfile()); }, kNone,
                kLinearMidHalfAlpha, 2},
        IccCase{"GarbageProfileIsIgnored",
                [] { return FlatJpeg({128, 128, 128}, std::string(200, '\x07')); }, kNone, kUnchanged, 2},
        IccCase{"GreyProfileOnRgbImageIsIgnored",
                [] { return FlatJpeg({128, 128, 128}, fixtures::LinearGreyProfile()); }, kNone, kUnchanged, 2},
        IccCase{"OverrideAppliesToUntaggedImage",
                [] { return FlatPng(PNG_COLOR_TYPE_RGB, {128, 128, 128}, ""); }, [] { return fixtures::LinearRgbProfile(); },
                kLinearMid, 2},
        IccCase{"OverrideReplacesEmbeddedSrgb",
                [] { return FlatJpeg({128, 128, 128}, fixtures::SrgbProfile()); }, [] { return fixtures::LinearRgbProfile(); },
                kLinearMid, 3},
        IccCase{"OverrideReplacesEmbeddedLinear",
                [] { return FlatTiff(PHOTOMETRIC_RGB, {128, 128, 128}, fixtures::LinearRgbProfile()); },
                [] { return fixtures::SrgbProfile(); }, kUnchanged, 1}),
    [](const ::testing::TestParamInfo<IccCase>& info) { return std::string(info.param.name); });

// The two profiles differ, so the comparison fails if the override's bytes are reported in place
// of those embedded in the file.
TEST(EmbeddedProfile, IsReportedEvenWhenOverridden) {
  const std::string embedded = fixtures::LinearRgbProfile();
  const Image image = DecodeImage(FlatJpeg({128, 128, 128}, embedded), DecodeLimits(), fixtures::SrgbProfile());
  EXPECT_EQ(image.iccProfile, embedded);
}

// With the black-only profile cyan ink has no effect, where the naive
// conversion would paint it cyan; only K darkens, and stays neutral.
struct CmykIccCase {
  const char* name;
  // Inks come in the order C, M, Y, K, with 255 as full ink; each function turns them into
  // whatever its format stores.
  std::function<std::string(std::vector<uint8_t> inks)> file;
  // When true, the file carries no profile and the test passes it to DecodeImage instead.
  bool profileAsOverride;
};
void PrintTo(const CmykIccCase& c, std::ostream* os) { *os << c.name; }

class CmykProfiles : public ::testing::TestWithParam<CmykIccCase> {};

// Each probe pairs a K level with a coloured ink that the profile ignores, so a decoder that falls
// back to plain CMYK arithmetic shows up as a tint or a wrong level.
TEST_P(CmykProfiles, OnlyBlackInkDarkens) {
  const CmykIccCase& c = GetParam();
  const std::string profile = fixtures::BlackOnlyCmykProfile();
  const std::string override = c.profileAsOverride ? profile : std::string();
  // Writes and decodes a fresh file for each set of inks. The picture is flat, so one pixel, (3,
  // 3), stands for all of it.
  const auto decode = [&](std::vector<uint8_t> inks) { return DecodeImage(c.file(inks), DecodeLimits(), override); };

  // Full cyan with no black has lightness 100, hence nearly white; the naive conversion would
  // leave red near 0.
  const Argb cyanInk = fixtures::PixelAt(decode({255, 0, 0, 0}), 3, 3);
  EXPECT_GE(std::min({cyanInk.r, cyanInk.g, cyanInk.b}), 250) << fixtures::Describe(cyanInk);
  const Argb fullBlack = fixtures::PixelAt(decode({0, 255, 0, 255}), 3, 3);
  EXPECT_LE(std::max({fullBlack.r, fullBlack.g, fullBlack.b}), 12) << fixtures::Describe(fullBlack);
  // K of 128 gives lightness 100 * (1 - 128 / 255), about 49.8, which is near 119 in sRGB. The
  // full yellow beside it would pull blue down if it counted, which the two neutrality checks
  // would catch.
  const Argb halfBlack = fixtures::PixelAt(decode({0, 0, 255, 128}), 3, 3);
  EXPECT_NEAR(halfBlack.r, 119, 12) << fixtures::Describe(halfBlack);
  EXPECT_NEAR(halfBlack.g, halfBlack.r, 3) << fixtures::Describe(halfBlack);
  EXPECT_NEAR(halfBlack.b, halfBlack.r, 3) << fixtures::Describe(halfBlack);
  EXPECT_EQ(halfBlack.a, 255);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, CmykProfiles,
    ::testing::Values(
        CmykIccCase{"JpegEmbedded", [](std::vector<uint8_t> inks) { return FlatJpeg(inks, fixtures::BlackOnlyCmykProfile()); }, false},
        CmykIccCase{"JpegAdobeEmbedded",
                    [](std::vector<uint8_t> inks) { return FlatJpeg(inks, fixtures::BlackOnlyCmykProfile(), true); }, false},
        CmykIccCase{"JpegOverride", [](std::vector<uint8_t> inks) { return FlatJpeg(inks, ""); }, true},
        CmykIccCase{"TiffEmbedded",
                    [](std::vector<uint8_t> inks) {
                      // FlatTiff takes 16-bit samples whatever the depth of the file, so the inks
                      // are widened with their values unchanged.
                      return FlatTiff(PHOTOMETRIC_SEPARATED, std::vector<uint16_t>(inks.begin(), inks.end()),
                                      fixtures::BlackOnlyCmykProfile());
                    },
                    false}),
    [](const ::testing::TestParamInfo<CmykIccCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pexolt::imaging

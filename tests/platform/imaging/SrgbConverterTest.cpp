// SPDX-License-Identifier: Apache-2.0
// The converter must give exactly what lcms2's own transform to its built-in
// sRGB profile gives (the converter builds its sRGB output differently, for
// speed), for every kind of source profile it accepts.
#include <lcms2.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/platform/imaging/SrgbConverter.h"
#include "tests/platform/imaging/ImageFixtures.h"

namespace pexolt::imaging {
namespace {

// The one curve serves all three channels. The function takes the curve over: lcms2 copies it into
// the profile, so it is freed here at once, and callers must pass a freshly built curve and not
// touch it afterwards.
std::string RgbProfile(const cmsCIExyYTRIPLE& primaries, cmsToneCurve* curve) {
  cmsCIExyY white;
  // The temperature is in kelvin. 6504 K gives a white point close to D65, so all profiles built
  // here share one white and differ only in primaries and curve.
  cmsWhitePointFromTemp(&white, 6504);
  cmsToneCurve* curves[3] = {curve, curve, curve};
  cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
  cmsFreeToneCurve(curve);
  return fixtures::SaveProfile(profile);
}

const cmsCIExyYTRIPLE kAdobePrimaries = {{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};

// The curve is built anew on each call because RgbProfile frees it; a curve kept in a static would
// be dangling on the second call.
std::string Gamma18WideProfile() { return RgbProfile(kAdobePrimaries, cmsBuildGamma(nullptr, 1.8)); }

// Sampled curves as scanners and print drivers write them (1024 entries).
std::string TabulatedProfile() {
  std::vector<cmsUInt16Number> table(1024);
  for (size_t i = 0; i < table.size(); ++i) {
    // Dividing by size - 1 makes the last entry land exactly on x = 1.
    const double x = static_cast<double>(i) / (table.size() - 1);
    // The factor bends the curve away from a pure power, so no single gamma describes it. The ends
    // stay exact: x = 0 gives 0, and x = 1 gives 65535 * 1 * (0.9 + 0.1) = 65535, the largest
    // value the 16-bit cast can hold.
    table[i] = static_cast<cmsUInt16Number>(std::lround(65535 * std::pow(x, 2.2) * (0.9 + 0.1 * x)));
  }
  const cmsCIExyYTRIPLE primaries = {{0.63, 0.34, 1.0}, {0.31, 0.595, 1.0}, {0.155, 0.07, 1.0}};
  // lcms2 copies the table, so the vector may go away when this function returns.
  return RgbProfile(primaries, cmsBuildTabulatedToneCurve16(nullptr, static_cast<cmsUInt32Number>(table.size()),
                                                            table.data()));
}

// Four-byte input pixels covering the model's space on a grid with both ends.
std::vector<uint8_t> GridPixels(ColorModel model) {
  std::vector<uint8_t> pixels;
  // The loop stops short of 255, which is then added by itself, so the top value appears exactly
  // once whether or not the step reaches it. Step 3 gives 0, 3, ... 252, 255 (86 values), and step
  // 17 gives 16 values.
  const auto levels = [](int step) {
    std::vector<int> values;
    for (int v = 0; v < 255; v += step) values.push_back(v);
    values.push_back(255);
    return values;
  };
  switch (model) {
    case ColorModel::Gray:
      // Only the first byte carries the grey level. The other three are filler that keeps the
      // stride at four bytes for every model.
      for (int v : levels(1)) pixels.insert(pixels.end(), {uint8_t(v), 0, 0, 255});
      break;
    case ColorModel::Rgb:
      // 86 levels per channel make 636,056 pixels; a finer step grows this with the third power.
      for (int r : levels(3))
        for (int g : levels(3))
          for (int b : levels(3)) pixels.insert(pixels.end(), {uint8_t(r), uint8_t(g), uint8_t(b), 255});
      break;
    case ColorModel::Cmyk:
      // Here the fourth byte is the black ink and not filler, so all four bytes vary: 16 levels
      // each, 65,536 pixels.
      for (int c : levels(17))
        for (int m : levels(17))
          for (int y : levels(17))
            for (int k : levels(17)) pixels.insert(pixels.end(), {uint8_t(c), uint8_t(m), uint8_t(y), uint8_t(k)});
      break;
  }
  return pixels;
}

// lcms2's transform to its built-in sRGB profile, with the converter's formats.
std::vector<uint8_t> ReferenceConversion(const std::string& profile, ColorModel model,
                                         const std::vector<uint8_t>& pixels) {
  // Each format reads four bytes per pixel, to match GridPixels. Grey is one channel followed by
  // three extra bytes, RGBA marks the last byte as extra, and CMYK uses all four as colour.
  const cmsUInt32Number inputFormat =
      model == ColorModel::Gray  ? (COLORSPACE_SH(PT_GRAY) | CHANNELS_SH(1) | BYTES_SH(1) | EXTRA_SH(3))
      : model == ColorModel::Rgb ? TYPE_RGBA_8
                                 : TYPE_CMYK_8;
  cmsHPROFILE source = cmsOpenProfileFromMem(profile.data(), static_cast<cmsUInt32Number>(profile.size()));
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsHTRANSFORM transform = cmsCreateTransform(source, inputFormat, srgb, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
  // A transform doesn't need its profiles once it has been created, so both are closed before the
  // result is checked, and the early return below leaves neither open.
  cmsCloseProfile(source);
  cmsCloseProfile(srgb);
  std::vector<uint8_t> rgb(pixels.size() / 4 * 3);
  // An empty result stands for failure; both tests assert that it is not empty before they compare
  // anything.
  if (transform == nullptr) return {};
  cmsDoTransform(transform, pixels.data(), rgb.data(), static_cast<cmsUInt32Number>(pixels.size() / 4));
  cmsDeleteTransform(transform);
  return rgb;
}

// The profile is held as a function, so its bytes are built when a test runs and not while the
// cases are being registered.
struct ProfileCase {
  const char* name;
  std::function<std::string()> profile;
  ColorModel model;
};
// GoogleTest finds this overload by argument-dependent lookup and prints the case name in its
// messages.
void PrintTo(const ProfileCase& c, std::ostream* os) { *os << c.name; }

class SrgbConverterMatchesLcms : public ::testing::TestWithParam<ProfileCase> {};

// Passes the whole grid to the converter as a single row and demands equality byte for byte, with
// no tolerance.
TEST_P(SrgbConverterMatchesLcms, OnEveryGridPoint) {
  const ProfileCase& c = GetParam();
  const std::string profile = c.profile();
  const std::vector<uint8_t> pixels = GridPixels(c.model);
  const std::vector<uint8_t> expected = ReferenceConversion(profile, c.model, pixels);
  ASSERT_FALSE(expected.empty());

  const std::unique_ptr<SrgbConverter> converter = SrgbConverter::Create(profile, c.model);
  ASSERT_NE(converter, nullptr);
  std::vector<uint8_t> rgb(expected.size());
  converter->ConvertRow(pixels.data(), rgb.data(), static_cast<int>(pixels.size() / 4));

  // first starts one past the end, meaning no difference found. The message below tests for that
  // value before it uses first as an index.
  size_t differing = 0, first = rgb.size();
  for (size_t i = 0; i < rgb.size(); ++i) {
    if (rgb[i] == expected[i]) continue;
    if (differing++ == 0) first = i;
  }
  // Samples are counted over the packed RGB output, so sample 7 belongs to pixel 2 and is its
  // green value (7 % 3 = 1).
  EXPECT_EQ(differing, 0u) << "first at sample " << first << " of pixel " << first / 3 << ": "
                           << (first < rgb.size() ? int(rgb[first]) : -1) << " instead of "
                           << (first < rgb.size() ? int(expected[first]) : -1);
}

// Rows drawn from a palette larger than the converter's memory of colours,
// so that colours repeat within and across rows and evict one another.
TEST_P(SrgbConverterMatchesLcms, OnRowsOfRepeatedColours) {
  const ProfileCase& c = GetParam();
  const std::string profile = c.profile();
  const std::vector<uint8_t> grid = GridPixels(c.model);
  // The grey grid has only 256 colours, so its palette stops there; the RGB and CMYK grids are cut
  // to their first 6000.
  const size_t paletteSize = std::min<size_t>(grid.size() / 4, 6000);
  constexpr int kWidth = 211, kRows = 400;
  std::vector<uint8_t> pixels;
  for (int i = 0; i < kWidth * kRows; ++i) {
    // 7919 and 104729 are both prime and i stays below 104729, so the inner value doesn't repeat;
    // the outer modulo folds it onto the palette. With 6000 colours, i = 1 picks 7919 % 6000 =
    // 1919. Neighbouring pixels thus jump about the palette, yet every run draws the same rows.
    const size_t index = (static_cast<size_t>(i) * 7919 % 104729) % paletteSize;
    pixels.insert(pixels.end(), grid.begin() + 4 * index, grid.begin() + 4 * index + 4);
    // In CMYK the last byte is the black ink and has to stay. In the other models one colour now
    // arrives with many different last bytes, and the output must not depend on them.
    pixels.back() = c.model == ColorModel::Cmyk ? pixels.back() : static_cast<uint8_t>(i);  // skipped bytes vary
  }
  std::vector<uint8_t> expected = ReferenceConversion(profile, c.model, pixels);
  ASSERT_FALSE(expected.empty());

  const std::unique_ptr<SrgbConverter> converter = SrgbConverter::Create(profile, c.model);
  ASSERT_NE(converter, nullptr);
  std::vector<uint8_t> rgb(expected.size());
  // One converter handles all the rows, so whatever it remembers carries over from row to row. The
  // reference converts the same pixels in one call.
  for (int row = 0; row < kRows; ++row) {
    converter->ConvertRow(pixels.data() + 4 * kWidth * row, rgb.data() + 3 * kWidth * row, kWidth);
  }
  size_t differing = 0;
  for (size_t i = 0; i < rgb.size(); ++i) differing += rgb[i] != expected[i];
  EXPECT_EQ(differing, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Profiles, SrgbConverterMatchesLcms,
    ::testing::Values(ProfileCase{"Srgb", fixtures::SrgbProfile, ColorModel::Rgb},
                      ProfileCase{"LinearRgb", fixtures::LinearRgbProfile, ColorModel::Rgb},
                      ProfileCase{"Gamma18Wide", Gamma18WideProfile, ColorModel::Rgb},
                      ProfileCase{"TabulatedCurves", TabulatedProfile, ColorModel::Rgb},
                      ProfileCase{"LinearGrey", fixtures::LinearGreyProfile, ColorModel::Gray},
                      ProfileCase{"BlackOnlyCmyk", fixtures::BlackOnlyCmykProfile, ColorModel::Cmyk}),
    [](const ::testing::TestParamInfo<ProfileCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pexolt::imaging

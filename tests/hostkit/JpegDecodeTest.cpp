// SPDX-License-Identifier: Apache-2.0
// LoadFromMemory on JPEGs made here with libjpeg: grey, YCbCr, RGB, CMYK with
// and without the Adobe marker (inverted and direct ink values), YCCK; and the
// JFIF density. Images are four flat 8x8 blocks so that the lossy coding keeps
// each block's colour within a small tolerance.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "hostkit/HostFunctions.h"
#include "hostkit/ScopedBitmap.h"
#include "tests/hostkit/BitmapProbe.h"
#include "tests/hostkit/ImageFixtures.h"
#include "tests/hostkit/KernelCheckedTest.h"
#include "tests/hostkit/PackedField.h"

namespace hostkit_test {
namespace {

// Runs generated JPEGs through the loader and compares the pixels and resolution that come out.
// MakeImage and ExpectedOfBlock read the same colour tables through BlockOf, one while writing
// samples and the other while predicting pixels, so a table entry can change without touching the
// tests. The colour test covers each colour space, while the density test reuses a YCbCr picture
// and varies only its JFIF fields.
constexpr uint32_t kSide = 16;
constexpr int kTolerance = 4;

// Returns the loader's own status, 1 on success. The depth is fixed at 24 bits, and the two
// pointer arguments at the end stay null because no test here uses them.
int32_t Load(const Bytes& image, host::HostBitmap* bitmap) {
  return hostkit::LoadFromMemory(image.data(), bitmap, host::kHostBitmapSize, 24, 1,
                                 static_cast<uint32_t>(image.size()), nullptr, nullptr);
}

// Amounts run from 0 (no ink) to 255 (full ink), whichever way the file stores them.
struct Ink {
  int cyan, magenta, yellow, key;
};

// Each channel is the light left by its ink, scaled by the light left by key. For {30, 60, 90,
// 100}, red is 225 * 155 / 255 = 136.76, rounded to 137; green comes to 119 and blue to 100.
Rgb RgbOfInk(const Ink& ink) {
  auto light = [&](int c) {
    return static_cast<int>(std::lround((255.0 - c) * (255.0 - ink.key) / 255.0));
  };
  return Rgb{light(ink.cyan), light(ink.magenta), light(ink.yellow)};
}

struct JpegCase {
  const char* name;
  JpegKind kind;
  bool adobeMarker;
  bool invertedInk;  // samples stored as 255 - ink
};

// Indexed by block number: top left, top right, bottom left, bottom right. The grey and ink tables
// below use the same order.
const Rgb kColours[4] = {{200, 30, 40}, {20, 180, 60}, {30, 40, 220}, {250, 250, 250}};
const int kGreys[4] = {0, 80, 170, 255};
const Ink kInks[4] = {{0, 0, 0, 0}, {255, 0, 0, 0}, {0, 128, 255, 0}, {30, 60, 90, 100}};

// Integer division picks the block: (9, 3) gives 0 * 2 + 1 = 1, and (3, 12) gives 1 * 2 + 0 = 2.
// This holds only while the image is two blocks wide.
int BlockOf(uint32_t x, uint32_t y) { return (y / 8) * 2 + (x / 8); }

JpegImage MakeImage(const JpegCase& c) {
  JpegImage image;
  image.width = kSide;
  image.height = kSide;
  image.kind = c.kind;
  image.adobeMarker = c.adobeMarker;
  // Samples are appended, so the loops must run row by row and left to right to match the layout
  // EncodeJpeg takes.
  for (uint32_t y = 0; y < kSide; ++y) {
    for (uint32_t x = 0; x < kSide; ++x) {
      const int block = BlockOf(x, y);
      switch (c.kind) {
        case JpegKind::kGrey:
          image.samples.push_back(static_cast<uint8_t>(kGreys[block]));
          break;
        case JpegKind::kYCbCr:
        case JpegKind::kRgb:
          image.samples.push_back(static_cast<uint8_t>(kColours[block].red));
          image.samples.push_back(static_cast<uint8_t>(kColours[block].green));
          image.samples.push_back(static_cast<uint8_t>(kColours[block].blue));
          break;
        case JpegKind::kCmyk:
        case JpegKind::kYcck: {
          const Ink& ink = kInks[block];
          for (int v : {ink.cyan, ink.magenta, ink.yellow, ink.key}) {
            // An ink of 30 is stored as 225 when inverted and as 30 when direct. The expected
            // colour is the same in both cases because RgbOfInk works from the table, not from the
            // stored sample.
            image.samples.push_back(static_cast<uint8_t>(c.invertedInk ? 255 - v : v));
          }
          break;
        }
      }
    }
  }
  return image;
}

Rgb ExpectedOfBlock(JpegKind kind, int block) {
  switch (kind) {
    case JpegKind::kGrey: return Rgb{kGreys[block], kGreys[block], kGreys[block]};
    case JpegKind::kYCbCr:
    case JpegKind::kRgb: return kColours[block];
    case JpegKind::kCmyk:
    case JpegKind::kYcck: return RgbOfInk(kInks[block]);
  }
  // Reached only by a value outside the enumerators, since each case above returns.
  return Rgb{};
}

class JpegDecodeTest : public KernelCheckedTest, public ::testing::WithParamInterface<JpegCase> {};

TEST_P(JpegDecodeTest, BlocksKeepTheirColours) {
  hostkit::ScopedBitmap bitmap;
  // Must stop the test on failure, as the pixel checks below need a loaded image.
  ASSERT_EQ(Load(EncodeJpeg(MakeImage(GetParam())), bitmap.get()), 1);
  ASSERT_EQ(Field(bitmap->Width), static_cast<int32_t>(kSide));
  ASSERT_EQ(Field(bitmap->Height), static_cast<int32_t>(kSide));
  for (uint32_t y = 0; y < kSide; ++y) {
    for (uint32_t x = 0; x < kSide; ++x) {
      EXPECT_TRUE(PixelNear(bitmap.get(), x, y, ExpectedOfBlock(GetParam().kind, BlockOf(x, y)),
                            kTolerance));
    }
  }
}

// Inverted ink is paired with the Adobe marker and direct ink with its absence, so the loader has
// to take the polarity from the file.
INSTANTIATE_TEST_SUITE_P(
    ColourSpaces, JpegDecodeTest,
    ::testing::Values(JpegCase{"Grey", JpegKind::kGrey, false, false},
                      JpegCase{"YCbCr", JpegKind::kYCbCr, false, false},
                      JpegCase{"Rgb", JpegKind::kRgb, false, false},
                      JpegCase{"CmykDirect", JpegKind::kCmyk, false, false},
                      JpegCase{"CmykAdobeInverted", JpegKind::kCmyk, true, true},
                      JpegCase{"YcckAdobeInverted", JpegKind::kYcck, true, true}),
    [](const ::testing::TestParamInfo<JpegCase>& info) { return std::string(info.param.name); });

// The unit follows JFIF: 1 is dots per inch, 2 is dots per centimetre and 0 means that x and y are
// only an aspect ratio.
struct DensityCase {
  const char* name;
  bool jfif;
  int unit;
  uint16_t x;
  uint16_t y;
  int32_t xDpi;
  int32_t yDpi;
};

class JpegResolutionTest : public KernelCheckedTest,
                           public ::testing::WithParamInterface<DensityCase> {};

TEST_P(JpegResolutionTest, DensityBecomesDotsPerInch) {
  const DensityCase& c = GetParam();
  // YCbCr is used because the fixture honours the jfif flag only for grey and YCbCr images.
  JpegImage image = MakeImage(JpegCase{"", JpegKind::kYCbCr, false, false});
  image.jfif = c.jfif;
  image.densityUnit = c.unit;
  image.xDensity = c.x;
  image.yDensity = c.y;
  hostkit::ScopedBitmap bitmap;
  ASSERT_EQ(Load(EncodeJpeg(image), bitmap.get()), 1);
  EXPECT_EQ(Field(bitmap->XResolution), c.xDpi);
  EXPECT_EQ(Field(bitmap->YResolution), c.yDpi);
}

// Centimetre densities are multiplied by 2.54 and rounded: 118 gives 299.72, so 300, and 40 gives
// 101.6, so 102. A bare ratio, or a file without a JFIF header, yields 96 on both axes.
INSTANTIATE_TEST_SUITE_P(
    Jfif, JpegResolutionTest,
    ::testing::Values(DensityCase{"DotsPerInch", true, 1, 150, 200, 150, 200},
                      DensityCase{"DotsPerCentimetre", true, 2, 118, 40, 300, 102},
                      DensityCase{"RatioOnly", true, 0, 2, 1, 96, 96},
                      DensityCase{"NoJfif", false, 1, 300, 300, 96, 96}),
    [](const ::testing::TestParamInfo<DensityCase>& info) {
      return std::string(info.param.name);
    });

}  // namespace
}  // namespace hostkit_test

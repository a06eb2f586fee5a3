// SPDX-License-Identifier: Apache-2.0
// The band decoder alone, on PNGs whose "pxBN" chunk lays out independently
// compressed bands (BandedPng.h): a layout that holds gives every pixel
// composited over white and the resolution; one that does not is refused
// before the destination is touched, or fails as corrupt, never in garbage.
// What the host makes of the same files: tests/hostkit/PngBandsTest.cpp.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "engine/platform/imaging/bgr/PngBands.h"
#include "tests/platform/imaging/BandedPng.h"

namespace pexolt::imaging::fixtures {
namespace {

// Rows in plain memory, B G R, with what the decoder asked for.
class RowsInMemory final : public bgr::PixelDestination {
 public:
  bool Reserve(uint32_t width, uint32_t height, int32_t xResolution, int32_t yResolution) override {
    ++reserved;
    this->width = width, this->height = height;
    this->xResolution = xResolution, this->yResolution = yResolution;
    pixels.assign(size_t{width} * 3 * height, 0);
    return true;
  }
  uint8_t* Row(uint32_t y) override { return pixels.data() + size_t{y} * width * 3; }

  int reserved = 0;
  uint32_t width = 0, height = 0;
  int32_t xResolution = -1, yResolution = -1;
  Bytes pixels;
};

bgr::BandedStatus Decode(const Bytes& png, RowsInMemory& rows) {
  return bgr::DecodeBandedPng(png.data(), png.size(), rows);
}

class BandLayoutTest : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(BandLayoutTest, ServedWhereTheLayoutHolds) {
  BandedImage picture;
  GetParam().adjust(picture);
  const Bytes samples = BandedSamples(picture);
  RowsInMemory rows;
  ASSERT_EQ(Decode(EncodeBanded(picture, samples), rows), GetParam().fastPath);
  if (GetParam().fastPath == bgr::BandedStatus::kNotBanded) {
    EXPECT_EQ(rows.reserved, 0);  // left to the general path untouched
    return;
  }
  EXPECT_EQ(rows.reserved, 1);
  if (GetParam().fastPath != bgr::BandedStatus::kOk) return;
  ASSERT_EQ(rows.width, picture.width);
  ASSERT_EQ(rows.height, picture.height);
  EXPECT_EQ(rows.xResolution, picture.withPhys ? 300 : 0);
  EXPECT_EQ(rows.yResolution, picture.withPhys ? 150 : 0);
  int wrong = 0;
  for (uint32_t y = 0; y < picture.height; ++y) {
    for (uint32_t x = 0; x < picture.width; ++x) {
      const std::array<int, 3> rgb = ExpectedOverWhite(picture, samples, x, y);
      const uint8_t* bgr = rows.Row(y) + size_t{x} * 3;
      if ((bgr[2] != rgb[0] || bgr[1] != rgb[1] || bgr[0] != rgb[2]) && wrong++ < 5) {
        ADD_FAILURE() << "pixel " << x << "," << y << " is B G R " << int{bgr[0]} << " " << int{bgr[1]} << " "
                      << int{bgr[2]} << ", not " << rgb[2] << " " << rgb[1] << " " << rgb[0];
      }
    }
  }
  EXPECT_EQ(wrong, 0);
}

INSTANTIATE_TEST_SUITE_P(Layouts, BandLayoutTest, ::testing::ValuesIn(LayoutCases()),
                         [](const ::testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

class BandDamageTest : public ::testing::TestWithParam<DamageCase> {};

TEST_P(BandDamageTest, FailsAsCorrupt) {
  BandedImage picture;
  Bytes png = EncodeBanded(picture, BandedSamples(picture));
  GetParam().damage(png);
  RowsInMemory rows;
  EXPECT_EQ(Decode(png, rows), bgr::BandedStatus::kCorrupt);
}

INSTANTIATE_TEST_SUITE_P(Bands, BandDamageTest, ::testing::ValuesIn(DamageCases()),
                         [](const ::testing::TestParamInfo<DamageCase>& info) { return std::string(info.param.name); });

class BandChunkInOtherPngTest : public ::testing::TestWithParam<ForeignCase> {};

TEST_P(BandChunkInOtherPngTest, LeftToTheGeneralPath) {
  RowsInMemory rows;
  EXPECT_EQ(Decode(WithLayoutAfterHeader(ForeignPng(GetParam()), 9), rows), bgr::BandedStatus::kNotBanded);
  EXPECT_EQ(rows.reserved, 0);
}

INSTANTIATE_TEST_SUITE_P(Images, BandChunkInOtherPngTest, ::testing::ValuesIn(ForeignCases()),
                         [](const ::testing::TestParamInfo<ForeignCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pexolt::imaging::fixtures

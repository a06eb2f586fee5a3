// SPDX-License-Identifier: Apache-2.0
// The banded PNG encoder fed row by row: the file is byte for byte the one
// the whole-image encoder makes of the same rows, whatever the image's size
// and content (bands of one row or many, one thread or several, repeated
// rows, either byte order); libpng reads the pixels back; a stream with rows
// missing, or one given too many, is refused.
#include <png.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engine/platform/imaging/bgr/PngCodec.h"
#include "engine/platform/imaging/bgr/PngRowStream.h"

namespace pexolt::imaging::bgr {
namespace {

using Bytes = std::vector<uint8_t>;

enum class Content { Noise, RepeatedRows, Text };

// Pixels of one kind of page: noise (nothing repeats), stretches of rows
// equal to the row above, or dark marks on white now and then.
Bytes Pixels(uint32_t width, uint32_t height, Content content) {
  Bytes pixels(size_t{width} * 3 * height);
  uint32_t seed = 12345;
  for (uint32_t y = 0; y < height; ++y) {
    for (size_t i = 0; i < size_t{width} * 3; ++i) {
      seed = seed * 1103515245u + 12345u;
      uint8_t value = static_cast<uint8_t>(seed >> 16);
      if (content == Content::RepeatedRows) value = static_cast<uint8_t>((y / 7) * 31 + i % 5);
      if (content == Content::Text) value = (seed >> 24) < 16 ? static_cast<uint8_t>(seed >> 8) : 255;
      pixels[size_t{y} * width * 3 + i] = value;
    }
  }
  return pixels;
}

Bytes Streamed(const Bytes& pixels, uint32_t width, uint32_t height, int32_t dpi, bool rgbOrder) {
  PngRowStream stream(width, height, dpi, dpi, rgbOrder);
  for (uint32_t y = 0; y < height; ++y) {
    EXPECT_TRUE(stream.AddRow(pixels.data() + size_t{y} * width * 3)) << "row " << y;
  }
  EXPECT_EQ(stream.rowsAdded(), height);
  EXPECT_FALSE(stream.AddRow(pixels.data())) << "a row past the last";
  Bytes encoded;
  EXPECT_EQ(stream.Finish(encoded), CodecStatus::kOk);
  return encoded;
}

Bytes Whole(const Bytes& pixels, uint32_t width, uint32_t height, int32_t dpi, bool rgbOrder) {
  PixelRows rows;
  rows.width = width;
  rows.height = height;
  rows.xResolution = rows.yResolution = dpi;
  rows.first = pixels.data();
  rows.stride = size_t{width} * 3;
  rows.rgbOrder = rgbOrder;
  Bytes encoded;
  EXPECT_EQ(EncodePng(rows, encoded), CodecStatus::kOk);
  return encoded;
}

// R, G, B as libpng reads them.
Bytes ReadRgb(const Bytes& png, uint32_t& width, uint32_t& height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_memory(&image, png.data(), png.size()) == 0) return {};
  image.format = PNG_FORMAT_RGB;
  Bytes rgb(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) == 0) return {};
  width = image.width, height = image.height;
  return rgb;
}

struct StreamCase {
  const char* name;
  uint32_t width, height;
  Content content;
  bool rgbOrder;
  int32_t dpi;
};

class PngRowStreamTest : public ::testing::TestWithParam<StreamCase> {};

TEST_P(PngRowStreamTest, MakesTheWholeImageEncodersFileWithThePixelsGiven) {
  const StreamCase& c = GetParam();
  const Bytes pixels = Pixels(c.width, c.height, c.content);
  const Bytes streamed = Streamed(pixels, c.width, c.height, c.dpi, c.rgbOrder);
  ASSERT_EQ(streamed, Whole(pixels, c.width, c.height, c.dpi, c.rgbOrder));

  uint32_t width = 0, height = 0;
  const Bytes rgb = ReadRgb(streamed, width, height);
  ASSERT_EQ(width, c.width);
  ASSERT_EQ(height, c.height);
  Bytes expected = pixels;
  if (!c.rgbOrder) {
    for (size_t i = 0; i < expected.size(); i += 3) std::swap(expected[i], expected[i + 2]);
  }
  EXPECT_TRUE(rgb == expected) << "the pixels read back differ";
}

INSTANTIATE_TEST_SUITE_P(
    Images, PngRowStreamTest,
    ::testing::Values(StreamCase{"OnePixel", 1, 1, Content::Noise, false, 96},
                      StreamCase{"OneBandOfNoise", 40, 30, Content::Noise, true, 0},
                      // Rows of 256 KB and more: a band a row.
                      StreamCase{"BandsOfOneRow", 90000, 5, Content::Text, false, 300},
                      // Some 5 MB in 87-row bands: the helpers take part.
                      StreamCase{"ManyBandsOfText", 1000, 1700, Content::Text, false, 150},
                      StreamCase{"ManyBandsOfRepeatedRows", 1000, 1300, Content::RepeatedRows, true, 150},
                      StreamCase{"ManyBandsOfNoise", 700, 1500, Content::Noise, false, 72}),
    [](const ::testing::TestParamInfo<StreamCase>& info) { return std::string(info.param.name); });

TEST(PngRowStream, RefusesAnImageWithRowsMissing) {
  const uint32_t width = 500, height = 900;
  const Bytes pixels = Pixels(width, height, Content::Text);
  for (const uint32_t given : {0u, 1u, 174u, 899u}) {
    PngRowStream stream(width, height, 96, 96, false);
    for (uint32_t y = 0; y < given; ++y) ASSERT_TRUE(stream.AddRow(pixels.data() + size_t{y} * width * 3));
    Bytes encoded{1, 2, 3};
    EXPECT_EQ(stream.Finish(encoded), CodecStatus::kCorrupt) << given << " rows given";
    EXPECT_EQ(encoded, (Bytes{1, 2, 3})) << "nothing is handed back";
  }
}

TEST(PngRowStream, RefusesSizesNoPngHolds) {
  EXPECT_THROW(PngRowStream(0, 10, 96, 96, false), std::length_error);
  EXPECT_THROW(PngRowStream(10, 0, 96, 96, false), std::length_error);
  EXPECT_THROW(PngRowStream(0x80000000u, 1, 96, 96, false), std::length_error);
}

}  // namespace
}  // namespace pexolt::imaging::bgr

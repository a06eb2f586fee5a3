// SPDX-License-Identifier: Apache-2.0
#include "engine/platform/imaging/PngHeader.h"

#include <png.h>

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>

#include "tests/platform/imaging/ImageFixtures.h"

namespace pexolt::imaging {
namespace {

// An RGB PNG written by libpng, with pHYs in pixels per metre when dpi is given.
std::string QuadrantPng(int width, int height, std::optional<double> dpi) {
  fixtures::PngRecipe png;
  png.width = width;
  png.height = height;
  png.colorType = PNG_COLOR_TYPE_RGB;
  png.samples.assign(static_cast<size_t>(width) * height * 3, 0);
  for (size_t i = 0; i < png.samples.size(); ++i) png.samples[i] = static_cast<uint16_t>(i * 7 % 256);
  if (dpi) png.physX = png.physY = static_cast<uint32_t>(std::lround(*dpi / 0.0254));
  return fixtures::WritePng(png);
}

TEST(PngHeader, ReadsSizeAndMetricResolution) {
  const PngHeader header = ReadPngHeader(QuadrantPng(37, 21, 200.0));
  EXPECT_EQ(header.width, 37u);
  EXPECT_EQ(header.height, 21u);
  // 200 dpi is stored as 7874 pixels per metre.
  EXPECT_DOUBLE_EQ(header.dpi_x, 7874 * 0.0254);
  EXPECT_DOUBLE_EQ(header.dpi_y, 7874 * 0.0254);
}

TEST(PngHeader, TakesNinetySixDpiWithoutPhys) {
  const PngHeader header = ReadPngHeader(QuadrantPng(5, 6, std::nullopt));
  EXPECT_EQ(header.width, 5u);
  EXPECT_EQ(header.height, 6u);
  EXPECT_EQ(header.dpi_x, 96.0);
  EXPECT_EQ(header.dpi_y, 96.0);
}

// A pHYs chunk by hand: a unit of 0 gives only the aspect ratio.
std::string WithChunkAfterIhdr(const std::string& png, const std::string& chunk) {
  const size_t after_ihdr = 8 + 4 + 4 + 13 + 4;
  return png.substr(0, after_ihdr) + chunk + png.substr(after_ihdr);
}

std::string Chunk(const std::string& type, const std::string& data) {
  std::string chunk;
  const uint32_t n = static_cast<uint32_t>(data.size());
  for (int shift : {24, 16, 8, 0}) chunk += static_cast<char>(n >> shift & 0xff);
  return chunk + type + data + std::string(4, '\0');  // the reader does not check CRCs
}

TEST(PngHeader, IgnoresPhysWithoutMetricUnit) {
  const std::string phys = Chunk("pHYs", std::string("\0\0\x1e\xc2\0\0\x1e\xc2\0", 9));
  const PngHeader header = ReadPngHeader(WithChunkAfterIhdr(QuadrantPng(4, 4, std::nullopt), phys));
  EXPECT_EQ(header.dpi_x, 96.0);
}

TEST(PngHeader, RefusesWhatIsNoUsablePng) {
  const std::string good = QuadrantPng(4, 4, std::nullopt);
  std::string zero_width = good;
  zero_width[16] = zero_width[17] = zero_width[18] = zero_width[19] = '\0';
  const std::string cases[] = {
      "",
      "GIF89a....",
      good.substr(0, 8),                     // signature only
      good.substr(0, 30),                    // IHDR cut off
      zero_width,
      good.substr(0, 33) + Chunk("IEND", ""),  // no IDAT
      WithChunkAfterIhdr(good, std::string("\x7f\xff\xff\xff" "tEXt", 8)),  // runs past the end
  };
  for (const std::string& bytes : cases) {
    EXPECT_THROW(ReadPngHeader(bytes), std::invalid_argument) << bytes.size() << " bytes";
  }
}

}  // namespace
}  // namespace pexolt::imaging

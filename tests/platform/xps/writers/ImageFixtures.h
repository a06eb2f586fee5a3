// SPDX-License-Identifier: Apache-2.0
// Image files for the writer tests, encoded here with libjpeg and libpng, and
// PNG decoding to look at what a renderer drew.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pexolt::testing {

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
};

// The colours of the four quadrants of the test images.
inline constexpr Rgb kTopLeft{220, 30, 30};
inline constexpr Rgb kTopRight{30, 180, 30};
inline constexpr Rgb kBottomLeft{30, 30, 220};
inline constexpr Rgb kBottomRight{230, 210, 20};

// A JPEG of four coloured quadrants. density_dpi 0 writes no resolution
// (JFIF density unit 0, aspect 1:1).
std::string QuadrantJpeg(int width, int height, int density_dpi);
// A PNG of four coloured quadrants, with a pHYs chunk when dpi is given
// (pixels per metre, rounded).
std::string QuadrantPng(int width, int height, std::optional<double> dpi);

struct Raster {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;  // rows top first, 3 bytes a pixel
  Rgb At(int x, int y) const;
};
// Decodes a PNG file to 8-bit RGB (alpha composited over white). Throws
// std::runtime_error.
Raster DecodePng(const std::string& bytes);

// Colours within a tolerance per channel (JPEG and scaling blur them).
bool Near(Rgb a, Rgb b, int tolerance = 40);

}  // namespace pexolt::testing

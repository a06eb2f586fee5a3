// SPDX-License-Identifier: Apache-2.0
// Test images made here with libpng and libjpeg directly (never by the code
// under test), and readers of the headers the code under test writes.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace hostkit_test {

using Bytes = std::vector<uint8_t>;

// --- PNG ----------------------------------------------------------------------

struct PngPhys {
  uint32_t xPerUnit;
  uint32_t yPerUnit;
  int unit;  // PNG_RESOLUTION_METER or PNG_RESOLUTION_UNKNOWN
};

struct PngRgb {
  uint8_t red, green, blue;
};

// One PNG as its raw samples: `samples` holds width*height*channels values of
// `bitDepth` bits each (palette indices for a palette image), row by row.
struct PngImage {
  uint32_t width = 0;
  uint32_t height = 0;
  int colorType = 0;  // PNG_COLOR_TYPE_*
  int bitDepth = 8;
  bool interlaced = false;
  std::vector<uint16_t> samples;
  std::vector<PngRgb> palette;
  std::vector<uint8_t> paletteAlpha;          // tRNS of a palette image
  std::optional<std::vector<uint16_t>> transparentSample;  // tRNS of grey (1) or RGB (3)
  std::optional<PngPhys> phys;
};

int ChannelsOf(int colorType);
Bytes EncodePng(const PngImage& image);

struct PngHeader {
  uint32_t width;
  uint32_t height;
  int colorType;
  int bitDepth;
  int interlace;
  bool hasPhys;
  PngPhys phys;
};
// Reads the header of a PNG written by the code under test (fails the test
// when libpng rejects it).
PngHeader ReadPngHeader(const Bytes& png);

// --- JPEG ---------------------------------------------------------------------

enum class JpegKind { kGrey, kYCbCr, kRgb, kCmyk, kYcck };

struct JpegImage {
  uint32_t width = 0;
  uint32_t height = 0;
  JpegKind kind = JpegKind::kYCbCr;
  std::vector<uint8_t> samples;  // interleaved: 1 grey, 3 RGB, 4 CMYK as stored
  bool adobeMarker = false;      // CMYK / YCCK only (YCCK always has one)
  bool jfif = true;              // grey / YCbCr only
  int densityUnit = 0;
  uint16_t xDensity = 1;
  uint16_t yDensity = 1;
};

Bytes EncodeJpeg(const JpegImage& image);

struct JpegHeader {
  int components;
  int hSampling[3];
  int vSampling[3];
  bool sawJfif;
  int densityUnit;
  int xDensity;
  int yDensity;
  uint16_t lumaQuant[64];
};
JpegHeader ReadJpegHeader(const Bytes& jpeg);

}  // namespace hostkit_test

// SPDX-License-Identifier: Apache-2.0
// Decoded pixels in the layout of a cairo ARGB32 image surface.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pexolt::imaging {

// Each pixel is one native-endian 32-bit word 0xAARRGGBB with the colour
// premultiplied by alpha (bytes B,G,R,A on little-endian machines). Rows are
// `stride` bytes apart; stride is width * 4, which is what
// cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width) gives.
struct Image {
  int width = 0;
  int height = 0;
  int stride = 0;
  std::vector<uint8_t> pixels;
  bool hasAlpha = false;   // the file declares transparency (alpha channel or tRNS)
  double dpiX = 96.0;      // resolution from the file; 96 when absent or zero
  double dpiY = 96.0;
  std::string iccProfile;  // the embedded ICC profile, empty when the file had none
};

// The size and resolution a file declares.
struct ImageHeader {
  int width = 0;
  int height = 0;
  double dpiX = 96.0;  // 96 when absent or zero, as in Image
  double dpiY = 96.0;
};

// Bounds checked against the size a file declares before any pixel buffer
// is allocated.
struct DecodeLimits {
  uint64_t maxPixels = uint64_t{64} * 1024 * 1024;
  // cairo refuses image surfaces wider or taller than this.
  uint32_t maxDimension = 32767;
};

}  // namespace pexolt::imaging

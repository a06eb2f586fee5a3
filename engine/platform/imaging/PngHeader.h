// SPDX-License-Identifier: Apache-2.0
// The size and resolution a PNG file declares, read from its chunks without
// decoding any pixel.
#pragma once

#include <cstdint>
#include <string_view>

namespace pexolt::imaging {

struct PngHeader {
  uint32_t width = 0;   // pixels, from IHDR
  uint32_t height = 0;
  double dpi_x = 96;    // from pHYs in pixels per metre; 96 when absent, zero or not metric
  double dpi_y = 96;
};

// Throws std::invalid_argument for bytes that are not a PNG file: no
// signature, no IHDR first, a zero or oversized (> 2^31 - 1) dimension, or a
// chunk running past the end before the first IDAT.
PngHeader ReadPngHeader(std::string_view file);

}  // namespace pexolt::imaging

// SPDX-License-Identifier: Apache-2.0
// A page in plain memory: 8-bit gray, R G B or R G B A rows, as the raster
// writers (RasterWriters.h) take it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pexolt::imaging::raster {

enum class Colour { Gray, Rgb, Rgba };

struct Raster {
  int width = 0;
  int height = 0;
  int channels = 3;  // 1 gray, 3 R G B, 4 R G B A (not premultiplied)
  double xResolution = 96;
  double yResolution = 96;
  std::vector<uint8_t> pixels;  // rows top first, tightly packed

  size_t RowBytes() const { return static_cast<size_t>(width) * static_cast<size_t>(channels); }
  uint8_t* Row(int y) { return pixels.data() + static_cast<size_t>(y) * RowBytes(); }
  const uint8_t* Row(int y) const { return pixels.data() + static_cast<size_t>(y) * RowBytes(); }
};

// The raster turned clockwise by 90, 180 or 270 degrees (0: unchanged).
Raster Rotated(Raster raster, int degrees);

// An R G B or R G B A raster in the colour model asked for (gray by the
// Rec. 709 luma weights; alpha kept or added as opaque). Both hand back the
// raster itself, not a copy, when there is nothing to change.
Raster Converted(Raster raster, Colour colour);

}  // namespace pexolt::imaging::raster

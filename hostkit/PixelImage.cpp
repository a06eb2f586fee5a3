// SPDX-License-Identifier: Apache-2.0
#include "hostkit/PixelImage.h"

#include <limits>

namespace hostkit {

bool AllocatePixels(PixelImage& image, uint32_t width, uint32_t height) {
  const uint64_t bytes = uint64_t{width} * height * 3;
  // Runs before any field changes, so a refused size leaves the image as it was; a zero width or
  // height passes with an empty buffer.
  if (bytes > kMaxPixelBytes || bytes > std::numeric_limits<size_t>::max()) return false;
  image.width = width;
  image.height = height;
  image.bgr.resize(static_cast<size_t>(bytes));
  return true;
}

}  // namespace hostkit

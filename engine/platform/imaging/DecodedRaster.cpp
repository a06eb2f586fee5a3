// SPDX-License-Identifier: Apache-2.0
#include "engine/platform/imaging/DecodedRaster.h"

#include <cmath>
#include <cstdint>
#include <string>

#include "engine/platform/imaging/ImageError.h"

namespace pexolt::imaging {

// Guards the memory for decoded pixels at four bytes each: a declared size is checked against the
// caller's limits and the integer types before AllocatePixels reserves anything. The empty test
// comes first, so 0x70000 is Corrupt whatever the limits are. A size exactly at a limit passes.
void CheckPixelBounds(uint64_t width, uint64_t height, const DecodeLimits& limits, const char* format) {
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  if (width == 0 || height == 0) {
    throw ImageError(ImageErrorKind::Corrupt, std::string(format) + " image has no pixels (" + size + ")");
  }
  if (width > limits.maxDimension || height > limits.maxDimension) {
    throw ImageError(ImageErrorKind::TooLarge, std::string(format) + " image " + size +
                                                   " exceeds the maximum dimension " +
                                                   std::to_string(limits.maxDimension));
  }
  // Both factors are at most 2^32 here, so the product cannot wrap.
  const uint64_t pixelCount = width * height;
  if (pixelCount > limits.maxPixels) {
    throw ImageError(ImageErrorKind::TooLarge, std::string(format) + " image " + size +
                                                   " exceeds the maximum of " +
                                                   std::to_string(limits.maxPixels) + " pixels");
  }
  // This product may wrap, but the first test below then throws, so a wrapped value is never
  // relied on. The last test keeps a row within int, the type of the stride: at most 536870911
  // pixels.
  const uint64_t bytes = pixelCount * 4;
  if (pixelCount > UINT64_MAX / 4 || bytes > static_cast<uint64_t>(PTRDIFF_MAX) ||
      width * 4 > static_cast<uint64_t>(INT32_MAX)) {
    throw ImageError(ImageErrorKind::TooLarge, std::string(format) + " image " + size +
                                                   " does not fit in memory");
  }
}

void AllocatePixels(Image& image, uint64_t width, uint64_t height,
                    const DecodeLimits& limits, const char* format) {
  // Throws before image is touched; once passed, the byte count, width and stride below fit their
  // types.
  CheckPixelBounds(width, height, limits, format);
  const uint64_t bytes = width * height * 4;
  image.width = static_cast<int>(width);
  image.height = static_cast<int>(height);
  image.stride = static_cast<int>(width * 4);
  image.pixels.resize(static_cast<size_t>(bytes));
}

double DpiOrDefault(double dpi) {
  // The finite test also turns away infinity, which is above 0: 72 stays 72, while NaN and -72
  // become 96.
  return std::isfinite(dpi) && dpi > 0 ? dpi : 96.0;
}

}  // namespace pexolt::imaging

// PNG decoding and encoding between memory buffers and PixelImage (libpng).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "hostkit/pixel_image.h"

namespace hostkit {

bool HasPngSignature(const uint8_t* data, size_t size);

// Every colour type and bit depth, interlaced or not; transparency (alpha or
// tRNS) is composited over white. Resolution from pHYs in pixels per metre,
// else 0.
CodecStatus DecodePng(const uint8_t* data, size_t size, PixelImage& image);

// 8-bit RGB, not interlaced; pHYs when both resolutions are positive.
CodecStatus EncodePng(const PixelImage& image, std::vector<uint8_t>& encoded);

}  // namespace hostkit

// One decoded RGB or RGBA row (8 bits a sample) to the kernel bitmap's B, G, R
// order, transparency composited over white. Both PNG decoding paths use it,
// so that they deliver the same pixels.
#pragma once

#include <cstdint>

namespace hostkit {

inline uint8_t OverWhite(uint32_t value, uint32_t alpha) {
  return static_cast<uint8_t>((value * alpha + 255 * (255 - alpha) + 127) / 255);
}

inline void StoreAsBgr(const uint8_t* source, int channels, uint32_t width, uint8_t* bgr) {
  if (channels == 3) {
    for (uint32_t x = 0; x < width; ++x, source += 3, bgr += 3) {
      bgr[0] = source[2], bgr[1] = source[1], bgr[2] = source[0];
    }
    return;
  }
  for (uint32_t x = 0; x < width; ++x, source += 4, bgr += 3) {
    const uint32_t alpha = source[3];
    if (alpha == 255) {
      bgr[0] = source[2], bgr[1] = source[1], bgr[2] = source[0];
    } else if (alpha == 0) {
      bgr[0] = bgr[1] = bgr[2] = 255;
    } else {
      bgr[0] = OverWhite(source[2], alpha);
      bgr[1] = OverWhite(source[1], alpha);
      bgr[2] = OverWhite(source[0], alpha);
    }
  }
}

}  // namespace hostkit

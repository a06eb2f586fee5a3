// SPDX-License-Identifier: Apache-2.0
// Turns a decoder's working layout into premultiplied native ARGB32 in
// place, applying the source profile on the way.
#pragma once

#include <string_view>

#include "engine/platform/imaging/DecodedRaster.h"

namespace pexolt::imaging {

// Converts from `overrideProfile` when it is not empty, else from the
// embedded raster.image.iccProfile. Without a usable profile the colours are
// left as they are, except that CMYK always becomes RGB (naively then).
Image FinishPixels(DecodedRaster&& raster, std::string_view overrideProfile);

// round(colour * alpha / 255), exact for all 8-bit inputs.
inline uint8_t Premultiply(unsigned colour, unsigned alpha) {
  const unsigned t = colour * alpha + 128;
  return static_cast<uint8_t>((t + (t >> 8)) >> 8);
}

// round(colour * 255 / alpha) clamped to 255; alpha must not be zero.
inline uint8_t Unpremultiply(unsigned colour, unsigned alpha) {
  const unsigned value = (colour * 255 + alpha / 2) / alpha;
  return static_cast<uint8_t>(value > 255 ? 255 : value);
}

}  // namespace pexolt::imaging

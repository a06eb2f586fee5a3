// SPDX-License-Identifier: Apache-2.0
// Turns a decoder's working layout into premultiplied native ARGB32 in
// place, applying the source profile on the way.
#pragma once

#include <array>
#include <cstdint>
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

namespace unpremultiply {
// ceil(2^24 / alpha): for every n below 2^16, (n * r) >> 24 is n / alpha
// (the error n * (r - 2^24 / alpha) / 2^24 stays below 1/256, less than the
// distance 1/alpha of n / alpha from the next integer). A multiplication
// costs a fraction of a division.
inline constexpr std::array<uint32_t, 256> kReciprocals = [] {
  std::array<uint32_t, 256> reciprocals{};
  for (uint32_t alpha = 1; alpha < 256; ++alpha) reciprocals[alpha] = ((uint32_t{1} << 24) + alpha - 1) / alpha;
  return reciprocals;
}();
}  // namespace unpremultiply

// round(colour * 255 / alpha) clamped to 255; 0 for alpha 0 (whose
// reciprocal is 0), so that callers need no branch for transparent pixels.
inline uint8_t Unpremultiply(unsigned colour, unsigned alpha) {
  const uint64_t numerator = colour * 255 + alpha / 2;  // below 2^16 for 8-bit inputs
  const auto value = static_cast<unsigned>((numerator * unpremultiply::kReciprocals[alpha]) >> 24);
  return static_cast<uint8_t>(value > 255 ? 255 : value);
}

}  // namespace pexolt::imaging

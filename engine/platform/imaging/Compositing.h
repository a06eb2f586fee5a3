// SPDX-License-Identifier: Apache-2.0
// The 8-bit alpha arithmetic that the engine's page encoder and the host's
// PNG decoder share: premultiplying, unpremultiplying, and compositing over
// white. Both sides must round alike, so that a page composited by the
// filter is byte for byte the page that the host would composite from a
// straight-alpha PNG. Header-only, like PngPrivate.h, so that the bgr codecs
// need nothing more of this library.
#pragma once

#include <array>
#include <cstdint>

namespace pexolt::imaging {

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

// A straight-alpha colour sample composited over white, rounded to nearest.
inline uint8_t OverWhite(uint32_t straight, uint32_t alpha) {
  return static_cast<uint8_t>((straight * alpha + 255 * (255 - alpha) + 127) / 255);
}

// A premultiplied colour sample composited over white: colour + 255 - alpha,
// at most 255. For every pair of 8-bit values this is exactly what comes out
// of a straight-alpha PNG, OverWhite(Unpremultiply(colour, alpha), alpha):
// the straight colour is within half a step of colour * 255 / alpha, so
// multiplied back by alpha / 255 it rounds to the colour again (a colour
// above its alpha, which no premultiplied pixel has, unpremultiplies to 255
// and stays white). A saturating byte add, which SIMD does 16 at a time.
inline uint8_t PremultipliedOverWhite(unsigned colour, unsigned alpha) {
  const unsigned sum = colour + 255 - alpha;
  return static_cast<uint8_t>(sum > 255 ? 255 : sum);
}

}  // namespace pexolt::imaging

// SPDX-License-Identifier: Apache-2.0
#include "engine/platform/imaging/StraightRgba.h"

#include <cstring>

#include "engine/platform/imaging/Compositing.h"
#include "engine/platform/imaging/Sse2Pixels.h"

namespace pexolt::imaging {
namespace {

// R,G,B,A bytes in memory order, packed into a native word.
uint32_t PackRgba(unsigned r, unsigned g, unsigned b, unsigned a) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  return r << 24 | g << 16 | b << 8 | a;
#else
  return a << 24 | b << 16 | g << 8 | r;
#endif
}

// The straight R,G,B,A bytes of one premultiplied native 0xAARRGGBB word.
// No branch for alpha 0 or 255: both come out exact from the one formula, and
// the pixels that get here, at the edges of what is drawn, mix all three.
inline uint32_t StraightRgba(uint32_t word) {
  const unsigned a = word >> 24;
  const unsigned r = (word >> 16) & 0xff, g = (word >> 8) & 0xff, b = word & 0xff;
  return PackRgba(Unpremultiply(r, a), Unpremultiply(g, a), Unpremultiply(b, a), a);
}

}  // namespace

// Opaque pixels, most of a page, take no division, and a group of them only
// has red and blue exchanged, for the whole group at once; a group of
// transparent ones is copied as it is.
void StraightRgbaRow(const uint8_t* argb, uint8_t* rgba, int width) {
  constexpr int kGroup = 8;
  int x = 0;
#if defined(__SSE2__)
  const __m128i alphas = _mm_set1_epi32(static_cast<int>(0xff000000u));
  for (; x + kGroup <= width; x += kGroup, argb += 4 * kGroup, rgba += 4 * kGroup) {
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(argb));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(argb + 16));
    if (sse2::AllSet(_mm_and_si128(low, high), alphas)) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(rgba), sse2::SwapFirstAndThirdBytes(low));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(rgba + 16), sse2::SwapFirstAndThirdBytes(high));
    } else if (sse2::AllClear(_mm_or_si128(low, high), _mm_set1_epi32(-1))) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(rgba), low);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(rgba + 16), high);
    } else {
      uint32_t words[kGroup];
      std::memcpy(words, argb, sizeof words);
      for (uint32_t& word : words) word = StraightRgba(word);
      std::memcpy(rgba, words, sizeof words);
    }
  }
#else
  for (; x + kGroup <= width; x += kGroup, argb += 4 * kGroup, rgba += 4 * kGroup) {
    uint32_t words[kGroup];
    std::memcpy(words, argb, sizeof words);
    uint32_t all = ~0u, any = 0;
    for (const uint32_t word : words) all &= word, any |= word;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    const bool opaque = (all >> 24) == 0xff;
#else
    const bool opaque = false;
#endif
    if (opaque) {
      for (uint32_t& word : words) word = (word & 0xff00ff00u) | ((word >> 16) & 0xffu) | ((word & 0xffu) << 16);
    } else if (any != 0) {
      for (uint32_t& word : words) word = StraightRgba(word);
    }
    std::memcpy(rgba, words, sizeof words);
  }
#endif
  for (; x < width; ++x, argb += 4, rgba += 4) {
    uint32_t word;
    std::memcpy(&word, argb, 4);
    word = StraightRgba(word);
    std::memcpy(rgba, &word, 4);
  }
}

}  // namespace pexolt::imaging

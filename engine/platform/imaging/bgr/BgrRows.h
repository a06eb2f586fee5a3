// SPDX-License-Identifier: Apache-2.0
// One decoded RGB or RGBA row (8 bits a sample) to the kernel bitmap's B, G, R
// order, transparency composited over white. Both PNG decoding paths use it,
// so that they deliver the same pixels.
#pragma once

#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/platform/imaging/Compositing.h"
#include "engine/platform/imaging/Sse2Pixels.h"

namespace pexolt::imaging::bgr {

// R, G, B, A bytes in memory order as a native word, and back to B, G, R.
inline uint32_t LoadRgba(const uint8_t* pixel) {
  uint32_t word;
  std::memcpy(&word, pixel, 4);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  word = __builtin_bswap32(word);
#endif
  return word;  // 0xAABBGGRR
}

// B, G, R of an opaque word in the first three bytes of a 4-byte store; the
// fourth lands on the next pixel, which is written after it.
inline void StoreOpaqueBgrAndOneMore(uint32_t rgba, uint8_t* bgr) {
  uint32_t word = __builtin_bswap32(rgba) >> 8;  // 0x00RRGGBB
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  word = __builtin_bswap32(word);
#endif
  std::memcpy(bgr, &word, 4);
}

inline void StoreBgr(uint32_t rgba, uint8_t* bgr) {
  const uint32_t alpha = rgba >> 24;
  const uint32_t r = rgba & 0xFF, g = (rgba >> 8) & 0xFF, b = (rgba >> 16) & 0xFF;
  if (alpha == 255) {
    bgr[0] = static_cast<uint8_t>(b), bgr[1] = static_cast<uint8_t>(g), bgr[2] = static_cast<uint8_t>(r);
  } else if (alpha == 0) {
    bgr[0] = bgr[1] = bgr[2] = 255;
  } else {
    bgr[0] = OverWhite(b, alpha);
    bgr[1] = OverWhite(g, alpha);
    bgr[2] = OverWhite(r, alpha);
  }
}

// A row of 3-byte pixels with their first and third bytes swapped: R, G, B
// to B, G, R and back; `from` and `to` do not overlap. With SSE2, five
// pixels at a time: each byte of a 16-byte load is moved two places down,
// two up or not at all, and the 16-byte store's last byte, the first of the
// sixth pixel, is written again by the next store. Then, on a little-endian
// machine, every pixel but the last moves as one 4-byte word whose fourth
// byte the next pixel overwrites.
inline void CopySwappingRedAndBlue(const uint8_t* from, uint32_t width, uint8_t* to) {
  uint32_t x = 0;
#if defined(__SSE2__)
  // Bytes 0, 3, 6, 9, 12 take the byte two places up; 2, 5, 8, 11, 14 the one two places down.
  const __m128i firsts = _mm_setr_epi8(-1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, 0);
  const __m128i middles = _mm_setr_epi8(0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0);
  const __m128i lasts = _mm_setr_epi8(0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0);
  for (; x + 6 <= width; x += 5, from += 15, to += 15) {
    const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    const __m128i swapped = _mm_or_si128(_mm_or_si128(_mm_and_si128(_mm_srli_si128(pixels, 2), firsts),
                                                      _mm_and_si128(pixels, middles)),
                                         _mm_and_si128(_mm_slli_si128(pixels, 2), lasts));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), swapped);
  }
#endif
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  for (; x + 1 < width; ++x, from += 3, to += 3) {
    uint32_t word;
    std::memcpy(&word, from, 4);
    word = __builtin_bswap32(word) >> 8;  // 1 2 3 next -> 3 2 1 0
    std::memcpy(to, &word, 4);
  }
#endif
  for (; x < width; ++x, from += 3, to += 3) to[0] = from[2], to[1] = from[1], to[2] = from[0];
}

inline void StoreAsBgr(const uint8_t* source, int channels, uint32_t width, uint8_t* bgr) {
  if (channels == 3) {
    CopySwappingRedAndBlue(source, width, bgr);
    return;
  }
  if (width == 0) return;
  uint32_t x = 0;
#if defined(__SSE2__)
  // Eight pixels at a time where all eight are transparent or all opaque,
  // tested and moved in SSE2 registers; the row's last pixel is left to the
  // end, like the groups below leave it.
  const __m128i alphas = _mm_set1_epi32(static_cast<int>(0xff000000u));
  for (; x + 8 < width; x += 8, source += 32, bgr += 24) {
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 16));
    if (imaging::sse2::AllClear(_mm_or_si128(low, high), alphas)) {
      std::memset(bgr, 255, 24);
    } else if (imaging::sse2::AllSet(_mm_and_si128(low, high), alphas)) {
      imaging::sse2::StoreTwelve(imaging::sse2::PackThreeOfFour(imaging::sse2::SwapFirstAndThirdBytes(low)), bgr);
      imaging::sse2::StoreTwelve(imaging::sse2::PackThreeOfFour(imaging::sse2::SwapFirstAndThirdBytes(high)), bgr + 12);
    } else {
      for (int i = 0; i < 8; ++i) StoreBgr(LoadRgba(source + 4 * i), bgr + 3 * i);
    }
  }
#endif
  // Four pixels at a time where all four are transparent (the blank space
  // of a rendered page) or all opaque: one test for the group instead of
  // one branch a pixel. A group is followed by at least one more pixel, so
  // the opaque stores may spill into it.
  for (; x + 4 < width; x += 4, source += 16, bgr += 12) {
    const uint32_t p0 = LoadRgba(source), p1 = LoadRgba(source + 4), p2 = LoadRgba(source + 8),
                   p3 = LoadRgba(source + 12);
    if (((p0 | p1 | p2 | p3) >> 24) == 0) {
      std::memset(bgr, 255, 12);
    } else if (((p0 & p1 & p2 & p3) >> 24) == 255) {
      StoreOpaqueBgrAndOneMore(p0, bgr);
      StoreOpaqueBgrAndOneMore(p1, bgr + 3);
      StoreOpaqueBgrAndOneMore(p2, bgr + 6);
      StoreOpaqueBgrAndOneMore(p3, bgr + 9);
    } else {
      StoreBgr(p0, bgr);
      StoreBgr(p1, bgr + 3);
      StoreBgr(p2, bgr + 6);
      StoreBgr(p3, bgr + 9);
    }
  }
  // Every pixel but the last may spill one byte into its successor.
  for (; x + 1 < width; ++x, source += 4, bgr += 3) {
    const uint32_t rgba = LoadRgba(source);
    if ((rgba >> 24) == 255) {
      StoreOpaqueBgrAndOneMore(rgba, bgr);
    } else {
      StoreBgr(rgba, bgr);
    }
  }
  StoreBgr(LoadRgba(source), bgr);
}

}  // namespace pexolt::imaging::bgr

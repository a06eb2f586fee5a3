// SPDX-License-Identifier: Apache-2.0
// Four 4-byte pixels in an SSE2 register, for the page encoder and the
// host's PNG decoder, which move pixels between 4-byte R, G, B, A (or
// B, G, R, A) and 3-byte rows of either order. Header-only, like
// PngPrivate.h, so that the bgr codecs need nothing more of this library.
#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>

#include <cstdint>
#include <cstring>

namespace pexolt::imaging::sse2 {

// Each word's first and third bytes exchanged: R, G, B, A to B, G, R, A and back.
inline __m128i SwapFirstAndThirdBytes(__m128i words) {
  const __m128i secondAndFourth = _mm_and_si128(words, _mm_set1_epi32(static_cast<int>(0xff00ff00u)));
  const __m128i third = _mm_and_si128(_mm_srli_epi32(words, 16), _mm_set1_epi32(0xff));
  const __m128i first = _mm_slli_epi32(_mm_and_si128(words, _mm_set1_epi32(0xff)), 16);
  return _mm_or_si128(secondAndFourth, _mm_or_si128(third, first));
}

// The first three bytes of each of the four words, one after the other in
// the low twelve bytes.
inline __m128i PackThreeOfFour(__m128i words) {
  // Each pair of words to six bytes at the start of its half...
  const __m128i pairs = _mm_or_si128(
      _mm_and_si128(words, _mm_set_epi32(0, 0xffffff, 0, 0xffffff)),
      _mm_and_si128(_mm_srli_epi64(words, 8), _mm_set_epi32(0xffff, static_cast<int>(0xff000000u), 0xffff,
                                                             static_cast<int>(0xff000000u))));
  // ...and the second half's six moved down to follow the first's.
  return _mm_or_si128(_mm_and_si128(pairs, _mm_set_epi32(0, 0, 0xffff, -1)),
                      _mm_and_si128(_mm_srli_si128(pairs, 2), _mm_set_epi32(0, -1, static_cast<int>(0xffff0000u), 0)));
}

// The low twelve bytes to `to`, and nothing after them.
inline void StoreTwelve(__m128i bytes, uint8_t* to) {
  _mm_storel_epi64(reinterpret_cast<__m128i*>(to), bytes);
  const auto last = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(bytes, 8)));
  std::memcpy(to + 8, &last, 4);
}

// True when each word's bits under `mask` are all set.
inline bool AllSet(__m128i words, __m128i mask) {
  return _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(words, mask), mask)) == 0xffff;
}

// True when each word's bits under `mask` are all clear.
inline bool AllClear(__m128i words, __m128i mask) {
  return _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(words, mask), _mm_setzero_si128())) == 0xffff;
}

}  // namespace pexolt::imaging::sse2
#endif

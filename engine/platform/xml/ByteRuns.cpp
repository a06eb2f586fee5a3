// SPDX-License-Identifier: Apache-2.0
#include "engine/platform/xml/ByteRuns.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace pexolt::xml {
namespace {

// A CR in the very last byte of the view counts as lone. The size test comes first so that in[i +
// 1] is read only when that byte exists.
bool IsLoneCr(std::string_view in, size_t i) { return in[i] == '\r' && (i + 1 == in.size() || in[i + 1] != '\n'); }

}  // namespace

// Needs from <= to <= in.size(), since to - i is unsigned and would wrap otherwise. In "a\r\nb\rc"
// the CR at 1 is passed over because the LF at 2 counts for the pair, and the CR at 4 counts
// itself, giving 2.
uint64_t CountLineEnds(std::string_view in, size_t from, size_t to) {
  uint64_t lines = 0;
  size_t i = from;
#ifdef __SSE2__
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i zero = _mm_setzero_si128();
  while (to - i >= 16) {
    // Byte counters of LFs, summed before any can pass 255.
    __m128i counts = zero;
    for (int block = 0; block < 255 && to - i >= 16; ++block, i += 16) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in.data() + i));
      // A matching byte compares to 0xFF, which is -1, so subtracting it adds one to that byte's
      // counter.
      counts = _mm_sub_epi8(counts, _mm_cmpeq_epi8(bytes, lf));
      int crs = _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, cr));
      while (crs != 0) {
        // Looks in the whole view rather than the loaded block, so a CR in the block's last byte
        // still sees the byte that follows it.
        if (IsLoneCr(in, i + static_cast<size_t>(__builtin_ctz(crs)))) ++lines;
        crs &= crs - 1;
      }
    }
    // Adds up each half's eight counters. A half reaches at most 8 * 255 = 2040, so reading its
    // low 32 bits loses nothing.
    const __m128i sums = _mm_sad_epu8(counts, zero);
    lines += static_cast<uint64_t>(_mm_cvtsi128_si32(sums)) +
             static_cast<uint64_t>(_mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums)));
  }
#endif
  for (; i < to; ++i) {
    if (in[i] == '\n' || IsLoneCr(in, i)) ++lines;
  }
  return lines;
}

// Counts bytes without regard to context, so end tags count too: <a b="c"></a> gives two angle
// brackets and two quotes for one element and one attribute.
MarkupBounds CountMarkupBounds(std::string_view in) {
  MarkupBounds bounds;
  size_t i = 0;
#ifdef __SSE2__
  const __m128i zero = _mm_setzero_si128();
  const auto add = [&zero](__m128i counts) {
    const __m128i sums = _mm_sad_epu8(counts, zero);
    return static_cast<size_t>(_mm_cvtsi128_si32(sums)) +
           static_cast<size_t>(_mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums)));
  };
  while (in.size() - i >= 16) {
    __m128i angles = zero;
    __m128i quotes = zero;
    for (int block = 0; block < 255 && in.size() - i >= 16; ++block, i += 16) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in.data() + i));
      angles = _mm_sub_epi8(angles, _mm_cmpeq_epi8(bytes, _mm_set1_epi8('<')));
      quotes = _mm_sub_epi8(quotes, _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('"')),
                                                 _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\''))));
    }
    bounds.angle_brackets += add(angles);
    bounds.quotes += add(quotes);
  }
#endif
  for (; i < in.size(); ++i) {
    if (in[i] == '<') ++bounds.angle_brackets;
    if (in[i] == '"' || in[i] == '\'') ++bounds.quotes;
  }
  return bounds;
}

}  // namespace pexolt::xml

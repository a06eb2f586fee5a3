// SPDX-License-Identifier: Apache-2.0
// The inner loops of reading markup, many bytes at a time: how far a run of
// bytes that needs no closer look goes, and how many lines a stretch ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace pexolt::xml {
namespace runs {

template <char... kStops>
inline bool IsRunByte(char c) {
  return c >= 0x20 && c < 0x7F && ((c != kStops) && ...);
}

// Inline: the tokenizer takes a run per attribute value and per gap between
// tags, most of them a few bytes long, where a call costs as much as the run.
template <char... kStops>
inline size_t SkipRun(std::string_view in, size_t pos) {
  const char* p = in.data() + pos;
  const char* const end = in.data() + in.size();
#ifdef __SSE2__
  // Compared as signed bytes, everything below 0x20 and every byte from 0x80
  // up is less than 0x20.
  const __m128i space = _mm_set1_epi8(0x20);
  const __m128i del = _mm_set1_epi8(0x7F);
  while (end - p >= 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i stop = _mm_or_si128(_mm_cmplt_epi8(bytes, space), _mm_cmpeq_epi8(bytes, del));
    ((stop = _mm_or_si128(stop, _mm_cmpeq_epi8(bytes, _mm_set1_epi8(kStops)))), ...);
    const int mask = _mm_movemask_epi8(stop);
    if (mask != 0) return static_cast<size_t>(p - in.data()) + static_cast<size_t>(__builtin_ctz(mask));
    p += 16;
  }
#endif
  while (p < end && IsRunByte<kStops...>(*p)) ++p;
  return static_cast<size_t>(p - in.data());
}

}  // namespace runs

// The offset of the first byte at or after pos in character data that needs a
// look: anything but printable ASCII (so controls, tab, LF, CR, DEL and every
// byte of a multi-byte character), '<', '&' or ']'. in.size() when none.
inline size_t SkipTextRun(std::string_view in, size_t pos) { return runs::SkipRun<'<', '&', ']'>(in, pos); }

// The same in an attribute value, where '<', '&' and both quotes need a look.
inline size_t SkipValueRun(std::string_view in, size_t pos) {
  return runs::SkipRun<'<', '&', '"', '\''>(in, pos);
}

// The offset of the first byte at or after pos that is not an ASCII letter,
// digit, '_', '-' or '.'; in.size() when none. Found without a branch per
// byte: a name's end is where the tokenizer's byte loop mispredicted.
inline size_t SkipNameRun(std::string_view in, size_t pos) {
  const char* p = in.data() + pos;
  const char* const end = in.data() + in.size();
#ifdef __SSE2__
  while (end - p >= 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // Setting bit 5 folds upper case onto lower case and moves no other byte
    // into 'a'..'z'; bytes from 0x80 up are negative and in no range.
    const __m128i folded = _mm_or_si128(bytes, _mm_set1_epi8(0x20));
    const __m128i letter = _mm_and_si128(_mm_cmpgt_epi8(folded, _mm_set1_epi8('a' - 1)),
                                         _mm_cmplt_epi8(folded, _mm_set1_epi8('z' + 1)));
    const __m128i digit = _mm_and_si128(_mm_cmpgt_epi8(bytes, _mm_set1_epi8('0' - 1)),
                                        _mm_cmplt_epi8(bytes, _mm_set1_epi8('9' + 1)));
    const __m128i other = _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('_')),
                                       _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('-')),
                                                    _mm_cmpeq_epi8(bytes, _mm_set1_epi8('.'))));
    const int stops = ~_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(letter, digit), other)) & 0xFFFF;
    if (stops != 0) return static_cast<size_t>(p - in.data()) + static_cast<size_t>(__builtin_ctz(stops));
    p += 16;
  }
#endif
  while (p < end) {
    const char c = *p;
    const char folded = static_cast<char>(c | 0x20);
    if (!((folded >= 'a' && folded <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.')) break;
    ++p;
  }
  return static_cast<size_t>(p - in.data());
}

// The line ends in in[from, to) as expat counts them: every LF, and every CR
// not followed by LF (the byte after `to` is looked at for a CR just before it).
uint64_t CountLineEnds(std::string_view in, size_t from, size_t to);

// How many '<' and how many quote characters (either kind) in holds: bounds
// on the elements and attributes of a document, to size a tree up front.
struct MarkupBounds {
  size_t angle_brackets = 0;
  size_t quotes = 0;
};
MarkupBounds CountMarkupBounds(std::string_view in);

}  // namespace pexolt::xml

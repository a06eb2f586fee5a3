// SPDX-License-Identifier: Apache-2.0
// Deflate's match symbols and fixed Huffman codes (RFC 1951, 3.2.5-3.2.6)
// for the coders that write their own blocks: the run coder of the engine's page encoder
// (RunDeflate.cpp) and the repeated rows of the B, G, R encoder
// (bgr/PngEncode.cpp). Header-only, like PngPrivate.h, so that the bgr
// codecs need nothing more of this library.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pexolt::imaging::fixedcodes {

inline constexpr size_t kMinMatch = 3;
inline constexpr size_t kMaxMatch = 258;
inline constexpr size_t kMaxDistance = 32768;
inline constexpr int kEndOfBlock = 256;

struct Code {
  uint32_t bits;  // as they go into the stream, least significant first
  int count;
};

// Huffman codes are sent most significant bit first.
inline constexpr uint32_t Reversed(uint32_t code, int count) {
  uint32_t result = 0;
  for (int i = 0; i < count; ++i, code >>= 1) result = (result << 1) | (code & 1);
  return result;
}

inline constexpr Code FixedLiteralCode(int symbol) {
  if (symbol < 144) return {Reversed(0x30 + symbol, 8), 8};
  if (symbol < 256) return {Reversed(0x190 + (symbol - 144), 9), 9};
  if (symbol < 280) return {Reversed(symbol - 256, 7), 7};
  return {Reversed(0xC0 + (symbol - 280), 8), 8};
}

inline constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                             31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
inline constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                             2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
inline constexpr uint16_t kDistanceBase[30] = {1,    2,    3,    4,    5,    7,     9,     13,    17,  25,
                                               33,   49,   65,   97,   129,  193,   257,   385,   513, 769,
                                               1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
inline constexpr uint8_t kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                               6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// A match length or distance as its symbol's index (the literal/length
// symbol is 257 + index) and the extra bits that follow the symbol's code.
struct Symbol {
  int index;
  uint32_t extra;
  int extraCount;
};

// Of a match length, 3 to 258.
inline constexpr Symbol LengthSymbol(size_t length) {
  int index = 28;
  while (kLengthBase[index] > length) --index;
  return {index, static_cast<uint32_t>(length - kLengthBase[index]), kLengthExtra[index]};
}

// Of a match distance, 1 to 32768.
inline constexpr Symbol DistanceSymbol(size_t distance) {
  int index = 29;
  while (kDistanceBase[index] > distance) --index;
  return {index, static_cast<uint32_t>(distance - kDistanceBase[index]), kDistanceExtra[index]};
}

// The fixed code of a match length with its extra bits.
inline constexpr Code FixedLengthCode(size_t length) {
  const Symbol symbol = LengthSymbol(length);
  const Code code = FixedLiteralCode(257 + symbol.index);
  return {code.bits | symbol.extra << code.count, code.count + symbol.extraCount};
}

// The fixed code of a match distance with its extra bits.
inline constexpr Code DistanceCode(size_t distance) {
  const Symbol symbol = DistanceSymbol(distance);
  return {Reversed(static_cast<uint32_t>(symbol.index), 5) | symbol.extra << 5, 5 + symbol.extraCount};
}

// The piece of a match of `length` bytes (at least kMinMatch) to code next:
// at most kMaxMatch, and never leaving a remainder shorter than kMinMatch.
inline constexpr size_t MatchPiece(size_t length) {
  size_t piece = length < kMaxMatch ? length : kMaxMatch;
  if (length - piece != 0 && length - piece < kMinMatch) piece = length - kMinMatch;
  return piece;
}

}  // namespace pexolt::imaging::fixedcodes

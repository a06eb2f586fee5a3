// SPDX-License-Identifier: Apache-2.0
#include "engine/platform/imaging/RunDeflate.h"

#include <algorithm>
#include <cstring>

namespace pexolt::imaging {
namespace {

constexpr size_t kMinMatch = 3;
constexpr size_t kMaxMatch = 258;
constexpr size_t kMaxDistance = 32768;
constexpr size_t kPixelBytes = 4;
constexpr int kEndOfBlock = 256;

struct Code {
  uint32_t bits;  // as they go into the stream, least significant first
  int count;
};

// Huffman codes are sent most significant bit first.
uint32_t Reversed(uint32_t code, int count) {
  uint32_t result = 0;
  for (int i = 0; i < count; ++i, code >>= 1) result = (result << 1) | (code & 1);
  return result;
}

Code FixedLiteralCode(int symbol) {
  if (symbol < 144) return {Reversed(0x30 + symbol, 8), 8};
  if (symbol < 256) return {Reversed(0x190 + (symbol - 144), 9), 9};
  if (symbol < 280) return {Reversed(symbol - 256, 7), 7};
  return {Reversed(0xC0 + (symbol - 280), 8), 8};
}

constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t kDistanceBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                        193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                        6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// The fixed codes of every literal and of every match length with its extra
// bits, worked out once (immutable after that).
struct FixedCodes {
  Code literal[288];
  Code length[kMaxMatch + 1];

  FixedCodes() {
    for (int symbol = 0; symbol < 288; ++symbol) literal[symbol] = FixedLiteralCode(symbol);
    for (int index = 0; index < 29; ++index) {
      const Code code = literal[257 + index];
      // 258 has a code of its own; 284's range stops at 257.
      const size_t span = index == 28 ? 1 : index == 27 ? 31 : size_t{1} << kLengthExtra[index];
      for (size_t extra = 0; extra < span; ++extra) {
        length[kLengthBase[index] + extra] = {code.bits | static_cast<uint32_t>(extra) << code.count,
                                              code.count + kLengthExtra[index]};
      }
    }
  }
};

const FixedCodes& Codes() {
  static const FixedCodes codes;
  return codes;
}

Code DistanceCode(size_t distance) {
  int index = 29;
  while (kDistanceBase[index] > distance) --index;
  return {Reversed(static_cast<uint32_t>(index), 5) | static_cast<uint32_t>(distance - kDistanceBase[index]) << 5,
          5 + kDistanceExtra[index]};
}

uint32_t PixelAt(const uint8_t* pixels, size_t x) {
  uint32_t value;
  std::memcpy(&value, pixels + x * kPixelBytes, kPixelBytes);
  return value;
}

}  // namespace

void RunDeflater::Start(std::string* output, size_t offset, size_t rowBytes, bool last, size_t limit) {
  output_ = output;
  offset_ = offset;
  used_ = 0;
  limit_ = limit;
  rowBytes_ = rowBytes;
  last_ = last;
  pending_ = 0;
  pendingBits_ = 0;
  const Code left = DistanceCode(kPixelBytes);
  leftBits_ = left.bits, leftCount_ = left.count;
  aboveCount_ = 0;
  if (rowBytes <= kMaxDistance) {
    const Code above = DistanceCode(rowBytes);
    aboveBits_ = above.bits, aboveCount_ = above.count;
  }
  if (output_->size() < offset_ + 64) output_->resize(offset_ + 64);
  Put(last ? 1u : 0u, 1);
  Put(1, 2);  // fixed Huffman codes
}

void RunDeflater::Put(uint32_t bits, int count) {
  pending_ |= static_cast<uint64_t>(bits) << pendingBits_;
  pendingBits_ += count;
  if (pendingBits_ >= 32) Drain();
}

// Moves the whole bytes of the bit buffer into the output, whose room the
// callers have made sure of.
void RunDeflater::Drain() {
  char* out = &(*output_)[offset_ + used_];
  while (pendingBits_ >= 8) {
    *out++ = static_cast<char>(pending_ & 0xFF);
    pending_ >>= 8;
    pendingBits_ -= 8;
    ++used_;
  }
}

void RunDeflater::Literal(uint8_t value) {
  const Code& code = Codes().literal[value];
  Put(code.bits, code.count);
}

void RunDeflater::Match(size_t length, uint32_t distanceBits, int distanceCount) {
  const Code* lengths = Codes().length;
  while (length > 0) {
    // A remainder shorter than the shortest match is avoided by a shorter piece before it.
    size_t piece = std::min(length, kMaxMatch);
    if (length - piece != 0 && length - piece < kMinMatch) piece = length - kMinMatch;
    Put(lengths[piece].bits, lengths[piece].count);
    Put(distanceBits, distanceCount);
    length -= piece;
  }
}

bool RunDeflater::AddRow(const uint8_t* row, const uint8_t* above) {
  // At most 9 bits for every byte of the row, and the bits still pending.
  const size_t worst = offset_ + used_ + rowBytes_ + rowBytes_ / 8 + 64;
  if (output_->size() < worst) output_->resize(std::max(worst, output_->size() * 2));

  Literal(row[0]);  // the filter type
  const uint8_t* pixels = row + 1;
  const uint8_t* abovePixels = above != nullptr && aboveCount_ != 0 ? above + 1 : nullptr;
  const size_t width = (rowBytes_ - 1) / kPixelBytes;
  for (size_t x = 0; x < width;) {
    size_t upRun = 0;
    if (abovePixels != nullptr) {
      while (x + upRun < width && PixelAt(pixels, x + upRun) == PixelAt(abovePixels, x + upRun)) ++upRun;
    }
    size_t leftRun = 0;
    if (x > 0) {
      const uint32_t left = PixelAt(pixels, x - 1);
      while (x + leftRun < width && PixelAt(pixels, x + leftRun) == left) ++leftRun;
    }
    if (upRun == 0 && leftRun == 0) {
      const uint8_t* pixel = pixels + x * kPixelBytes;
      Literal(pixel[0]), Literal(pixel[1]), Literal(pixel[2]), Literal(pixel[3]);
      ++x;
    } else if (leftRun >= upRun) {
      Match(leftRun * kPixelBytes, leftBits_, leftCount_);
      x += leftRun;
    } else {
      Match(upRun * kPixelBytes, aboveBits_, aboveCount_);
      x += upRun;
    }
  }
  return used_ <= limit_;
}

size_t RunDeflater::Finish() {
  if (output_->size() < offset_ + used_ + 64) output_->resize(offset_ + used_ + 64);
  const Code& end = Codes().literal[kEndOfBlock];
  Put(end.bits, end.count);
  if (!last_) Put(0, 3);  // an empty stored block, not final
  if (pendingBits_ % 8 != 0) Put(0, 8 - pendingBits_ % 8);
  if (!last_) {
    Put(0x0000, 16);
    Put(0xFFFF, 16);
  }
  Drain();
  return used_;
}

}  // namespace pexolt::imaging

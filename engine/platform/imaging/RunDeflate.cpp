// SPDX-License-Identifier: Apache-2.0
#include "engine/platform/imaging/RunDeflate.h"

#include <algorithm>
#include <cstring>

#include "engine/platform/imaging/DeflateCodes.h"

namespace pexolt::imaging {
namespace {

using fixedcodes::Code;
using fixedcodes::kEndOfBlock;
using fixedcodes::kMaxDistance;

// The fixed codes of every literal and of every match length with its extra
// bits, worked out once (immutable after that).
struct FixedCodes {
  Code literal[288];
  Code length[fixedcodes::kMaxMatch + 1];

  FixedCodes() {
    for (int symbol = 0; symbol < 288; ++symbol) literal[symbol] = fixedcodes::FixedLiteralCode(symbol);
    for (size_t length = fixedcodes::kMinMatch; length <= fixedcodes::kMaxMatch; ++length) {
      this->length[length] = fixedcodes::FixedLengthCode(length);
    }
  }
};

const FixedCodes& Codes() {
  static const FixedCodes codes;
  return codes;
}

// How many pixels from the start `a` and `b` have in common, up to
// `pixels`. The two may overlap: `b` a pixel before `a` asks how far the
// pixels repeat the one before them. Most runs in a glyph's rows are short,
// so this is inlined and stops at the first pixel that differs; 4-byte
// pixels are compared a word each, 3-byte ones a word at a time over their
// bytes (whole-pixel loads of three bytes would be pieced together in memory).
template <size_t kPixelBytes>
inline size_t SamePixels(const uint8_t* a, const uint8_t* b, size_t pixels) {
  if (kPixelBytes == 4) {
    size_t x = 0;
    for (; x < pixels; ++x) {
      uint32_t p, q;
      std::memcpy(&p, a + 4 * x, 4);
      std::memcpy(&q, b + 4 * x, 4);
      if (p != q) break;
    }
    return x;
  }
  const size_t length = pixels * kPixelBytes;
  size_t i = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  for (; i + 4 <= length; i += 4) {
    uint32_t p, q;
    std::memcpy(&p, a + i, 4);
    std::memcpy(&q, b + i, 4);
    if (p != q) return (i + static_cast<size_t>(__builtin_ctz(p ^ q)) / 8) / kPixelBytes;
  }
#endif
  while (i < length && a[i] == b[i]) ++i;
  return i / kPixelBytes;
}

}  // namespace

// The bit buffer and the output position while a row or a block end is
// coded. A local of the coding function, so that it stays in registers: as
// members, they would be stored back after every byte written through the
// output pointer, and on a 32-bit machine the 64-bit buffer would go through
// memory every time. No code is longer than 32 bits, so the buffer never
// holds more than 63.
struct BitWriter {
  uint64_t pending;
  int pendingBits;
  uint8_t* out;

  // Inlined: it runs for every literal and match.
  void Put(uint32_t bits, int count) {
    pending |= static_cast<uint64_t>(bits) << pendingBits;
    pendingBits += count;
    if (pendingBits >= 32) {
      const auto word = static_cast<uint32_t>(pending);
      const uint8_t bytes[4] = {static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8),
                                static_cast<uint8_t>(word >> 16), static_cast<uint8_t>(word >> 24)};
      std::memcpy(out, bytes, 4);
      out += 4;
      pending >>= 32;
      pendingBits -= 32;
    }
  }

  void Match(size_t length, uint32_t distanceBits, int distanceCount) {
    const Code* lengths = Codes().length;
    while (length > 0) {
      const size_t piece = fixedcodes::MatchPiece(length);
      Put(lengths[piece].bits, lengths[piece].count);
      Put(distanceBits, distanceCount);
      length -= piece;
    }
  }

  // Every whole byte of the buffer.
  void Flush() {
    while (pendingBits >= 8) {
      *out++ = static_cast<uint8_t>(pending & 0xFF);
      pending >>= 8;
      pendingBits -= 8;
    }
  }
};

uint8_t* RunDeflater::Output() const { return reinterpret_cast<uint8_t*>(&(*output_)[offset_]); }

BitWriter RunDeflater::Resume() const { return BitWriter{pending_, pendingBits_, Output() + used_}; }

void RunDeflater::Suspend(const BitWriter& bits) {
  pending_ = bits.pending;
  pendingBits_ = bits.pendingBits;
  used_ = static_cast<size_t>(bits.out - Output());
}

void RunDeflater::Start(std::string* output, size_t offset, size_t rowBytes, size_t pixelBytes, bool last,
                        size_t limit) {
  output_ = output;
  offset_ = offset;
  used_ = 0;
  limit_ = limit;
  rowBytes_ = rowBytes;
  pixelBytes_ = pixelBytes == 3 ? 3 : 4;
  last_ = last;
  pending_ = 0;
  pendingBits_ = 0;
  const Code left = fixedcodes::DistanceCode(pixelBytes_);
  leftBits_ = left.bits, leftCount_ = left.count;
  aboveCount_ = 0;
  if (rowBytes <= kMaxDistance) {
    const Code above = fixedcodes::DistanceCode(rowBytes);
    aboveBits_ = above.bits, aboveCount_ = above.count;
  }
  if (output_->size() < offset_ + 64) output_->resize(offset_ + 64);
  BitWriter bits = Resume();
  bits.Put(last ? 1u : 0u, 1);
  bits.Put(1, 2);  // fixed Huffman codes
  Suspend(bits);
}

bool RunDeflater::AddRow(const uint8_t* row, const uint8_t* above) {
  return pixelBytes_ == 3 ? AddRowOf<3>(row, above) : AddRowOf<4>(row, above);
}

// Runs to the left reach back one pixel also for 3-byte pixels, although
// libdeflate copies a match that reaches back less than a machine word byte
// by byte: coding them at two pixels' distance instead (the first pixel at
// one where the two before differ) made each page measured slower to
// inflate, the extra match a run costing more than the byte copies.
template <size_t kPixelBytes>
bool RunDeflater::AddRowOf(const uint8_t* row, const uint8_t* above) {
  // At most 9 bits for every byte of the row, and the bits still pending.
  const size_t worst = offset_ + used_ + rowBytes_ + rowBytes_ / 8 + 64;
  if (output_->size() < worst) output_->resize(std::max(worst, output_->size() * 2));

  const Code* literals = Codes().literal;
  BitWriter bits = Resume();
  bits.Put(literals[row[0]].bits, literals[row[0]].count);  // the filter type
  const uint8_t* pixels = row + 1;
  const uint8_t* abovePixels = above != nullptr && aboveCount_ != 0 ? above + 1 : nullptr;
  const size_t width = (rowBytes_ - 1) / kPixelBytes;
  // A row that repeats the one above whole (the blank space between lines of
  // text) is one run; a single compare finds it.
  if (abovePixels != nullptr && width != 0 && std::memcmp(pixels, abovePixels, width * kPixelBytes) == 0) {
    bits.Match(width * kPixelBytes, aboveBits_, aboveCount_);
    Suspend(bits);
    return CodedBytes() <= limit_;
  }
  for (size_t x = 0; x < width;) {
    const uint8_t* pixel = pixels + x * kPixelBytes;
    const size_t rest = width - x;
    const size_t leftRun = x > 0 ? SamePixels<kPixelBytes>(pixel, pixel - kPixelBytes, rest) : 0;
    // A run from above wins only by being longer, so it is worth finding
    // only when the pixel that ends the left run repeats the one above it:
    // in the blank space left of a glyph, both runs end on the glyph.
    size_t upRun = 0;
    if (abovePixels != nullptr) {
      const uint8_t* up = abovePixels + x * kPixelBytes;
      const size_t past = leftRun * kPixelBytes;
      if (leftRun == 0 || (leftRun < rest && std::memcmp(pixel + past, up + past, kPixelBytes) == 0)) {
        upRun = SamePixels<kPixelBytes>(pixel, up, rest);
      }
    }
    if (upRun == 0 && leftRun == 0) {
      // Two literals at a time: at most 18 bits, which the bit buffer takes.
      const Code& r = literals[pixel[0]], & g = literals[pixel[1]], & b = literals[pixel[2]];
      bits.Put(r.bits | g.bits << r.count, r.count + g.count);
      if (kPixelBytes == 4) {
        const Code& a = literals[pixel[3]];
        bits.Put(b.bits | a.bits << b.count, b.count + a.count);
      } else {
        bits.Put(b.bits, b.count);
      }
      ++x;
    } else if (leftRun >= upRun) {
      bits.Match(leftRun * kPixelBytes, leftBits_, leftCount_);
      x += leftRun;
    } else {
      bits.Match(upRun * kPixelBytes, aboveBits_, aboveCount_);
      x += upRun;
    }
  }
  Suspend(bits);
  return CodedBytes() <= limit_;
}

size_t RunDeflater::Finish() {
  if (output_->size() < offset_ + used_ + 64) output_->resize(offset_ + used_ + 64);
  BitWriter bits = Resume();
  const Code& end = Codes().literal[kEndOfBlock];
  bits.Put(end.bits, end.count);
  if (!last_) bits.Put(0, 3);  // an empty stored block, not final
  if (bits.pendingBits % 8 != 0) bits.Put(0, 8 - bits.pendingBits % 8);
  if (!last_) {
    bits.Put(0x0000, 16);
    bits.Put(0xFFFF, 16);
  }
  bits.Flush();
  Suspend(bits);
  return used_;
}

}  // namespace pexolt::imaging

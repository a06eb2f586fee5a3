// SPDX-License-Identifier: Apache-2.0
// A deflate coder for rendered pages, far faster than zlib's fastest level:
// it looks for nothing but runs of a pixel repeating the one to its left or
// the one above it, and codes them, and every other byte as a literal, with
// the fixed Huffman codes. Flat colour, gradients that change row by row and
// the blank space of a page cost next to nothing; a band of photograph or
// noise comes out larger than its input, which is why the caller sets a
// limit and codes such a band another way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace pexolt::imaging {

struct BitWriter;

class RunDeflater {
 public:
  // Starts one fixed-Huffman block, final when `last`, written to `output`
  // from byte `offset` on (what is before stays). The rows that follow are
  // `rowBytes` long (filter byte included) with `pixelBytes`-byte pixels (3
  // or 4) after the filter byte; matches reach back to the row above only
  // when rowBytes <= 32768. Gives up, see Add, once the output would pass
  // `limit` bytes from `offset`.
  void Start(std::string* output, size_t offset, size_t rowBytes, size_t pixelBytes, bool last, size_t limit);

  // Codes one row, `above` being the previous row of the same block or null.
  // False when the limit has been passed: the output is then of no use.
  bool AddRow(const uint8_t* row, const uint8_t* above);

  // Ends the block on a byte boundary: an empty stored block follows a block
  // that is not final, as after zlib's Z_SYNC_FLUSH. Returns the number of
  // bytes from `offset`.
  size_t Finish();

 private:
  // The bit buffer and the output position as a local writer, and back.
  uint8_t* Output() const;
  BitWriter Resume() const;
  void Suspend(const BitWriter& bits);
  template <size_t kPixelBytes>
  bool AddRowOf(const uint8_t* row, const uint8_t* above);
  // The whole bytes coded so far, those still in the bit buffer included.
  size_t CodedBytes() const { return used_ + static_cast<size_t>(pendingBits_) / 8; }

  std::string* output_ = nullptr;
  size_t offset_ = 0;
  size_t used_ = 0;
  size_t limit_ = 0;
  size_t rowBytes_ = 0;
  size_t pixelBytes_ = 4;
  bool last_ = false;
  uint64_t pending_ = 0;
  int pendingBits_ = 0;
  uint32_t leftBits_ = 0;  // the coded distance of one pixel
  int leftCount_ = 0;
  uint32_t aboveBits_ = 0;  // the coded distance rowBytes
  int aboveCount_ = 0;
};

}  // namespace pexolt::imaging

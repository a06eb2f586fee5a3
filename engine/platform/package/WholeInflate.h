// SPDX-License-Identifier: Apache-2.0
// Inflating a deflated ZIP entry in one call into a buffer of its declared
// size, with the checks a streaming read makes: the data must inflate to
// exactly the declared size and match the entry's CRC-32.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct libdeflate_decompressor;

namespace pexolt::package {

// Entries are inflated whole up to this declared size; larger ones stream,
// so that their compressed bytes are never held beside the content.
inline constexpr uint64_t kMostWholeInflateBytes = uint64_t{64} << 20;

// Whether an entry's headers allow inflating it whole: its declared size is
// within the bound and within what deflate can make of its compressed
// size (at most 1032 to 1), so that the buffer given to a liar claiming a
// large size is never larger than its data could fill.
bool FitsWholeInflate(uint64_t declared_size, uint64_t compressed_size);

// One decompressor, reused from entry to entry. One thread at a time.
class WholeInflater {
 public:
  WholeInflater() = default;
  ~WholeInflater();
  WholeInflater(const WholeInflater&) = delete;
  WholeInflater& operator=(const WholeInflater&) = delete;

  // Appends to out what the raw deflate data `deflated` inflates to: it must
  // be declared_size bytes with CRC-32 crc. Throws PackageError TooLarge when
  // it inflates past declared_size, Corrupt when the data is invalid or ends
  // early, inflates short or fails the CRC (out is as it was then), and
  // std::bad_alloc. part_name is for messages.
  void AppendInflated(std::string_view deflated, uint64_t declared_size, uint32_t crc, const std::string& part_name,
                      std::string& out);

 private:
  libdeflate_decompressor* decompressor_ = nullptr;  // made on first use
};

}  // namespace pexolt::package

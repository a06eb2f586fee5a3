// SPDX-License-Identifier: Apache-2.0
#include "engine/platform/package/WholeInflate.h"

#include <libdeflate.h>

#include <new>

#include "engine/platform/package/PackageError.h"

namespace pexolt::package {
namespace {

// Deflate's best ratio: a 258-byte match costs at least two bits.
constexpr uint64_t kMostDeflateRatio = 1032;

}  // namespace

bool FitsWholeInflate(uint64_t declared_size, uint64_t compressed_size) {
  // The size bounds come first so the product cannot overflow: with compressed_size at most 64 MiB
  // it stays far below 2^64. For 100 compressed bytes the last test allows 100 * 1032 + 64 =
  // 103264 declared bytes; the 64 gives very small entries some slack.
  return declared_size <= kMostWholeInflateBytes && compressed_size <= kMostWholeInflateBytes &&
         declared_size <= compressed_size * kMostDeflateRatio + 64;
}

WholeInflater::~WholeInflater() {
  if (decompressor_ != nullptr) libdeflate_free_decompressor(decompressor_);
}

void WholeInflater::AppendInflated(std::string_view deflated, uint64_t declared_size, uint32_t crc,
                                   const std::string& part_name, std::string& out) {
  auto damaged = [&](const char* why) { return PartDamaged(part_name, why); };
  if (decompressor_ == nullptr) {
    decompressor_ = libdeflate_alloc_decompressor();
    if (decompressor_ == nullptr) throw std::bad_alloc();
  }
  const size_t start = out.size();
  out.resize(start + static_cast<size_t>(declared_size));
  size_t produced = 0;
  // Because &produced is passed, libdeflate reports success even when the output is shorter than
  // the buffer, so the length has to be compared separately below.
  const libdeflate_result result = libdeflate_deflate_decompress(
      decompressor_, deflated.data(), deflated.size(), out.data() + start, static_cast<size_t>(declared_size),
      &produced);
  if (result != LIBDEFLATE_SUCCESS || produced != declared_size ||
      libdeflate_crc32(0, out.data() + start, produced) != crc) {
    // Cutting out back to start before any throw keeps the bytes of earlier entries and drops the
    // partly filled tail. The switch then turns the cause into a message; a wrong length is named
    // before a wrong CRC.
    out.resize(start);
    switch (result) {
      case LIBDEFLATE_SUCCESS:
        if (produced != declared_size) throw damaged("it inflates short of its declared size");
        throw damaged("its CRC does not match");
      case LIBDEFLATE_INSUFFICIENT_SPACE:
        throw PartInflatesPast(part_name, declared_size);
      default:
        throw damaged("its compressed data is invalid or ends early");
    }
  }
}

}  // namespace pexolt::package

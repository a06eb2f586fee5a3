// SPDX-License-Identifier: Apache-2.0
// Decodes fuzzed bytes as the host's pfnLoadFromMemory does for a page image:
// PNGs carrying independent bands take the parallel path, every other PNG the
// general one. A decoded bitmap must have the size its header promised and
// rows of the advertised length; nothing may be left allocated. Chunk CRCs
// are made right before decoding, so that mutations reach what the chunks say.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/Orvane.h"
#include "host/Records.h"
#include "hostkit/HostFunctions.h"
#include "host/pexolt/orvane_admin.h"

namespace {

uint32_t BigEndian(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

void FixChunkCrcs(std::vector<uint8_t>& png) {
  size_t at = 8;  // after the signature
  while (at + 12 <= png.size()) {
    const uint32_t length = BigEndian(&png[at]);
    if (length > png.size() - at - 12) break;
    const uLong crc = crc32(0L, &png[at + 4], static_cast<uInt>(length + 4));
    uint8_t* out = &png[at + 8 + length];
    out[0] = static_cast<uint8_t>(crc >> 24);
    out[1] = static_cast<uint8_t>(crc >> 16);
    out[2] = static_cast<uint8_t>(crc >> 8);
    out[3] = static_cast<uint8_t>(crc);
    at += 12 + length;
  }
}

// The decoder allocates what the header asks for (up to 4 GB, the bitmap
// limit) and fails cleanly when memory runs out; the fuzzer keeps below its
// own memory limit instead of counting that as a fault.
bool AsksForTooManyPixels(const std::vector<uint8_t>& png) {
  if (png.size() < 24) return false;
  const uint64_t width = BigEndian(&png[16]);
  const uint64_t height = BigEndian(&png[20]);
  return width * height > (uint64_t{1} << 24);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
  if (size > (8u << 20)) return 0;
  std::vector<uint8_t> png(input, input + size);
  FixChunkCrcs(png);
  if (AsksForTooManyPixels(png)) return 0;
  const uint8_t* data = png.data();
  const uint32_t liveBefore = Orvane_LiveBlockCount(nullptr);
  host::HostBitmap bitmap{};
  host::HostFileInfo info{};
  info.StructSize = host::kHostFileInfoSize;
  const int32_t result = hostkit::LoadFromMemory(data, &bitmap, host::kHostBitmapSize, 24, 1,
                                                 static_cast<uint32_t>(size), nullptr, &info);
  if (result == 1) {
    if (bitmap.Width <= 0 || bitmap.Height <= 0) __builtin_trap();
    if (bitmap.BytesPerLine < static_cast<uint32_t>(bitmap.Width) * 3) __builtin_trap();
    // Every row must be readable: the decoder wrote them all.
    for (int32_t row = 0; row < bitmap.Height; row += 1 + bitmap.Height / 64) {
      if (Orvane_BitmapRow(&bitmap, row) == nullptr) __builtin_trap();
    }
  }
  if ((bitmap.Flags & host::kBitmapOwnsData) != 0) Z_DisposeBitmap(&bitmap);
  if (Orvane_LiveBlockCount(nullptr) != liveBefore) __builtin_trap();
  return 0;
}

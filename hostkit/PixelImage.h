// SPDX-License-Identifier: Apache-2.0
// An image in plain memory in the kernel bitmap's pixel order: 3 bytes per
// pixel B, G, R, rows top first, tightly packed. The codecs decode into it and
// encode from it, so that they never touch kernel bitmaps themselves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace hostkit {

struct PixelImage {
  uint32_t width = 0;
  uint32_t height = 0;
  int32_t xResolution = 0;  // dots per inch, 0 when unknown
  int32_t yResolution = 0;
  std::vector<uint8_t> bgr;

  size_t rowBytes() const { return size_t{width} * 3; }
  uint8_t* row(uint32_t y) { return bgr.data() + y * rowBytes(); }
  const uint8_t* row(uint32_t y) const { return bgr.data() + y * rowBytes(); }
};

enum class CodecStatus {
  kOk,
  kCorrupt,    // decode: not a valid image; encode: the codec refused the image
  kNoMemory,
};

// Largest pixel buffer the codecs allocate: the kernel's bitmaps address at
// most 32 bits of data, so nothing bigger can become or come from a bitmap.
constexpr uint64_t kMaxPixelBytes = 0xFFFFFFFFull;

// Sizes `image.bgr` for width x height; false when the size is out of reach.
bool AllocatePixels(PixelImage& image, uint32_t width, uint32_t height);

// Rows that a decoder fills in place, so that a page needs no second copy of
// itself on its way into a kernel bitmap. Each row holds `width` B, G, R pixels.
class PixelDestination {
 public:
  // Called before any row: false when the rows cannot be had. A decoder that
  // gives up on a fast path calls it again and starts over.
  virtual bool Reserve(uint32_t width, uint32_t height, int32_t xResolution,
                       int32_t yResolution) = 0;
  virtual uint8_t* Row(uint32_t y) = 0;

 protected:
  ~PixelDestination() = default;
};

}  // namespace hostkit

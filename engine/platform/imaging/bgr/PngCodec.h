// SPDX-License-Identifier: Apache-2.0
// PNG decoding from memory into rows, and encoding of a PixelImage (libpng).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/platform/imaging/bgr/PixelImage.h"

namespace pexolt::imaging::bgr {

bool HasPngSignature(const uint8_t* data, size_t size);

// Every colour type and bit depth, interlaced or not; transparency (alpha or
// tRNS) is composited over white. Resolution from pHYs in pixels per metre,
// else 0. The rows are written into `destination`; after a failure it may
// hold a partial image, which the caller discards. A PNG that lays out its
// bands in a "pxBN" chunk (PngBands.h) is inflated in parallel; any other,
// and one whose layout does not hold, goes through libpng row by row (which
// then decides between a failure and the image).
CodecStatus DecodePng(const uint8_t* data, size_t size, PixelDestination& destination);

// B, G, R rows (or R, G, B ones, when `rgbOrder`) that stay where they are
// (a kernel bitmap's, say), `stride` bytes apart, for an encoder that needs
// no copy of them.
struct PixelRows {
  uint32_t width = 0;
  uint32_t height = 0;
  int32_t xResolution = 0;  // dots per inch, 0 when unknown
  int32_t yResolution = 0;
  const uint8_t* first = nullptr;
  size_t stride = 0;
  bool rgbOrder = false;

  size_t rowBytes() const { return size_t{width} * 3; }
  const uint8_t* row(uint32_t y) const { return first + size_t{y} * stride; }
};

// 8-bit RGB, not interlaced; pHYs when both resolutions are positive. The
// rows are deflated in bands on all cores, laid out in a "pxBN" chunk.
CodecStatus EncodePng(const PixelRows& rows, std::vector<uint8_t>& encoded);
CodecStatus EncodePng(const PixelImage& image, std::vector<uint8_t>& encoded);

}  // namespace pexolt::imaging::bgr

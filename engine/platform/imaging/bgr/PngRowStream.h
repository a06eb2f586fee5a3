// SPDX-License-Identifier: Apache-2.0
// The banded PNG encoder of PngCodec.h fed one row at a time: rows are kept
// in a few band buffers that are used again and again, and each band is
// deflated (on a helper thread, or on the caller's when none is free) as
// soon as its last row is in, so that a page on its way to a file needs no
// page-sized copy of itself. The file is byte for byte what EncodePng makes
// of the same rows.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/platform/imaging/bgr/PixelImage.h"

namespace pexolt::imaging::bgr {

class PngRowStream {
 public:
  // An image of width x height pixels, B, G, R (or R, G, B when `rgbOrder`);
  // pHYs when both resolutions are positive. Throws std::bad_alloc, and
  // std::length_error for a size no PNG holds.
  PngRowStream(uint32_t width, uint32_t height, int32_t xResolution, int32_t yResolution, bool rgbOrder);
  // Stops the helpers; what was encoded is dropped.
  ~PngRowStream();
  PngRowStream(const PngRowStream&) = delete;
  PngRowStream& operator=(const PngRowStream&) = delete;

  // The next row, top first: width x 3 bytes, copied. False once the
  // image is complete, or after a band could not be deflated.
  bool AddRow(const uint8_t* pixels) noexcept;
  // Rows added so far.
  uint32_t rowsAdded() const;

  // After the last row: the whole file. kCorrupt when rows are missing,
  // kNoMemory when a band could not be deflated.
  CodecStatus Finish(std::vector<uint8_t>& encoded) noexcept;

 private:
  class Pipeline;
  std::unique_ptr<Pipeline> pipeline_;
};

}  // namespace pexolt::imaging::bgr

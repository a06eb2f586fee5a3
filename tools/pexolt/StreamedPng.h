// SPDX-License-Identifier: Apache-2.0
// A rendered page straight into a PNG: the rows go to the banded encoder as
// the filter delivers them, and no raster of the page is made. For R G B
// output that is neither turned nor converted.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "engine/platform/imaging/bgr/PngRowStream.h"
#include "tools/pexolt/FilterPages.h"

namespace pexolt::cli {

class StreamedPng final : public PageRows {
 public:
  // Takes the page's size; the encoder starts with the first row.
  void Begin(int width, int height, double xDpi, double yDpi) override;
  // Rows come top first; one that comes again, or out of turn, is refused.
  bool Take(int index, const uint8_t* bgr) noexcept override;
  void End() noexcept override;

  // The file, once the load is done: false when it could not be had.
  bool Finish(std::vector<uint8_t>& encoded) noexcept;

 private:
  bool Started() noexcept;
  // White rows up to row `end` (not included).
  bool AddWhiteUpTo(uint32_t end) noexcept;

  std::optional<imaging::bgr::PngRowStream> stream_;
  bool begun_ = false;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  int32_t xDpi_ = 0;
  int32_t yDpi_ = 0;
  std::vector<uint8_t> white_;
  bool complete_ = true;
};

}  // namespace pexolt::cli

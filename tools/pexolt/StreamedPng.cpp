// SPDX-License-Identifier: Apache-2.0
#include "tools/pexolt/StreamedPng.h"

#include <cmath>

namespace pexolt::cli {

// Keeps the rows of the PNG gapless: Begin only stores the size, Take adds each row and fills
// skipped ones with white, and End fills the rest. Any failure clears `complete_` for good, and
// Finish then yields no file.
void StreamedPng::Begin(int width, int height, double xDpi, double yDpi) {
  width_ = static_cast<uint32_t>(width);
  height_ = static_cast<uint32_t>(height);
  xDpi_ = static_cast<int32_t>(std::lround(xDpi));
  yDpi_ = static_cast<int32_t>(std::lround(yDpi));
  begun_ = true;
}

// The encoder and its helpers come with the first row, not before: while
// the filter draws they would only hold memory and threads.
bool StreamedPng::Started() noexcept {
  if (stream_) return true;
  if (!begun_) return false;
  try {
    // The rows come as B G R, hence `rgbOrder` is false.
    stream_.emplace(width_, height_, xDpi_, yDpi_, /*rgbOrder=*/false);
    return true;
  } catch (...) {
    return false;
  }
}

bool StreamedPng::AddWhiteUpTo(uint32_t end) noexcept {
  if (stream_->rowsAdded() >= end) return true;
  if (white_.empty()) {
    try {
      // One white row serves every gap: 3 bytes a pixel, 300 for a width of 100.
      white_.assign(size_t{width_} * 3, 255);
    } catch (...) {
      return false;
    }
  }
  while (stream_->rowsAdded() < end) {
    if (!stream_->AddRow(white_.data())) return false;
  }
  return true;
}

bool StreamedPng::Take(int index, const uint8_t* bgr) noexcept {
  const auto row = static_cast<uint32_t>(index);
  // If rows 0 to 4 are in and 7 comes, 5 and 6 go in white first.
  if (!Started() || row < stream_->rowsAdded() || !AddWhiteUpTo(row)) {
    complete_ = false;
    return false;
  }
  if (!stream_->AddRow(bgr)) complete_ = false;
  return complete_;
}

void StreamedPng::End() noexcept {
  if (!Started() || !AddWhiteUpTo(height_)) complete_ = false;
}

bool StreamedPng::Finish(std::vector<uint8_t>& encoded) noexcept {
  return stream_ && complete_ && stream_->Finish(encoded) == imaging::bgr::CodecStatus::kOk;
}

}  // namespace pexolt::cli

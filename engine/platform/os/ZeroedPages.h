// SPDX-License-Identifier: Apache-2.0
// A large zero-filled block straight from the system, for page-sized rasters.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pexolt::os {

// The block of ZeroedPages without an owner, for allocators: `bytes` (not 0)
// of zeroed memory, huge pages asked for; throws std::bad_alloc. Give it back
// with UnmapZeroedPages and the same size.
uint8_t* MapZeroedPages(size_t bytes);
void UnmapZeroedPages(uint8_t* block, size_t bytes) noexcept;

// Anonymous memory is zero when it arrives, so nothing is written before the
// first user. Where the system offers transparent huge pages on request the
// block asks for them: a 300-dpi page is thousands of small pages, and taking
// their faults one by one costs more than drawing a simple page.
class ZeroedPages {
 public:
  ZeroedPages() = default;
  // Throws std::bad_alloc when the system refuses.
  explicit ZeroedPages(size_t bytes);
  ~ZeroedPages();
  ZeroedPages(ZeroedPages&& other) noexcept;
  ZeroedPages& operator=(ZeroedPages&& other) noexcept;
  ZeroedPages(const ZeroedPages&) = delete;
  ZeroedPages& operator=(const ZeroedPages&) = delete;

  uint8_t* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  void Release() noexcept;

  uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace pexolt::os

// SPDX-License-Identifier: Apache-2.0
// Transparent huge pages on request, for large blocks (page rasters, bitmaps):
// header only, so that the kernel's allocator and the platform's page blocks
// share it without the kernel linking the platform.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>

namespace pexolt::os {

constexpr uintptr_t kHugePage = uintptr_t{2} << 20;

// Asks that the whole huge pages inside the block be faulted in as huge
// pages. Only advice: a system without them says no and the block stays as
// it is.
inline void AdviseHugePages(void* block, size_t size) {
#ifdef MADV_HUGEPAGE
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(block) + kHugePage - 1) & ~(kHugePage - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + size) & ~(kHugePage - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)block;
  (void)size;
#endif
}

}  // namespace pexolt::os

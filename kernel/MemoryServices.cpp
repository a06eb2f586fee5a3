// SPDX-License-Identifier: Apache-2.0
// Z_ memory operations and the allocator's admin services.
#include <cstring>

#include "host/Orvane.h"
#include "host/pexolt/orvane_admin.h"
#include "kernel/TrackedHeap.h"

using kernel::FreeResult;
using kernel::KernelHeap;

extern "C" {

// The block arrives filled with the heap's fresh-block byte, not zeroed.
void* Z_AllocMemory(uint32_t size, int32_t /*flags*/, int32_t line, const char* tag) {
  try {
    return KernelHeap().Allocate(size, line, tag);
  } catch (...) {
    return nullptr;
  }
}

// Returns 0 for null, 1 when the block was released and -1 for an unknown block. A wrong tag still
// returns 1, and shows only in Orvane_BadFreeCount.
int32_t Z_FreeMemory(void* block, int32_t /*line*/, const char* tag) {
  if (block == nullptr) return 0;
  try {
    return KernelHeap().Free(block, tag) == FreeResult::kUnknownBlock ? -1 : 1;
  } catch (...) {
    return -1;
  }
}

void Z_MemorySet(void* destination, int32_t value, uint32_t count) {
  if (destination == nullptr || count == 0) return;
  // Only the low byte counts: 0x1FF writes 0xFF.
  std::memset(destination, static_cast<unsigned char>(value), count);
}

void Z_MemoryCopy(void* destination, const void* source, uint32_t count) {
  if (destination == nullptr || source == nullptr || count == 0) return;
  // memmove, so the two ranges may overlap.
  std::memmove(destination, source, count);
}

// Returns 1 for equal, the reverse of memcmp's zero. An empty range is equal even if one pointer
// is null.
int32_t Z_MemoryCompare(const void* a, const void* b, uint32_t count) {
  if (count == 0 || a == b) return 1;
  if (a == nullptr || b == nullptr) return 0;
  return std::memcmp(a, b, count) == 0 ? 1 : 0;
}

uint32_t Orvane_LiveBlockCount(const char* tagOrNull) {
  try {
    return KernelHeap().LiveCount(tagOrNull);
  } catch (...) {
    return 0;
  }
}

// Returns the number of live blocks even when capacity is smaller, so a call with null tells how
// much room to provide.
uint32_t Orvane_ListLiveBlocks(OrvaneBlockInfo* out, uint32_t capacity) {
  try {
    return KernelHeap().List(out, capacity);
  } catch (...) {
    return 0;
  }
}

// Counts requests, including those that failed.
uint64_t Orvane_AllocationCount(void) {
  try {
    return KernelHeap().AllocationCount();
  } catch (...) {
    return 0;
  }
}

// Counts from the next request: 1 fails that one, 0 disarms.
void Orvane_FailNthAllocation(uint32_t n) {
  try {
    KernelHeap().FailNth(n);
  } catch (...) {
  }
}

uint32_t Orvane_BadFreeCount(void) {
  try {
    return KernelHeap().BadFreeCount();
  } catch (...) {
    return 0;
  }
}

}  // extern "C"

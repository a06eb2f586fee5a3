// SPDX-License-Identifier: Apache-2.0
// The kernel's tracked allocator: every live block is recorded with its size,
// source line and tag, so that hosts and tests can see what a caller leaks or
// frees wrongly, and an allocation can be made to fail on purpose.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

#include "host/Orvane.h"
#include "host/pexolt/orvane_admin.h"

namespace kernel {

enum class FreeResult { kFreed, kFreedWithWrongTag, kUnknownBlock };

class TrackedHeap {
 public:
  // A block of `size` bytes (a zero size still gets a unique block), or null
  // when memory runs out or the armed failure falls on this request.
  void* Allocate(uint32_t size, int32_t line, const char* tag);
  // The same, filled with `fill` instead, for a caller whose blocks start
  // out with a content of their own (bitmaps are white).
  void* AllocateFilled(uint32_t size, int32_t line, const char* tag, unsigned char fill);
  // The same, not filled at all, for a caller that writes every byte itself.
  void* AllocateUnfilled(uint32_t size, int32_t line, const char* tag);
  // Releases a tracked block; an unknown block is left untouched.
  FreeResult Free(void* block, const char* tag);
  // Whether `block` is live and was allocated with exactly `tag`.
  bool Owns(const void* block, const char* tag) const;

  uint32_t LiveCount(const char* tagOrNull) const;
  uint32_t List(OrvaneBlockInfo* out, uint32_t capacity) const;
  uint64_t AllocationCount() const;
  void FailNth(uint32_t n);
  uint32_t BadFreeCount() const;

 private:
  struct Record {
    uint64_t sequence;  // allocation order, so listings are stable
    uint32_t size;
    int32_t line;
    std::string tag;
  };

  mutable std::mutex mutex_;
  std::unordered_map<const void*, Record> live_;
  uint64_t allocations_ = 0;
  uint32_t failCountdown_ = 0;  // 0: disarmed; 1: the next request fails
  uint32_t badFrees_ = 0;
};

// The process's one heap. Never destroyed, so that blocks freed while the
// process exits still find it.
TrackedHeap& KernelHeap();

}  // namespace kernel

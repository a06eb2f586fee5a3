// SPDX-License-Identifier: Apache-2.0
#include "kernel/TrackedHeap.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "engine/platform/os/HugePages.h"

namespace kernel {
namespace {

// Fresh blocks are filled with this byte so that a caller relying on zeroed
// memory fails the same way on every run instead of by chance.
constexpr unsigned char kFreshFill = 0xA5;

// Blocks this large (a page's bitmap, a decoded image) are faulted in as
// transparent huge pages where the system offers them on request: a 300-dpi
// page is some 6000 small pages, and taking their faults one by one costs
// more than filling them.
constexpr uint32_t kHugePageBlock = uint32_t{4} << 20;

using pexolt::os::AdviseHugePages;
using pexolt::os::kHugePage;

// A large block that starts on a huge-page boundary, so that the advice
// covers all its whole huge pages rather than the aligned middle of wherever
// it lands (a third of a Letter page's bitmap at 150 dpi). The alignment
// costs address space only: the allocator maps the slack and never touches it.
void* OnHugePageBoundary(uint32_t size) {
  void* block = nullptr;
  return posix_memalign(&block, kHugePage, size) == 0 ? block : nullptr;
}

std::string TagText(const char* tag) { return tag != nullptr ? std::string(tag) : std::string(); }

bool SameTag(const std::string& recorded, const char* tag) {
  return recorded == (tag != nullptr ? tag : "");
}

}  // namespace

void* TrackedHeap::Allocate(uint32_t size, int32_t line, const char* tag) {
  return AllocateFilled(size, line, tag, kFreshFill);
}

void* TrackedHeap::AllocateFilled(uint32_t size, int32_t line, const char* tag, unsigned char fill) {
  void* block = AllocateUnfilled(size, line, tag);
  // Filled outside the lock: the block is the caller's alone until returned.
  if (block != nullptr) std::memset(block, fill, size);
  return block;
}

void* TrackedHeap::AllocateUnfilled(uint32_t size, int32_t line, const char* tag) {
  void* block = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++allocations_;
    if (failCountdown_ != 0 && --failCountdown_ == 0) return nullptr;

    block = size >= kHugePageBlock ? OnHugePageBoundary(size) : std::malloc(size != 0 ? size : 1);
    if (block == nullptr) return nullptr;
    try {
      live_.emplace(block, Record{allocations_, size, line, TagText(tag)});
    } catch (const std::bad_alloc&) {
      std::free(block);
      return nullptr;
    }
  }
  if (size >= kHugePageBlock) AdviseHugePages(block, size);
  return block;
}

FreeResult TrackedHeap::Free(void* block, const char* tag) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = live_.find(block);
  if (found == live_.end()) {
    ++badFrees_;
    return FreeResult::kUnknownBlock;
  }
  const bool tagMatches = SameTag(found->second.tag, tag);
  live_.erase(found);
  std::free(block);
  if (tagMatches) return FreeResult::kFreed;
  ++badFrees_;
  return FreeResult::kFreedWithWrongTag;
}

bool TrackedHeap::Owns(const void* block, const char* tag) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = live_.find(block);
  return found != live_.end() && SameTag(found->second.tag, tag);
}

uint32_t TrackedHeap::LiveCount(const char* tagOrNull) const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (tagOrNull == nullptr) return static_cast<uint32_t>(live_.size());
  return static_cast<uint32_t>(std::count_if(live_.begin(), live_.end(), [&](const auto& entry) {
    return entry.second.tag == tagOrNull;
  }));
}

uint32_t TrackedHeap::List(OrvaneBlockInfo* out, uint32_t capacity) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto total = static_cast<uint32_t>(live_.size());
  if (out == nullptr || capacity == 0) return total;

  std::vector<const std::pair<const void* const, Record>*> ordered;
  ordered.reserve(live_.size());
  for (const auto& entry : live_) ordered.push_back(&entry);
  std::sort(ordered.begin(), ordered.end(),
            [](const auto* a, const auto* b) { return a->second.sequence < b->second.sequence; });

  const uint32_t written = std::min(capacity, total);
  for (uint32_t i = 0; i < written; ++i) {
    const auto& [block, record] = *ordered[i];
    OrvaneBlockInfo& info = out[i];
    info.block = block;
    info.size = record.size;
    info.line = record.line;
    const size_t length = std::min(record.tag.size(), sizeof(info.tag) - 1);
    std::memcpy(info.tag, record.tag.data(), length);
    std::memset(info.tag + length, 0, sizeof(info.tag) - length);
  }
  return total;
}

uint64_t TrackedHeap::AllocationCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return allocations_;
}

void TrackedHeap::FailNth(uint32_t n) {
  std::lock_guard<std::mutex> lock(mutex_);
  failCountdown_ = n;
}

uint32_t TrackedHeap::BadFreeCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return badFrees_;
}

TrackedHeap& KernelHeap() {
  static TrackedHeap* const heap = new TrackedHeap;
  return *heap;
}

}  // namespace kernel

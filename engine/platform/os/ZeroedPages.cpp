// SPDX-License-Identifier: Apache-2.0
#include "engine/platform/os/ZeroedPages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <new>
#include <utility>

#include "engine/platform/os/HugePages.h"

namespace pexolt::os {
namespace {

// Address space for `bytes` starting on a huge-page boundary where the block
// spans huge pages, so that all of it but its last partial huge page can be
// faulted in as huge pages (a block placed anywhere loses up to two of them,
// a third of a Letter page at 150 dpi). The slack around the aligned block is
// given back at once; none of it was ever touched.
uint8_t* MapAligned(size_t bytes) {
  const size_t slack = bytes >= kHugePage ? kHugePage : 0;
  if (bytes > SIZE_MAX - slack) throw std::bad_alloc();
  void* mapped = mmap(nullptr, bytes + slack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) throw std::bad_alloc();
  if (slack == 0) return static_cast<uint8_t*>(mapped);
  const long pageSize = sysconf(_SC_PAGESIZE);
  const uintptr_t page = pageSize > 0 ? static_cast<uintptr_t>(pageSize) : 4096;
  const auto toPage = [page](uintptr_t at) { return (at + page - 1) & ~(page - 1); };
  const uintptr_t begin = reinterpret_cast<uintptr_t>(mapped);
  const uintptr_t aligned = (begin + kHugePage - 1) & ~(kHugePage - 1);
  const uintptr_t end = toPage(begin + bytes + slack);
  const uintptr_t blockEnd = toPage(aligned + bytes);
  if (aligned > begin) munmap(mapped, aligned - begin);
  if (end > blockEnd) munmap(reinterpret_cast<void*>(blockEnd), end - blockEnd);
  return reinterpret_cast<uint8_t*>(aligned);
}

}  // namespace

uint8_t* MapZeroedPages(size_t bytes) {
  uint8_t* block = MapAligned(bytes);
  AdviseHugePages(block, bytes);
  return block;
}

void UnmapZeroedPages(uint8_t* block, size_t bytes) noexcept {
  if (block != nullptr) munmap(block, bytes);
}

ZeroedPages::ZeroedPages(size_t bytes) : size_(bytes) {
  if (bytes == 0) return;
  data_ = MapZeroedPages(bytes);
}

ZeroedPages::~ZeroedPages() { Release(); }

ZeroedPages::ZeroedPages(ZeroedPages&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

ZeroedPages& ZeroedPages::operator=(ZeroedPages&& other) noexcept {
  if (this != &other) {
    Release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

void ZeroedPages::Release() noexcept {
  UnmapZeroedPages(data_, size_);
  data_ = nullptr;
  size_ = 0;
}

}  // namespace pexolt::os

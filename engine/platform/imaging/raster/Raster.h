// SPDX-License-Identifier: Apache-2.0
// A page in plain memory: 8-bit gray, R G B or R G B A rows, as the raster
// writers (RasterWriters.h) take it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

namespace pexolt::imaging::raster {

// Blocks of page size come straight from the system on huge pages where it
// offers them (a Letter page at 150 dpi is 1,400 small pages, each a fault
// on its first touch); small ones from the heap.
void* AllocateSamples(size_t bytes);
void ReleaseSamples(void* block, size_t bytes) noexcept;

// Hands out bytes that a resize leaves as they come (no fill): a page's
// samples are all written by whoever fills the raster, and touching a whole
// page only to overwrite it costs a pass.
template <typename T>
struct UnfilledAllocator : std::allocator<T> {
  using value_type = T;
  template <typename U>
  struct rebind {
    using other = UnfilledAllocator<U>;
  };
  UnfilledAllocator() = default;
  template <typename U>
  UnfilledAllocator(const UnfilledAllocator<U>&) noexcept {}

  T* allocate(size_t n) {
    if (n > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
    return static_cast<T*>(AllocateSamples(n * sizeof(T)));
  }
  void deallocate(T* block, size_t n) noexcept { ReleaseSamples(block, n * sizeof(T)); }

  template <typename U>
  void construct(U* at) noexcept {
    ::new (static_cast<void*>(at)) U;
  }
  template <typename U, typename... Args>
  void construct(U* at, Args&&... args) {
    ::new (static_cast<void*>(at)) U(static_cast<Args&&>(args)...);
  }

  friend bool operator==(const UnfilledAllocator&, const UnfilledAllocator&) { return true; }
  friend bool operator!=(const UnfilledAllocator&, const UnfilledAllocator&) { return false; }
};

// resize() leaves the new samples unset; assign(n, value) still sets them.
using Samples = std::vector<uint8_t, UnfilledAllocator<uint8_t>>;

enum class Colour { Gray, Rgb, Rgba };

struct Raster {
  int width = 0;
  int height = 0;
  int channels = 3;  // 1 gray, 3 R G B, 4 R G B A (not premultiplied)
  double xResolution = 96;
  double yResolution = 96;
  Samples pixels;  // rows top first, tightly packed

  size_t RowBytes() const { return static_cast<size_t>(width) * static_cast<size_t>(channels); }
  uint8_t* Row(int y) { return pixels.data() + static_cast<size_t>(y) * RowBytes(); }
  const uint8_t* Row(int y) const { return pixels.data() + static_cast<size_t>(y) * RowBytes(); }
};

// The raster turned clockwise by 90, 180 or 270 degrees (0: unchanged).
Raster Rotated(Raster raster, int degrees);

// An R G B or R G B A raster in the colour model asked for (gray by the
// Rec. 709 luma weights; alpha kept or added as opaque). Both hand back the
// raster itself, not a copy, when there is nothing to change.
Raster Converted(Raster raster, Colour colour);

}  // namespace pexolt::imaging::raster

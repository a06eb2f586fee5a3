// SPDX-License-Identifier: Apache-2.0
#include "engine/platform/imaging/raster/Raster.h"

#include <cstring>
#include <new>

#include "engine/platform/os/ZeroedPages.h"

namespace pexolt::imaging::raster {
namespace {

// From here up, a block is worth its own mapping: it spans a huge page.
constexpr size_t kMappedSamples = size_t{2} << 20;

// The raster's size, channels and resolution with room for its samples,
// unset: the callers below write every one of them.
Raster EmptyLike(const Raster& raster, int channels) {
  Raster out{raster.width, raster.height, channels, raster.xResolution, raster.yResolution, {}};
  out.pixels.resize(out.RowBytes() * static_cast<size_t>(out.height));
  return out;
}

}  // namespace

void* AllocateSamples(size_t bytes) {
  // Not faulted in ahead: a page's rows arrive after the renderer has let go
  // of its drawing surface, and a raster first touched then peaks lower.
  if (bytes >= kMappedSamples) return os::MapZeroedPages(bytes);
  return ::operator new(bytes);
}

void ReleaseSamples(void* block, size_t bytes) noexcept {
  if (bytes >= kMappedSamples) {
    os::UnmapZeroedPages(static_cast<uint8_t*>(block), bytes);
  } else {
    ::operator delete(block);
  }
}

Raster Rotated(Raster raster, int degrees) {
  if (degrees == 0) return raster;
  Raster out = EmptyLike(raster, raster.channels);
  const bool quarter = degrees == 90 || degrees == 270;
  if (quarter) {
    out.width = raster.height;
    out.height = raster.width;
    out.xResolution = raster.yResolution;
    out.yResolution = raster.xResolution;
  }
  const size_t n = static_cast<size_t>(raster.channels);
  for (int y = 0; y < raster.height; ++y) {
    const uint8_t* from = raster.Row(y);
    for (int x = 0; x < raster.width; ++x) {
      int tx = x, ty = y;
      if (degrees == 90) tx = raster.height - 1 - y, ty = x;
      if (degrees == 180) tx = raster.width - 1 - x, ty = raster.height - 1 - y;
      if (degrees == 270) tx = y, ty = raster.width - 1 - x;
      std::memcpy(out.Row(ty) + static_cast<size_t>(tx) * n, from + static_cast<size_t>(x) * n, n);
    }
  }
  return out;
}

Raster Converted(Raster raster, Colour colour) {
  const int channels = colour == Colour::Gray ? 1 : colour == Colour::Rgb ? 3 : 4;
  if (channels == raster.channels) return raster;
  Raster out = EmptyLike(raster, channels);
  const size_t pixels = static_cast<size_t>(raster.width) * static_cast<size_t>(raster.height);
  const uint8_t* from = raster.pixels.data();
  uint8_t* to = out.pixels.data();
  for (size_t i = 0; i < pixels; ++i, from += raster.channels, to += channels) {
    if (channels == 1) {
      to[0] = static_cast<uint8_t>((2126 * from[0] + 7152 * from[1] + 722 * from[2] + 5000) / 10000);
    } else {
      to[0] = from[0], to[1] = from[1], to[2] = from[2];
      if (channels == 4) to[3] = raster.channels == 4 ? from[3] : 255;
    }
  }
  return out;
}

}  // namespace pexolt::imaging::raster

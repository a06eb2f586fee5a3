// SPDX-License-Identifier: Apache-2.0
// Glyph coverage drawn once and reused: the masks of the outlines of a page
// render at device resolution, keyed by outline, linear transform to device
// pixels and the glyph origin's quarter-pixel phase. A run is filled by
// adding its glyphs' masks into one run mask and painting through it, which
// costs a few small blits per glyph instead of a scan conversion of every
// outline. One cache per thread: not thread-safe.
#pragma once

#include <cairo.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "engine/platform/render/PathData.h"
#include "engine/platform/render/device/CairoHandles.h"

namespace pexolt::render::glyphs {

class GlyphMaskCache {
 public:
  GlyphMaskCache() = default;
  ~GlyphMaskCache() = default;
  GlyphMaskCache(const GlyphMaskCache&) = delete;
  GlyphMaskCache& operator=(const GlyphMaskCache&) = delete;

  // Fills the union of `glyphs` (each outline placed in the user space that
  // `ctm` maps to device pixels) with `paint` into `cr` (whose matrix is the
  // identity), anti-aliased, within cr's clip. Each glyph origin is moved by
  // at most 1/8 pixel onto the quarter-pixel grid. False, having drawn
  // nothing, for runs the cache does not take (glyphs too large to be worth
  // keeping, coordinates out of range, the cache full): fill the outlines
  // as a path instead.
  bool Fill(cairo_t* cr, const std::vector<PlacedPath>& glyphs, const Matrix& ctm, cairo_pattern_t* paint);

 private:
  struct Key {
    const PathData* outline;
    std::array<double, 4> linear;  // m11, m12, m21, m22 to device pixels (no negative zeros)
    uint8_t phaseX, phaseY;        // quarter pixels
    bool operator==(const Key& other) const {
      return outline == other.outline && linear == other.linear && phaseX == other.phaseX && phaseY == other.phaseY;
    }
  };
  struct KeyHash {
    size_t operator()(const Key& key) const;
  };
  struct Mask {
    std::vector<uint8_t> coverage;  // width x height, row by row
    int left = 0, top = 0;          // of the mask, from the glyph origin's whole pixel
    int width = 0, height = 0;
  };

  const Mask* Find(const Key& key);
  // Scan-converts the outline into the mask's coverage.
  bool Rasterize(const Key& key, const Matrix& toMask, Mask& mask);

  // FreeType's library (which holds the rasterizer's memory pool) and the
  // outline being scan-converted, kept for their memory; made at the first mask.
  struct Rasterizer;
  struct RasterizerDeleter {
    void operator()(Rasterizer* rasterizer) const;
  };

  std::unordered_map<Key, Mask, KeyHash> masks_;
  uint64_t pixels_ = 0;  // in all masks, against kMostPixels
  std::unique_ptr<Rasterizer, RasterizerDeleter> rasterizer_;
};

}  // namespace pexolt::render::glyphs

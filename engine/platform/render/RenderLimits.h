// Bounds that keep bad input harmless: beyond any of them the page fails
// (RenderError) instead of exhausting stack, memory or time.
#pragma once

#include <cstdint>
#include <stdexcept>

namespace pexolt::render {

struct RenderLimits {
  uint32_t maxNestingDepth = 200;         // elements within elements (canvas, brushes, visuals)
  uint32_t maxVisualBrushDepth = 16;      // a visual brush inside a visual brush's tile ...
  uint64_t maxTileCount = 1u << 20;       // tiles one tiled brush may paint
  uint64_t maxImagePixels = 64ull << 20;  // per decoded image
  uint64_t maxTargetPixels = 256ull << 20;  // the page raster, and any offscreen surface
  uint64_t maxPathPoints = 8u << 20;      // per geometry
  uint64_t maxPagePathPoints = 64u << 20; // over a page
  uint64_t maxGlyphs = 1u << 20;          // per page
  double maxFontEmSize = 100000.0;        // FontRenderingEmSize in 1/96 inch
};

class RenderError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace pexolt::render

// SPDX-License-Identifier: Apache-2.0
// Bounds that keep bad input harmless: beyond any of them the page fails
// (RenderError) instead of exhausting stack, memory or time; and the two
// kinds of failure a page render knows.
#pragma once

#include <cstdint>
#include <stdexcept>

namespace pexolt::render {

struct RenderLimits {
  uint32_t maxNestingDepth = 200;         // elements within elements (canvas, brushes, visuals)
  uint32_t maxVisualBrushDepth = 16;      // a visual brush inside a visual brush's tile ...
  // Canvas, Path and Glyphs elements drawn over a page, each drawing of a
  // visual brush's tile counted anew: brushes that draw brushes multiply the
  // work while every single depth stays within its bound.
  uint64_t maxDrawnElements = 1u << 21;
  uint64_t maxVisualBrushTiles = 1u << 14;  // drawings of visual brush tiles over a page
  uint64_t maxTileCount = 1u << 20;       // tiles one tiled brush may paint
  uint64_t maxImagePixels = 64ull << 20;  // per decoded image
  uint64_t maxTargetPixels = 256ull << 20;  // the page raster, and any offscreen surface
  // Brush tile surfaces made over a page, summed: each one is cleared and
  // drawn, so many large tiles cost time even when each is within its bound.
  uint64_t maxPageTilePixels = 1ull << 30;
  // Filling costs cairo about a second per million points even when the
  // path stays within a few pixels: these two keep one page within seconds.
  uint64_t maxPathPoints = 4u << 20;      // per geometry
  uint64_t maxPagePathPoints = 8u << 20;  // over a page
  uint64_t maxGlyphs = 1u << 20;          // per page
  double maxFontEmSize = 100000.0;        // FontRenderingEmSize in 1/96 inch
};

// The page cannot be drawn: a bound above is passed, the page's own markup
// is unusable, or cairo failed. The page fails.
class RenderError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One element cannot be drawn: a value it carries (or that a brush,
// geometry, transform or resource it uses carries) is malformed or out of
// range. The page walk leaves that element out, with all it contains, and
// draws the rest (README.md has the rule for each value).
class ElementError : public RenderError {
 public:
  using RenderError::RenderError;
};

}  // namespace pexolt::render

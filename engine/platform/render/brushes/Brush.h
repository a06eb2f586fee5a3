// SPDX-License-Identifier: Apache-2.0
// Brushes as cairo patterns.
//
// Coordinate rule agreed with the device: a Pattern is defined in DEVICE
// space. Its cairo pattern matrix already maps device space to the pattern's
// own space, accounting for `userToDevice`, so it is painted while cr's CTM is
// the IDENTITY (cairo ties the pattern matrix to the user space current at
// set_source time), as device::CairoDevice paints it; the path may be built
// under any CTM.
//
// A tiled VisualBrush has its visual painted once per tile of a small cell
// of tiles (up to 81 times), each through a device over the cell clipped to
// that tile, with the matrix placing the visual there.
// Pass `bounds` whenever known: it bounds the number of tiles (maxTileCount).
#pragma once

#include <cairo.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "engine/platform/package/PartUri.h"
#include "engine/platform/render/brushes/Color.h"
#include "engine/platform/render/PartReader.h"
#include "engine/platform/render/PathData.h"
#include "engine/platform/render/RenderLimits.h"
#include "engine/platform/render/ResourceLookup.h"
#include "engine/platform/xml/Document.h"

namespace pexolt::render::device {
class Device;
}  // namespace pexolt::render::device
namespace pexolt::render::glyphs {
class GlyphMaskCache;
}  // namespace pexolt::render::glyphs

namespace pexolt::render::brushes {

class ImageCache;

// What a visual brush paints its visual with: the page walk.
class VisualPainter {
 public:
  virtual ~VisualPainter() = default;
  // Draws `visual` (a Canvas, Path or Glyphs element) onto `device`, the user
  // space of the visual's parent mapped to device pixels by `ctm`; `depth`
  // visual brushes enclose it.
  virtual void PaintVisual(device::Device& device, const xml::Element& visual, const Matrix& ctm,
                           unsigned depth) = 0;
};

// What brushes are made in: the page's parts, colour state and decoded
// images, its resources, and what visual brushes draw with.
struct BrushEnvironment {
  const PartReader& parts;
  ColorContext& colors;
  ImageCache& images;  // the page's decoded images
  const RenderLimits& limits;
  ResourceLookup& resources;  // "{StaticResource key}" values of brush properties
  package::PartUri basePart;  // the part whose markup holds the brush (resolves ImageSource etc.)
  VisualPainter* visuals = nullptr;  // null where no visual can be painted
  glyphs::GlyphMaskCache* glyphMasks = nullptr;  // for the devices over brush tiles; may be null
  unsigned visualDepth = 0;  // visual brushes enclosing this brush
  // The page's running total of brush tile pixels, against
  // limits.maxPageTilePixels; not counted when null.
  uint64_t* tilePixels = nullptr;
};

// RAII owner of a cairo_pattern_t* (one reference).
class Pattern {
 public:
  Pattern() = default;
  // Adopts the caller's reference; a null or error-status pattern is kept as given.
  explicit Pattern(cairo_pattern_t* adopted) : pattern_(adopted) {}
  ~Pattern() { reset(); }
  Pattern(Pattern&& other) noexcept : pattern_(std::exchange(other.pattern_, nullptr)) {}
  Pattern& operator=(Pattern&& other) noexcept {
    if (this != &other) {
      reset();
      pattern_ = std::exchange(other.pattern_, nullptr);
    }
    return *this;
  }
  Pattern(const Pattern&) = delete;
  Pattern& operator=(const Pattern&) = delete;

  cairo_pattern_t* get() const { return pattern_; }
  explicit operator bool() const { return pattern_ != nullptr; }
  // The alpha of a solid colour; nullopt for any other paint.
  std::optional<double> SolidAlpha() const {
    double r, g, b, a;
    if (pattern_ == nullptr || cairo_pattern_get_type(pattern_) != CAIRO_PATTERN_TYPE_SOLID ||
        cairo_pattern_get_rgba(pattern_, &r, &g, &b, &a) != CAIRO_STATUS_SUCCESS) {
      return std::nullopt;
    }
    return a;
  }
  // Another reference to the same paint (none for an empty pattern).
  Pattern Share() const { return Pattern(pattern_ != nullptr ? cairo_pattern_reference(pattern_) : nullptr); }
  // Gives the reference to the caller.
  cairo_pattern_t* release() { return std::exchange(pattern_, nullptr); }
  void reset() {
    if (pattern_) cairo_pattern_destroy(std::exchange(pattern_, nullptr));
  }

 private:
  cairo_pattern_t* pattern_ = nullptr;
};

// The brush element (SolidColorBrush, LinearGradientBrush, RadialGradientBrush, ImageBrush,
// VisualBrush) as a cairo pattern in the user space given by `userToDevice` (the transform of the
// element being painted, already including the page scale), with the brush's own Opacity and
// Transform applied (the element's Opacity is NOT included: the interpreter applies it). Property
// values may be "{StaticResource key}" (resolved through env.resources). An empty Pattern means
// the brush paints nothing (transparent). `bounds` is the painted geometry's bounding box in user
// space (for ViewportUnits RelativeToBoundingBox, which XPS only allows as Absolute but files carry).
// Throws ElementError for malformed values, RenderError for limits exceeded, and the package/imaging
// errors of parts that cannot be read or decoded.
// A colour as a Pattern, with the colour's own alpha.
Pattern ColorPattern(const Color& color);

Pattern CreateBrushPattern(const xml::Element& brush, const Matrix& userToDevice, const BrushEnvironment& env,
                           const std::optional<std::pair<Point, Point>>& bounds = std::nullopt);

}  // namespace pexolt::render::brushes

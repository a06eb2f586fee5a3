// Brushes as cairo patterns.
//
// Coordinate rule agreed with the interpreter: a Pattern is defined in DEVICE
// space. Its cairo pattern matrix already maps device space to the pattern's
// own space, accounting for `userToDevice`, so the interpreter must call
// cairo_set_source(cr, pattern.get()) while cr's CTM is the IDENTITY (cairo
// ties the pattern matrix to the user space current at set_source time); it
// may then build and fill the path under any CTM.
//
// Decoded images are cached for the page render in env.colors.Images(), so
// BrushEnvironment needs no extra field.
//
// A tiled VisualBrush calls drawVisual once per tile of a small cell of tiles
// (up to 81 times), each with cr clipped to that tile and its matrix placing
// the visual there; the visual must draw under cr's matrix and clip as given.
// Pass `bounds` whenever known: it bounds the number of tiles (maxTileCount).
#pragma once

#include <cairo.h>

#include <functional>
#include <optional>
#include <string_view>
#include <utility>

#include "engine/platform/package/PartUri.h"
#include "engine/platform/render/brushes/Color.h"
#include "engine/platform/render/PartReader.h"
#include "engine/platform/render/PathData.h"
#include "engine/platform/render/RenderLimits.h"
#include "engine/platform/xml/Document.h"

namespace pexolt::render {

struct BrushEnvironment {
  const PartReader& parts;
  ColorContext& colors;
  const RenderLimits& limits;
  package::PartUri basePart;  // the part whose markup holds the brush (resolves ImageSource etc.)
  // Draws a Visual (a Canvas, Path or Glyphs element) into `cr`, with cr's current matrix as the
  // visual's parent user space; depth = how many visual brushes enclose it. Given by the interpreter.
  std::function<void(cairo_t* cr, const xml::Element& visual, unsigned depth)> drawVisual;
  // Resolves "{StaticResource key}" seen at `from` (looked up from `from` outwards, then the page),
  // returning the resource element or null. Given by the interpreter.
  std::function<const xml::Element*(std::string_view key, const xml::Element& from)> lookupResource;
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
// values may be "{StaticResource key}" (resolve with env.lookupResource). An empty Pattern means
// the brush paints nothing (transparent). `bounds` is the painted geometry's bounding box in user
// space (for ViewportUnits RelativeToBoundingBox, which XPS only allows as Absolute but files carry).
// Throws ElementError for malformed values, RenderError for limits exceeded, and the package/imaging
// errors of parts that cannot be read or decoded.
Pattern CreateBrushPattern(const xml::Element& brush, const Matrix& userToDevice, const BrushEnvironment& env,
                           const std::optional<std::pair<Point, Point>>& bounds = std::nullopt);

}  // namespace pexolt::render

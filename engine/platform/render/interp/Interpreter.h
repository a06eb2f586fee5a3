// SPDX-License-Identifier: Apache-2.0
// The page interpreter's shared state and its per-element drawing
// functions (one source file per element: Canvas.cpp, PathElement.cpp,
// GlyphsElement.cpp). Internal to the renderer; PageRenderer.h is the entry.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/platform/package/PartUri.h"
#include "engine/platform/render/brushes/Brush.h"
#include "engine/platform/render/brushes/ImageCache.h"
#include "engine/platform/render/brushes/Color.h"
#include "engine/platform/render/device/Device.h"
#include "engine/platform/render/glyphs/Glyphs.h"
#include "engine/platform/render/PartReader.h"
#include "engine/platform/render/RenderLimits.h"
#include "engine/platform/render/RenderReport.h"
#include "engine/platform/render/interp/Geometry.h"
#include "engine/platform/render/interp/Resources.h"
#include "engine/platform/xml/Document.h"

namespace pexolt::render::interp {

// What the page walk uses of the other rooms.
using brushes::BrushEnvironment;
using brushes::Color;
using brushes::ColorContext;
using brushes::DecodedImages;
using brushes::ImageCache;
using brushes::Pattern;
using brushes::VisualPainter;
using device::Device;
using device::DeviceRect;

using Bounds = std::optional<std::pair<Point, Point>>;

struct PageContext;

// The page walk as visual brushes paint with it: a visual drawn into a
// brush tile counts against the page's bounds as the page's own elements do.
class PageVisualPainter final : public VisualPainter {
 public:
  explicit PageVisualPainter(PageContext& context) : context_(context) {}
  void PaintVisual(Device& device, const xml::Element& visual, const Matrix& ctm, unsigned depth) override;

 private:
  PageContext& context_;
};

// What one page render keeps while it walks the page.
struct PageContext {
  // The bands of one page share their decoded images and font bytes.
  PageContext(const PartReader& partReader, const package::PartUri& pagePart, const RenderLimits& renderLimits,
              DecodedImages* sharedImages = nullptr, glyphs::SharedFontBytes* sharedFonts = nullptr)
      : parts(partReader), limits(renderLimits), resources(partReader, pagePart), colors(partReader),
        images(sharedImages), fonts(partReader, renderLimits, {}, sharedFonts), visuals(*this) {}
  PageContext(const PageContext&) = delete;
  PageContext& operator=(const PageContext&) = delete;

  const PartReader& parts;
  const RenderLimits& limits;
  ResourceResolver resources;
  ColorContext colors;
  ImageCache images;  // the page's decoded images
  glyphs::FontCache fonts;
  glyphs::GlyphMaskCache glyphMasks;
  PageVisualPainter visuals;
  // When the page is drawn in bands: the rows of this band and the whole
  // page, in device pixels. Elements that reach into the page but not into
  // the band are drawn by another band and may be skipped here.
  std::optional<DeviceRect> band;
  DeviceRect page;
  uint64_t pathPoints = 0;  // over the page, against limits.maxPagePathPoints
  uint32_t nesting = 0;     // elements being drawn within one another, visual brushes included
  uint64_t drawnElements = 0;  // over the page, against limits.maxDrawnElements
  uint64_t visualTiles = 0;    // over the page, against limits.maxVisualBrushTiles
  uint64_t tilePixels = 0;     // over the page, against limits.maxPageTilePixels
  SkippedElements skipped;     // elements left out for a bad value
  // The geometry of the path being drawn at each nesting depth, its paths'
  // room reused from path to path (a path's Fill may draw paths of its own,
  // one level deeper, through a visual brush).
  std::vector<std::unique_ptr<Geometry>> pathGeometries;
  // The last "#..." colour read as a paint and its pattern: runs of elements
  // filled alike share one pattern instead of making one each.
  struct {
    std::string_view text;
    Pattern pattern;
  } lastColor;
};

// Where an element is drawn: the device, the matrix from the user space of
// the element's parent to device pixels, and the visual brushes around it.
struct DrawTarget {
  Device& device;
  Matrix ctm;
  unsigned visualDepth = 0;
};

// Counts an element drawn inside another for as long as it is drawn, and
// every element drawn over the page.
class NestingGuard {
 public:
  explicit NestingGuard(PageContext& context);
  ~NestingGuard() { --context_.nesting; }
  NestingGuard(const NestingGuard&) = delete;
  NestingGuard& operator=(const NestingGuard&) = delete;

 private:
  PageContext& context_;
};

// Draws a Canvas, Path or Glyphs element; other elements draw nothing. An
// element that cannot be drawn for a bad value of its own (or of a brush,
// geometry, transform, resource, image or font it uses) is left out and
// counted in context.skipped; what fails the page propagates (README.md).
void DrawVisual(PageContext& context, const DrawTarget& target, const xml::Element& element);
// Draws the visual children of a FixedPage or Canvas in order.
void DrawChildren(PageContext& context, const DrawTarget& target, const xml::Element& parent);

void DrawCanvas(PageContext& context, const DrawTarget& target, const xml::Element& canvas);
void DrawPath(PageContext& context, const DrawTarget& target, const xml::Element& path);
void DrawGlyphs(PageContext& context, const DrawTarget& target, const xml::Element& glyphs);

// The environment brushes are made in, for a brush element found in the page
// or in a remote dictionary.
BrushEnvironment MakeBrushEnvironment(PageContext& context, const xml::Element& brush, unsigned visualDepth);

// The paint of a brush-valued property of `owner` ("Fill", "Stroke",
// "OpacityMask") in the user space `userToDevice`: a colour attribute, a
// "{StaticResource key}" brush, or the brush in <Owner.property>. Nullopt
// when the element has no such property; an empty Pattern paints nothing.
std::optional<Pattern> ReadPaint(PageContext& context, const xml::Element& owner, std::string_view property,
                                 const Matrix& userToDevice, unsigned visualDepth, const Bounds& bounds);

// Pushes the element's Clip (in its user space `ctm`) for the scope's life.
class ClipScope {
 public:
  ClipScope(PageContext& context, Device& device, const xml::Element& element, const Matrix& ctm);
  ~ClipScope();
  ClipScope(const ClipScope&) = delete;
  ClipScope& operator=(const ClipScope&) = delete;

 private:
  Device& device_;
  bool pushed_ = false;
};

// The device box of the user-space `bounds` under `ctm`, widened on every
// side by `userPadding` (in user space); nullopt for no bounds.
std::optional<DeviceRect> DeviceBounds(const Bounds& bounds, const Matrix& ctm, double userPadding = 0);
// The smallest box holding both; nullopt when either is unknown.
std::optional<DeviceRect> Union(const std::optional<DeviceRect>& a, const std::optional<DeviceRect>& b);

// Applies an element's Opacity and OpacityMask to what is drawn in the
// scope. An element that paints once (`singlePaint`) takes a plain Opacity
// as the alpha of that paint; otherwise the drawing is composited as a
// group. `drawn`, asked only when a group is made, gives a device box
// holding all the element draws (nullopt when unknown) to bound the group. Call Finish() after drawing; an unfinished group is
// dropped.
class OpacityScope {
 public:
  OpacityScope(PageContext& context, const DrawTarget& target, const xml::Element& element, const Matrix& ctm,
               bool singlePaint, const Bounds& bounds,
               const std::function<std::optional<DeviceRect>()>& drawn);
  ~OpacityScope();
  OpacityScope(const OpacityScope&) = delete;
  OpacityScope& operator=(const OpacityScope&) = delete;

  // Nothing the element draws can show (zero opacity, a transparent mask).
  bool Invisible() const { return invisible_; }
  // The alpha the element's paints are to be multiplied by.
  double PaintAlpha() const { return paintAlpha_; }
  void Finish();

 private:
  Device& device_;
  double groupOpacity_ = 1;
  double paintAlpha_ = 1;
  Pattern mask_;
  bool grouped_ = false;
  bool invisible_ = false;
};

}  // namespace pexolt::render::interp

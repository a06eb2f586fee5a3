// SPDX-License-Identifier: Apache-2.0
// The brush kinds behind CreateBrushPattern, and what they share. Internal
// to the brushes.
#pragma once

#include <cairo.h>

#include <functional>
#include <optional>
#include <utility>

#include "engine/platform/render/brushes/Brush.h"
#include "engine/platform/render/brushes/BrushValues.h"
#include "engine/platform/render/device/Device.h"

namespace pexolt::render::brushes {

using device::Device;

using Bounds = std::optional<std::pair<Point, Point>>;

cairo_matrix_t ToCairoMatrix(const Matrix& m);
// Makes `pattern` device-space: `patternToDevice` maps the pattern's own
// space (gradient coordinates, surface pixels) to the device.
void SetPatternToDevice(cairo_pattern_t* pattern, const Matrix& patternToDevice);
// A solid pattern; the colour's alpha multiplied by `opacity`.
Pattern SolidPattern(const Color& color, double opacity);
// Fails (RenderError) when cairo could not make the pattern.
Pattern CheckedPattern(cairo_pattern_t* pattern);

Pattern SolidColorBrushPattern(const xml::Element& brush, const BrushEnvironment& env);
Pattern LinearGradientBrushPattern(const xml::Element& brush, const Matrix& userToDevice, const BrushEnvironment& env,
                                   const Bounds& bounds);
Pattern RadialGradientBrushPattern(const xml::Element& brush, const Matrix& userToDevice, const BrushEnvironment& env,
                                   const Bounds& bounds);
Pattern ImageBrushPattern(const xml::Element& brush, const Matrix& userToDevice, const BrushEnvironment& env,
                          const Bounds& bounds);
Pattern VisualBrushPattern(const xml::Element& brush, const Matrix& userToDevice, const BrushEnvironment& env,
                           const Bounds& bounds);

// A brush tile being drawn: its cairo context (clipped to the tile, its
// matrix the identity) and a device over it.
struct TileCanvas {
  cairo_t* cr;
  Device& device;
};

// What a tile brush (ImageBrush, VisualBrush) shows in its tile.
struct TileContent {
  // The content's own extent (an image's size in 1/96 inch), when it has one:
  // the default Viewbox, and the box a RelativeToBoundingBox Viewbox is relative to.
  std::optional<Rect> extent;
  // Draws the content in its own space, mapped to the tile by `contentToTile`.
  std::function<void(const TileCanvas& tile, const Matrix& contentToTile)> draw;
  // Raster content (an image): on an unrotated device its tiles are widened
  // to whole device pixels, so that its edges are sharp and tiles or images
  // placed edge to edge leave no half-covered pixels between them.
  bool wholePixels = false;
};

// The Viewbox/Viewport/TileMode/Transform/Opacity logic shared by the tile
// brushes: the content's Viewbox is drawn into an offscreen tile at device
// resolution, placed on the Viewport and repeated (flipped) per TileMode.
Pattern TileBrushPattern(const xml::Element& brush, const Matrix& userToDevice, const BrushEnvironment& env,
                         const Bounds& bounds, const TileContent& content);

}  // namespace pexolt::render::brushes

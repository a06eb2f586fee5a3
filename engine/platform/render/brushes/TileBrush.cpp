// SPDX-License-Identifier: Apache-2.0
// The part of ImageBrush and VisualBrush they share: Viewbox, Viewport,
// TileMode, Transform and Opacity. The tile is drawn offscreen at device
// resolution: on the device pixel grid when the brush is not rotated or
// sheared, else in its own pixel space and resampled. On the pixel grid,
// repeated tiles start at whole-pixel steps from the first, so that a fine
// pattern keeps one look in every tile (as mutool draws it), and images
// cover whole pixels.
#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "engine/platform/render/brushes/BrushKinds.h"
#include "engine/platform/render/device/CairoHandles.h"
#include "engine/platform/render/Markup.h"
#include "engine/platform/render/interp/NumberText.h"
#include "engine/platform/render/interp/Transforms.h"

namespace pexolt::render::brushes {
namespace {

enum class TileMode { None, Tile, FlipX, FlipY, FlipXY };

// cairo refuses image surfaces beyond this side.
constexpr double kMaxSurfaceSide = 32767;

using device::CairoDevice;
using Surface = device::CairoSurface;
using Context = device::CairoContext;

Surface NewSurface(double width, double height, const RenderLimits& limits, uint64_t* pageTilePixels) {
  if (width > kMaxSurfaceSide || height > kMaxSurfaceSide ||
      width * height > static_cast<double>(limits.maxTargetPixels)) {
    throw RenderError("a brush tile of " + std::to_string(static_cast<long long>(width)) + " x " +
                      std::to_string(static_cast<long long>(height)) + " pixels exceeds the limits");
  }
  if (pageTilePixels != nullptr) {
    *pageTilePixels += static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
    if (*pageTilePixels > limits.maxPageTilePixels) {
      throw RenderError("the page's brush tiles exceed " + std::to_string(limits.maxPageTilePixels) + " pixels");
    }
  }
  Surface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(width), static_cast<int>(height)));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
    throw RenderError(std::string("cairo could not create a brush tile: ") +
                      cairo_status_to_string(cairo_surface_status(surface.get())));
  }
  return surface;
}

Context NewContext(cairo_surface_t* surface) {
  Context cr(cairo_create(surface));
  if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) throw RenderError("cairo could not draw a brush tile");
  return cr;
}

void CheckDrawn(cairo_t* cr) {
  if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) {
    throw RenderError(std::string("drawing a brush tile failed: ") + cairo_status_to_string(cairo_status(cr)));
  }
}

bool HasArea(const Rect& r) { return std::isfinite(r.width) && std::isfinite(r.height) && r.width > 0 && r.height > 0; }

// A Viewbox or Viewport: the attribute in its units (fractions of `relativeTo`
// when RelativeToBoundingBox and there is a box to be relative to).
std::optional<Rect> ReadBox(const xml::Element& brush, std::string_view name, std::string_view unitsName,
                            const std::optional<Rect>& relativeTo) {
  const std::optional<std::string_view> value = Attribute(brush, name);
  if (!value) return std::nullopt;
  Rect box = interp::ParseRect(*value, Where(brush) + " " + std::string(name));
  const bool relative = EnumAttribute(brush, unitsName, {"Absolute", "RelativeToBoundingBox"}, 0) == 1;
  if (relative && relativeTo) {
    box = {relativeTo->x + box.x * relativeTo->width, relativeTo->y + box.y * relativeTo->height,
           box.width * relativeTo->width, box.height * relativeTo->height};
  }
  return box;
}

// Device pixels along a tile side: enough to keep the tile sharp.
double TileSide(double deviceLength) { return std::max(1.0, std::ceil(deviceLength - 1e-6)); }

// Tiles of `width` x `height` needed to cover `bounds` (user space), the tile grid starting at 0 after `userToTiles`.
double TilesOver(const std::pair<Point, Point>& bounds, const Matrix& userToTiles, double width, double height) {
  const auto& [low, high] = bounds;
  const Point corners[] = {{low.x, low.y}, {high.x, low.y}, {low.x, high.y}, {high.x, high.y}};
  double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  for (const Point& corner : corners) {
    const Point p = userToTiles.Apply(corner);
    x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
  }
  const double columns = std::floor(x1 / width) - std::floor(x0 / width) + 1;
  const double rows = std::floor(y1 / height) - std::floor(y0 / height) + 1;
  return columns * rows;
}

// Two tiles side by side (FlipX) or stacked (FlipY), the second mirrored:
// repeated, the cell gives the flipped tiling.
Surface MirroredCell(cairo_surface_t* tile, double width, double height, TileMode mode, const RenderLimits& limits,
                     uint64_t* pageTilePixels) {
  const bool acrossX = mode == TileMode::FlipX;
  Surface cell = NewSurface(acrossX ? 2 * width : width, acrossX ? height : 2 * height, limits, pageTilePixels);
  Context cr = NewContext(cell.get());
  cairo_set_source_surface(cr.get(), tile, 0, 0);
  cairo_paint(cr.get());
  if (acrossX) {
    cairo_translate(cr.get(), 2 * width, 0);
    cairo_scale(cr.get(), -1, 1);
  } else {
    cairo_translate(cr.get(), 0, 2 * height);
    cairo_scale(cr.get(), 1, -1);
  }
  cairo_set_source_surface(cr.get(), tile, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr.get()), CAIRO_FILTER_NEAREST);
  cairo_paint(cr.get());
  CheckDrawn(cr.get());
  return cell;
}

// What every way of building the tile needs.
struct TileSetup {
  const TileContent& content;
  const RenderLimits& limits;
  glyphs::GlyphMaskCache* glyphMasks;  // for the device over the tile
  uint64_t* tilePixels;  // the page's running total, or null
  Rect viewport;  // brush space
  Rect viewbox;   // content space
  TileMode mode;
  double opacity;
  Matrix brushToDevice;

  // Content space to the brush space of the first tile, mirrored inside it when asked.
  Matrix ContentToBrush(bool mirrorX, bool mirrorY) const {
    Matrix m = Matrix::Translation(-viewbox.x, -viewbox.y)
                   .Then(Matrix::Scaling(viewport.width / viewbox.width, viewport.height / viewbox.height));
    if (mirrorX) m = m.Then(Matrix{-1, 0, 0, 1, viewport.width, 0});
    if (mirrorY) m = m.Then(Matrix{1, 0, 0, -1, 0, viewport.height});
    return m.Then(Matrix::Translation(viewport.x, viewport.y));
  }
};

// Draws the content into a new surface: `contentToSurface` places it, `clip`
// (surface pixels) bounds it to the tile; the brush opacity is applied.
Surface RenderTile(const TileSetup& setup, const Matrix& contentToSurface, double width, double height,
                   const Rect& clip) {
  Surface tile = NewSurface(width, height, setup.limits, setup.tilePixels);
  Context cr = NewContext(tile.get());
  cairo_rectangle(cr.get(), clip.x, clip.y, clip.width, clip.height);
  cairo_clip(cr.get());
  {
    CairoDevice device(cr.get(), setup.glyphMasks);
    setup.content.draw(TileCanvas{cr.get(), device}, contentToSurface);
  }
  CheckDrawn(cr.get());
  if (setup.opacity < 1) {
    cairo_identity_matrix(cr.get());
    cairo_reset_clip(cr.get());
    cairo_set_operator(cr.get(), CAIRO_OPERATOR_DEST_IN);
    cairo_set_source_rgba(cr.get(), 0, 0, 0, setup.opacity);
    cairo_paint(cr.get());
    CheckDrawn(cr.get());
  }
  cairo_surface_flush(tile.get());
  return tile;
}

Pattern SurfacePattern(cairo_surface_t* surface, cairo_extend_t extend, cairo_filter_t filter,
                       const Matrix& surfaceToDevice) {
  Pattern pattern = CheckedPattern(cairo_pattern_create_for_surface(surface));
  cairo_pattern_set_extend(pattern.get(), extend);
  cairo_pattern_set_filter(pattern.get(), filter);
  SetPatternToDevice(pattern.get(), surfaceToDevice);
  return pattern;
}

// Any transform: the tile in its own pixel space, as many pixels as its sides
// are long on the device, resampled onto the device by the pattern.
Pattern ResampledTilePattern(const TileSetup& setup) {
  const Rect& vp = setup.viewport;
  const Matrix& toDevice = setup.brushToDevice;
  const double width = TileSide(std::hypot(vp.width * toDevice.m11, vp.width * toDevice.m12));
  const double height = TileSide(std::hypot(vp.height * toDevice.m21, vp.height * toDevice.m22));
  const Matrix surfaceToBrush =
      Matrix::Scaling(vp.width / width, vp.height / height).Then(Matrix::Translation(vp.x, vp.y));
  const Matrix contentToSurface = setup.ContentToBrush(false, false).Then(surfaceToBrush.Inverted());
  Surface tile = RenderTile(setup, contentToSurface, width, height, Rect{0, 0, width, height});
  if (setup.mode == TileMode::FlipX || setup.mode == TileMode::FlipY) {
    tile = MirroredCell(tile.get(), width, height, setup.mode, setup.limits, setup.tilePixels);
  }
  static constexpr cairo_extend_t kExtends[] = {CAIRO_EXTEND_NONE, CAIRO_EXTEND_REPEAT, CAIRO_EXTEND_REPEAT,
                                                CAIRO_EXTEND_REPEAT, CAIRO_EXTEND_REFLECT};
  return SurfacePattern(tile.get(), kExtends[static_cast<size_t>(setup.mode)], CAIRO_FILTER_GOOD,
                        surfaceToBrush.Then(toDevice));
}

// How many units (a tile, or a tile and its mirror image) make a cell whose
// device length is closest to whole pixels, so that repeating it keeps the period.
int UnitsPerCell(double unitLength, int mostUnits) {
  // Each tile of the cell is drawn on its own: keep them few and the cell small.
  constexpr double kLongestCell = 512;
  int best = 1;
  double bestError = INFINITY;
  for (int k = 1; k <= mostUnits && (k == 1 || k * unitLength <= kLongestCell); ++k) {
    const double length = k * unitLength;
    const double miss = std::fabs(length - std::round(length));
    if (miss <= 0.02) return k;
    if (miss / length < bestError) bestError = miss / length, best = k;
  }
  return best;
}

long FloorDiv(long a, long b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// The tile grid of one axis snapped to whole pixels. Unit i (a tile, or a
// tile and its mirror image) starts `Boundary(i)` pixels after the first
// one, the whole-pixel part of its exact offset: every unit starts at the
// same fraction of a pixel and spans a whole number of pixels (the spans
// alternate between the two neighbours of the exact length). Tiles keep
// meeting edge to edge, and stay within a pixel of their exact places.
struct SnappedAxis {
  double unitLength;  // exact, in device pixels
  int unitsPerCell;
  int tilesPerUnit;
  double cellLength;  // whole pixels: the period of the repeated cell

  double Boundary(long unit) const {
    const long cycle = FloorDiv(unit, unitsPerCell);
    const long rest = unit - cycle * unitsPerCell;
    constexpr double kRoundingSlack = 1e-9;  // k * length that should be whole must not floor below it
    return std::floor(rest * unitLength + kRoundingSlack) + cycle * cellLength;
  }
  // Tile `tile` (counted from the first tile along the device axis): its snapped start and length.
  std::pair<double, double> Tile(long tile) const {
    const long unit = FloorDiv(tile, tilesPerUnit);
    const double start = Boundary(unit), span = (Boundary(unit + 1) - start) / tilesPerUnit;
    return {start + static_cast<double>(tile - unit * tilesPerUnit) * span, span};
  }
};

SnappedAxis SnapAxis(double tileLength, bool flipped) {
  // Each tile of the cell is drawn on its own: at most 8 by 8 of them.
  constexpr int kMostTiles = 8;
  const int perUnit = flipped ? 2 : 1;
  const double unitLength = perUnit * tileLength;
  const int units = UnitsPerCell(unitLength, kMostTiles / perUnit);
  return {unitLength, units, perUnit, std::max(1.0, std::round(units * unitLength))};
}

// A transform without rotation or shear: tiles are drawn on the device pixel
// grid into a cell of a few tiles that repeats. Each tile is placed on the
// snapped grid (SnappedAxis) and stretched by less than a pixel to fill its
// span: sharp, no second resampling, no seams, the same look in every cell.
Pattern GridTilePattern(const TileSetup& setup) {
  const Rect& vp = setup.viewport;
  const Matrix& toDevice = setup.brushToDevice;
  const double tileWidth = std::fabs(vp.width * toDevice.m11);
  const double tileHeight = std::fabs(vp.height * toDevice.m22);
  // The first tile's top-left corner on the device.
  const Point a = toDevice.Apply({vp.x, vp.y});
  const Point b = toDevice.Apply({vp.x + vp.width, vp.y + vp.height});
  const double left = std::min(a.x, b.x), top = std::min(a.y, b.y);

  if (setup.mode == TileMode::None) {
    const double x0 = std::floor(left), y0 = std::floor(top);
    const double width = std::ceil(left + tileWidth) - x0, height = std::ceil(top + tileHeight) - y0;
    Matrix contentToSurface = setup.ContentToBrush(false, false).Then(toDevice).Then(Matrix::Translation(-x0, -y0));
    Rect clip{left - x0, top - y0, tileWidth, tileHeight};
    if (setup.content.wholePixels) {
      // Widened to the whole pixels it touches (a hair over a pixel line does not count).
      constexpr double kHair = 1e-3;
      const Rect widened{0, 0, std::max(1.0, std::ceil(left + tileWidth - kHair) - x0),
                         std::max(1.0, std::ceil(top + tileHeight - kHair) - y0)};
      const double leftPixel = std::floor(left + kHair) - x0, topPixel = std::floor(top + kHair) - y0;
      clip = Rect{leftPixel, topPixel, widened.width - leftPixel, widened.height - topPixel};
      contentToSurface = contentToSurface.Then(Matrix::Translation(-(left - x0), -(top - y0)))
                             .Then(Matrix::Scaling(clip.width / tileWidth, clip.height / tileHeight))
                             .Then(Matrix::Translation(clip.x, clip.y));
    }
    Surface tile = RenderTile(setup, contentToSurface, std::max(1.0, width), std::max(1.0, height), clip);
    return SurfacePattern(tile.get(), CAIRO_EXTEND_NONE, CAIRO_FILTER_NEAREST, Matrix::Translation(x0, y0));
  }

  const bool flipX = setup.mode == TileMode::FlipX || setup.mode == TileMode::FlipXY;
  const bool flipY = setup.mode == TileMode::FlipY || setup.mode == TileMode::FlipXY;
  const SnappedAxis across = SnapAxis(tileWidth, flipX), down = SnapAxis(tileHeight, flipY);
  // The cell starts at the whole pixel before the first tile; tiles start `phase` into their first pixel
  // (raster content at the pixel's start).
  const double x0 = std::floor(left), y0 = std::floor(top);
  const Point phase{left - x0, top - y0};
  const Point start = setup.content.wholePixels ? Point{0, 0} : phase;
  const double width = across.cellLength, height = down.cellLength;
  Surface cell = NewSurface(width, height, setup.limits, setup.tilePixels);
  Context cr = NewContext(cell.get());
  CairoDevice device(cr.get(), setup.glyphMasks);  // every tile of the cell is drawn through it

  // The brush tiles (column, row) that reach into the cell, one more on each side for the snapping.
  const Matrix deviceToTiles =
      toDevice.Inverted().Then(Matrix::Translation(-vp.x, -vp.y)).Then(Matrix::Scaling(1 / vp.width, 1 / vp.height));
  double first[2] = {INFINITY, INFINITY}, last[2] = {-INFINITY, -INFINITY};
  for (const Point corner :
       {Point{x0, y0}, Point{x0 + width, y0}, Point{x0, y0 + height}, Point{x0 + width, y0 + height}}) {
    const Point t = deviceToTiles.Apply(corner);
    first[0] = std::min(first[0], t.x), first[1] = std::min(first[1], t.y);
    last[0] = std::max(last[0], t.x), last[1] = std::max(last[1], t.y);
  }
  // Each tile drawn in its own span, its edges added to its neighbours'
  // so that shared edge pixels sum to full coverage (no seams).
  for (double row = std::floor(first[1]) - 1; row <= std::ceil(last[1]); ++row) {
    for (double column = std::floor(first[0]) - 1; column <= std::ceil(last[0]); ++column) {
      const bool mirrorX = flipX && std::fmod(std::fabs(column), 2) == 1;
      const bool mirrorY = flipY && std::fmod(std::fabs(row), 2) == 1;
      const Matrix brushToCell =
          Matrix::Translation(column * vp.width, row * vp.height).Then(toDevice).Then(Matrix::Translation(-x0, -y0));
      const Point p = brushToCell.Apply({vp.x, vp.y});
      const Point q = brushToCell.Apply({vp.x + vp.width, vp.y + vp.height});
      const Point exact{std::min(p.x, q.x), std::min(p.y, q.y)};
      // The tile's place along each device axis, counted from the first tile.
      const auto [snappedX, spanX] = across.Tile(std::lround((exact.x - phase.x) / tileWidth));
      const auto [snappedY, spanY] = down.Tile(std::lround((exact.y - phase.y) / tileHeight));
      const Rect span{start.x + snappedX, start.y + snappedY, spanX, spanY};
      if (span.x >= width || span.y >= height || span.x + span.width <= 0 || span.y + span.height <= 0) continue;
      const Matrix exactToSnapped = Matrix::Translation(-exact.x, -exact.y)
                                        .Then(Matrix::Scaling(spanX / tileWidth, spanY / tileHeight))
                                        .Then(Matrix::Translation(span.x, span.y));
      cairo_save(cr.get());
      cairo_rectangle(cr.get(), span.x, span.y, span.width, span.height);
      cairo_clip(cr.get());
      cairo_push_group(cr.get());
      setup.content.draw(TileCanvas{cr.get(), device},
                         setup.ContentToBrush(mirrorX, mirrorY).Then(brushToCell).Then(exactToSnapped));
      cairo_pop_group_to_source(cr.get());
      cairo_identity_matrix(cr.get());
      cairo_reset_clip(cr.get());  // the group is clipped already: clipping twice would thin the edges
      cairo_set_operator(cr.get(), CAIRO_OPERATOR_ADD);
      cairo_paint(cr.get());
      cairo_restore(cr.get());
      CheckDrawn(cr.get());
    }
  }
  if (setup.opacity < 1) {
    cairo_set_operator(cr.get(), CAIRO_OPERATOR_DEST_IN);
    cairo_set_source_rgba(cr.get(), 0, 0, 0, setup.opacity);
    cairo_paint(cr.get());
    CheckDrawn(cr.get());
  }
  cairo_surface_flush(cell.get());
  // The cell's pixels stretched by a hair to the exact period: tiles never drift.
  const double columns = across.unitsPerCell * across.tilesPerUnit, rows = down.unitsPerCell * down.tilesPerUnit;
  const Matrix cellToDevice =
      Matrix::Scaling(columns * tileWidth / width, rows * tileHeight / height).Then(Matrix::Translation(x0, y0));
  return SurfacePattern(cell.get(), CAIRO_EXTEND_REPEAT, CAIRO_FILTER_NEAREST, cellToDevice);
}

bool IsAxisAligned(const Matrix& m) {
  const double scale = std::fabs(m.m11) + std::fabs(m.m22);
  return std::fabs(m.m12) <= 1e-9 * scale && std::fabs(m.m21) <= 1e-9 * scale;
}

}  // namespace

Pattern TileBrushPattern(const xml::Element& brush, const Matrix& userToDevice, const BrushEnvironment& env,
                         const Bounds& bounds, const TileContent& content) {
  const auto mode =
      static_cast<TileMode>(EnumAttribute(brush, "TileMode", {"None", "Tile", "FlipX", "FlipY", "FlipXY"}, 0));
  std::optional<Rect> boundsBox;
  if (bounds)
    boundsBox =
        Rect{bounds->first.x, bounds->first.y, bounds->second.x - bounds->first.x, bounds->second.y - bounds->first.y};
  std::optional<Rect> viewport = ReadBox(brush, "Viewport", "ViewportUnits", boundsBox);
  std::optional<Rect> viewbox = ReadBox(brush, "Viewbox", "ViewboxUnits", content.extent);
  // Missing boxes (markup requires both) fall back to the content's own extent.
  if (!viewbox) viewbox = content.extent ? content.extent : viewport;
  if (!viewport) viewport = boundsBox ? boundsBox : viewbox;
  if (!viewbox || !viewport || !HasArea(*viewbox) || !HasArea(*viewport)) return Pattern();
  const double opacity = ReadOpacity(brush);
  if (opacity == 0) return Pattern();
  const Matrix brushToDevice = interp::ReadTransformProperty(brush, "Transform", env.resources).Then(userToDevice);
  if (!brushToDevice.IsInvertible()) return Pattern();

  const TileSetup setup{content, env.limits, env.glyphMasks, env.tilePixels, *viewport, *viewbox, mode, opacity, brushToDevice};
  const Rect& vp = *viewport;
  if (mode != TileMode::None && bounds) {
    const Matrix userToBrush = userToDevice.Then(brushToDevice.Inverted());
    const Matrix userToTiles = userToBrush.Then(Matrix::Translation(-vp.x, -vp.y));
    if (TilesOver(*bounds, userToTiles, vp.width, vp.height) > static_cast<double>(env.limits.maxTileCount)) {
      throw RenderError(Where(brush) + ": the brush would paint more tiles than the limit allows");
    }
  }
  // Tiles of a few pixels or less gain nothing from the pixel grid.
  constexpr double kSmallestGridTile = 2;
  if (IsAxisAligned(brushToDevice) && std::fabs(vp.width * brushToDevice.m11) >= kSmallestGridTile &&
      std::fabs(vp.height * brushToDevice.m22) >= kSmallestGridTile) {
    return GridTilePattern(setup);
  }
  return ResampledTilePattern(setup);
}

}  // namespace pexolt::render::brushes

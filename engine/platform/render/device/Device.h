// SPDX-License-Identifier: Apache-2.0
// The drawing interface the page interpreter paints through, and its cairo
// implementation. A device knows nothing of XPS: it fills, strokes and clips
// paths given in a user space (with the matrix to device pixels), paints
// patterns defined in device space, and composites groups.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "engine/platform/render/device/BoxCoverage.h"
#include "engine/platform/render/device/DeviceText.h"
#include "engine/platform/render/glyphs/GlyphMasks.h"
#include "engine/platform/render/PathData.h"

namespace pexolt::render::device {

enum class DeviceLineCap : uint8_t { Butt, Round, Square };
enum class DeviceLineJoin : uint8_t { Miter, Bevel, Round };

// A box in device pixels (x1 <= x2, y1 <= y2).
struct DeviceRect {
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

struct DeviceStrokeStyle {
  double width = 1;  // in user space
  DeviceLineCap cap = DeviceLineCap::Butt;
  DeviceLineJoin join = DeviceLineJoin::Miter;
  double miterLimit = 10;
  std::vector<double> dashes;  // on, off, ... lengths in user space; empty for a solid line
  double dashOffset = 0;
};

class Device {
 public:
  virtual ~Device() = default;

  // Fills `path` (in the user space `ctm` maps to device pixels) with `paint`,
  // a pattern in device space, its alpha multiplied by `alpha`.
  virtual void FillPath(const PathData& path, const Matrix& ctm, FillRule rule, cairo_pattern_t* paint,
                        double alpha) = 0;
  // Fills the union of `glyphs` (each path placed by its matrix in the user
  // space `ctm` maps to device pixels) as FillPath does their outlines
  // NonZero; a device may draw them from cached coverage instead, with the
  // glyph origins on a quarter-pixel grid.
  virtual void FillGlyphs(const std::vector<PlacedPath>& glyphs, const Matrix& ctm, cairo_pattern_t* paint,
                          double alpha);
  // Whether the device keeps glyph runs as text (FillText); raster devices
  // do not, and are given outlines only.
  virtual bool KeepsText() const { return false; }
  // Fills a glyph run given both as text and as its outlines (as
  // FillGlyphs takes them); a device that keeps no text fills the outlines.
  virtual void FillText(const DeviceText& text, const std::vector<PlacedPath>& glyphs, const Matrix& ctm,
                        cairo_pattern_t* paint, double alpha) {
    FillGlyphs(glyphs, ctm, paint, alpha);
  }
  // Strokes `path` with `style`. `extra` (same user space, filled NonZero)
  // is painted as one shape with the stroke: their coverages unite, so the
  // paint is applied once (caps and joins built as geometry go there).
  virtual void StrokePath(const PathData& path, const PathData& extra, const Matrix& ctm,
                          const DeviceStrokeStyle& style, cairo_pattern_t* paint, double alpha) = 0;

  // Intersects the clip with `path` until the matching PopClip.
  virtual void PushClip(const PathData& path, const Matrix& ctm, FillRule rule) = 0;
  virtual void PopClip() = 0;

  // Drawing between BeginGroup and EndGroup goes to an offscreen group,
  // composited at EndGroup with `opacity` and, when `mask` (a device-space
  // pattern) is given, through the alpha of the mask. `bounds`, when given,
  // must hold everything drawn in the group: the group and its compositing
  // are limited to it (and the pixels stay the same).
  virtual void BeginGroup(const std::optional<DeviceRect>& bounds) = 0;
  virtual void EndGroup(double opacity, cairo_pattern_t* mask) = 0;
  // Drops the open group without painting it (when drawing is abandoned).
  virtual void AbandonGroup() = 0;

  // Anti-aliasing of later fills, strokes and clips.
  virtual void SetAntialias(bool on) = 0;
  virtual bool Antialias() const = 0;
};

// Draws into a cairo context it does not own, in the context's device space
// (every matrix given is absolute: identity means device pixels). The
// context's own matrix is restored when the device goes away.
// Whether a CairoDevice may hold fills back to paint them together (runs of
// small rectangles, below): only where nothing but the device draws on the
// context while the device lives, since what it holds is painted at its next
// call or when it goes away.
enum class HeldFills { kNever, kWhileTheDeviceLives };

class CairoDevice final : public Device {
 public:
  // Glyphs are drawn from `glyphMasks` when given (it must outlive the device).
  explicit CairoDevice(cairo_t* cr, glyphs::GlyphMaskCache* glyphMasks = nullptr,
                       HeldFills heldFills = HeldFills::kNever);
  ~CairoDevice() override;
  CairoDevice(const CairoDevice&) = delete;
  CairoDevice& operator=(const CairoDevice&) = delete;

  void FillPath(const PathData& path, const Matrix& ctm, FillRule rule, cairo_pattern_t* paint,
                double alpha) override;
  void FillGlyphs(const std::vector<PlacedPath>& glyphs, const Matrix& ctm, cairo_pattern_t* paint,
                  double alpha) override;
  void StrokePath(const PathData& path, const PathData& extra, const Matrix& ctm, const DeviceStrokeStyle& style,
                  cairo_pattern_t* paint, double alpha) override;
  void PushClip(const PathData& path, const Matrix& ctm, FillRule rule) override;
  void PopClip() override;
  void BeginGroup(const std::optional<DeviceRect>& bounds) override;
  void EndGroup(double opacity, cairo_pattern_t* mask) override;
  void AbandonGroup() override;
  void SetAntialias(bool on) override;
  bool Antialias() const override;

 private:
  // Runs of anti-aliased opaque fills of one colour, each a small
  // axis-aligned rectangle in device pixels (markup that draws text or
  // images as thousands of them), are painted at once through their
  // coverage (BoxCoverageMask): one composite instead of one per element,
  // the same pixels. Any other drawing, clip, group or anti-aliasing change
  // paints the run first, so the order of what is drawn stays the markup's.
  struct RectangleRun {
    double red = 0, green = 0, blue = 0;
    std::vector<PixelBox> boxes;
    PixelBox bounds{0, 0, 0, 0};
  };
  // Whether the fill joined the run (or was dropped as outside the clip).
  bool JoinRun(const PathData& path, const Matrix& ctm, cairo_pattern_t* paint, double alpha);
  void FillRun();
  // cr's clip extents, asked of cairo once per clip change where the device
  // alone draws on the context (HeldFills::kWhileTheDeviceLives).
  DeviceRect ClipBox();

  cairo_t* cr_;
  glyphs::GlyphMaskCache* glyphMasks_;
  cairo_matrix_t savedMatrix_;
  HeldFills heldFills_;
  RectangleRun run_;
  std::optional<DeviceRect> clipBox_;
};

}  // namespace pexolt::render::device

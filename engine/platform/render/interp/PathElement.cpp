// SPDX-License-Identifier: Apache-2.0
#include <cmath>

#include "engine/platform/render/interp/Geometry.h"
#include "engine/platform/render/interp/Interpreter.h"
#include "engine/platform/render/interp/Stroke.h"
#include "engine/platform/render/interp/Transforms.h"

namespace pexolt::render::interp {
namespace {

// Where the fill and the stroke can reach, in device pixels. The stroke's
// reach past its path is generously over-estimated (miters, square caps).
std::optional<DeviceRect> DrawnBounds(const Geometry& geometry, bool fills, bool strokes,
                                      const StrokeSettings& settings, const Matrix& ctm) {
  std::optional<DeviceRect> fillBox, strokeBox;
  if (fills) fillBox = DeviceBounds(PathBounds(geometry.fill), ctm);
  if (strokes) {
    const double reach = settings.thickness * std::fmax(settings.miterLimit, 2.0);
    strokeBox = DeviceBounds(PathBounds(geometry.StrokePath()), ctm, reach);
  }
  if (fills && strokes) return Union(fillBox, strokeBox);
  return fills ? fillBox : strokeBox;
}

}  // namespace

void DrawPath(PageContext& context, const DrawTarget& target, const xml::Element& path) {
  NestingGuard nesting(context);
  const Matrix ctm = ReadTransformProperty(path, "RenderTransform", context.resources).Then(target.ctm);
  PointBudget budget(context.limits, context.pathPoints);
  const std::optional<Geometry> geometry = ReadGeometryProperty(path, "Data", context.resources, budget);
  if (!geometry) return;
  const Bounds bounds = PathBounds(geometry->fill.Empty() ? geometry->StrokePath() : geometry->fill);

  const std::optional<Pattern> fill = ReadPaint(context, path, "Fill", ctm, target.visualDepth, bounds);
  const std::optional<Pattern> stroke = ReadPaint(context, path, "Stroke", ctm, target.visualDepth, bounds);
  const bool fills = fill && *fill && !geometry->fill.Empty();
  const StrokeSettings strokeSettings = ReadStrokeSettings(path);
  const bool strokes = stroke && *stroke && strokeSettings.thickness > 0 && !geometry->StrokePath().Empty();
  if (!fills && !strokes) return;

  const ClipScope clip(context, target.device, path, ctm);
  OpacityScope opacity(context, target, path, ctm, /*singlePaint=*/!(fills && strokes), bounds,
                       [&] { return DrawnBounds(*geometry, fills, strokes, strokeSettings, ctm); });
  if (opacity.Invisible()) return;
  if (fills) target.device.FillPath(geometry->fill, ctm, geometry->fillRule, fill->get(), opacity.PaintAlpha());
  if (strokes) {
    DrawStroke(target.device, geometry->StrokePath(), ctm, strokeSettings, stroke->get(), opacity.PaintAlpha(),
               context.limits);
  }
  opacity.Finish();
}

}  // namespace pexolt::render::interp

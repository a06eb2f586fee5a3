// SPDX-License-Identifier: Apache-2.0
#include <cmath>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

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

// Which of the values paths seldom carry this one does: one pass over its
// attributes instead of a lookup that misses for each. With property
// elements among its children, every value is looked up as usual.
struct CarriedValues {
  bool transform = true, stroke = true, clip = true, opacity = true;
};

CarriedValues ValuesCarried(const xml::Element& path) {
  if (path.FirstChild() != nullptr) return {};
  CarriedValues carried{false, false, false, false};
  for (const xml::Attribute& attribute : path.Attributes()) {
    if (!attribute.NamespaceUri().empty()) continue;
    const std::string_view name = attribute.LocalName();
    if (name == "RenderTransform") {
      carried.transform = true;
    } else if (name == "Stroke") {
      carried.stroke = true;
    } else if (name == "Clip") {
      carried.clip = true;
    } else if (name == "Opacity" || name == "OpacityMask") {
      carried.opacity = true;
    }
  }
  return carried;
}

// A large geometry is not kept for the paths after it: its room goes when
// the path is drawn (or left out).
struct ScratchTrim {
  Geometry& geometry;
  ~ScratchTrim() {
    constexpr size_t kMostKeptPoints = 1024;
    if (geometry.fill.PointCount() > kMostKeptPoints || geometry.stroke.PointCount() > kMostKeptPoints) {
      geometry = Geometry();
    }
  }
};

}  // namespace

void DrawPath(PageContext& context, const DrawTarget& target, const xml::Element& path) {
  NestingGuard nesting(context);
  const CarriedValues carried = ValuesCarried(path);
  const Matrix ctm =
      (carried.transform ? ReadTransformProperty(path, "RenderTransform", context.resources) : Matrix{})
          .Then(target.ctm);
  PointBudget budget(context.limits, context.pathPoints);
  // context.nesting counts this path: each depth has its own geometry.
  std::vector<std::unique_ptr<Geometry>>& scratch = context.pathGeometries;
  while (scratch.size() < context.nesting) scratch.push_back(std::make_unique<Geometry>());
  const ScratchTrim trim{*scratch[context.nesting - 1]};
  const Geometry* geometry = ReadGeometryPropertyInto(path, "Data", context.resources, budget, trim.geometry);
  if (geometry == nullptr) return;
  const Bounds bounds = PathBounds(geometry->fill.Empty() ? geometry->StrokePath() : geometry->fill);

  const std::optional<Pattern> fill = ReadPaint(context, path, "Fill", ctm, target.visualDepth, bounds);
  const std::optional<Pattern> stroke =
      carried.stroke ? ReadPaint(context, path, "Stroke", ctm, target.visualDepth, bounds) : std::nullopt;
  const bool fills = fill && *fill && !geometry->fill.Empty();
  const StrokeSettings strokeSettings = ReadStrokeSettings(path);
  const bool strokes = stroke && *stroke && strokeSettings.thickness > 0 && !geometry->StrokePath().Empty();
  if (!fills && !strokes) return;

  std::optional<ClipScope> clip;
  if (carried.clip) clip.emplace(context, target.device, path, ctm);
  // Without Opacity or OpacityMask the paints are applied as they are.
  std::optional<OpacityScope> opacity;
  if (carried.opacity) {
    // The lambda captures one pointer so that std::function holds it without
    // a heap allocation.
    const auto drawnBounds = [&] { return DrawnBounds(*geometry, fills, strokes, strokeSettings, ctm); };
    opacity.emplace(context, target, path, ctm, /*singlePaint=*/!(fills && strokes), bounds,
                    [&drawnBounds] { return drawnBounds(); });
    if (opacity->Invisible()) return;
  }
  const double alpha = opacity ? opacity->PaintAlpha() : 1.0;
  if (fills) target.device.FillPath(geometry->fill, ctm, geometry->fillRule, fill->get(), alpha);
  if (strokes) DrawStroke(target.device, geometry->StrokePath(), ctm, strokeSettings, stroke->get(), alpha, context.limits);
  if (opacity) opacity->Finish();
}

}  // namespace pexolt::render::interp

// SPDX-License-Identifier: Apache-2.0
// VisualBrush: a Canvas, Path or Glyphs subtree drawn as the tile.
#include <string>

#include "engine/platform/render/brushes/BrushKinds.h"
#include "engine/platform/render/Markup.h"

namespace pexolt::render::brushes {
namespace {

// The Visual property: an element in <VisualBrush.Visual>, or a resource.
const xml::Element* FindVisual(const xml::Element& brush, const BrushEnvironment& env) {
  // The attribute wins: when it is present, a <VisualBrush.Visual> element is not looked at.
  if (const std::optional<std::string_view> value = Attribute(brush, "Visual")) {
    const std::optional<std::string_view> key = StaticResourceReference(*value);
    if (!key) throw ElementError(Where(brush) + ": Visual must name a resource");
    return &env.resources.Require(*key, brush);
  }
  const xml::Element* property = PropertyElement(brush, "Visual");
  // Null for a missing or an empty property element alike; the caller paints nothing then.
  return property ? FirstChild(*property) : nullptr;
}

}  // namespace

Pattern VisualBrushPattern(const xml::Element& brush, const Matrix& userToDevice, const BrushEnvironment& env,
                           const Bounds& bounds) {
  const xml::Element* visual = FindVisual(brush, env);
  if (visual == nullptr) return Pattern();
  if (!IsXps(*visual, "Canvas") && !IsXps(*visual, "Path") && !IsXps(*visual, "Glyphs")) {
    throw ElementError(Where(*visual) + ": a Visual must be a Canvas, Path or Glyphs");
  }
  // Content may hold visual brushes of its own, so depth bounds the recursion. With a limit of 4,
  // a brush at depth 3 passes and hands on depth 4, where the next is refused.
  if (env.visualDepth >= env.limits.maxVisualBrushDepth) {
    throw RenderError(Where(brush) + ": visual brushes nest deeper than the limit");
  }
  // Checked before the lambda is built, since it dereferences env.visuals unconditionally.
  if (env.visuals == nullptr) throw RenderError(Where(brush) + ": no way to draw a Visual here");

  TileContent content;
  const unsigned depth = env.visualDepth + 1;
  // Holds env by reference and the element by pointer, so both must outlive every call of draw;
  // depth is copied.
  content.draw = [&env, visual, depth](const TileCanvas& tile, const Matrix& contentToTile) {
    env.visuals->PaintVisual(tile.device, *visual, contentToTile, depth);
  };
  return TileBrushPattern(brush, userToDevice, env, bounds, content);
}

}  // namespace pexolt::render::brushes

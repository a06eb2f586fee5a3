/*
 * Draws one glyph run: it reads the transform, run and fill, lays out the outlines and fills them
 * under the element's clip and opacity. Steps that can show there is nothing to paint come first,
 * so an absent or empty fill returns before layout.
 */
#include "engine/platform/render/Geometry.h"
#include "engine/platform/render/Interpreter.h"
#include "engine/platform/render/Markup.h"
#include "engine/platform/render/Transforms.h"

namespace pexolt::render::interp {
namespace {

// A Fill given as a plain colour needs no bounding box.
bool FillIsColor(const xml::Element& glyphs) {
  const std::optional<std::string_view> fill = Attribute(glyphs, "Fill");
  return fill && !StaticResourceReference(*fill);
}

}  // namespace

void DrawGlyphs(PageContext& context, const DrawTarget& target, const xml::Element& glyphs) {
  NestingGuard nesting(context);
  const Matrix ctm = ReadTransformProperty(glyphs, "RenderTransform", context.resources).Then(target.ctm);
  const GlyphRunSpec spec = ReadGlyphRunSpec(glyphs, context.resources.PartOf(glyphs));
  const Bounds bounds = FillIsColor(glyphs) ? std::nullopt : GlyphRunAdvanceBounds(spec, context.fonts);
  const std::optional<Pattern> fill = ReadPaint(context, glyphs, "Fill", ctm, target.visualDepth, bounds);
  if (!fill || !*fill) return;
  const PathData outlines = LayoutGlyphRun(spec, context.fonts);
  if (outlines.Empty()) return;

  // The clip is declared before the opacity scope and so is destroyed after it: a group is ended
  // or abandoned while the clip still stands, also when FillPath throws.
  const ClipScope clip(context, target.device, glyphs, ctm);
  OpacityScope opacity(context, target, glyphs, ctm, /*singlePaint=*/true, bounds,
                       [&] { return DeviceBounds(PathBounds(outlines), ctm); });
  if (opacity.Invisible()) return;
  target.device.FillPath(outlines, ctm, FillRule::NonZero, fill->get(), opacity.PaintAlpha());
  // Without this call the destructor would abandon an open group, and the glyphs with it.
  opacity.Finish();
}

}  // namespace pexolt::render::interp

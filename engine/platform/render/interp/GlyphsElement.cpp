// SPDX-License-Identifier: Apache-2.0
#include <cmath>

#include "engine/platform/render/interp/Geometry.h"
#include "engine/platform/render/interp/Interpreter.h"
#include "engine/platform/render/Markup.h"
#include "engine/platform/render/interp/Transforms.h"

namespace pexolt::render::interp {
namespace {

using glyphs::GlyphRunParams;
using glyphs::GlyphRunReach;

// A Fill given as a plain colour needs no bounding box.
bool FillIsColor(const xml::Element& glyphs) {
  const std::optional<std::string_view> fill = Attribute(glyphs, "Fill");
  return fill && !StaticResourceReference(*fill);
}

bool Meets(const DeviceRect& a, const DeviceRect& b) {
  return a.x1 <= b.x2 && b.x1 <= a.x2 && a.y1 <= b.y2 && b.y1 <= a.y2;
}

// Whether another band of the page draws the run and this one need not: its
// outlines reach into the page but miss the band. A run with a clip (whose
// points count against the page's tally) or whose reach cannot be given is
// drawn; so are runs in visual brushes, which are drawn into their tiles.
bool DrawnByAnotherBand(PageContext& context, const DrawTarget& target, const xml::Element& glyphs,
                        const GlyphRunParams& params, const Matrix& ctm) {
  if (!context.band || target.visualDepth != 0) return false;
  if (Attribute(glyphs, "Clip") || PropertyElement(glyphs, "Clip")) return false;
  GlyphRunReach reach;
  try {
    reach = glyphs::GlyphRunInkReach(params, context.fonts);
  } catch (...) {
    return false;  // drawn, to fail as it would unbanded
  }
  // Anti-aliasing touches the pixels the outlines' edges cross.
  constexpr double kMargin = 2;
  const std::optional<DeviceRect> box = DeviceBounds(reach.box, ctm, 0);
  if (!box || !std::isfinite(box->x1) || !std::isfinite(box->y1) || !std::isfinite(box->x2) ||
      !std::isfinite(box->y2)) {
    return false;
  }
  const DeviceRect padded{box->x1 - kMargin, box->y1 - kMargin, box->x2 + kMargin, box->y2 + kMargin};
  if (Meets(padded, *context.band) || !Meets(padded, context.page)) return false;
  context.fonts.CountGlyphs(reach.glyphs);
  return true;
}

}  // namespace

void DrawGlyphs(PageContext& context, const DrawTarget& target, const xml::Element& glyphs) {
  NestingGuard nesting(context);
  const Matrix ctm = ReadTransformProperty(glyphs, "RenderTransform", context.resources).Then(target.ctm);
  const GlyphRunParams params = glyphs::ReadGlyphRunParams(glyphs, context.resources.PartOf(glyphs));
  if (DrawnByAnotherBand(context, target, glyphs, params, ctm)) return;
  const Bounds bounds = FillIsColor(glyphs) ? std::nullopt : glyphs::GlyphRunAdvanceBounds(params, context.fonts);
  const std::optional<Pattern> fill = ReadPaint(context, glyphs, "Fill", ctm, target.visualDepth, bounds);
  if (!fill || !*fill) return;
  const std::vector<PlacedPath> outlines = glyphs::PlaceGlyphRun(params, context.fonts);
  if (outlines.empty()) return;

  const ClipScope clip(context, target.device, glyphs, ctm);
  OpacityScope opacity(context, target, glyphs, ctm, /*singlePaint=*/true, bounds,
                       [&] { return DeviceBounds(PathBounds(glyphs::OutlinesAsPath(outlines)), ctm); });
  if (opacity.Invisible()) return;
  if (target.device.KeepsText()) {
    // Vector targets get the run as text too, to be selected and searched.
    if (const std::optional<device::DeviceText> text = glyphs::LayoutGlyphText(params, context.fonts)) {
      target.device.FillText(*text, outlines, ctm, fill->get(), opacity.PaintAlpha());
      opacity.Finish();
      return;
    }
  }
  target.device.FillGlyphs(outlines, ctm, fill->get(), opacity.PaintAlpha());
  opacity.Finish();
}

}  // namespace pexolt::render::interp

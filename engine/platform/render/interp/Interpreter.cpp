// SPDX-License-Identifier: Apache-2.0
#include "engine/platform/render/interp/Interpreter.h"

#include <string>

#include "engine/platform/imaging/ImageError.h"
#include "engine/platform/package/PackageError.h"
#include "engine/platform/render/interp/Geometry.h"
#include "engine/platform/render/Markup.h"

namespace pexolt::render::interp {

// Both tallies go up before they are compared, so a limit of 100 lets the 100th element through
// and throws at the 101st. The element tally is never lowered, while the destructor takes the
// nesting count back down.
NestingGuard::NestingGuard(PageContext& context) : context_(context) {
  if (++context_.drawnElements > context_.limits.maxDrawnElements) {
    throw RenderError("the page draws more than " + std::to_string(context_.limits.maxDrawnElements) +
                      " elements, visual brush tiles included");
  }
  if (++context_.nesting > context_.limits.maxNestingDepth) {
    // A constructor that throws gets no destructor call, so the level just added has to be taken
    // back by hand.
    --context_.nesting;
    throw RenderError("elements nest deeper than " + std::to_string(context_.limits.maxNestingDepth));
  }
}

void DrawVisual(PageContext& context, const DrawTarget& target, const xml::Element& element) {
  // Choosing the function first lets one try block serve all three kinds of element.
  void (*draw)(PageContext&, const DrawTarget&, const xml::Element&) = nullptr;
  if (IsXps(element, "Canvas")) {
    draw = &DrawCanvas;
  } else if (IsXps(element, "Path")) {
    draw = &DrawPath;
  } else if (IsXps(element, "Glyphs")) {
    draw = &DrawGlyphs;
  } else {
    return;
  }
  // The scopes of the element (clip, group, anti-aliasing) have closed
  // again when one of these arrives here.
  const auto skip = [&](const std::exception& error) {
    context.skipped.Add(context.resources.PartOf(element), element, error.what());
  };
  try {
    draw(context, target, element);
  } catch (const ElementError& error) {
    skip(error);
  } catch (const imaging::ImageError& error) {
    // A rethrow skips the handlers beside it, and a DrawVisual call further out rethrows this kind
    // again, so it leaves every nesting level instead of costing one element.
    if (error.Kind() == imaging::ImageErrorKind::TooLarge) throw;  // beyond maxImagePixels
    skip(error);
  } catch (const package::PackageError& error) {
    if (error.kind() == package::PackageErrorKind::TooLarge) throw;  // beyond the package's part size
    skip(error);  // a missing or unreadable image part
  }
}

void DrawChildren(PageContext& context, const DrawTarget& target, const xml::Element& parent) {
  // Errors are caught per child inside DrawVisual, so a skipped child does not stop the siblings
  // after it.
  ForEachChild(parent, [&](const xml::Element& child) { DrawVisual(context, target, child); });
}

void PageVisualPainter::PaintVisual(Device& device, const xml::Element& visual, const Matrix& ctm, unsigned depth) {
  if (depth > context_.limits.maxVisualBrushDepth) {
    throw RenderError("visual brushes nest deeper than " + std::to_string(context_.limits.maxVisualBrushDepth));
  }
  if (++context_.visualTiles > context_.limits.maxVisualBrushTiles) {
    throw RenderError("the page draws more than " + std::to_string(context_.limits.maxVisualBrushTiles) +
                      " visual brush tiles");
  }
  // The depth travels on as visualDepth; when it is not zero, DrawGlyphs does not leave the run to
  // another band.
  DrawVisual(context_, DrawTarget{device, ctm, depth}, visual);
}

BrushEnvironment MakeBrushEnvironment(PageContext& context, const xml::Element& brush, unsigned visualDepth) {
  // The part is the brush's own, which may differ from that of the element using it. Visuals,
  // masks and the tile pixel tally go in as pointers to the context's members, so nested brushes
  // share them.
  return BrushEnvironment{context.parts,
                          context.colors,
                          context.images,
                          context.limits,
                          context.resources,
                          context.resources.PartOf(brush),
                          &context.visuals,
                          &context.glyphMasks,
                          visualDepth,
                          &context.tilePixels};
}

// The attribute wins over a property element. Callers must test both the optional and the Pattern
// inside it, as DrawGlyphs does.
std::optional<Pattern> ReadPaint(PageContext& context, const xml::Element& owner, std::string_view property,
                                 const Matrix& userToDevice, unsigned visualDepth, const Bounds& bounds) {
  const xml::Element* brush = nullptr;
  if (const auto value = Attribute(owner, property)) {
    if (const auto key = StaticResourceReference(*value)) {
      brush = &context.resources.Require(*key, owner);
    } else {
      // A "#..." colour means the same wherever it is written.
      const bool hex = !value->empty() && value->front() == '#';
      // The texts are compared exactly, so "#ff0000" after "#FF0000" is parsed anew. The stored
      // text is a view, so the markup it points into must outlive its use here.
      if (hex && context.lastColor.pattern && *value == context.lastColor.text) {
        return context.lastColor.pattern.Share();
      }
      const Color color = brushes::ParseColor(*value, context.resources.PartOf(owner), context.colors);
      // This returns before the store below, so a transparent colour leaves the last visible one
      // remembered.
      if (!(color.a > 0)) return Pattern();
      Pattern pattern = brushes::ColorPattern(color);
      if (hex) {
        context.lastColor.text = *value;
        context.lastColor.pattern = pattern.Share();
      }
      return pattern;
    }
  } else if (const xml::Element* holder = context.resources.PropertyElementOf(owner, property)) {
    brush = FirstChild(*holder);
    if (brush == nullptr) return std::nullopt;
  } else {
    return std::nullopt;
  }
  return brushes::CreateBrushPattern(*brush, userToDevice, MakeBrushEnvironment(context, *brush, visualDepth), bounds);
}

ClipScope::ClipScope(PageContext& context, Device& device, const xml::Element& element, const Matrix& ctm)
    : device_(device) {
  // A new budget starts its geometry count at zero but adds to the page's running total.
  PointBudget budget(context.limits, context.pathPoints);
  const std::optional<Geometry> clip = ReadGeometryProperty(element, "Clip", context.resources, budget);
  if (!clip) return;
  device_.PushClip(clip->fill, ctm, clip->fillRule);
  // Set only after the push has returned, so the destructor pops exactly what was pushed.
  pushed_ = true;
}

ClipScope::~ClipScope() {
  // This also runs while an exception unwinds, so the clip is gone before DrawVisual skips the
  // element and the next one is drawn.
  if (pushed_) device_.PopClip();
}

}  // namespace pexolt::render::interp

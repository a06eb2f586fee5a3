/*
 * Applies an element's Opacity and OpacityMask to what is drawn while an OpacityScope lives. The
 * constructor settles on one of three outcomes: invisible, a plain alpha for the caller's paint,
 * or a device group. The caller draws and then calls Finish, which composites the group if there
 * is one.
 */
#include <algorithm>
#include <string>

#include "engine/platform/render/Interpreter.h"
#include "engine/platform/render/Markup.h"
#include "engine/platform/render/NumberText.h"

namespace pexolt::render::interp {

double ReadOpacity(const xml::Element& element) {
  const std::optional<std::string_view> value = Attribute(element, "Opacity");
  if (!value) return 1;
  const double opacity = ParseNumberValue(*value, "line " + std::to_string(element.Line()) + " Opacity");
  return std::clamp(opacity, 0.0, 1.0);
}

OpacityScope::OpacityScope(PageContext& context, const DrawTarget& target, const xml::Element& element,
                           const Matrix& ctm, bool singlePaint, const Bounds& bounds)
    : device_(target.device) {
  double opacity = ReadOpacity(element);
  if (!(opacity > 0)) {
    invisible_ = true;
    return;
  }
  std::optional<Pattern> mask = ReadPaint(context, element, "OpacityMask", ctm, target.visualDepth, bounds);
  if (mask) {
    if (!*mask) {
      invisible_ = true;  // a transparent mask hides everything
      return;
    }
    // Only the mask's alpha counts: a solid mask is a plain opacity.
    double r, g, b, a;
    if (cairo_pattern_get_type(mask->get()) == CAIRO_PATTERN_TYPE_SOLID &&
        cairo_pattern_get_rgba(mask->get(), &r, &g, &b, &a) == CAIRO_STATUS_SUCCESS) {
      // An Opacity of 0.5 under a solid mask of alpha 0.5 becomes 0.25, with no mask left to
      // apply.
      opacity *= a;
      mask.reset();
      if (!(opacity > 0)) {
        invisible_ = true;
        return;
      }
    } else {
      mask_ = std::move(*mask);
    }
  }
  // Several overlapping paints need a group, or they would show through one another; a single
  // paint can carry the alpha itself.
  if (mask_ || (opacity < 1 && !singlePaint)) {
    groupOpacity_ = opacity;
    device_.BeginGroup();
    grouped_ = true;
  } else {
    paintAlpha_ = opacity;
  }
}

OpacityScope::~OpacityScope() {
  if (grouped_) device_.AbandonGroup();
}

void OpacityScope::Finish() {
  if (!grouped_) return;
  // Cleared first, so that the destructor does not abandon a group that is being ended.
  grouped_ = false;
  device_.EndGroup(groupOpacity_, mask_.get());
}

}  // namespace pexolt::render::interp

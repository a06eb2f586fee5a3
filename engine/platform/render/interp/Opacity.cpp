// SPDX-License-Identifier: Apache-2.0
#include <algorithm>
#include <cmath>
#include <string>

#include "engine/platform/render/interp/Interpreter.h"
#include "engine/platform/render/Markup.h"
#include "engine/platform/render/interp/NumberText.h"

namespace pexolt::render::interp {

// Works out how an element's Opacity and OpacityMask reach the device, and which device rectangle
// the drawing covers. The constructor settles on one of three outcomes: nothing to draw, a plain
// alpha the caller multiplies into its paint, or a device group. A group opened there must be
// closed by Finish once the drawing is done; the destructor abandons one that is still open, as
// when drawing throws.
std::optional<DeviceRect> DeviceBounds(const Bounds& bounds, const Matrix& ctm, double userPadding) {
  if (!bounds) return std::nullopt;
  const double x1 = bounds->first.x - userPadding, y1 = bounds->first.y - userPadding;
  const double x2 = bounds->second.x + userPadding, y2 = bounds->second.y + userPadding;
  const Point corners[4] = {ctm.Apply({x1, y1}), ctm.Apply({x2, y1}), ctm.Apply({x1, y2}), ctm.Apply({x2, y2})};
  DeviceRect box{corners[0].x, corners[0].y, corners[0].x, corners[0].y};
  for (const Point& p : corners) {
    box.x1 = std::fmin(box.x1, p.x), box.y1 = std::fmin(box.y1, p.y);
    box.x2 = std::fmax(box.x2, p.x), box.y2 = std::fmax(box.y2, p.y);
  }
  return box;
}

std::optional<DeviceRect> Union(const std::optional<DeviceRect>& a, const std::optional<DeviceRect>& b) {
  if (!a || !b) return std::nullopt;
  return DeviceRect{std::fmin(a->x1, b->x1), std::fmin(a->y1, b->y1), std::fmax(a->x2, b->x2),
                    std::fmax(a->y2, b->y2)};
}

OpacityScope::OpacityScope(PageContext& context, const DrawTarget& target, const xml::Element& element,
                           const Matrix& ctm, bool singlePaint, const Bounds& bounds,
                           const std::function<std::optional<DeviceRect>()>& drawn)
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
    if (const std::optional<double> alpha = mask->SolidAlpha()) {
      // Opacity 0.5 under a solid mask of alpha 0.5 becomes a plain 0.25.
      opacity *= *alpha;
      mask.reset();
      if (!(opacity > 0)) {
        invisible_ = true;
        return;
      }
    } else {
      mask_ = std::move(*mask);
    }
  }
  // With a fill and a stroke, applying 0.5 to each would let the fill show through the stroke
  // where they overlap, so both are drawn opaque into a group that is faded once.
  if (mask_ || (opacity < 1 && !singlePaint)) {
    groupOpacity_ = opacity;
    device_.BeginGroup(drawn ? drawn() : std::nullopt);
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
  // Cleared before EndGroup, so the destructor does not abandon the same group if that call
  // throws.
  grouped_ = false;
  device_.EndGroup(groupOpacity_, mask_.get());
}

}  // namespace pexolt::render::interp

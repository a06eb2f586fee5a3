// SPDX-License-Identifier: Apache-2.0
#include "engine/platform/render/brushes/Brush.h"

#include <string>

#include "engine/platform/render/brushes/BrushKinds.h"
#include "engine/platform/render/Markup.h"

namespace pexolt::render::brushes {

cairo_matrix_t ToCairoMatrix(const Matrix& m) {
  cairo_matrix_t result;
  cairo_matrix_init(&result, m.m11, m.m12, m.m21, m.m22, m.dx, m.dy);
  return result;
}

void SetPatternToDevice(cairo_pattern_t* pattern, const Matrix& patternToDevice) {
  const cairo_matrix_t deviceToPattern = ToCairoMatrix(patternToDevice.Inverted());
  cairo_pattern_set_matrix(pattern, &deviceToPattern);
}

Pattern CheckedPattern(cairo_pattern_t* pattern) {
  Pattern owned(pattern);
  if (pattern == nullptr || cairo_pattern_status(pattern) != CAIRO_STATUS_SUCCESS) {
    throw RenderError(std::string("cairo could not create a pattern: ") +
                      cairo_status_to_string(pattern ? cairo_pattern_status(pattern) : CAIRO_STATUS_NO_MEMORY));
  }
  return owned;
}

Pattern SolidPattern(const Color& color, double opacity) {
  return CheckedPattern(cairo_pattern_create_rgba(color.r, color.g, color.b, color.a * opacity));
}

Pattern ColorPattern(const Color& color) { return SolidPattern(color, 1); }

Pattern CreateBrushPattern(const xml::Element& brush, const Matrix& userToDevice, const BrushEnvironment& env,
                           const std::optional<std::pair<Point, Point>>& bounds) {
  // A degenerate element transform paints no area at all.
  if (!userToDevice.IsInvertible()) return Pattern();
  if (IsXps(brush, "SolidColorBrush")) return SolidColorBrushPattern(brush, env);
  if (IsXps(brush, "LinearGradientBrush")) return LinearGradientBrushPattern(brush, userToDevice, env, bounds);
  if (IsXps(brush, "RadialGradientBrush")) return RadialGradientBrushPattern(brush, userToDevice, env, bounds);
  if (IsXps(brush, "ImageBrush")) return ImageBrushPattern(brush, userToDevice, env, bounds);
  if (IsXps(brush, "VisualBrush")) return VisualBrushPattern(brush, userToDevice, env, bounds);
  throw ElementError(Where(brush) + ": not a brush");
}

}  // namespace pexolt::render::brushes

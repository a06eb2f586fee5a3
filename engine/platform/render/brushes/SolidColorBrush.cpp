// SPDX-License-Identifier: Apache-2.0
#include "engine/platform/render/brushes/BrushKinds.h"

namespace pexolt::render::brushes {

// Turns the brush's Color and Opacity into one uniform pattern, needing no transform or bounds
// because a single colour looks the same everywhere.
Pattern SolidColorBrushPattern(const xml::Element& brush, const BrushEnvironment& env) {
  return SolidPattern(ColorAttribute(brush, "Color", env), ReadOpacity(brush));
}

}  // namespace pexolt::render::brushes

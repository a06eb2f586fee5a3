// SPDX-License-Identifier: Apache-2.0
#include "engine/platform/render/interp/Transforms.h"

#include <string>
#include <vector>

#include "engine/platform/render/Markup.h"
#include "engine/platform/render/RenderLimits.h"
#include "engine/platform/render/interp/NumberText.h"

namespace pexolt::render::interp {

// Turns transform markup into a Matrix, with identity standing in where no value is given.
// ReadTransformProperty tries the attribute first and turns to the property element when the
// attribute is absent. A resource reference or child element goes through MatrixTransformValue,
// while plain text goes straight to ParseMatrixText, so "1,0,0,1,10,20" ends up with dx 10 and dy
// 20.
Matrix ParseMatrixText(std::string_view text, std::string_view what) {
  const std::vector<double> v = ParseNumbers(text, what, 6);
  return {v[0], v[1], v[2], v[3], v[4], v[5]};
}

Matrix MatrixTransformValue(const xml::Element& matrixTransform) {
  if (!IsXps(matrixTransform, "MatrixTransform")) {
    throw ElementError(Where(matrixTransform) + ": a transform must be a MatrixTransform");
  }
  const std::optional<std::string_view> value = Attribute(matrixTransform, "Matrix");
  return value ? ParseMatrixText(*value, Where(matrixTransform) + " Matrix") : Matrix{};
}

Matrix ReadTransformProperty(const xml::Element& owner, std::string_view property, ResourceLookup& resources) {
  if (const auto value = Attribute(owner, property)) {
    // The reference form is tested before the text is parsed, since a key is not a list of six
    // numbers.
    if (const auto key = StaticResourceReference(*value)) return MatrixTransformValue(resources.Require(*key, owner));
    return ParseMatrixText(*value, Where(owner) + " " + std::string(property));
  }
  if (const xml::Element* holder = resources.PropertyElementOf(owner, property)) {
    const xml::Element* transform = FirstChild(*holder);
    return transform != nullptr ? MatrixTransformValue(*transform) : Matrix{};
  }
  return Matrix{};
}

}  // namespace pexolt::render::interp

#include "engine/platform/render/interp/Transforms.h"

#include <string>
#include <vector>

#include "engine/platform/render/Markup.h"
#include "engine/platform/render/interp/NumberText.h"
#include "engine/platform/render/RenderLimits.h"
#include "engine/platform/render/interp/Resources.h"

namespace pexolt::render::interp {

Matrix ParseMatrixText(std::string_view text) {
  const std::vector<double> v = ParseNumbers(text, "a matrix", 6);
  return {v[0], v[1], v[2], v[3], v[4], v[5]};
}

Matrix MatrixTransformValue(const xml::Element& matrixTransform) {
  const std::optional<std::string_view> value = Attribute(matrixTransform, "Matrix");
  return value ? ParseMatrixText(*value) : Matrix{};
}

Matrix ReadTransformProperty(const xml::Element& owner, std::string_view property, ResourceResolver& resources) {
  if (const auto value = Attribute(owner, property)) {
    if (const auto key = StaticResourceReference(*value)) {
      const xml::Element& resource = resources.Require(*key, owner);
      if (!IsXps(resource, "MatrixTransform")) {
        throw ElementError("line " + std::to_string(owner.Line()) + ": the resource \"" + std::string(*key) +
                          "\" for " + std::string(property) + " is no MatrixTransform");
      }
      return MatrixTransformValue(resource);
    }
    return ParseMatrixText(*value);
  }
  if (const xml::Element* holder = PropertyElement(owner, property)) {
    const xml::Element* transform = FirstChild(*holder);
    if (transform == nullptr) return Matrix{};
    if (!IsXps(*transform, "MatrixTransform")) {
      throw ElementError("line " + std::to_string(transform->Line()) + ": " + std::string(transform->LocalName()) +
                        " cannot be a " + std::string(property));
    }
    return MatrixTransformValue(*transform);
  }
  return Matrix{};
}

}  // namespace pexolt::render::interp

#include "engine/platform/render/brushes/BrushValues.h"

#include <string>

#include "engine/platform/render/Markup.h"
#include "engine/platform/render/interp/NumberText.h"
#include "engine/platform/render/RenderLimits.h"

namespace pexolt::render::brushes {

double ParseNumber(std::string_view text, std::string_view what) { return interp::ParseNumbers(text, what, 1)[0]; }

Point ParsePoint(std::string_view text, std::string_view what) {
  const std::vector<double> v = interp::ParseNumbers(text, what, 2);
  return {v[0], v[1]};
}

Rect ParseRect(std::string_view text, std::string_view what) {
  const std::vector<double> v = interp::ParseNumbers(text, what, 4);
  return {v[0], v[1], v[2], v[3]};
}

Matrix ParseMatrix(std::string_view text, std::string_view what) {
  const std::vector<double> v = interp::ParseNumbers(text, what, 6);
  return {v[0], v[1], v[2], v[3], v[4], v[5]};
}

std::optional<std::string_view> StaticResourceKey(std::string_view text) {
  text = interp::TrimBlanks(text);
  if (text.size() < 2 || text.front() != '{' || text.back() != '}') return std::nullopt;
  std::string_view inner = interp::TrimBlanks(text.substr(1, text.size() - 2));
  constexpr std::string_view kName = "StaticResource";
  if (inner.substr(0, kName.size()) != kName) return std::nullopt;
  inner.remove_prefix(kName.size());
  if (inner.empty() || !interp::IsBlank(inner.front())) return std::nullopt;
  inner = interp::TrimBlanks(inner);
  if (inner.empty()) return std::nullopt;
  return inner;
}

double NumberAttribute(const xml::Element& element, std::string_view name, double fallback) {
  const std::optional<std::string_view> value = Attribute(element, name);
  if (!value) return fallback;
  return ParseNumber(*value, Where(element) + std::string(name));
}

double BrushOpacity(const xml::Element& brush) {
  const double opacity = NumberAttribute(brush, "Opacity", 1.0);
  return opacity < 0 ? 0 : opacity > 1 ? 1 : opacity;
}

Matrix MatrixTransformValue(const xml::Element& matrixTransform) {
  if (!IsXps(matrixTransform, "MatrixTransform")) {
    throw ElementError(Where(matrixTransform) + "a transform must be a MatrixTransform, not " +
                      std::string(matrixTransform.LocalName()));
  }
  const std::optional<std::string_view> value = Attribute(matrixTransform, "Matrix");
  if (!value) return Matrix{};
  return ParseMatrix(*value, Where(matrixTransform) + "Matrix");
}

Matrix TransformProperty(const xml::Element& element, const BrushEnvironment& env) {
  if (const std::optional<std::string_view> value = Attribute(element, "Transform")) {
    if (const std::optional<std::string_view> key = StaticResourceKey(*value)) {
      const xml::Element* resource = env.lookupResource ? env.lookupResource(*key, element) : nullptr;
      if (resource == nullptr) {
        throw ElementError(Where(element) + "no resource \"" + std::string(*key) + "\" for Transform");
      }
      return MatrixTransformValue(*resource);
    }
    return ParseMatrix(*value, Where(element) + "Transform");
  }
  if (const xml::Element* property = PropertyElement(element, "Transform")) {
    if (const xml::Element* transform = FirstChild(*property)) return MatrixTransformValue(*transform);
  }
  return Matrix{};
}

size_t EnumAttribute(const xml::Element& element, std::string_view name, std::initializer_list<std::string_view> names,
                     size_t fallback) {
  const std::optional<std::string_view> value = Attribute(element, name);
  if (!value) return fallback;
  const std::string_view text = interp::TrimBlanks(*value);
  size_t index = 0;
  for (std::string_view candidate : names) {
    if (candidate == text) return index;
    ++index;
  }
  throw ElementError(Where(element) + "unknown " + std::string(name) + " \"" + std::string(text.substr(0, 40)) + "\"");
}

Color ColorAttribute(const xml::Element& element, std::string_view name, const BrushEnvironment& env) {
  const std::optional<std::string_view> value = Attribute(element, name);
  if (!value) throw ElementError(Where(element) + std::string(name) + " is missing");
  try {
    return ParseColor(*value, env.basePart, env.colors);
  } catch (const RenderError& error) {
    throw ElementError(Where(element) + error.what());
  }
}

std::string Where(const xml::Element& element) {
  return "line " + std::to_string(element.Line()) + ", " + std::string(element.LocalName()) + ": ";
}

}  // namespace pexolt::render::brushes

// Attribute values of brush markup: numbers, points, rectangles, matrices,
// enumerations and "{StaticResource key}" references. Internal to the brushes.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/platform/render/brushes/Brush.h"
#include "engine/platform/render/PathData.h"
#include "engine/platform/xml/Document.h"

namespace pexolt::render::brushes {

struct Rect {
  double x = 0, y = 0, width = 0, height = 0;
};

// Exactly one, two, four or six numbers separated by commas and/or blanks;
// RenderError naming `what` otherwise.
double ParseNumber(std::string_view text, std::string_view what);
Point ParsePoint(std::string_view text, std::string_view what);
Rect ParseRect(std::string_view text, std::string_view what);  // "x,y,width,height"
Matrix ParseMatrix(std::string_view text, std::string_view what);

// The key of "{StaticResource key}", or nullopt when `text` is no such reference.
std::optional<std::string_view> StaticResourceKey(std::string_view text);

// A number attribute, `fallback` when absent.
double NumberAttribute(const xml::Element& element, std::string_view name, double fallback);
// The brush's Opacity, clamped to 0..1.
double BrushOpacity(const xml::Element& brush);
// The element's Transform: the attribute (matrix text or a StaticResource
// naming a MatrixTransform) or the <Owner.Transform> property element;
// identity when absent.
Matrix TransformProperty(const xml::Element& element, const BrushEnvironment& env);
// The value of a MatrixTransform element.
Matrix MatrixTransformValue(const xml::Element& matrixTransform);

// The value of an enumerated attribute: the index of `text` in `names`,
// `fallback` when the attribute is absent; throws RenderError for other text.
size_t EnumAttribute(const xml::Element& element, std::string_view name, std::initializer_list<std::string_view> names,
                     size_t fallback);

// A required colour attribute (RenderError when it is missing or malformed).
Color ColorAttribute(const xml::Element& element, std::string_view name, const BrushEnvironment& env);

// An error message prefix naming the element's line.
std::string Where(const xml::Element& element);

}  // namespace pexolt::render::brushes

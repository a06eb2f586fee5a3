// Attribute values of brush markup: numbers with a default, the brush's
// Opacity, enumerations and colours, read with the markup's one reader of
// each value (interp/NumberText.h, interp/Transforms.h). Internal to the
// brushes.
#pragma once

#include <initializer_list>
#include <string_view>

#include "engine/platform/render/brushes/Brush.h"
#include "engine/platform/xml/Document.h"

namespace pexolt::render::brushes {

// A number attribute, `fallback` when absent.
double NumberAttribute(const xml::Element& element, std::string_view name, double fallback);
// The brush's Opacity, clamped to 0..1.
double BrushOpacity(const xml::Element& brush);

// The value of an enumerated attribute: the index of `text` in `names`,
// `fallback` when the attribute is absent; throws ElementError for other text.
size_t EnumAttribute(const xml::Element& element, std::string_view name, std::initializer_list<std::string_view> names,
                     size_t fallback);

// A required colour attribute (ElementError when it is missing or malformed).
Color ColorAttribute(const xml::Element& element, std::string_view name, const BrushEnvironment& env);

}  // namespace pexolt::render::brushes

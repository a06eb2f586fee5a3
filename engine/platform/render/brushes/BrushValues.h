// SPDX-License-Identifier: Apache-2.0
// Attribute values of brush markup: enumerations and colours; numbers,
// Opacity and transforms are read with the markup's one reader of each
// (interp/NumberText.h, interp/Transforms.h). Internal to the brushes.
#pragma once

#include <initializer_list>
#include <string_view>

#include "engine/platform/render/brushes/Brush.h"
#include "engine/platform/render/interp/NumberText.h"
#include "engine/platform/xml/Document.h"

namespace pexolt::render::brushes {

using interp::NumberAttribute;
using interp::ReadOpacity;

// The value of an enumerated attribute: the index of `text` in `names`,
// `fallback` when the attribute is absent; throws ElementError for other text.
size_t EnumAttribute(const xml::Element& element, std::string_view name, std::initializer_list<std::string_view> names,
                     size_t fallback);

// A required colour attribute (ElementError when it is missing or malformed).
Color ColorAttribute(const xml::Element& element, std::string_view name, const BrushEnvironment& env);

}  // namespace pexolt::render::brushes

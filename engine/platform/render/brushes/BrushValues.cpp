// SPDX-License-Identifier: Apache-2.0
#include "engine/platform/render/brushes/BrushValues.h"

#include <string>

#include "engine/platform/render/Markup.h"
#include "engine/platform/render/RenderLimits.h"
#include "engine/platform/render/interp/NumberText.h"

namespace pexolt::render::brushes {

// The value has to match a name exactly, letter case included, once the blanks around it are
// trimmed. The index follows the order of the caller's list, so reordering that list changes what
// the result means to the caller.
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
  // Quotes at most 40 characters, so that a huge attribute value cannot swell the message.
  throw ElementError(Where(element) + ": unknown " + std::string(name) + " \"" + std::string(text.substr(0, 40)) +
                     "\"");
}

Color ColorAttribute(const xml::Element& element, std::string_view name, const BrushEnvironment& env) {
  const std::optional<std::string_view> value = Attribute(element, name);
  if (!value) throw ElementError(Where(element) + ": " + std::string(name) + " is missing");
  try {
    return ParseColor(*value, env.basePart, env.colors);
  } catch (const RenderError& error) {
    // ParseColor knows the text but not the element, so its error is raised again with the element
    // named in front.
    throw ElementError(Where(element) + ": " + error.what());
  }
}

}  // namespace pexolt::render::brushes

// SPDX-License-Identifier: Apache-2.0
#include "engine/platform/render/ResourceLookup.h"

#include <string>

#include "engine/platform/render/Markup.h"
#include "engine/platform/render/RenderLimits.h"
#include "engine/platform/render/interp/NumberText.h"

namespace pexolt::render {

using interp::IsBlank;
using interp::TrimBlanks;

std::optional<std::string_view> StaticResourceReference(std::string_view value) {
  const std::string_view text = TrimBlanks(value);
  if (text.empty() || text.front() != '{') return std::nullopt;
  if (text.size() < 2 || text.back() != '}') {
    throw ElementError("the markup extension \"" + std::string(text.substr(0, 80)) + "\" is not closed");
  }
  std::string_view inner = TrimBlanks(text.substr(1, text.size() - 2));
  constexpr std::string_view kStaticResource = "StaticResource";
  if (inner.substr(0, kStaticResource.size()) != kStaticResource || inner.size() == kStaticResource.size() ||
      !IsBlank(inner[kStaticResource.size()])) {
    throw ElementError("the markup extension \"" + std::string(text.substr(0, 80)) + "\" is not understood here");
  }
  const std::string_view key = TrimBlanks(inner.substr(kStaticResource.size()));
  for (const char c : key) {
    if (IsBlank(c)) throw ElementError("the resource key \"" + std::string(key) + "\" has blanks");
  }
  if (key.empty()) throw ElementError("a StaticResource reference names no key");
  return key;
}

const xml::Element& ResourceLookup::Require(std::string_view key, const xml::Element& from) {
  if (const xml::Element* found = Lookup(key, from)) return *found;
  throw ElementError(Where(from) + ": the resource \"" + std::string(key) + "\" is not defined");
}

const xml::Element* ResourceLookup::PropertyElementOf(const xml::Element& owner, std::string_view property) {
  return PropertyElement(owner, property);
}

}  // namespace pexolt::render

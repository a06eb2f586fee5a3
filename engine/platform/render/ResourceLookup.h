// SPDX-License-Identifier: Apache-2.0
// How brushes and the readers of markup values reach the page's resource
// dictionaries: "{StaticResource key}" references and their lookup.
#pragma once

#include <optional>
#include <string_view>

#include "engine/platform/package/PartUri.h"
#include "engine/platform/xml/Document.h"

namespace pexolt::render {

// The key of a "{StaticResource key}" value; nullopt for a value that is no
// markup extension. Throws ElementError for any other "{...}" extension or a
// malformed reference.
std::optional<std::string_view> StaticResourceReference(std::string_view value);

class ResourceLookup {
 public:
  virtual ~ResourceLookup() = default;

  // The resource `key` seen from `from`: the dictionaries of `from` and of
  // its ancestors, nearest first. Null when no dictionary in reach defines it.
  virtual const xml::Element* Lookup(std::string_view key, const xml::Element& from) = 0;
  // As Lookup; throws ElementError naming the key when it is undefined.
  const xml::Element& Require(std::string_view key, const xml::Element& from);

  // The part whose markup holds `element`: the page, or a remote dictionary
  // (relative references in it resolve against that part).
  virtual const package::PartUri& PartOf(const xml::Element& element) const = 0;

  // PropertyElement(owner, property); a page render answers it for owners
  // with many children from one walk of them.
  virtual const xml::Element* PropertyElementOf(const xml::Element& owner, std::string_view property);
};

}  // namespace pexolt::render

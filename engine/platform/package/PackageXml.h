// SPDX-License-Identifier: Apache-2.0
// The few XML needs of the package layer itself: reading the small
// attribute-only documents "[Content_Types].xml" and ".rels" through the XML
// reader (escaping, when writing them back, is the XML writer's).
//
// Package XML may not carry a DTD: any DOCTYPE is refused, so no entity is
// ever declared or loaded. Only UTF-8 and UTF-16 input is accepted.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pexolt::package {

struct XmlElementStart {
  std::string_view namespace_uri;  // "" when the element has no namespace
  std::string_view local_name;
  int depth;  // the root element is at depth 1
  // Unqualified attributes only (name, value); qualified ones are skipped,
  // since neither document defines any.
  std::vector<std::pair<std::string_view, std::string_view>> attributes;

  // The value of an unqualified attribute, or nullptr.
  const std::string_view* Attribute(std::string_view name) const;
};

// Calls on_element for every start tag, in document order. Throws
// PackageError(Corrupt), naming part_name, when bytes are not well-formed
// or use a DOCTYPE; exceptions from on_element pass through unchanged.
void ParsePackageXml(std::string_view bytes, const std::string& part_name,
                     const std::function<void(const XmlElementStart&)>& on_element);

}  // namespace pexolt::package

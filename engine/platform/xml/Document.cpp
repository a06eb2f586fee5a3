// SPDX-License-Identifier: Apache-2.0
#include "engine/platform/xml/Document.h"

namespace pexolt::xml {

// Looks at direct children only, following the sibling links in document order, so the cost grows
// with the number of children.
const Element* Element::FindChild(std::string_view namespace_uri, std::string_view local_name) const {
  for (const Element& child : Children()) {
    if (child.Is(namespace_uri, local_name)) return &child;
  }
  return nullptr;
}

const Attribute* Element::FindAttribute(std::string_view namespace_uri, std::string_view local_name) const {
  for (const Attribute& attribute : Attributes()) {
    if (attribute.Is(namespace_uri, local_name)) return &attribute;
  }
  return nullptr;
}

// Searches from this element outwards, so the nearest declaration wins. An xmlns="" ends the
// search with its empty uri and hides a default namespace declared further out.
std::optional<std::string_view> Element::LookupNamespace(std::string_view prefix) const {
  // The xml prefix is bound without any declaration.
  if (prefix == "xml") return kXmlNamespace;
  for (const Element* scope = this; scope != nullptr; scope = scope->parent_) {
    for (const NamespaceDeclaration& declaration : scope->NamespaceDeclarations()) {
      if (declaration.prefix == prefix) return declaration.uri;
    }
  }
  if (prefix.empty()) return std::string_view();
  return std::nullopt;
}

}  // namespace pexolt::xml

// SPDX-License-Identifier: Apache-2.0
// Parses fuzzed bytes as an XML document, with the reader's default bounds
// and with tight ones, and walks every tree it builds.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string_view>

#include "engine/platform/xml/Reader.h"

namespace {

// Checks that the tree's accessors agree with one another, depth first. The returned sum of string
// lengths feeds only the recursion, and ParseAndWalk discards it.
size_t Walk(const pexolt::xml::Element& element) {
  size_t seen = element.Text().size() + element.LocalName().size() + element.NamespaceUri().size();
  for (const pexolt::xml::Attribute& attribute : element.Attributes()) {
    seen += attribute.Value().size();
    // Looking an attribute up by its own name must find something; which attribute comes back is
    // not compared.
    if (element.FindAttribute(attribute.NamespaceUri(), attribute.LocalName()) == nullptr) __builtin_trap();
  }
  for (const pexolt::xml::NamespaceDeclaration& declaration : element.NamespaceDeclarations()) {
    if (!element.LookupNamespace(declaration.prefix).has_value()) __builtin_trap();
  }
  (void)element.LookupNamespace("xml");
  size_t children = 0;
  for (const pexolt::xml::Element& child : element.Children()) {
    // Checked before descending, so a wrong parent link traps at the topmost place it occurs.
    if (child.Parent() != &element) __builtin_trap();
    ++children;
    seen += Walk(child);
  }
  if (children != element.ChildCount()) __builtin_trap();
  return seen;
}

void ParseAndWalk(std::string_view bytes, const pexolt::xml::ReaderSettings& settings) {
  // A refused document is a normal outcome and ends here. A trap in Walk is no C++ exception, so
  // this handler cannot swallow it.
  try {
    const pexolt::xml::Document document = pexolt::xml::ParseDocument(bytes, settings);
    (void)Walk(document.Root());
  } catch (const std::exception&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  ParseAndWalk(bytes, {});
  // Low bounds let even small inputs run into the limits.
  pexolt::xml::ReaderSettings tight;
  tight.max_depth = 4;
  tight.max_elements = 16;
  tight.max_input_bytes = 4096;
  ParseAndWalk(bytes, tight);
  return 0;
}

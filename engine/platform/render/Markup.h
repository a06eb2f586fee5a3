// SPDX-License-Identifier: Apache-2.0
// Reading fixed-page markup as the renderer sees it: children after markup
// compatibility (mc:AlternateContent, mc:Ignorable, mc:ProcessContent,
// mc:MustUnderstand), and XPS attribute access.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "engine/platform/xml/Document.h"

namespace pexolt::render {

inline constexpr std::string_view kMarkupCompatibilityNamespace =
    "http://schemas.openxmlformats.org/markup-compatibility/2006";

// True for namespaces the renderer understands: XPS 1.0 and OpenXPS, their
// resource-key namespaces, xml: and markup compatibility itself.
bool IsUnderstoodNamespace(std::string_view uri);

// True when `element` is the XPS (1.0 or OpenXPS) element `localName`.
bool IsXps(const xml::Element& element, std::string_view localName);

// Calls `visit` for each child element as markup compatibility makes it:
// an mc:AlternateContent is replaced by the children of its first mc:Choice
// whose Requires prefixes are all understood, else of its mc:Fallback; an
// element of an ignorable namespace (mc:Ignorable in scope) is skipped, or
// replaced by its own children when mc:ProcessContent names it; an element
// of a namespace that is neither understood nor ignorable is skipped as
// well. Throws RenderError when an element's mc:MustUnderstand names a
// namespace that is not understood, or when the nesting of compatibility
// elements exceeds `maxDepth`.
void ForEachChild(const xml::Element& parent, const std::function<void(const xml::Element&)>& visit,
                  unsigned maxDepth = 64);

// Checks the element's own mc:MustUnderstand (the page root's, say).
void CheckMustUnderstand(const xml::Element& element);

// "line 12, Path": where an element's start tag is, to begin messages with.
std::string Where(const xml::Element& element);

// The value of an attribute in no namespace, e.g. Attribute(path, "Fill").
std::optional<std::string_view> Attribute(const xml::Element& element, std::string_view name);

// The property element `Owner.Property` among the children (e.g.
// "Path.Fill" for Path), after markup compatibility; null when absent.
const xml::Element* PropertyElement(const xml::Element& owner, std::string_view property);

// The first element child of a property element (the brush in <Path.Fill>,
// the geometry in <Path.Data>), after markup compatibility; null when empty.
const xml::Element* FirstChild(const xml::Element& parent);

}  // namespace pexolt::render

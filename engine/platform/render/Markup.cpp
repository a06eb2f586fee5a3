// SPDX-License-Identifier: Apache-2.0
#include "engine/platform/render/Markup.h"

#include <string>

#include "engine/platform/render/RenderLimits.h"
#include "engine/platform/xps/XpsNames.h"

namespace pexolt::render {
namespace {

// Calls visit(token) for each blank-separated token; stops when it returns false.
template <typename Visit>
void ForEachToken(std::string_view list, Visit visit) {
  while (!list.empty()) {
    const auto start = list.find_first_not_of(" \t\r\n");
    if (start == std::string_view::npos) return;
    list.remove_prefix(start);
    const auto end = list.find_first_of(" \t\r\n");
    if (!visit(list.substr(0, end))) return;
    // For the last token `end` is npos, which substr accepts but remove_prefix does not.
    list.remove_prefix(end == std::string_view::npos ? list.size() : end);
  }
}

// Space-separated prefixes of an mc attribute, each resolved in scope.
template <typename Visit>
void ForEachPrefixNamespace(const xml::Element& element, std::string_view attribute, Visit visit) {
  const xml::Attribute* value = element.FindAttribute(kMarkupCompatibilityNamespace, attribute);
  if (value == nullptr) return;
  ForEachToken(value->Value(), [&](std::string_view token) {
    const auto colon = token.find(':');  // mc:ProcessContent names prefix:element
    const std::string_view prefix = token.substr(0, colon);
    // For "a:B" visit gets the namespace bound to a and the name B; for a bare "a" the name is
    // "*", which stands for every element of that namespace.
    const std::string_view local = colon == std::string_view::npos ? std::string_view("*") : token.substr(colon + 1);
    // The prefix is looked up on the element that carries the attribute, since a descendant may
    // bind it differently. An unbound prefix reaches visit as an empty namespace with `bound`
    // false.
    const std::optional<std::string_view> uri = element.LookupNamespace(prefix);
    return visit(uri ? *uri : std::string_view(), local, uri.has_value());
  });
}

// Whether `uri` is declared ignorable on `element` or an ancestor.
bool IsIgnorable(const xml::Element& element, std::string_view uri) {
  // Starts at the element itself, which may carry its own mc:Ignorable.
  for (const xml::Element* e = &element; e != nullptr; e = e->Parent()) {
    bool found = false;
    ForEachPrefixNamespace(*e, "Ignorable", [&](std::string_view ns, std::string_view, bool bound) {
      found = bound && ns == uri;
      return !found;
    });
    if (found) return true;
  }
  return false;
}

// Whether an ancestor's mc:ProcessContent names this element.
bool HasContentProcessed(const xml::Element& element) {
  // Starts at the parent, unlike IsIgnorable: an element's own mc:ProcessContent only affects what
  // is inside it.
  for (const xml::Element* e = element.Parent(); e != nullptr; e = e->Parent()) {
    bool found = false;
    ForEachPrefixNamespace(*e, "ProcessContent", [&](std::string_view ns, std::string_view local, bool bound) {
      found = bound && ns == element.NamespaceUri() && (local == "*" || local == element.LocalName());
      return !found;
    });
    if (found) return true;
  }
  return false;
}

// A Choice without Requires, or with a blank one, is not chosen; `any` is needed for the blank
// case because `understood` starts out true. The first prefix that is not understood ends the
// walk, so a later one cannot reset the result.
bool ChoiceIsUnderstood(const xml::Element& choice) {
  const xml::Attribute* requires_ = choice.FindAttribute("Requires");
  if (requires_ == nullptr) return false;
  bool any = false;
  bool understood = true;
  ForEachToken(requires_->Value(), [&](std::string_view prefix) {
    const std::optional<std::string_view> uri = choice.LookupNamespace(prefix);
    any = true;
    understood = uri && IsUnderstoodNamespace(*uri);
    return understood;
  });
  return any && understood;
}

// Walks the children in document order and replaces compatibility wrappers by their content
// through recursion. `depth` counts only those wrappers: a child passed to visit is not entered
// here.
void Visit(const xml::Element& parent, const std::function<void(const xml::Element&)>& visit, unsigned depth,
           unsigned maxDepth) {
  if (depth > maxDepth) throw RenderError("markup compatibility elements nest too deeply");
  // Siblings share their namespace's text (names are interned): the last
  // one found understood is recognised by its address.
  std::string_view understood;
  for (const xml::Element& child : parent.Children()) {
    const std::string_view ns = child.NamespaceUri();
    // The empty check keeps a child without a namespace from matching the initial view. The markup
    // compatibility namespace is never stored in `understood`, so this short cut cannot take an
    // mc:AlternateContent.
    if (!understood.empty() && ns.data() == understood.data() && ns.size() == understood.size()) {
      CheckMustUnderstand(child);
      visit(child);
      continue;
    }
    // Must come before the IsUnderstoodNamespace test, which also accepts this namespace and would
    // hand the wrapper itself to visit.
    if (ns == kMarkupCompatibilityNamespace) {
      if (child.LocalName() != "AlternateContent") continue;
      const xml::Element* chosen = nullptr;
      for (const xml::Element& branch : child.Children()) {
        if (branch.NamespaceUri() != kMarkupCompatibilityNamespace) continue;
        if (branch.LocalName() == "Choice" && ChoiceIsUnderstood(branch)) {
          chosen = &branch;
          break;
        }
        // A Fallback stands only until an understood Choice turns up.
        if (branch.LocalName() == "Fallback" && chosen == nullptr) chosen = &branch;
      }
      // The children of the chosen branch go through the same rules, so an AlternateContent inside
      // it is resolved too. With no branch chosen, nothing is visited.
      if (chosen != nullptr) Visit(*chosen, visit, depth + 1, maxDepth);
      continue;
    }
    if (IsUnderstoodNamespace(ns)) {
      understood = ns;
      CheckMustUnderstand(child);
      visit(child);
      continue;
    }
    // The namespace is not understood at this point, so the element itself is never visited; at
    // most its children are.
    if (IsIgnorable(child, ns) && HasContentProcessed(child)) Visit(child, visit, depth + 1, maxDepth);
  }
}

}  // namespace

bool IsUnderstoodNamespace(std::string_view uri) {
  return xps::IsXpsNamespace(uri) || xps::IsResourceKeyNamespace(uri) || uri == xml::kXmlNamespace ||
         uri == kMarkupCompatibilityNamespace;
}

bool IsXps(const xml::Element& element, std::string_view localName) {
  return element.LocalName() == localName && xps::IsXpsNamespace(element.NamespaceUri());
}

void ForEachChild(const xml::Element& parent, const std::function<void(const xml::Element&)>& visit,
                  unsigned maxDepth) {
  Visit(parent, visit, 0, maxDepth);
}

void CheckMustUnderstand(const xml::Element& element) {
  ForEachPrefixNamespace(element, "MustUnderstand", [&](std::string_view ns, std::string_view, bool bound) {
    // An unbound prefix counts as not understood. Returning true below moves on to the next
    // prefix, so one good prefix does not hide a bad one after it.
    if (!bound || !IsUnderstoodNamespace(ns)) {
      throw RenderError(Where(element) + ": mc:MustUnderstand names a namespace " +
                        "that is not understood: " + std::string(ns));
    }
    return true;
  });
}

std::string Where(const xml::Element& element) {
  return "line " + std::to_string(element.Line()) + ", " + std::string(element.LocalName());
}

std::optional<std::string_view> Attribute(const xml::Element& element, std::string_view name) {
  if (const xml::Attribute* attribute = element.FindAttribute(name)) return attribute->Value();
  return std::nullopt;
}

const xml::Element* PropertyElement(const xml::Element& owner, std::string_view property) {
  if (owner.FirstChild() == nullptr) return nullptr;  // most elements: no walk at all
  const xml::Element* found = nullptr;
  // The walk cannot be stopped early: the first match is kept, but later siblings are still
  // checked for mc:MustUnderstand and can throw.
  ForEachChild(owner, [&](const xml::Element& child) {
    if (found != nullptr) return;
    const std::string_view local = child.LocalName();
    const std::string_view ownerName = owner.LocalName();
    // Compares in place without building a string: "Path.Fill" has 9 characters, 4 for the owner,
    // 1 for the dot and 4 for the property.
    if (local.size() == ownerName.size() + 1 + property.size() && local.substr(0, ownerName.size()) == ownerName &&
        local[ownerName.size()] == '.' && local.substr(ownerName.size() + 1) == property) {
      found = &child;
    }
  });
  return found;
}

const xml::Element* FirstChild(const xml::Element& parent) {
  if (parent.FirstChild() == nullptr) return nullptr;
  const xml::Element* found = nullptr;
  ForEachChild(parent, [&](const xml::Element& child) {
    if (found == nullptr) found = &child;
  });
  return found;
}

}  // namespace pexolt::render

// SPDX-License-Identifier: Apache-2.0
#include "engine/platform/render/pages/PageInventory.h"

#include <algorithm>

#include "engine/platform/package/PartUri.h"
#include "engine/platform/render/Markup.h"

namespace pexolt::render::pages {
namespace {

// Collects the font and image part names of a page by a depth-first walk of its markup. Collect
// picks the attribute, ImageOf strips a converted bitmap down to its image reference, PartNamed
// resolves the result against the page, and AddOnce drops repeats while keeping first-seen order.
// Duplicates are compared after resolving, so two spellings that resolve to one part name give one
// entry.
void AddOnce(std::vector<std::string>& list, const std::string& name) {
  if (std::find(list.begin(), list.end(), name) == list.end()) list.push_back(name);
}

// The part an attribute value names, resolved against the page; empty for
// one that names no part.
std::string PartNamed(const package::PartUri& page, std::string_view reference) {
  try {
    return package::ResolvePartReference(page, reference).part.str();
  } catch (const std::exception&) {
    // An empty name is the signal for Collect to skip the reference, so one bad reference does not
    // end the inventory.
    return {};
  }
}

// "{ColorConvertedBitmap /image.jpg /profile.icc}" names its image first.
std::string_view ImageOf(std::string_view source) {
  constexpr std::string_view kConverted = "{ColorConvertedBitmap";
  if (source.substr(0, kConverted.size()) != kConverted) return source;
  source.remove_prefix(kConverted.size());
  while (!source.empty() && source.front() == ' ') source.remove_prefix(1);
  // The name ends at the first space or brace: "/a.jpg /p.icc}" has them at 6 and 13 and yields
  // "/a.jpg". When neither is found, both are npos and the whole rest is taken.
  return source.substr(0, std::min(source.find(' '), source.find('}')));
}

void Collect(const xml::Element& element, const package::PartUri& page, PageParts& parts) {
  if (IsXps(element, "Glyphs")) {
    if (const auto font = Attribute(element, "FontUri")) {
      const std::string name = PartNamed(page, *font);
      if (!name.empty()) AddOnce(parts.fonts, name);
    }
  }
  if (IsXps(element, "ImageBrush")) {
    if (const auto source = Attribute(element, "ImageSource")) {
      const std::string name = PartNamed(page, ImageOf(*source));
      if (!name.empty()) AddOnce(parts.images, name);
    }
  }
  // Descends into every element, whatever its kind, so brushes inside property elements and
  // resource dictionaries are found too.
  for (const xml::Element& child : element.Children()) Collect(child, page, parts);
}

}  // namespace

PageParts ListPageParts(const xps::FixedPage& page) {
  PageParts parts;
  Collect(page.Root(), page.Uri(), parts);
  return parts;
}

}  // namespace pexolt::render::pages

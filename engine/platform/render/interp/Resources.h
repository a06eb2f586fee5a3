// SPDX-License-Identifier: Apache-2.0
// Resource dictionaries of a page render: inline ones in FixedPage.Resources
// and Canvas.Resources, remote ones read from the part their Source names,
// and "{StaticResource key}" looked up from an element outwards.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/platform/package/PartUri.h"
#include "engine/platform/render/PartReader.h"
#include "engine/platform/render/RenderLimits.h"
#include "engine/platform/render/ResourceLookup.h"
#include "engine/platform/xml/Document.h"

namespace pexolt::render::interp {

class ResourceResolver final : public ResourceLookup {
 public:
  ResourceResolver(const PartReader& parts, package::PartUri pagePart);
  ~ResourceResolver();
  ResourceResolver(const ResourceResolver&) = delete;
  ResourceResolver& operator=(const ResourceResolver&) = delete;

  // The elements of a remote dictionary see that dictionary, then whatever
  // the ResourceDictionary that named it as Source sees.
  const xml::Element* Lookup(std::string_view key, const xml::Element& from) override;

  // Throws ElementError when the Resources of a Canvas or FixedPage hold
  // something other than a ResourceDictionary.
  void CheckDictionary(const xml::Element& owner) { DictionaryOfOwner(owner); }

  const package::PartUri& PartOf(const xml::Element& element) const override;

  // An owner with many children (a canvas of thousands of paths) is asked
  // for its Resources, Clip, OpacityMask ...: its property elements are
  // found in one walk of the children, the first of each name kept, and
  // the walk is not repeated for each property.
  const xml::Element* PropertyElementOf(const xml::Element& owner, std::string_view property) override;

 private:
  struct Remote {
    package::PartUri part;
    xml::Document markup;
    const xml::Element* reference;  // the ResourceDictionary whose Source named it
  };
  using KeyIndex = std::unordered_map<std::string_view, const xml::Element*>;

  // The element whose children are the dictionary's entries: `dictionary`
  // itself, or the root of the remote dictionary its Source names.
  const xml::Element& Entries(const xml::Element& dictionary);
  const xml::Element* Find(const xml::Element& entries, std::string_view key);
  const xml::Element* DictionaryOfOwner(const xml::Element& owner);
  // Remembers that the remote dictionary `dictionary` names cannot be read.
  ElementError BrokenRemote(const xml::Element& dictionary, const std::string& why);

  const PartReader& parts_;
  package::PartUri pagePart_;
  std::map<const xml::Element*, std::unique_ptr<Remote>> remoteByReference_;
  std::map<const xml::Element*, const Remote*> remoteByRoot_;
  std::map<const xml::Element*, std::string> brokenRemotes_;  // why each cannot be read
  std::unordered_map<const xml::Element*, KeyIndex> indexes_;
  // The dictionary of each Canvas or FixedPage asked about (null for none):
  // finding it scans the owner's children, which may be many.
  std::unordered_map<const xml::Element*, const xml::Element*> dictionaryOfOwner_;
  // The property elements of each owner with many children, in walk order.
  std::unordered_map<const xml::Element*, std::vector<const xml::Element*>> propertiesOfOwner_;
};

}  // namespace pexolt::render::interp

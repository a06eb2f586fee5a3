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

#include "engine/platform/package/PartUri.h"
#include "engine/platform/render/PartReader.h"
#include "engine/platform/render/RenderLimits.h"
#include "engine/platform/xml/Document.h"

namespace pexolt::render::interp {

// The key of a "{StaticResource key}" value; nullopt for a value that is no
// markup extension. Throws ElementError for any other "{...}" extension or a
// malformed reference.
std::optional<std::string_view> StaticResourceReference(std::string_view value);

class ResourceResolver {
 public:
  ResourceResolver(const PartReader& parts, package::PartUri pagePart);
  ~ResourceResolver();
  ResourceResolver(const ResourceResolver&) = delete;
  ResourceResolver& operator=(const ResourceResolver&) = delete;

  // The resource `key` seen from `from`: the dictionaries of `from` and of
  // its ancestors, nearest first. The elements of a remote dictionary see
  // that dictionary, then whatever the ResourceDictionary that named it as
  // Source sees. Null when no dictionary in reach defines the key.
  const xml::Element* Lookup(std::string_view key, const xml::Element& from);
  // As Lookup; throws ElementError naming the key when it is undefined.
  const xml::Element& Require(std::string_view key, const xml::Element& from);

  // Throws ElementError when the Resources of a Canvas or FixedPage hold
  // something other than a ResourceDictionary.
  void CheckDictionary(const xml::Element& owner) { DictionaryOfOwner(owner); }

  // The part whose markup holds `element`: the page, or a remote dictionary
  // (relative references in it resolve against that part).
  const package::PartUri& PartOf(const xml::Element& element) const;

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
};

}  // namespace pexolt::render::interp

// SPDX-License-Identifier: Apache-2.0
#include "engine/platform/render/interp/Resources.h"

#include "engine/platform/package/PackageError.h"
#include "engine/platform/render/Markup.h"
#include "engine/platform/render/interp/NumberText.h"
#include "engine/platform/xml/Reader.h"
#include "engine/platform/xml/XmlError.h"
#include "engine/platform/xps/XpsNames.h"

namespace pexolt::render::interp {
namespace {

// Remote dictionaries one page render may read; each ResourceDictionary
// with a Source reads its part once.
constexpr size_t kMaxRemoteDictionaries = 1024;

// The entry's x:Key, in the resource-key namespace of either edition.
const xml::Attribute* ResourceKey(const xml::Element& entry) {
  for (const xml::Attribute& attribute : entry.Attributes()) {
    if (attribute.LocalName() == "Key" && xps::IsResourceKeyNamespace(attribute.NamespaceUri())) return &attribute;
  }
  return nullptr;
}

}  // namespace

ResourceResolver::ResourceResolver(const PartReader& parts, package::PartUri pagePart)
    : parts_(parts), pagePart_(std::move(pagePart)) {}

ResourceResolver::~ResourceResolver() = default;

const xml::Element& ResourceResolver::Entries(const xml::Element& dictionary) {
  const std::optional<std::string_view> source = Attribute(dictionary, "Source");
  if (!source) return dictionary;
  // Both caches go by the address of the referring element, so a second lookup through the same
  // ResourceDictionary reuses the parsed markup.
  if (const auto found = remoteByReference_.find(&dictionary); found != remoteByReference_.end()) {
    return found->second->markup.Root();
  }
  if (const auto failed = brokenRemotes_.find(&dictionary); failed != brokenRemotes_.end()) {
    throw ElementError(failed->second);
  }
  // Failed reads count towards the limit as well as those that succeeded.
  if (remoteByReference_.size() + brokenRemotes_.size() >= kMaxRemoteDictionaries) {
    throw RenderError("the page reads too many remote resource dictionaries");
  }
  std::optional<package::PartUri> part;
  std::optional<xml::Document> markup;
  try {
    // Source is relative to the part that holds this dictionary, which is itself a remote part
    // when dictionaries refer to one another.
    part = package::ResolvePartUri(PartOf(dictionary), TrimBlanks(*source));
    markup = xml::ParseDocument(parts_.Read(*part));
    if (!IsXps(markup->Root(), "ResourceDictionary")) {
      throw ElementError(part->str() + ": the root element is not a ResourceDictionary");
    }
  } catch (const package::PackageError& error) {
    // A part over its size limit passes through unchanged. The other failures caught here become
    // an ElementError and are remembered, so the part is not read again.
    if (error.kind() == package::PackageErrorKind::TooLarge) throw;
    throw BrokenRemote(dictionary, error.what());
  } catch (const xml::XmlError& error) {
    throw BrokenRemote(dictionary, error.what());
  } catch (const ElementError& error) {
    throw BrokenRemote(dictionary, error.what());
  }
  const xml::Element& root = markup->Root();
  CheckMustUnderstand(root);
  auto remote = std::make_unique<Remote>(Remote{std::move(*part), std::move(*markup), &dictionary});
  // The root is taken again from the stored Remote, because `markup` has been moved from. The
  // Remote lives on the heap, so the pointer in remoteByRoot_ stays good when its owner moves into
  // the other map.
  const xml::Element& entries = remote->markup.Root();
  remoteByRoot_[&entries] = remote.get();
  remoteByReference_[&dictionary] = std::move(remote);
  return entries;
}

ElementError ResourceResolver::BrokenRemote(const xml::Element& dictionary, const std::string& why) {
  std::string message = Where(dictionary) + ": the remote resource dictionary cannot be read: " + why;
  // The message is kept whole, so later lookups through this dictionary fail with the same words.
  brokenRemotes_.emplace(&dictionary, message);
  return ElementError(message);
}

// The index of a dictionary is built on the first question about it. try_emplace keeps the first
// entry of a repeated key. The keys are views, so the markup they point into has to outlive the
// index.
const xml::Element* ResourceResolver::Find(const xml::Element& entries, std::string_view key) {
  auto [slot, inserted] = indexes_.try_emplace(&entries);
  KeyIndex& index = slot->second;
  if (inserted) {
    ForEachChild(entries, [&](const xml::Element& entry) {
      if (const xml::Attribute* name = ResourceKey(entry)) index.try_emplace(name->Value(), &entry);
    });
  }
  const auto found = index.find(key);
  return found == index.end() ? nullptr : found->second;
}

const xml::Element* ResourceResolver::DictionaryOfOwner(const xml::Element& owner) {
  if (const auto known = dictionaryOfOwner_.find(&owner); known != dictionaryOfOwner_.end()) return known->second;
  const xml::Element* holder = PropertyElementOf(owner, "Resources");
  const xml::Element* dictionary = holder != nullptr ? FirstChild(*holder) : nullptr;
  if (dictionary != nullptr && !IsXps(*dictionary, "ResourceDictionary")) {
    throw ElementError(Where(*dictionary) + ": " + std::string(dictionary->LocalName()) +
                      " cannot hold resources; a ResourceDictionary must");
  }
  // A null result is stored too, so an owner without resources is scanned once. A wrong child
  // throws before this line and is not remembered.
  dictionaryOfOwner_.emplace(&owner, dictionary);
  return dictionary;
}

// Walks from the element outwards and stops at the first dictionary that has the key, so a Canvas
// entry hides a FixedPage entry of the same name. A remote dictionary that cannot be read ends the
// walk with an exception instead of letting it go on outwards.
const xml::Element* ResourceResolver::Lookup(std::string_view key, const xml::Element& from) {
  const xml::Element* element = &from;
  while (element != nullptr) {
    const xml::Element* dictionary = nullptr;
    if (IsXps(*element, "ResourceDictionary")) {
      dictionary = element;  // a resource seeing its own dictionary
    } else if (IsXps(*element, "Canvas") || IsXps(*element, "FixedPage")) {
      dictionary = DictionaryOfOwner(*element);
    }
    if (dictionary != nullptr) {
      if (const xml::Element* found = Find(Entries(*dictionary), key)) return found;
    }
    if (element->Parent() != nullptr) {
      element = element->Parent();
    } else if (const auto remote = remoteByRoot_.find(element); remote != remoteByRoot_.end()) {
      // Continues above the referring ResourceDictionary, not at it: its entries are those of the
      // remote root, which has just been searched.
      element = remote->second->reference->Parent();
    } else {
      element = nullptr;
    }
  }
  return nullptr;
}

const xml::Element* ResourceResolver::PropertyElementOf(const xml::Element& owner, std::string_view property) {
  // Below this many children a walk is cheaper than keeping its result.
  constexpr size_t kManyChildren = 16;
  if (owner.ChildCount() < kManyChildren) return PropertyElement(owner, property);
  const std::string_view ownerName = owner.LocalName();
  auto known = propertiesOfOwner_.find(&owner);
  if (known == propertiesOfOwner_.end()) {
    // The walk PropertyElement makes (it fails where that one fails),
    // keeping every child named "Owner.Something".
    std::vector<const xml::Element*> holders;
    ForEachChild(owner, [&](const xml::Element& child) {
      const std::string_view local = child.LocalName();
      // For an owner "Canvas" the name "Canvas.Clip" passes: the dot is at index 6 and the
      // property starts at 7. "Canvas." with nothing after the dot is refused.
      if (local.size() > ownerName.size() + 1 && local.compare(0, ownerName.size(), ownerName) == 0 &&
          local[ownerName.size()] == '.') {
        holders.push_back(&child);
      }
    });
    // Stored only after the walk is complete, so a walk that throws leaves no partial list behind.
    known = propertiesOfOwner_.emplace(&owner, std::move(holders)).first;
  }
  for (const xml::Element* holder : known->second) {
    if (holder->LocalName().substr(ownerName.size() + 1) == property) return holder;
  }
  return nullptr;
}

// Climbs to the root of the element's document. A root known as a remote dictionary gives that
// dictionary's part, and any other root counts as the page's.
const package::PartUri& ResourceResolver::PartOf(const xml::Element& element) const {
  const xml::Element* root = &element;
  while (root->Parent() != nullptr) root = root->Parent();
  if (const auto remote = remoteByRoot_.find(root); remote != remoteByRoot_.end()) return remote->second->part;
  return pagePart_;
}

}  // namespace pexolt::render::interp

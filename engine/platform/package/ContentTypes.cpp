// SPDX-License-Identifier: Apache-2.0
#include "engine/platform/package/ContentTypes.h"

#include "engine/platform/package/PackageError.h"
#include "engine/platform/package/PartUri.h"
#include "engine/platform/package/PackageXml.h"
#include "engine/platform/xml/Writer.h"

namespace pexolt::package {
namespace {

// Holds the content types of a package's parts, given either for one part or for an extension, and
// reads and writes them as XML. Each kind of entry sits in a vector that keeps insertion order,
// with an index from key to vector position beside it; every edit must keep the two in step. Parse
// fills the table through the same setters that later edits use, and its own checks end in a
// PackageError that names the item.
[[noreturn]] void Corrupt(const std::string& why) {
  throw PackageError(PackageErrorKind::Corrupt, std::string(kContentTypesItemName) + ": " + why);
}

// An empty value counts as missing, so the entries Parse stores have no empty fields.
std::string_view RequiredAttribute(const XmlElementStart& element, std::string_view name) {
  const std::string_view* value = element.Attribute(name);
  if (value == nullptr || value->empty()) {
    Corrupt("<" + std::string(element.local_name) + "> has no " + std::string(name));
  }
  return *value;
}

}  // namespace

ContentTypes ContentTypes::Parse(std::string_view xml) {
  ContentTypes types;
  ParsePackageXml(xml, std::string(kContentTypesItemName), [&](const XmlElementStart& element) {
    if (element.namespace_uri != kContentTypesNamespace) {
      Corrupt("element <" + std::string(element.local_name) + "> is not in the content-types namespace");
    }
    // The root only has its name checked; the entries are its direct children, at depth 2.
    if (element.depth == 1) {
      if (element.local_name != "Types") Corrupt("the root element is not <Types>");
      return;
    }
    if (element.depth > 2) Corrupt("<" + std::string(element.local_name) + "> is nested too deeply");
    if (element.local_name == "Default") {
      const std::string_view extension = RequiredAttribute(element, "Extension");
      const std::string_view content_type = RequiredAttribute(element, "ContentType");
      // SetDefault would overwrite silently, so a duplicate has to be caught before the call.
      // Lower-casing makes "PNG" and "png" clash.
      if (types.FindDefault(AsciiLowercase(extension)) != nullptr) {
        Corrupt("extension \"" + std::string(extension) + "\" has two Default entries");
      }
      types.SetDefault(extension, content_type);
    } else if (element.local_name == "Override") {
      const std::string_view name = RequiredAttribute(element, "PartName");
      const std::string_view content_type = RequiredAttribute(element, "ContentType");
      const std::optional<PartUri> part = PartUri::TryParse(name);
      if (!part) Corrupt("Override names \"" + std::string(name) + "\", which is not a part name");
      if (types.FindOverride(*part) != nullptr) Corrupt("part " + part->str() + " has two Override entries");
      types.SetOverride(*part, content_type);
    } else {
      Corrupt("unexpected element <" + std::string(element.local_name) + ">");
    }
  });
  return types;
}

std::string ContentTypes::Serialize() const {
  std::string out = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<Types xmlns=\"";
  out.append(kContentTypesNamespace);
  out += "\">";
  // Entries come out in vector order, so the same sequence of edits gives the same text.
  for (const auto& [extension, type] : defaults_) {
    out += "<Default Extension=\"";
    xml::AppendEscapedAttribute(out, extension);
    out += "\" ContentType=\"";
    xml::AppendEscapedAttribute(out, type);
    out += "\"/>";
  }
  for (const auto& [part, type] : overrides_) {
    out += "<Override PartName=\"";
    xml::AppendEscapedAttribute(out, part.str());
    out += "\" ContentType=\"";
    xml::AppendEscapedAttribute(out, type);
    out += "\"/>";
  }
  out += "</Types>";
  return out;
}

// An Override wins over the Default for the extension. The result is a copy, so later edits do not
// affect it.
std::optional<std::string> ContentTypes::Lookup(const PartUri& part) const {
  if (const std::string* type = FindOverride(part)) return *type;
  if (const std::string* type = FindDefault(part.Extension())) return *type;
  return std::nullopt;
}

void ContentTypes::SetDefault(std::string_view extension, std::string_view content_type) {
  std::string key = AsciiLowercase(extension);
  const auto found = default_index_.find(key);
  if (found != default_index_.end()) {
    // Only the type changes: the entry keeps its place and its first spelling, so "PNG" stays
    // "PNG" when set again as "png".
    defaults_[found->second].second = std::string(content_type);
    return;
  }
  // The size before the append is the position the new entry gets, so this must come before
  // emplace_back.
  default_index_.emplace(std::move(key), defaults_.size());
  defaults_.emplace_back(std::string(extension), std::string(content_type));
}

void ContentTypes::SetOverride(const PartUri& part, std::string_view content_type) {
  const auto found = override_index_.find(part);
  if (found != override_index_.end()) {
    overrides_[found->second].second = std::string(content_type);
    return;
  }
  override_index_.emplace(part, overrides_.size());
  overrides_.emplace_back(part, std::string(content_type));
}

bool ContentTypes::RemoveOverride(const PartUri& part) {
  const auto found = override_index_.find(part);
  if (found == override_index_.end()) return false;
  // Read before the erase, which invalidates the iterator.
  const size_t position = found->second;
  override_index_.erase(found);
  overrides_.erase(overrides_.begin() + static_cast<std::ptrdiff_t>(position));
  // Entries behind the gap moved down by one. With parts at 0, 1 and 2, removing the one at 1
  // turns index 2 into 1; without this, lookups would hit the wrong entry or run past the end.
  for (auto& entry : override_index_) {
    if (entry.second > position) --entry.second;
  }
  return true;
}

// Prefers a Default and falls back to an Override when the extension is empty or already stands
// for another type, so an existing Default is not changed under other parts.
void ContentTypes::Declare(const PartUri& part, std::string_view content_type) {
  const std::string_view extension = part.Extension();
  const std::string* by_default = FindDefault(extension);
  if (by_default != nullptr && *by_default == content_type) {
    // An older Override would still win in Lookup, so it has to go even though the Default already
    // fits.
    RemoveOverride(part);
  } else if (by_default == nullptr && !extension.empty()) {
    RemoveOverride(part);
    // The new Default also answers for other parts with this extension that have no Override.
    SetDefault(extension, content_type);
  } else {
    SetOverride(part, content_type);
  }
}

// The argument must already be lower case, as the index keys are. The pointer leads into
// defaults_, so appending an entry can invalidate it.
const std::string* ContentTypes::FindDefault(std::string_view lowercase_extension) const {
  const auto found = default_index_.find(std::string(lowercase_extension));
  return found == default_index_.end() ? nullptr : &defaults_[found->second].second;
}

// As with FindDefault, the pointer is good only until the vector changes; RemoveOverride also
// shifts the entries behind it.
const std::string* ContentTypes::FindOverride(const PartUri& part) const {
  const auto found = override_index_.find(part);
  return found == override_index_.end() ? nullptr : &overrides_[found->second].second;
}

}  // namespace pexolt::package

// SPDX-License-Identifier: Apache-2.0
#include "engine/platform/package/Relationships.h"

#include <algorithm>

#include "engine/platform/package/PackageError.h"
#include "engine/platform/package/PackageXml.h"
#include "engine/platform/xml/Writer.h"

namespace pexolt::package {
namespace {

// XML NCName, with every non-ASCII character taken as a name character.
bool IsNcName(std::string_view id) {
  // The first character is read below, so an empty id has to be turned away first.
  if (id.empty()) return false;
  auto is_start = [](unsigned char c) {
    // The test works on bytes: in UTF-8 each byte of a non-ASCII character is 0x80 or more. "rId1"
    // and "_a.b" pass, while "1a" fails on its first character and "a:b" on the colon.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80;
  };
  if (!is_start(static_cast<unsigned char>(id[0]))) return false;
  return std::all_of(id.begin() + 1, id.end(), [&](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return is_start(c) || (c >= '0' && c <= '9') || c == '.' || c == '-';
  });
}

}  // namespace

// Fills the containers directly instead of calling AddWithId, so a freshly parsed object is not
// Modified() and problems are reported as Corrupt rather than InvalidOperation.
Relationships Relationships::Parse(std::string_view xml, std::optional<PartUri> source,
                                   const std::string& part_name) {
  Relationships result(std::move(source));
  auto corrupt = [&](const std::string& why) {
    return PackageError(PackageErrorKind::Corrupt, "relationships part " + part_name + ": " + why);
  };
  ParsePackageXml(xml, part_name, [&](const XmlElementStart& element) {
    if (element.namespace_uri != kRelationshipsNamespace) {
      throw corrupt("element <" + std::string(element.local_name) + "> is not in the relationships namespace");
    }
    // Depth 1 is the root and depth 2 its children; anything nested deeper is refused below.
    if (element.depth == 1) {
      if (element.local_name != "Relationships") throw corrupt("the root element is not <Relationships>");
      return;
    }
    if (element.depth > 2 || element.local_name != "Relationship") {
      throw corrupt("unexpected element <" + std::string(element.local_name) + ">");
    }
    const std::string_view* id = element.Attribute("Id");
    const std::string_view* type = element.Attribute("Type");
    const std::string_view* target = element.Attribute("Target");
    const std::string_view* mode = element.Attribute("TargetMode");
    // An empty Type is refused like a missing one, but an empty Target is let through.
    if (id == nullptr || type == nullptr || target == nullptr || type->empty()) {
      throw corrupt("a <Relationship> lacks Id, Type or Target");
    }
    if (!IsNcName(*id)) throw corrupt("Id \"" + std::string(*id) + "\" is not a valid Id");
    if (result.ids_.count(std::string(*id)) != 0) throw corrupt("Id \"" + std::string(*id) + "\" is used twice");
    // A missing TargetMode means Internal. The values compare exactly, so "external" is refused.
    TargetMode target_mode = TargetMode::Internal;
    if (mode != nullptr) {
      if (*mode == "External") target_mode = TargetMode::External;
      else if (*mode != "Internal") throw corrupt("TargetMode \"" + std::string(*mode) + "\" is unknown");
    }
    // ids_ mirrors the Ids in relationships_, so each change has to be made to both.
    result.ids_.emplace(*id);
    result.relationships_.push_back(
        Relationship{std::string(*id), std::string(*type), std::string(*target), target_mode});
  });
  return result;
}

// Writes the relationships in the order they are held, which for parsed ones is document order,
// with added ones at the end. It leaves Modified() as it was.
std::string Relationships::Serialize() const {
  std::string out = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<Relationships xmlns=\"";
  out.append(kRelationshipsNamespace);
  out += "\">";
  for (const Relationship& relationship : relationships_) {
    out += "<Relationship Id=\"";
    xml::AppendEscapedAttribute(out, relationship.id);
    out += "\" Type=\"";
    xml::AppendEscapedAttribute(out, relationship.type);
    out += "\" Target=\"";
    xml::AppendEscapedAttribute(out, relationship.target);
    out += '"';
    // Internal is left out because Parse assumes it when the attribute is absent.
    if (relationship.target_mode == TargetMode::External) out += " TargetMode=\"External\"";
    out += "/>";
  }
  out += "</Relationships>";
  return out;
}

// The pointers lead into relationships_, so adding or removing a relationship can leave them
// dangling. The same holds for ById and for the references that Add and AddWithId return.
std::vector<const Relationship*> Relationships::ByType(std::string_view type) const {
  std::vector<const Relationship*> found;
  for (const Relationship& relationship : relationships_) {
    if (relationship.type == type) found.push_back(&relationship);
  }
  return found;
}

const Relationship* Relationships::ById(std::string_view id) const {
  for (const Relationship& relationship : relationships_) {
    if (relationship.id == id) return &relationship;
  }
  return nullptr;
}

// The counter starts at 1 and skips Ids in use: with R1 and R2 loaded, the first call tries both,
// settles on R3 and leaves next_number_ at 4. It only rises, so an Id handed out here is not
// handed out again after Remove.
const Relationship& Relationships::Add(std::string_view type, std::string_view target, TargetMode mode) {
  std::string id;
  do {
    id = "R" + std::to_string(next_number_++);
  } while (ids_.count(id) != 0);
  return AddWithId(id, type, target, mode);
}

const Relationship& Relationships::AddWithId(std::string_view id, std::string_view type,
                                             std::string_view target, TargetMode mode) {
  if (!IsNcName(id)) {
    throw PackageError(PackageErrorKind::InvalidOperation, "\"" + std::string(id) + "\" is not a valid relationship Id");
  }
  if (type.empty()) {
    throw PackageError(PackageErrorKind::InvalidOperation, "relationship \"" + std::string(id) + "\" has no type");
  }
  // emplace both tests for a duplicate and claims the Id. It comes after the other checks, so a
  // call refused for a bad Id or an empty type leaves no Id claimed.
  if (!ids_.emplace(id).second) {
    throw PackageError(PackageErrorKind::InvalidOperation, "relationship Id \"" + std::string(id) + "\" is taken");
  }
  relationships_.push_back(Relationship{std::string(id), std::string(type), std::string(target), mode});
  modified_ = true;
  return relationships_.back();
}

// Returns false for an unknown Id and then leaves Modified() alone.
bool Relationships::Remove(std::string_view id) {
  const auto found = std::find_if(relationships_.begin(), relationships_.end(),
                                  [&](const Relationship& r) { return r.id == id; });
  if (found == relationships_.end()) return false;
  // This has to precede the erase from the vector, after which found no longer refers to this
  // relationship.
  ids_.erase(found->id);
  relationships_.erase(found);
  modified_ = true;
  return true;
}

PartUri Relationships::ResolveTarget(const Relationship& relationship) const {
  if (relationship.target_mode == TargetMode::External) {
    throw PackageError(PackageErrorKind::PartOutsidePackage,
                       "relationship \"" + relationship.id + "\" targets \"" + relationship.target +
                           "\" outside the package");
  }
  // Without a source part the relationships belong to the package, so the target is resolved from
  // the root.
  return source_ ? ResolvePartUri(*source_, relationship.target) : ResolvePartUriFromRoot(relationship.target);
}

}  // namespace pexolt::package

// SPDX-License-Identifier: Apache-2.0
// The relationships of one source (a part, or the package itself), as kept
// in a ".rels" part: each has an Id unique within the source, a Type URI, a
// Target and a TargetMode. Internal targets are part references resolved
// against the source part (package relationships: against "/").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "engine/platform/package/PartUri.h"

namespace pexolt::package {

inline constexpr std::string_view kRelationshipsNamespace =
    "http://schemas.openxmlformats.org/package/2006/relationships";

enum class TargetMode { Internal, External };

struct Relationship {
  std::string id;
  std::string type;
  std::string target;
  TargetMode target_mode = TargetMode::Internal;
};

class Relationships {
 public:
  // source is the part the relationships belong to; nullopt for the package.
  explicit Relationships(std::optional<PartUri> source) : source_(std::move(source)) {}

  // Parses the content of a ".rels" part; part_name is for messages. Throws
  // PackageError(Corrupt) for malformed markup, a wrong root, a missing Id,
  // Type or Target, an unknown TargetMode, an Id that is not an XML NCName
  // or one used twice.
  static Relationships Parse(std::string_view xml, std::optional<PartUri> source,
                             const std::string& part_name);

  std::string Serialize() const;

  const std::optional<PartUri>& Source() const { return source_; }
  const std::vector<Relationship>& All() const { return relationships_; }
  bool Empty() const { return relationships_.empty(); }
  // In document order; the type compares exactly (it is a URI).
  std::vector<const Relationship*> ByType(std::string_view type) const;
  const Relationship* ById(std::string_view id) const;

  // Adds with a fresh Id: "R" and a number no relationship here uses.
  const Relationship& Add(std::string_view type, std::string_view target,
                          TargetMode mode = TargetMode::Internal);
  // Throws PackageError(InvalidOperation) if id is taken or not an NCName.
  const Relationship& AddWithId(std::string_view id, std::string_view type, std::string_view target,
                                TargetMode mode = TargetMode::Internal);
  bool Remove(std::string_view id);

  // The part an Internal relationship points to (see ResolvePartReference).
  // Throws PackageError(PartOutsidePackage) for an External one.
  PartUri ResolveTarget(const Relationship& relationship) const;

  // True after Add or Remove.
  bool Modified() const { return modified_; }

 private:
  std::optional<PartUri> source_;
  std::vector<Relationship> relationships_;
  std::unordered_set<std::string> ids_;
  uint64_t next_number_ = 1;
  bool modified_ = false;
};

}  // namespace pexolt::package

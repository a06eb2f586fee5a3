// SPDX-License-Identifier: Apache-2.0
// The content types stream "[Content_Types].xml" of a package: Default
// entries map a file extension (compared ignoring ASCII case) to a content
// type, Override entries map one part name; an Override wins.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/platform/package/PartUri.h"

namespace pexolt::package {

inline constexpr std::string_view kContentTypesItemName = "[Content_Types].xml";
inline constexpr std::string_view kContentTypesNamespace =
    "http://schemas.openxmlformats.org/package/2006/content-types";
inline constexpr std::string_view kRelationshipsContentType =
    "application/vnd.openxmlformats-package.relationships+xml";

class ContentTypes {
 public:
  // Throws PackageError(Corrupt) for malformed markup, a wrong root, an
  // entry without its attributes, a bad Override part name or a duplicate.
  static ContentTypes Parse(std::string_view xml);

  // Written with Defaults first, then Overrides, each in the order added.
  std::string Serialize() const;

  // The part's content type, or nullopt when none is declared.
  std::optional<std::string> Lookup(const PartUri& part) const;

  // extension without the dot; replaces an existing Default.
  void SetDefault(std::string_view extension, std::string_view content_type);
  void SetOverride(const PartUri& part, std::string_view content_type);
  bool RemoveOverride(const PartUri& part);

  // Declares part's type the way packages are usually written: nothing when
  // the extension's Default already says it, a new Default when the
  // extension has none, an Override otherwise.
  void Declare(const PartUri& part, std::string_view content_type);

  const std::vector<std::pair<std::string, std::string>>& Defaults() const { return defaults_; }
  const std::vector<std::pair<PartUri, std::string>>& Overrides() const { return overrides_; }

 private:
  const std::string* FindDefault(std::string_view lowercase_extension) const;
  const std::string* FindOverride(const PartUri& part) const;

  // (extension as spelled, type), and lowercase extension -> position.
  std::vector<std::pair<std::string, std::string>> defaults_;
  std::unordered_map<std::string, size_t> default_index_;
  std::vector<std::pair<PartUri, std::string>> overrides_;
  std::unordered_map<PartUri, size_t, PartUriHash> override_index_;
};

}  // namespace pexolt::package

// SPDX-License-Identifier: Apache-2.0
// Part names of an OPC package and the resolution of references to them.
//
// A part name is an absolute path: it starts with '/', has no empty segment,
// no "." or ".." segment and no trailing '/'. Two names are equal when their
// percent-decoded texts match ignoring ASCII case ("/Pages/%41.xml" equals
// "/pages/a.XML"); the original spelling is kept for writing.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace pexolt::package {

class PartUri {
 public:
  // Throws PackageError(BadPartName) for text that is not a part name:
  // escapes must be "%" and two hex digits, decode to well-formed UTF-8 and
  // not to '/' or '\'; control characters, '\', '?' and '#' are refused.
  static PartUri Parse(std::string_view text);
  static std::optional<PartUri> TryParse(std::string_view text);

  // The name as it was spelled, e.g. "/Documents/1/Pages/1.fpage".
  const std::string& str() const { return text_; }
  // Percent-decoded and ASCII-lowercased: the form names compare by.
  const std::string& Normalized() const { return normalized_; }
  // The ZIP item name: the spelling without the leading '/'.
  std::string_view ZipItemName() const { return std::string_view(text_).substr(1); }
  // Lowercased text after the last '.' of the last segment, "" if none.
  std::string_view Extension() const;

  friend bool operator==(const PartUri& a, const PartUri& b) { return a.normalized_ == b.normalized_; }
  friend bool operator!=(const PartUri& a, const PartUri& b) { return !(a == b); }
  friend bool operator<(const PartUri& a, const PartUri& b) { return a.normalized_ < b.normalized_; }

 private:
  PartUri(std::string text, std::string normalized)
      : text_(std::move(text)), normalized_(std::move(normalized)) {}

  std::string text_;
  std::string normalized_;
};

struct PartUriHash {
  size_t operator()(const PartUri& uri) const { return std::hash<std::string>()(uri.Normalized()); }
};

// A reference resolved to a part, with the fragment it carried (text after
// '#', not decoded; font references use it for the face index).
struct ResolvedReference {
  PartUri part;
  std::optional<std::string> fragment;
};

// Resolves a reference found in (or in the relationships of) base, as
// RFC 3986 does: "/abs" stands alone, "Pages/1.fpage" and "../x" are taken
// relative to base's folder; query and fragment are dropped from the name.
// An empty reference names base itself. Throws PackageError:
// PartOutsidePackage for a URI with a scheme ("http:", "file:"), a network
// path ("//host"), or one climbing above the root; BadPartName when the
// result is not a part name (e.g. ends in '/').
ResolvedReference ResolvePartReference(const PartUri& base, std::string_view reference);
PartUri ResolvePartUri(const PartUri& base, std::string_view reference);
// The same against the package root "/" (targets of package relationships).
PartUri ResolvePartUriFromRoot(std::string_view reference);

// True when reference starts with a URI scheme ("http:", "mailto:", "C:").
bool HasUriScheme(std::string_view reference);

// The text with A-Z folded to a-z (part names and extensions compare so).
std::string AsciiLowercase(std::string_view text);

// "/a/b.xml" -> "/a/_rels/b.xml.rels".
PartUri RelationshipsPartFor(const PartUri& part);
// "/_rels/.rels".
PartUri PackageRelationshipsPart();
// True for names in a "_rels" folder ending in ".rels".
bool IsRelationshipsPart(const PartUri& part);

}  // namespace pexolt::package

template <>
struct std::hash<pexolt::package::PartUri> : pexolt::package::PartUriHash {};

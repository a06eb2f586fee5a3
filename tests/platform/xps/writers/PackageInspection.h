// SPDX-License-Identifier: Apache-2.0
// Reading what a writer saved, through ZIP entries and the XML reader only.
#pragma once

#include <algorithm>
#include <cctype>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "engine/platform/xml/Reader.h"
#include "tests/support/ZipFixture.h"

namespace pexolt::testing {

// Turns a saved package into plain strings and small structs for assertions. The functions take
// the package's path and share no state, so they can be called in any order once the writer has
// closed the file. Entry names are given without a leading slash, while part names and
// relationship targets inside the XML carry one. Lowercase serves the comparisons that ignore
// case, and its unsigned char parameter keeps negative values away from tolower.
inline std::string Lowercase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// Entry names in archive order.
inline std::vector<std::string> EntryNames(const std::string& path) {
  std::vector<std::string> names;
  for (const ZipEntryInfo& entry : ListZipEntries(path)) names.push_back(entry.name);
  return names;
}

// The content type "[Content_Types].xml" gives the entry (an Override wins
// over a Default); "" when none.
inline std::string DeclaredContentType(const std::string& path, const std::string& entry) {
  const std::string xml = ReadZipEntry(path, "[Content_Types].xml");
  const pexolt::xml::Document doc = pexolt::xml::ParseDocument(xml);
  // PartName is absolute and is compared without regard to case, so the entry gets a slash and
  // both sides are lowered. For "_rels/.rels" the part is "/_rels/.rels" and the extension "rels".
  const std::string part = Lowercase("/" + entry);
  const size_t dot = part.rfind('.');
  const std::string extension = dot == std::string::npos ? "" : part.substr(dot + 1);
  std::string by_default;
  for (const auto& child : doc.Root().Children()) {
    if (child.LocalName() == "Override" && Lowercase(std::string(child.FindAttribute("PartName")->Value())) == part) {
      return std::string(child.FindAttribute("ContentType")->Value());
    }
    if (child.LocalName() == "Default" &&
        Lowercase(std::string(child.FindAttribute("Extension")->Value())) == extension) {
      // Remembered rather than returned, because an Override for this part may still follow.
      by_default = std::string(child.FindAttribute("ContentType")->Value());
    }
  }
  return by_default;
}

struct SavedRelationship {
  std::string type;
  std::string target;
  // Lets ElementsAre compare type and target together.
  bool operator==(const SavedRelationship& o) const { return type == o.type && target == o.target; }
};
// GoogleTest finds this by its name and parameter type and uses it to print failed comparisons.
inline void PrintTo(const SavedRelationship& r, std::ostream* os) { *os << r.type << " -> " << r.target; }

// The relationships in a ".rels" entry, in order.
inline std::vector<SavedRelationship> RelationshipsIn(const std::string& path, const std::string& rels_entry) {
  const pexolt::xml::Document doc = pexolt::xml::ParseDocument(ReadZipEntry(path, rels_entry));
  std::vector<SavedRelationship> out;
  for (const auto& child : doc.Root().Children()) {
    // Id is not kept, so a different numbering of the relationships does not affect a comparison.
    out.push_back({std::string(child.FindAttribute("Type")->Value()), std::string(child.FindAttribute("Target")->Value())});
  }
  return out;
}

}  // namespace pexolt::testing

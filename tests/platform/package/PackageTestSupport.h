// SPDX-License-Identifier: Apache-2.0
// Markup and helpers shared by the package tests.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/platform/package/PackageError.h"
#include "tests/support/ZipFixture.h"

namespace pexolt::package::test {

inline const std::string kRelsType = "application/vnd.openxmlformats-package.relationships+xml";
inline const std::string kPageType = "application/vnd.ms-package.xps-fixedpage+xml";
inline const std::string kStartType = "http://schemas.microsoft.com/xps/2005/06/fixedrepresentation";
inline const std::string kResourceType = "http://schemas.microsoft.com/xps/2005/06/required-resource";

inline std::string TypesXml(const std::string& children) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
         "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">" +
         children + "</Types>";
}

inline std::string RelsXml(const std::string& children) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" +
         children + "</Relationships>";
}

// Defaults for rels, fpage, png and xml.
inline std::string CommonTypes(const std::string& overrides = "") {
  return TypesXml("<Default Extension=\"rels\" ContentType=\"" + kRelsType + "\"/>"
                  "<Default Extension=\"fpage\" ContentType=\"" + kPageType + "\"/>"
                  "<Default Extension=\"png\" ContentType=\"image/png\"/>"
                  "<Default Extension=\"xml\" ContentType=\"application/xml\"/>" + overrides);
}

// The kind of the PackageError action throws; a failure if it throws none.
inline PackageErrorKind KindOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const PackageError& error) {
    return error.kind();
  }
  ADD_FAILURE() << "no PackageError was thrown";
  return PackageErrorKind::InvalidOperation;
}

// The names of a ZIP file's entries in archive order, as the strict reader
// (libzip with its consistency check) lists them.
inline std::vector<std::string> ZipEntryNames(const std::string& path) {
  std::vector<std::string> names;
  for (const auto& entry : pexolt::testing::ListZipEntries(path)) names.push_back(entry.name);
  return names;
}

// Text that compresses, but not trivially (so compression levels differ).
inline std::string SampleText(size_t length, unsigned seed = 1) {
  std::string text;
  unsigned state = seed;
  while (text.size() < length) {
    state = state * 1103515245u + 12345u;
    text += "<Glyphs Indices=\"" + std::to_string((state >> 16) % 5000) + "\" UnicodeString=\"w" +
            std::to_string((state >> 8) % 97) + "\"/>\n";
  }
  text.resize(length);
  return text;
}

}  // namespace pexolt::package::test

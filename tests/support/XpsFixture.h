// SPDX-License-Identifier: Apache-2.0
// XPS packages for tests, written from literal markup and zipped by the test
// itself (through ZipFixture), so that no reader or writer of ours takes part.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tests/support/ZipFixture.h"

namespace pexolt::testing {

struct FixturePage {
  std::string width = "816";
  std::string height = "1056";
  std::string content;  // markup inside the FixedPage element
  std::string rawPart;  // when set, the whole page part as it stands
  bool omitPart = false;  // named by its document, but not in the package
};

// A page whose whole part is this markup, as it stands.
inline FixturePage RawPage(std::string markup) {
  FixturePage page;
  page.rawPart = std::move(markup);
  return page;
}

class XpsFixture {
 public:
  enum class Flavor { Xps10, OpenXps };

  explicit XpsFixture(Flavor flavor = Flavor::Xps10) : flavor_(flavor) {}

  // Adds a fixed document of these pages to the sequence.
  XpsFixture& Document(std::vector<FixturePage> pages);
  // Leaves the package-level relationship to the sequence out.
  XpsFixture& WithoutSequence() {
    withSequence_ = false;
    return *this;
  }
  // Names document `document` (from 1) in the sequence but leaves its part out.
  XpsFixture& WithoutDocumentPart(size_t document) {
    missingDocuments_.push_back(document);
    return *this;
  }
  // Adds a relationship from the package to `target` (an absolute part name).
  XpsFixture& PackageRelationship(std::string type, std::string target) {
    packageRelationships_.push_back({std::move(type), std::move(target)});
    return *this;
  }
  // Gives parts whose names end in "." + `extension` this content type.
  XpsFixture& ContentType(std::string extension, std::string type) {
    contentTypes_.push_back({std::move(extension), std::move(type)});
    return *this;
  }
  // Adds one more entry as it stands.
  XpsFixture& Extra(std::string name, std::string bytes) {
    extras_.push_back({std::move(name), std::move(bytes)});
    return *this;
  }

  // Part names: "/Documents/<d>/Pages/<p>.fpage", counted from 1.
  static std::string PagePart(size_t document, size_t page);

  ZipFixture Zip() const;
  std::string Bytes() const { return Zip().Bytes(); }
  void WriteTo(const std::string& path) const { Zip().WriteTo(path); }

 private:
  Flavor flavor_;
  bool withSequence_ = true;
  std::vector<std::vector<FixturePage>> documents_;
  std::vector<size_t> missingDocuments_;
  std::vector<std::pair<std::string, std::string>> extras_;
  std::vector<std::pair<std::string, std::string>> packageRelationships_;  // type, target
  std::vector<std::pair<std::string, std::string>> contentTypes_;          // extension, type
};

// Pages of common sizes, in 1/96 inch.
FixturePage LetterPage();
FixturePage A4Page();

}  // namespace pexolt::testing

// SPDX-License-Identifier: Apache-2.0
// Every Glyphs element of real documents lays out: their fonts (obfuscated
// ones among them) load and their Indices parse.
#include <cctype>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "engine/platform/package/PackageError.h"
#include "engine/platform/render/glyphs/Glyphs.h"
#include "engine/platform/xml/Reader.h"
#include "tests/support/Corpus.h"
#include "tests/support/ZipFixture.h"

namespace pexolt::render::glyphs {
namespace {

// The parts of a corpus package, read straight from its ZIP items.
class CorpusParts : public PartReader {
 public:
  // ZIP entry names have no leading slash, so one is added to make a part name. Entries that do
  // not parse as part names are skipped. Should two entries normalize alike, the later one
  // replaces the earlier.
  explicit CorpusParts(const std::string& file) : path_((pexolt::testing::CorpusDir() / file).string()) {
    for (const auto& entry : pexolt::testing::ListZipEntries(path_)) {
      if (auto part = package::PartUri::TryParse("/" + entry.name)) items_[part->Normalized()] = entry.name;
    }
  }
  // Looks up by normalized name but reads by the name as stored in the archive. A missing part
  // throws NotFound, so it cannot be mistaken for an empty one.
  std::string Read(const package::PartUri& part) const override {
    auto found = items_.find(part.Normalized());
    if (found == items_.end()) throw package::PackageError(package::PackageErrorKind::NotFound, part.str());
    return pexolt::testing::ReadZipEntry(path_, found->second);
  }
  bool Exists(const package::PartUri& part) const override { return items_.count(part.Normalized()) != 0; }
  std::vector<package::PartUri> Pages() const {
    std::vector<package::PartUri> pages;
    // The map is sorted by its keys, so pages come in order of normalized name, not in the order
    // of the document.
    for (const auto& [normalized, name] : items_) {
      package::PartUri part = package::PartUri::Parse("/" + name);
      if (part.Extension() == "fpage") pages.push_back(part);
    }
    return pages;
  }

 private:
  std::string path_;
  std::map<std::string, std::string> items_;
};

// Spaces and braces do not count, which covers a leading {} escape. A string of nothing else makes
// no demand on the outline.
bool HasInk(std::string_view text) {
  return text.find_first_not_of(" {}") != std::string_view::npos;
}

struct CorpusCase {
  const char* file;
  // Compared exactly, so a reader that finds no Glyphs elements fails instead of passing an empty
  // loop.
  size_t pagesWithGlyphs;
};

void PrintTo(const CorpusCase& c, std::ostream* os) { *os << c.file; }

class CorpusGlyphsTest : public ::testing::TestWithParam<CorpusCase> {};

TEST_P(CorpusGlyphsTest, EveryGlyphsElementLaysOut) {
  CorpusParts parts(GetParam().file);
  size_t pagesWithGlyphs = 0;
  for (const package::PartUri& page : parts.Pages()) {
    SCOPED_TRACE(page.str());
    std::string markup = parts.Read(page);
    xml::Document doc = xml::ParseDocument(markup);
    // A new cache for each page: its fonts are loaded afresh, with no faces carried over from the
    // page before.
    FontCache fonts(parts, RenderLimits{});
    size_t runs = 0;
    for (const xml::Element& element : doc.ElementsInDocumentOrder()) {
      if (element.LocalName() != "Glyphs") continue;
      SCOPED_TRACE("Glyphs at line " + std::to_string(element.Line()));
      ++runs;
      GlyphRunParams params = ReadGlyphRunParams(element, page);
      // Declared outside the macro because ASSERT_NO_THROW runs its statement in a block of its
      // own, and the path is needed afterwards.
      PathData path;
      ASSERT_NO_THROW(path = LayoutGlyphRun(params, fonts));
      // Visible characters give outlines (a font read wrongly gives none, or fails).
      if (HasInk(params.unicodeString)) {
        EXPECT_FALSE(path.Empty());
      }
    }
    if (runs > 0) ++pagesWithGlyphs;
  }
  EXPECT_EQ(pagesWithGlyphs, GetParam().pagesWithGlyphs);
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusGlyphsTest,
                         ::testing::Values(CorpusCase{"glyphs-obfuscated-fonts.xps", 1},
                                           CorpusCase{"office-utf16-3pages.xps", 1},
                                           CorpusCase{"one-line-glyphs.xps", 1}),
                         [](const auto& info) {
                           // gtest allows only letters, digits and underscores in these names:
                           // one-line-glyphs.xps becomes one_line_glyphs_xps.
                           std::string name = info.param.file;
                           for (char& c : name) {
                             // The cast matters because isalnum is undefined for negative char
                             // values.
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace pexolt::render::glyphs

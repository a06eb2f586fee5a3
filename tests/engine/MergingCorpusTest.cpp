// SPDX-License-Identifier: Apache-2.0
// Appending, inserting and removing on the real-world documents of the
// corpus: mutool opens every result, the page counts and sizes are right, and
// every page that was kept draws exactly as it did in the original.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/XpsInterop.h"
#include "tests/support/Corpus.h"
#include "tests/support/ScratchFolder.h"
#include "tests/platform/xps/merging/MergingSupport.h"
#include "tests/support/ZipFixture.h"

namespace pexolt {
namespace {

using testing::U16;

constexpr int kDpi = 36;
// Must agree with the 500 by 600 page that SetUp writes into new.xps, in the form mutool's sizes
// come in. ExpectPages puts it wherever the result should hold the new page.
const char* const kNewPageSize = "500x600";

// "3 784x1024 784x1024 784x1024" -> the sizes.
std::vector<std::string> Sizes(const std::string& page_sizes) {
  // The leading count is read only to step over it, so the length of the list comes from the sizes
  // that follow. Text without sizes gives an empty list, which SetUp treats as a failure.
  std::vector<std::string> sizes;
  std::stringstream in(page_sizes);
  std::string count;
  in >> count;
  for (std::string size; in >> size;) sizes.push_back(size);
  return sizes;
}

std::string PageSizesText(const std::vector<std::string>& sizes) {
  // The count is rebuilt from the list, so two sizes give "2 500x600 784x1024". An empty list
  // gives "0 " with the trailing space, which is what a result without pages is compared to.
  std::string text = std::to_string(sizes.size()) + " ";
  for (size_t i = 0; i < sizes.size(); ++i) text += (i == 0 ? "" : " ") + sizes[i];
  return text;
}

class MergingCorpusTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    const std::filesystem::path corpus_file = testing::CorpusDir() / GetParam();
    ASSERT_TRUE(std::filesystem::exists(corpus_file))
        << "corpus file " << corpus_file << " is missing (the corpus lives in ../shared/corpus; set PEXOLT_CORPUS_DIR)";
    original_ = Path("original.xps");
    std::filesystem::copy_file(corpus_file, original_);
    morva_ = Path("new.xps");
    testing::WriteFileBytes(morva_, testing::MarkedPackage({{{"500", "600", "new"}}}));
    sizes_ = Sizes(testing::MutoolPageSizes(original_));
    // Page numbers are worked out from this list. With no sizes the removal test would look for
    // page 0 and index before the start, but a fatal failure in SetUp keeps the test body from
    // running.
    ASSERT_FALSE(sizes_.empty()) << testing::MutoolPageSizes(original_);
  }

  std::string Path(const std::string& name) const { return (scratch_.path() / name).string(); }

  // Page `page` of file, drawn; the original's pages are drawn once.
  std::string Render(const std::string& file, int page) {
    // Every drawing goes through the same render.png, so the cache keeps the returned string, not
    // the path. Caching the original is sound because no test writes to it after SetUp.
    if (file == original_) {
      auto found = original_renders_.find(page);
      if (found == original_renders_.end()) {
        found = original_renders_.emplace(page, testing::MutoolRenderPage(file, page, Path("render.png"), kDpi)).first;
      }
      return found->second;
    }
    return testing::MutoolRenderPage(file, page, Path("render.png"), kDpi);
  }

  // Checks result against the pages it should hold: for each of its pages,
  // the original's page number, or 0 for the new page.
  void ExpectPages(const std::string& result, const std::vector<int>& from) {
    std::vector<std::string> sizes;
    for (int page : from) sizes.push_back(page == 0 ? kNewPageSize : sizes_[page - 1]);
    // What we write passes libzip's strict consistency check.
    EXPECT_NO_THROW(testing::ListZipEntries(result));
    // A mismatch ends the checks here, since drawing would then ask for pages the result may not
    // have.
    ASSERT_EQ(testing::MutoolPageSizes(result), PageSizesText(sizes));
    if (from.empty()) return;
    EXPECT_TRUE(testing::MutoolDrawsEveryPage(result));
    for (size_t i = 0; i < from.size(); ++i) {
      const std::string expected = from[i] == 0 ? Render(morva_, 1) : Render(original_, from[i]);
      // EXPECT_EQ would print both drawings on a mismatch, so the comparison is made inside
      // EXPECT_TRUE.
      EXPECT_TRUE(Render(result, static_cast<int>(i) + 1) == expected)
          << "page " << i + 1 << " of the result does not draw like "
          << (from[i] == 0 ? std::string("the new page") : "page " + std::to_string(from[i]) + " of the original");
    }
  }

  int PageCount() const { return static_cast<int>(sizes_.size()); }

  testing::ScratchFolder scratch_;
  std::string original_;
  std::string morva_;
  std::vector<std::string> sizes_;
  std::map<int, std::string> original_renders_;
};

TEST_P(MergingCorpusTest, Append) {
  const std::string target = Path("appended.xps");
  // The page to add comes second and the document it is added to third. Without a position the
  // page is expected last, so three pages give 1, 2, 3, 0.
  ASSERT_EQ(CreateXPSStreamPages(U16(target).c_str(), U16(morva_).c_str(), U16(original_).c_str()), 1);
  std::vector<int> from;
  for (int page = 1; page <= PageCount(); ++page) from.push_back(page);
  from.push_back(0);
  ExpectPages(target, from);
}

TEST_P(MergingCorpusTest, InsertInTheMiddle) {
  // Counted from 1 and never past the last page, so the loop below always meets it: 3 pages give 2
  // and the order 1, 0, 2, 3, and a single page gives 1 and the order 0, 1.
  const int before = PageCount() / 2 + 1;
  const std::string target = Path("inserted.xps");
  ASSERT_EQ(CreateXPSStreamPages(U16(target).c_str(), U16(morva_).c_str(), U16(original_).c_str(), before), 1);
  std::vector<int> from;
  for (int page = 1; page <= PageCount(); ++page) {
    if (page == before) from.push_back(0);
    from.push_back(page);
  }
  ExpectPages(target, from);
}

TEST_P(MergingCorpusTest, RemoveTheMiddlePage) {
  // 3 pages give 2, 4 give 2 and 13 give 7. A single page gives 1, which leaves a document without
  // pages.
  const int removed = (PageCount() + 1) / 2;
  const std::string edited = Path("edited.xps");
  std::filesystem::copy_file(original_, edited);
  const std::vector<std::string> pages_before = testing::AllPages(edited);
  ASSERT_EQ(RemovePagesFromXpsFile(U16(edited).c_str(), removed), 1);
  std::vector<int> from;
  for (int page = 1; page <= PageCount(); ++page) {
    if (page != removed) from.push_back(page);
  }
  ExpectPages(edited, from);

  // Only the page part and its relationships are gone; its resources stay.
  const std::string& gone = pages_before[removed - 1];
  // For example, /Documents/1/Pages/2.fpage has its relationships in
  // /Documents/1/Pages/_rels/2.fpage.rels.
  const std::string gone_relationships =
      gone.substr(0, gone.rfind('/') + 1) + "_rels/" + gone.substr(gone.rfind('/') + 1) + ".rels";
  for (const std::string& name : testing::PartNames(original_)) {
    EXPECT_EQ(testing::HasPart(edited, name), name != gone && name != gone_relationships) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(Corpus, MergingCorpusTest,
                         ::testing::Values("canvas-paths.xps", "four-documents-13pages.xps",
                                           "glyphs-obfuscated-fonts.xps", "health-form-3pages.xps",
                                           "office-utf16-3pages.xps", "one-line-glyphs.xps",
                                           "resources-color-opacity-test.xps"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           // gtest accepts only letters, digits and underscores in these names,
                           // and they must be unique. So "four-documents-13pages.xps" loses its
                           // extension and becomes four_documents_13pages.
                           std::string name = info.param;
                           name = name.substr(0, name.find('.'));
                           for (char& c : name) {
                             if (c == '-') c = '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace pexolt

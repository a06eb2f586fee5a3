// SPDX-License-Identifier: Apache-2.0
// Page removal in place, pages counted over all fixed documents.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/XpsInterop.h"
#include "tests/support/ScratchFolder.h"
#include "tests/platform/xps/merging/MergingSupport.h"
#include "tests/support/ZipFixture.h"

namespace pexolt {
namespace {

using testing::MarkedPackage;
using testing::MarkedPage;
using Markers = std::vector<std::vector<std::string>>;

// Each page has its own width, height and marker, so both the marker lists and mutool's sizes tell
// which pages are left and in what order.
const std::vector<std::vector<MarkedPage>> kOneDocument = {
    {{"101", "201", "p1"}, {"102", "202", "p2"}, {"103", "203", "p3"}}};
// Page numbers run on across the documents: page 3 is b1, the first page of the second document.
const std::vector<std::vector<MarkedPage>> kTwoDocuments = {{{"101", "201", "a1"}, {"102", "202", "a2"}},
                                                             {{"103", "203", "b1"}, {"104", "204", "b2"}}};
const std::vector<std::vector<MarkedPage>> kOnePage = {{{"300", "400", "only"}}};

// The fixed document markup removal writes, listing these pages.
std::string RewrittenMarkup(const std::vector<std::string>& pages) {
  // Starts with the UTF-8 byte order mark and leaves the start tag open, because a document
  // without pages closes it as an empty element.
  std::string markup =
      "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>"
      "<FixedDocument xmlns=\"http://schemas.microsoft.com/xps/2005/06\"";
  if (pages.empty()) return markup + "/>";
  markup += ">";
  for (const std::string& page : pages) markup += "<PageContent Source=\"" + page + "\"/>";
  return markup + "</FixedDocument>";
}

// Turns /Documents/1/Pages/2.fpage into /Documents/1/Pages/_rels/2.fpage.rels. The slash stays
// with the folder, so the file name starts right after it.
std::string RelationshipsPartOf(const std::string& part) {
  const size_t slash = part.rfind('/');
  return part.substr(0, slash + 1) + "_rels/" + part.substr(slash + 1) + ".rels";
}

class RemoveXpsPageTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return (scratch_.path() / name).string(); }
  // Writes the package as doc.xps and, to compare with, as original.xps.
  std::string Write(const std::vector<std::vector<MarkedPage>>& documents) {
    // Built once and written twice, so any difference between the two files comes from the
    // removal. The names are fixed, so each call replaces the files of the case before.
    const std::string bytes = MarkedPackage(documents);
    testing::WriteFileBytes(Path("original.xps"), bytes);
    testing::WriteFileBytes(Path("doc.xps"), bytes);
    return Path("doc.xps");
  }
  testing::ScratchFolder scratch_;
};

TEST_F(RemoveXpsPageTest, RemovesThePageCountedOverAllDocuments) {
  const struct {
    const char* name;
    // Bound to the constants above, which outlive the table, so no case copies its pages.
    const std::vector<std::vector<MarkedPage>>& documents;
    int32_t page;
    Markers expected;
    // For a page number out of range, such as 0, -1 or 5 of 4, the call still succeeds and the
    // first document is written anew with all its pages.
    std::string rewritten;  // the fixed document whose markup is written anew
    std::vector<std::string> listed;  // what that document then lists
    std::string deleted;  // the page part that goes, or ""
    std::string sizes;    // as mutool reads the result
  } cases[] = {
      {"page 2 of 3", kOneDocument, 2, {{"p1", "p3"}}, "/Documents/1/FixedDocument.fdoc",
       {"/Documents/1/Pages/1.fpage", "/Documents/1/Pages/3.fpage"}, "/Documents/1/Pages/2.fpage",
       "2 101x201 103x203"},
      {"page 0", kOneDocument, 0, {{"p1", "p2", "p3"}}, "/Documents/1/FixedDocument.fdoc",
       {"/Documents/1/Pages/1.fpage", "/Documents/1/Pages/2.fpage", "/Documents/1/Pages/3.fpage"}, "",
       "3 101x201 102x202 103x203"},
      {"page -1", kOneDocument, -1, {{"p1", "p2", "p3"}}, "/Documents/1/FixedDocument.fdoc",
       {"/Documents/1/Pages/1.fpage", "/Documents/1/Pages/2.fpage", "/Documents/1/Pages/3.fpage"}, "",
       "3 101x201 102x202 103x203"},
      {"page 4 of 3", kOneDocument, 4, {{"p1", "p2", "p3"}}, "/Documents/1/FixedDocument.fdoc",
       {"/Documents/1/Pages/1.fpage", "/Documents/1/Pages/2.fpage", "/Documents/1/Pages/3.fpage"}, "",
       "3 101x201 102x202 103x203"},
      {"the only page", kOnePage, 1, {{}}, "/Documents/1/FixedDocument.fdoc", {}, "/Documents/1/Pages/1.fpage", ""},
      {"page 3 of 2+2", kTwoDocuments, 3, {{"a1", "a2"}, {"b2"}}, "/Documents/2/FixedDocument.fdoc",
       {"/Documents/2/Pages/2.fpage"}, "/Documents/2/Pages/1.fpage", "3 101x201 102x202 104x204"},
      {"page 2 of 2+2", kTwoDocuments, 2, {{"a1"}, {"b1", "b2"}}, "/Documents/1/FixedDocument.fdoc",
       {"/Documents/1/Pages/1.fpage"}, "/Documents/1/Pages/2.fpage", "3 101x201 103x203 104x204"},
      {"page 5 of 2+2", kTwoDocuments, 5, {{"a1", "a2"}, {"b1", "b2"}}, "/Documents/1/FixedDocument.fdoc",
       {"/Documents/1/Pages/1.fpage", "/Documents/1/Pages/2.fpage"}, "", "4 101x201 102x202 103x203 104x204"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Write(c.documents);
    ASSERT_EQ(RemovePagesFromXpsFile(testing::U16(path).c_str(), c.page), 1);

    // A document that loses its only page stays in the package, so that case expects one empty
    // list of markers, not an empty list of documents.
    EXPECT_EQ(testing::MarkersByDocument(path), c.expected);
    EXPECT_EQ(testing::ReadPart(path, c.rewritten), RewrittenMarkup(c.listed));
    // Every other part is as it was, the removed page's image included.
    for (const std::string& name : testing::PartNames(Path("original.xps"))) {
      // The rewritten document has just been compared as text, and the content types part is left
      // out of the comparison.
      if (name == c.rewritten || name == "/[Content_Types].xml") continue;
      // When no page is removed, deleted is empty and this branch is never taken, so the page
      // parts must all still match the original.
      if (!c.deleted.empty() && (name == c.deleted || name == RelationshipsPartOf(c.deleted))) {
        EXPECT_FALSE(testing::HasPart(path, name)) << name;
      } else {
        // Zip entry names have no leading slash, so it is cut off the part name before the entry
        // is looked up.
        EXPECT_EQ(testing::ReadStoredZipEntry(path, name.substr(1)),
                  testing::ReadStoredZipEntry(Path("original.xps"), name.substr(1)))
            << name;
      }
    }
    // Empty only for the case that removes the only page, where mutool has no page left to draw.
    if (!c.sizes.empty()) {
      EXPECT_EQ(testing::MutoolPageSizes(path), c.sizes);
      EXPECT_TRUE(testing::MutoolDrawsEveryPage(path));
    }
  }
}

TEST_F(RemoveXpsPageTest, TheRewrittenMarkupIsExactlyThis) {
  const std::string path = Write(kOneDocument);
  ASSERT_EQ(RemovePagesFromXpsFile(testing::U16(path).c_str(), 1), 1);
  // Spelled out in full rather than built with RewrittenMarkup, so a mistake in that helper cannot
  // hide a change in the output.
  EXPECT_EQ(testing::ReadPart(path, "/Documents/1/FixedDocument.fdoc"),
            "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?><FixedDocument "
            "xmlns=\"http://schemas.microsoft.com/xps/2005/06\"><PageContent Source=\"/Documents/1/Pages/2.fpage\"/>"
            "<PageContent Source=\"/Documents/1/Pages/3.fpage\"/></FixedDocument>");
}

TEST_F(RemoveXpsPageTest, FilesThatCannotBeEditedFailWithoutChange) {
  testing::WriteFileBytes(Path("not-a-package.xps"), "plain text");
  const struct {
    const char* name;
    std::u16string path;
  } cases[] = {
      {"missing file", testing::U16(Path("missing.xps"))},
      {"not a package", testing::U16(Path("not-a-package.xps"))},
      {"relative path", u"doc.xps"},
  };
  for (const auto& c : cases) {
    // A failure here does not end the loop, and the name tells which of the cases returned
    // something else.
    EXPECT_EQ(RemovePagesFromXpsFile(c.path.c_str(), 1), -9) << c.name;
  }
  // A failed call must neither create the file it was asked to edit nor touch one that is not a
  // package.
  EXPECT_FALSE(std::filesystem::exists(Path("missing.xps")));
  EXPECT_EQ(testing::ReadFileBytes(Path("not-a-package.xps")), "plain text");
  // A null path is reported with the same -9 as a file that cannot be edited.
  EXPECT_EQ(RemovePagesFromXpsFile(nullptr, 1), -9);
}

TEST_F(RemoveXpsPageTest, NoTemporaryFileIsLeft) {
  const std::string path = Write(kOneDocument);
  ASSERT_EQ(RemovePagesFromXpsFile(testing::U16(path).c_str(), 2), 1);
  // Only the two files made by Write may remain in the folder. The list is sorted first because
  // comparing vectors depends on their order.
  std::vector<std::string> files = scratch_.Files();
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"doc.xps", "original.xps"}));
}

}  // namespace
}  // namespace pexolt

// SPDX-License-Identifier: Apache-2.0
// The page information reader: page count over all fixed documents, and the
// size of one page in 1/96 inch.
#include <gtest/gtest.h>

#include <string>

#include "engine/XpsInterop.h"
#include "engine/platform/package/Package.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/WideText.h"
#include "tests/support/XpsFixture.h"

namespace pexolt {
namespace {

using testing::FixturePage;
using testing::XpsFixture;

// Each test builds a package in a scratch folder, asks XpsInteropGetPageInfo about one page of it
// and checks the return code together with the three outputs. Write puts the package on disk and
// hands back its path in UTF-16, and GetPageInfo makes the call with the outputs preset to -1, -1
// and 0. An output that still holds its preset was not written, which is how the tests tell a
// partly answered request from an unanswered one. The codes expected are 1 for success, -9 for a
// package that cannot be read and -13 for a null path.
struct PageInfo {
  int32_t result;
  int32_t width = -1;
  int32_t height = -1;
  int32_t total = 0;
};

PageInfo GetPageInfo(const std::u16string& path, int32_t page) {
  // The empty braces zero the result and leave the other members at their own defaults, so a
  // result of 0 matches none of the codes the tests expect.
  PageInfo info{};
  info.result = XpsInteropGetPageInfo(path.c_str(), page, &info.width, &info.height, &info.total);
  return info;
}

using testing::U16;

// The sizes stay text, so a test can try number spellings such as " 1e3 " or "+0.5" as well as
// plain integers.
FixturePage Page(const char* width, const char* height) {
  FixturePage page;
  page.width = width;
  page.height = height;
  return page;
}

class XpsInfoTest : public ::testing::Test {
 protected:
  // A test that needs several packages side by side must pass its own name, because the default is
  // the same on each call.
  std::u16string Write(const XpsFixture& fixture, const std::string& name = "doc.xps") {
    const std::string path = (scratch_.path() / name).string();
    fixture.WriteTo(path);
    return U16(path);
  }
  testing::ScratchFolder scratch_;
};

// Documents of 3 and 2 pages, each page of its own size.
XpsFixture TwoDocuments(XpsFixture::Flavor flavor = XpsFixture::Flavor::Xps10) {
  XpsFixture fixture(flavor);
  // The sizes spell the page number: page n is 100+n wide and 200+n high, so a wrong page shows up
  // in the numbers. Only the last page has fractions.
  fixture.Document({Page("101", "201"), Page("102", "202"), Page("103", "203")});
  fixture.Document({Page("104", "204"), Page("105.9", "205.99")});
  return fixture;
}

// The first document has three pages, so page 4 is the first page of the second one. Page 5
// measures 105.9 by 205.99 and must come out as 105 by 205; rounding would give 106 by 206.
TEST_F(XpsInfoTest, PagesAreNumberedAcrossDocuments) {
  const std::u16string path = Write(TwoDocuments());
  const struct {
    int32_t page;
    int32_t width;
    int32_t height;
  } cases[] = {{1, 101, 201}, {3, 103, 203}, {4, 104, 204}, {5, 105, 205}};
  for (const auto& c : cases) {
    const PageInfo info = GetPageInfo(path, c.page);
    EXPECT_EQ(info.result, 1) << "page " << c.page;
    EXPECT_EQ(info.total, 5) << "page " << c.page;
    EXPECT_EQ(info.width, c.width) << "page " << c.page;
    EXPECT_EQ(info.height, c.height) << "page " << c.page;
  }
}

TEST_F(XpsInfoTest, OpenXpsMarkupIsRead) {
  // Page 4 lies in the second document, so the sequence, both documents and the page must all be
  // understood in the OpenXPS namespace.
  const PageInfo info = GetPageInfo(Write(TwoDocuments(XpsFixture::Flavor::OpenXps)), 4);
  EXPECT_EQ(info.result, 1);
  EXPECT_EQ(info.total, 5);
  EXPECT_EQ(info.width, 104);
}

TEST_F(XpsInfoTest, SizesAreTruncatedUnits) {
  XpsFixture fixture;
  // A4 is about 793.7 by 1122.5 units and loses its fractions. The third page shows that
  // surrounding blanks, an exponent and a plus sign are accepted, and that a height of 0.5 becomes
  // 0 without being an error.
  fixture.Document({testing::LetterPage(), testing::A4Page(), Page(" 1e3 ", "+0.5")});
  const std::u16string path = Write(fixture);
  const struct {
    int32_t page, width, height;
  } cases[] = {{1, 816, 1056}, {2, 793, 1122}, {3, 1000, 0}};
  for (const auto& c : cases) {
    const PageInfo info = GetPageInfo(path, c.page);
    EXPECT_EQ(info.result, 1);
    EXPECT_EQ(info.width, c.width) << "page " << c.page;
    EXPECT_EQ(info.height, c.height) << "page " << c.page;
  }
}

TEST_F(XpsInfoTest, PageNumberOutsideTheDocumentWritesOnlyTheCount) {
  const std::u16string path = Write(TwoDocuments());
  // 0 and -3 lie below the first page and 6 is one past the last. The call still returns 1, so a
  // caller has to compare its page number with the total to learn that no size was written.
  for (int32_t page : {0, -3, 6, 1000}) {
    const PageInfo info = GetPageInfo(path, page);
    EXPECT_EQ(info.result, 1) << page;
    EXPECT_EQ(info.total, 5) << page;
    EXPECT_EQ(info.width, -1) << page;
    EXPECT_EQ(info.height, -1) << page;
  }
}

// Every page is read, so a broken page after the requested one fails the
// request, after the requested page's size was written.
TEST_F(XpsInfoTest, DamagedPageAfterTheRequestedOne) {
  // The first part lacks its end tag, the next two have the wrong root element or namespace, and
  // the last two have no usable Height.
  const struct {
    const char* what;
    std::string part;
  } cases[] = {
      {"not well-formed", "<FixedPage xmlns=\"http://schemas.microsoft.com/xps/2005/06\" Width=\"1\" Height=\"1\">"},
      {"not a fixed page", "<Canvas xmlns=\"http://schemas.microsoft.com/xps/2005/06\"/>"},
      {"fixed page of another namespace", "<FixedPage xmlns=\"urn:other\" Width=\"1\" Height=\"1\"/>"},
      {"no height", "<FixedPage xmlns=\"http://schemas.microsoft.com/xps/2005/06\" Width=\"10\"/>"},
      {"height not a number", "<FixedPage xmlns=\"http://schemas.microsoft.com/xps/2005/06\" Width=\"10\" Height=\"tall\"/>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    XpsFixture fixture;
    FixturePage damaged;
    damaged.rawPart = c.part;
    // A sound page stands between the requested page and the damaged one, so the failure has to
    // come from reading on to the end.
    fixture.Document({Page("300", "400"), Page("1", "1"), damaged});
    const PageInfo info = GetPageInfo(Write(fixture), 1);
    EXPECT_EQ(info.result, -9);
    EXPECT_EQ(info.width, 300);
    EXPECT_EQ(info.height, 400);
    EXPECT_EQ(info.total, 0) << "the count is written only when every page was read";
  }
}

TEST_F(XpsInfoTest, PageContentNamingAMissingPartFails) {
  FixturePage missing = Page("1", "1");
  missing.omitPart = true;
  // The page without a part is in the second document, which shows that the reading goes on across
  // documents after page 1 was answered.
  const PageInfo info = GetPageInfo(Write(XpsFixture().Document({Page("20", "30")}).Document({missing})), 1);
  EXPECT_EQ(info.result, -9);
  EXPECT_EQ(info.width, 20);
  EXPECT_EQ(info.total, 0);
}

TEST_F(XpsInfoTest, FilesThatAreNoXpsDocument) {
  const std::string notZip = (scratch_.path() / "not.xps").string();
  testing::WriteFileBytes(notZip, "%PDF-1.7 not a package");
  const std::string empty = (scratch_.path() / "empty.xps").string();
  testing::WriteFileBytes(empty, "");
  const std::u16string noSequence = Write(XpsFixture().Document({Page("1", "1")}).WithoutSequence(), "noseq.xps");
  const std::string noContentTypes = (scratch_.path() / "nocontenttypes.xps").string();
  testing::ZipFixture().Add("_rels/.rels", "<Relationships/>").WriteTo(noContentTypes);

  // A file that is no ZIP, an empty file, an archive without the needed parts, an absent file and
  // a relative path all give the same -9, so the code alone does not tell them apart.
  for (const std::u16string& path :
       {U16(notZip), U16(empty), noSequence, U16(noContentTypes), U16((scratch_.path() / "absent.xps").string()),
        std::u16string(u"relative/doc.xps")}) {
    const PageInfo info = GetPageInfo(path, 1);
    EXPECT_EQ(info.result, -9);
    EXPECT_EQ(info.width, -1);
    EXPECT_EQ(info.total, 0);
  }
}

TEST_F(XpsInfoTest, NullPathWritesNothing) {
  // The call is made directly because GetPageInfo takes a string object, which cannot stand for
  // null. The starting values are nonzero, so even a write of 0 would be noticed.
  int32_t width = 7, height = 8, total = 9;
  EXPECT_EQ(XpsInteropGetPageInfo(nullptr, 1, &width, &height, &total), -13);
  EXPECT_EQ(width, 7);
  EXPECT_EQ(height, 8);
  EXPECT_EQ(total, 9);
}

TEST_F(XpsInfoTest, PartNamesCompareWithoutCaseAndEscapes) {
  XpsFixture fixture;
  fixture.Document({Page("1", "1")});
  testing::ZipFixture zip;
  // All parts but the relationships share the general type application/xml, so the reader has to
  // find the sequence, document and page by following references, not by content type.
  zip.Add("[Content_Types].xml",
          "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
          "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
          "<Default Extension=\"xml\" ContentType=\"application/xml\"/></Types>");
  zip.Add("_rels/.rels",
          "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
          "<Relationship Id=\"R1\" Type=\"http://schemas.microsoft.com/xps/2005/06/fixedrepresentation\" "
          "Target=\"Seq%20uence.xml\"/></Relationships>");
  zip.Add("Seq uence.xml",
          "<FixedDocumentSequence xmlns=\"http://schemas.microsoft.com/xps/2005/06\">"
          "<DocumentReference Source=\"/DOCS/doc.xml\"/></FixedDocumentSequence>");
  // The reference /DOCS/doc.xml finds this entry despite its case. The page source is relative to
  // the document's folder: ../Pages/P%31.xml becomes /Pages/P1.xml, since %31 is the digit 1, and
  // that matches pages/p1.xml.
  zip.Add("docs/Doc.xml",
          "<FixedDocument xmlns=\"http://schemas.microsoft.com/xps/2005/06\">"
          "<PageContent Source=\"../Pages/P%31.xml\"/></FixedDocument>");
  zip.Add("pages/p1.xml", "<FixedPage xmlns=\"http://schemas.microsoft.com/xps/2005/06\" Width=\"640\" Height=\"480\"/>");
  zip.ContentTypesLast();
  const std::string path = (scratch_.path() / "names.xps").string();
  zip.WriteTo(path);
  const PageInfo info = GetPageInfo(U16(path), 1);
  EXPECT_EQ(info.result, 1);
  EXPECT_EQ(info.width, 640);
  EXPECT_EQ(info.height, 480);
}

// Readers share the file; a writer that holds it keeps the reader out, and the
// reader lets go of the file when it is done.
TEST_F(XpsInfoTest, SharingModes) {
  const std::u16string path = Write(TwoDocuments());
  const std::string native(path.begin(), path.end());
  {
    // The block keeps the exclusive handle alive during the request and releases it at the closing
    // brace.
    auto writer = package::Package::Open(native, package::FileMode::Open, package::FileAccess::ReadWrite, package::FileShare::None);
    EXPECT_EQ(GetPageInfo(path, 1).result, -9);
  }
  {
    auto reader = package::Package::Open(native, package::FileMode::Open, package::FileAccess::Read, package::FileShare::Read);
    EXPECT_EQ(GetPageInfo(path, 1).result, 1);
  }
  EXPECT_EQ(GetPageInfo(path, 1).result, 1);
  // An exclusive open succeeds only if the request just before it has closed its own handle.
  EXPECT_NO_THROW(package::Package::Open(native, package::FileMode::Open, package::FileAccess::ReadWrite, package::FileShare::None));
}

}  // namespace
}  // namespace pexolt

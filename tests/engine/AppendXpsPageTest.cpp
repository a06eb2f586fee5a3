// SPDX-License-Identifier: Apache-2.0
// Appending: a new XPS file holding the existing file's fixed documents, then
// the single-page file's, every page copied as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine/XpsInterop.h"
#include "tests/support/ScratchFolder.h"
#include "tests/platform/xps/merging/MergingSupport.h"
#include "tests/support/ZipFixture.h"

namespace pexolt {
namespace {

using testing::MarkedPage;
using testing::U16;
using Markers = std::vector<std::vector<std::string>>;

using testing::kNewPage;
using testing::kThreePages;
using testing::kTwoAndThree;

// A fresh scratch folder comes with the fixture for each test, and the packages, the target and
// the rendered images go into it. A test writes its input packages with Write and then calls
// Append, which leaves its result in target.xps for the checks to read.
class AppendXpsPageTest : public ::testing::Test {
 protected:
  // Gives an absolute path, which matters for the target: the engine answers a relative one with
  // -9.
  std::string Path(const std::string& name) const { return (scratch_.path() / name).string(); }
  // The outer list is one entry per fixed document and the inner one its pages. The path comes
  // back so that a call can stand directly among Append's arguments.
  std::string Write(const std::string& name, const std::vector<std::vector<MarkedPage>>& documents) {
    testing::WriteFileBytes(Path(name), testing::MarkedPackage(documents));
    return Path(name);
  }
  // Without a page number as fourth argument the engine appends instead of inserting. Its order is
  // target, single-page file, existing file, so the two sources change places here. The strings
  // made by U16 live until the call returns, which keeps the c_str() pointers valid.
  int32_t Append(const std::string& source, const std::string& morva) {
    return CreateXPSStreamPages(U16(Path("target.xps")).c_str(), U16(morva).c_str(), U16(source).c_str());
  }
  testing::ScratchFolder scratch_;
};

TEST_F(AppendXpsPageTest, EachFixedDocumentIsCopiedIntoOneOfItsOwn) {
  // The rows share this file. The initialisers of the table run from top to bottom, so three.xps,
  // written by the first row, is there when the last row names it by path.
  const std::string morva = Write("new.xps", kNewPage);
  const struct {
    const char* name;
    std::string source;
    std::string morva;
    // One inner list per fixed document of the target, in order. The new page stands in a list of
    // its own, since it keeps its own document.
    Markers expected;
    // The page count and then width x height of the pages in order: three existing pages and the
    // new one give "4 101x201 102x202 103x203 500x600".
    const char* sizes;
  } cases[] = {
      {"one document of 3 pages", Write("three.xps", kThreePages), morva, {{"p1", "p2", "p3"}, {"new"}},
       "4 101x201 102x202 103x203 500x600"},
      {"documents of 2 and 3 pages", Write("two-three.xps", kTwoAndThree), morva,
       {{"a1", "a2"}, {"b1", "b2", "b3"}, {"new"}}, "6 101x201 102x202 103x203 104x204 105x205 500x600"},
      {"existing file missing", Path("missing.xps"), morva, {{"new"}}, "1 500x600"},
      {"single-page file missing", Path("three.xps"), Path("missing.xps"), {{"p1", "p2", "p3"}},
       "3 101x201 102x202 103x203"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A missing file on either side is no failure: its pages are left out and the result is still
    // 1. The rows share target.xps, so from the second row on the call also replaces the previous
    // result.
    ASSERT_EQ(Append(c.source, c.morva), 1);
    const std::string target = Path("target.xps");
    EXPECT_EQ(testing::MarkersByDocument(target), c.expected);
    EXPECT_EQ(testing::MutoolPageSizes(target), c.sizes);
    EXPECT_TRUE(testing::MutoolDrawsEveryPage(target));
  }
}

TEST_F(AppendXpsPageTest, PagesKeepTheirMarkupAndDrawAsBefore) {
  const std::string morva = Write("new.xps", kNewPage);
  const std::string source = Write("source.xps", kTwoAndThree);
  ASSERT_EQ(Append(source, morva), 1);
  const std::string target = Path("target.xps");
  const std::vector<std::string> pages = testing::AllPages(target);
  const std::vector<std::string> originals = testing::AllPages(source);
  // The 2 + 3 existing pages and the new one make 6, with the new one last. The loop relies on
  // this when it uses index 5 for the new page and the same index in both lists for the others.
  ASSERT_EQ(pages.size(), originals.size() + 1);
  for (size_t i = 0; i < pages.size(); ++i) {
    const bool is_new = i == originals.size();
    const std::string& from = is_new ? morva : source;
    // A page is read from the file it came from: the new one is the first and sole page of its
    // file, the others keep their position from the existing file.
    const std::string original = testing::ReadPart(from, is_new ? testing::AllPages(morva)[0] : originals[i]);
    const std::string copy = testing::ReadPart(target, pages[i]);
    // The copy is the original with the copies' folder before its one
    // absolute reference, the image.
    const size_t at = original.find("ImageSource=\"") + 13;
    // The length of the folder put in front of the reference. The 13 added above is the length of
    // ImageSource=" with its quote, so at is the first character of the reference. For a page
    // whose markup did not change this is 0, and the two pieces below join to the whole copy.
    const size_t inserted = copy.size() - original.size();
    EXPECT_EQ(copy.substr(0, at) + copy.substr(at + inserted), original) << pages[i];
    // 23 characters are a folder such as /Documents/3 (12) and /Resources/ (11), so the comparison
    // fits folders with a one-digit number. The image has to lie below the folder of the document
    // that holds the page.
    EXPECT_EQ(copy.compare(at, 23, pages[i].substr(0, pages[i].find("/Pages/")) + "/Resources/"), 0) << copy;
    // mutool counts pages from 1, hence the + 1. An existing page has the same number in both
    // files, while the new one is page 1 of its own.
    EXPECT_EQ(testing::MutoolRenderPage(target, static_cast<int>(i) + 1, Path("a.png")),
              testing::MutoolRenderPage(from, is_new ? 1 : static_cast<int>(i) + 1, Path("b.png")))
        << "page " << i + 1;
  }
}

TEST_F(AppendXpsPageTest, TheTargetIsReplacedAndNothingElseIsLeft) {
  // The old content is no package, so nothing of it could be extended or carried over.
  testing::WriteFileBytes(Path("target.xps"), "an old file");
  ASSERT_EQ(Append(Write("source.xps", kThreePages), Write("new.xps", kNewPage)), 1);
  EXPECT_EQ(testing::MarkersByDocument(Path("target.xps")), (Markers{{"p1", "p2", "p3"}, {"new"}}));
  std::vector<std::string> files = scratch_.Files();
  // Sorted because the order of a folder listing is not fixed. Comparing the whole list also
  // catches a temporary file left beside the target.
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"new.xps", "source.xps", "target.xps"}));
}

TEST_F(AppendXpsPageTest, AFileThatIsNoPackageFailsAndLeavesNoTarget) {
  testing::WriteFileBytes(Path("text.xps"), "plain text");
  // A file that exists but cannot be read as a package fails the whole call, unlike a missing one,
  // which is skipped.
  EXPECT_EQ(Append(Path("text.xps"), Write("new.xps", kNewPage)), -9);
  EXPECT_FALSE(std::filesystem::exists(Path("target.xps")));
  // The call above has already written new.xps, so the single-page file is in order here and the
  // relative target and the null existing file are what is unusual.
  EXPECT_EQ(CreateXPSStreamPages(u"relative.xps", U16(Path("new.xps")).c_str(), nullptr), -9);
  // A relative name would resolve against the working folder, so that is where the test looks.
  EXPECT_FALSE(std::filesystem::exists("relative.xps"));
}

TEST_F(AppendXpsPageTest, ATargetThatIsOneOfTheFilesIsRefusedAndLeftAlone) {
  const std::string source = Write("source.xps", kThreePages);
  const std::string morva = Write("new.xps", kNewPage);
  // Both files are read before the calls, since a target opened for writing too early would
  // already have lost its content by the time of the checks.
  const std::string source_bytes = testing::ReadFileBytes(source);
  const std::string morva_bytes = testing::ReadFileBytes(morva);
  // The target is the existing file in this call and the single-page file in the next. Writing
  // either would destroy an input of the same call.
  EXPECT_EQ(CreateXPSStreamPages(U16(source).c_str(), U16(morva).c_str(), U16(source).c_str()), -9);
  EXPECT_EQ(CreateXPSStreamPages(U16(morva).c_str(), U16(morva).c_str(), U16(source).c_str()), -9);
  EXPECT_EQ(testing::ReadFileBytes(source), source_bytes);
  EXPECT_EQ(testing::ReadFileBytes(morva), morva_bytes);
}

// The bytes of the package at path with some entries replaced or added
// (content given) and others left out (content empty).
std::string Repackaged(const std::string& path, const std::map<std::string, std::string>& changes) {
  testing::ZipFixture zip;
  // First pass: entries keep their order and their compression method, and an entry without a
  // change keeps its content. As empty content means leaving out, an entry cannot be replaced by
  // an empty one.
  for (const testing::ZipEntryInfo& entry : testing::ListZipEntries(path)) {
    const auto change = changes.find(entry.name);
    if (change != changes.end() && change->second.empty()) continue;
    zip.Add(entry.name, change != changes.end() ? change->second : testing::ReadZipEntry(path, entry.name),
            entry.deflated ? testing::ZipMethod::Deflated : testing::ZipMethod::Stored);
  }
  for (const auto& [name, content] : changes) {
    // Second pass: only names the package did not have are added, as the first pass has already
    // written the replaced ones. Part names begin with a slash and entry names do not, hence the
    // "/" in front.
    if (!content.empty() && !testing::HasPart(path, "/" + name)) zip.Add(name, content);
  }
  return zip.Bytes();
}

TEST_F(AppendXpsPageTest, TheExistingFileComesAcrossAsStoredWithOneMoreDocumentReference) {
  const std::string source = Write("source.xps", kTwoAndThree);
  ASSERT_EQ(Append(source, Write("new.xps", kNewPage)), 1);
  const std::string target = Path("target.xps");
  for (const testing::ZipEntryInfo& entry : testing::ListZipEntries(source)) {
    // The sequence has to change to name the new document and is compared by itself below. The
    // content types are left out of this comparison too.
    if (entry.name == "[Content_Types].xml" || entry.name == "FixedDocumentSequence.fdseq") continue;
    EXPECT_EQ(testing::ReadStoredZipEntry(target, entry.name), testing::ReadStoredZipEntry(source, entry.name))
        << entry.name;
  }
  const std::string sequence = testing::ReadZipEntry(source, "FixedDocumentSequence.fdseq");
  // The last end tag is that of the root element, so the new reference is expected right before
  // it, after the existing ones. The source has documents 1 and 2, which makes the new one
  // document 3.
  const size_t end_tag = sequence.rfind("</");
  EXPECT_EQ(testing::ReadZipEntry(target, "FixedDocumentSequence.fdseq"),
            sequence.substr(0, end_tag) + "<DocumentReference Source=\"/Documents/3/FixedDocument.fdoc\"/>" +
                sequence.substr(end_tag));
  EXPECT_EQ(testing::MarkersByDocument(target), (Markers{{"a1", "a2"}, {"b1", "b2", "b3"}, {"new"}}));
  EXPECT_TRUE(testing::MutoolDrawsEveryPage(target));
}

TEST_F(AppendXpsPageTest, SequencesOfEveryShapeGetTheNewDocument) {
  const std::string plain = Write("plain.xps", kTwoAndThree);
  const std::string morva = Write("new.xps", kNewPage);
  const std::string ns = "http://schemas.microsoft.com/xps/2005/06";
  const std::string references = "<DocumentReference Source=\"Documents/1/FixedDocument.fdoc\"/>"
                                 "<DocumentReference Source=\"Documents/2/FixedDocument.fdoc\"/>";
  std::string utf16;
  // Every character of this text is ASCII, so its UTF-16 little-endian form is the byte followed
  // by a zero byte. The table puts the matching byte order mark, FF FE, in front.
  for (const char c : "<?xml version=\"1.0\" encoding=\"utf-16\"?><FixedDocumentSequence xmlns=\"" + ns + "\">" +
                          references + "</FixedDocumentSequence>") {
    utf16 += c;
    utf16 += '\0';
  }
  // The second relationship points to a digital signature origin, which is what makes this package
  // a signed one. The first is still needed to find the sequence.
  const std::string signed_rels = testing::FixtureRelationships(
      "<Relationship Id=\"R0\" Type=\"http://schemas.microsoft.com/xps/2005/06/fixedrepresentation\" "
      "Target=\"/FixedDocumentSequence.fdseq\"/><Relationship Id=\"R9\" "
      "Type=\"http://schemas.openxmlformats.org/package/2006/relationships/digital-signature/origin\" "
      "Target=\"/package/services/digital-signature/origin.psdsor\"/>");
  const struct {
    const char* name;
    std::map<std::string, std::string> changes;
    bool in_place;  // the existing file comes across as stored; otherwise page by page
  } cases[] = {
      {"UTF-16 sequence markup", {{"FixedDocumentSequence.fdseq", "\xFF\xFE" + utf16}}, true},
      {"a comment after the sequence",
       {{"FixedDocumentSequence.fdseq",
         "<FixedDocumentSequence xmlns=\"" + ns + "\">" + references + "</FixedDocumentSequence><!-- end -->"}},
       false},
      {"a signed package",
       {{"_rels/.rels", signed_rels}, {"package/services/digital-signature/origin.psdsor", "origin"}}, false},
      {"a prefixed sequence",
       {{"FixedDocumentSequence.fdseq", "<s:FixedDocumentSequence xmlns:s=\"" + ns +
                                            "\"><s:DocumentReference Source=\"Documents/1/FixedDocument.fdoc\"/>"
                                            "<s:DocumentReference Source=\"Documents/2/FixedDocument.fdoc\"/>"
                                            "</s:FixedDocumentSequence>"}},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string source = Path("variant.xps");
    testing::WriteFileBytes(source, Repackaged(plain, c.changes));
    ASSERT_EQ(Append(source, morva), 1);
    const std::string target = Path("target.xps");
    // Both ways of building the target have to give the same documents, sizes and drawable pages.
    // The image's place, checked further down, tells which way was taken.
    EXPECT_EQ(testing::MarkersByDocument(target), (Markers{{"a1", "a2"}, {"b1", "b2", "b3"}, {"new"}}));
    EXPECT_EQ(testing::MutoolPageSizes(target), "6 101x201 102x202 103x203 104x204 105x205 500x600");
    EXPECT_TRUE(testing::MutoolDrawsEveryPage(target));
    // Copied page by page, the pages' images move below the new documents'
    // folders; extended in place, the existing ones stay where they were.
    EXPECT_EQ(testing::HasPart(target, "/Documents/1/Resources/Images/1.png"), c.in_place);
    // This matters for the signed row, whose source has the origin part: the target must not carry
    // it over. The other rows have no such part.
    EXPECT_FALSE(testing::HasPart(target, "/package/services/digital-signature/origin.psdsor"));
  }
}

}  // namespace
}  // namespace pexolt

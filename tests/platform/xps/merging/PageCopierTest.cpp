// SPDX-License-Identifier: Apache-2.0
// Copying a fixed page from one package into a document being written in
// another: the markup keeps its bytes, every part it needs comes along under
// a fresh folder, and the result is read back here independently.
#include "engine/platform/xps/PageCopier.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/platform/os/Utf.h"
#include "engine/platform/package/PackageError.h"
#include "engine/platform/xml/XmlError.h"
#include "engine/platform/xps/PackagingWriters.h"
#include "tests/support/ScratchFolder.h"
#include "tests/platform/xps/merging/MergingSupport.h"
#include "tests/support/ZipFixture.h"

namespace pexolt::xps {
namespace {

using testing::ReadPart;
using testing::ZipFixture;
using testing::ZipMethod;

constexpr const char* kRequiredResource = "http://schemas.microsoft.com/xps/2005/06/required-resource";
constexpr const char* kPrintTicket = "http://schemas.microsoft.com/xps/2005/06/printticket";
constexpr const char* kStoryFragments = "http://schemas.microsoft.com/xps/2005/06/storyfragments";
constexpr const char* kFontName = "/Resources/Fonts/0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9.odttf";

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) text.replace(at, from.size(), to);
  return text;
}

// The page of the fixture: '@' marks where the copy's folder goes in front of
// an absolute reference. Each resource is reached one way only, so each way
// of referencing is checked by the part it brings.
const std::string kRichPage =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<FixedPage xmlns=\"http://schemas.microsoft.com/xps/2005/06\" "
    "xmlns:x=\"http://schemas.microsoft.com/xps/2005/06/resourcedictionary-key\" Width=\"400\" Height=\"300\" "
    "xml:lang=\"en-US\">\n"
    "  <FixedPage.Resources><ResourceDictionary Source=\"@/Resources/shared.dict\" /></FixedPage.Resources>\n"
    "  <!-- <ImageBrush ImageSource=\"/Resources/Images/ghost.png\"/> -->\n"
    "  <Path Data=\"M 0,0 L 100,0 100,100 0,100 Z\">\n"
    "    <Path.Fill><ImageBrush ImageSource=\"@/Resources/Images/photo.png\" Viewbox=\"0,0,2,2\" "
    "ViewboxUnits=\"Absolute\" Viewport=\"0,0,100,100\" ViewportUnits=\"Absolute\"/></Path.Fill>\n"
    "  </Path>\n"
    "  <Path Data=\"M 100,0 L 200,0 200,100 100,100 Z\" Fill=\"{StaticResource tile}\"/>\n"
    "  <Path Data=\"M 200,0 L 300,0 300,100 200,100 Z\" Fill=\"ContextColor @/Resources/Colors/fill.icc "
    "1,0.9,0.1,0.1\"/>\n"
    "  <Path Data=\"M 300,0 L 400,0 400,100 300,100 Z\" Fill=\"{StaticResource tinted}\">\n"
    "    <Path.OpacityMask><ImageBrush ImageSource=\"{ColorConvertedBitmap @/Resources/Images/mask.png "
    "@/Resources/Colors/ccb.icc}\" Viewbox=\"0,0,2,2\" ViewboxUnits=\"Absolute\" Viewport=\"300,0,100,100\" "
    "ViewportUnits=\"Absolute\"/></Path.OpacityMask>\n"
    "  </Path>\n"
    "  <Path Data=\"M 0,100 L 100,100 100,200 0,200 Z\"><Path.Fill><ImageBrush "
    "ImageSource='@/Resources/Images/missing.png' Viewbox=\"0,0,2,2\" ViewboxUnits=\"Absolute\" "
    "Viewport=\"0,100,100,100\" ViewportUnits=\"Absolute\"/></Path.Fill></Path>\n"
    "  <Glyphs FontUri=\"@" +
    std::string(kFontName) +
    "\" FontRenderingEmSize=\"20\" OriginX=\"10\" OriginY=\"250\" UnicodeString=\"Copy\" Fill=\"#FF000000\"/>\n"
    "</FixedPage>\n";

// The remote dictionary: a relative reference (kept) and absolute ones.
const std::string kDictionary =
    "\xEF\xBB\xBF<ResourceDictionary xmlns=\"http://schemas.microsoft.com/xps/2005/06\" "
    "xmlns:x=\"http://schemas.microsoft.com/xps/2005/06/resourcedictionary-key\">\n"
    "  <ImageBrush x:Key=\"tile\" ImageSource=\"Images/tile.png\" Viewbox=\"0,0,2,2\" ViewboxUnits=\"Absolute\" "
    "Viewport=\"100,0,100,100\" ViewportUnits=\"Absolute\"/>\n"
    "  <ImageBrush x:Key=\"photo\" ImageSource=\"@/Resources/Images/photo.png\" Viewbox=\"0,0,2,2\" "
    "ViewboxUnits=\"Absolute\" Viewport=\"0,0,10,10\" ViewportUnits=\"Absolute\"/>\n"
    "  <SolidColorBrush x:Key=\"tinted\" Color=\"ContextColor @/Resources/Colors/dict.icc 1,0.2,0.4,0.6\"/>\n"
    "</ResourceDictionary>\n";

// A page that references nothing.
const std::string kPlainPage =
    "<FixedPage xmlns=\"http://schemas.microsoft.com/xps/2005/06\" Width=\"200\" Height=\"100\">"
    "<Path Data=\"M 0,0 L 50,0 50,50 z\" Fill=\"#FF00FF00\"/></FixedPage>";

// A page whose references are relative to its own place.
const std::string kRelativePage =
    "<FixedPage xmlns=\"http://schemas.microsoft.com/xps/2005/06\" Width=\"200\" Height=\"100\">"
    "<Path Data=\"M 0,0 L 50,0 50,50 0,50 z\"><Path.Fill><ImageBrush "
    "ImageSource=\"@../../../Resources/Images/photo.png\" Viewbox=\"0,0,2,2\" ViewboxUnits=\"Absolute\" "
    "Viewport=\"0,0,50,50\" ViewportUnits=\"Absolute\"/></Path.Fill></Path>"
    "<Glyphs FontUri=\"@../../.." +
    std::string(kFontName) + "#0\" FontRenderingEmSize=\"12\" OriginX=\"0\" OriginY=\"90\" UnicodeString=\"R\"/>"
    "</FixedPage>";

std::string SourcePage(const std::string& page_template) { return ReplaceAll(page_template, "@", ""); }

// Where the parts of the fixture's page 1 live in the source.
const std::vector<std::string> kPage1Resources = {
    "/Resources/shared.dict",        "/Resources/Images/photo.png", "/Resources/Images/tile.png",
    "/Resources/Images/mask.png",    "/Resources/Colors/fill.icc",  "/Resources/Colors/ccb.icc",
    "/Resources/Colors/dict.icc",    kFontName,                     "/Documents/1/Metadata/Page1_PT.xml",
    "/Documents/1/Structure/Fragments/1.frag"};

// The source package: three pages and their resources, with photo.png of
// the given colour.
std::string SourcePackage(uint8_t photo_red, const std::string& page1 = SourcePage(kRichPage)) {
  const std::string ns = "http://schemas.microsoft.com/xps/2005/06";
  ZipFixture zip;
  zip.Add("[Content_Types].xml", testing::FixtureContentTypes());
  zip.Add("_rels/.rels", testing::FixturePackageRelationships());
  zip.Add("FixedDocumentSequence.fdseq", "<FixedDocumentSequence xmlns=\"" + ns +
                                             "\"><DocumentReference Source=\"Documents/1/FixedDocument.fdoc\"/>"
                                             "</FixedDocumentSequence>");
  zip.Add("Documents/1/FixedDocument.fdoc", "<FixedDocument xmlns=\"" + ns +
                                                "\"><PageContent Source=\"Pages/1.fpage\"/><PageContent "
                                                "Source=\"Pages/2.fpage\"/><PageContent Source=\"Pages/3.fpage\"/>"
                                                "</FixedDocument>");
  zip.Add("Documents/1/Pages/1.fpage", page1);
  zip.Add("Documents/1/Pages/_rels/1.fpage.rels",
          testing::FixtureRelationships(
              "<Relationship Id=\"R1\" Type=\"" + std::string(kRequiredResource) +
              "\" Target=\"../../../Resources/Images/photo.png\"/>"
              "<Relationship Id=\"R2\" Type=\"" + kRequiredResource + "\" Target=\"/Resources/shared.dict\"/>"
              "<Relationship Id=\"R3\" Type=\"" + kPrintTicket + "\" Target=\"../Metadata/Page1_PT.xml\"/>"
              "<Relationship Id=\"R4\" Type=\"" + kStoryFragments + "\" Target=\"../Structure/Fragments/1.frag\"/>"
              "<Relationship Id=\"R5\" Type=\"http://example.com/link\" Target=\"http://example.com/\" "
              "TargetMode=\"External\"/>"));
  zip.Add("Documents/1/Pages/2.fpage", kPlainPage, ZipMethod::Stored);
  zip.Add("Documents/1/Pages/3.fpage", SourcePage(kRelativePage));
  zip.Add("Documents/1/Metadata/Page1_PT.xml", "<PrintTicket>source ticket</PrintTicket>");
  zip.Add("Documents/1/Structure/Fragments/1.frag", "<StoryFragments>fragment</StoryFragments>");
  zip.Add("Resources/shared.dict", ReplaceAll(kDictionary, "@", ""));
  zip.Add("Resources/Images/photo.png", testing::SolidPng(2, 2, photo_red, 0, 0), ZipMethod::Stored);
  zip.Add("Resources/Images/tile.png", testing::SolidPng(2, 2, 0, 200, 0));
  zip.Add("Resources/Images/mask.png", testing::SolidPng(2, 2, 128, 128, 128), ZipMethod::Deflated, 1);
  zip.Add("Resources/Images/ghost.png", testing::SolidPng(2, 2, 1, 2, 3));
  zip.Add("Resources/Colors/fill.icc", std::string(300, 'f'), ZipMethod::Deflated, 9);
  zip.Add("Resources/Colors/ccb.icc", std::string(200, 'c'));
  zip.Add("Resources/Colors/dict.icc", std::string(100, 'd'));
  zip.Add(std::string(kFontName).substr(1), "obfuscated font bytes " + std::string(64, '\x7F'));
  return zip.Bytes();
}

// A target package being written: one sequence, documents added on demand.
class Target {
 public:
  explicit Target(std::string path)
      : path_(std::move(path)),
        package_(package::Package::Open(path_, package::FileMode::Create, package::FileAccess::ReadWrite, package::FileShare::None)),
        writer_(*package_),
        sequence_(writer_.AddFixedDocumentSequence()),
        copier_(*package_) {}

  FixedDocumentWriter& Document(size_t index) {
    while (documents_.size() <= index) documents_.push_back(&sequence_.AddFixedDocument());
    return *documents_[index];
  }
  PageCopier& Copier() { return copier_; }

  // Commits and saves; the path of the saved package.
  const std::string& Finish() {
    for (FixedDocumentWriter* document : documents_) document->Commit();
    sequence_.Commit();
    package_->Close();
    return path_;
  }

 private:
  std::string path_;
  std::unique_ptr<package::Package> package_;
  XpsPackageWriter writer_;
  FixedDocumentSequenceWriter& sequence_;
  std::vector<FixedDocumentWriter*> documents_;
  PageCopier copier_;
};

class PageCopierTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return (scratch_.path() / name).string(); }

  std::unique_ptr<package::Package> OpenSource(const std::string& name, const std::string& bytes) {
    testing::WriteFileBytes(Path(name), bytes);
    return package::Package::Open(Path(name), package::FileMode::Open, package::FileAccess::Read, package::FileShare::Read);
  }

  // Copies page 1 of the fixture alone into a new package; its path.
  std::string CopyRichPage(const PageCopyOptions& options = {}) {
    const auto source = OpenSource("source.xps", SourcePackage(255));
    Target target(Path("target.xps"));
    copied_ = target.Copier().CopyPage(*source, package::PartUri::Parse("/Documents/1/Pages/1.fpage"), target.Document(0),
                                       options);
    return target.Finish();
  }

  // The copies' folder, told by where the page's photo went.
  static std::string CopyFolder(const std::string& target, const std::string& page) {
    const std::string suffix = "/Resources/Images/photo.png";
    for (const testing::RelationshipEntry& relationship : testing::ReadRelationships(target, page)) {
      const std::string& name = relationship.target;
      if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
        return name.substr(0, name.size() - suffix.size());
      }
    }
    return "(no photo relationship)";
  }

  testing::ScratchFolder scratch_;
  std::optional<package::PartUri> copied_;
};

TEST_F(PageCopierTest, PageKeepsItsBytesButGetsTheFolderBeforeAbsoluteReferences) {
  const std::string target = CopyRichPage();
  ASSERT_EQ(copied_->str(), "/Documents/1/Pages/1.fpage");
  EXPECT_EQ(testing::AllPages(target), std::vector<std::string>{"/Documents/1/Pages/1.fpage"});
  const std::string folder = CopyFolder(target, "/Documents/1/Pages/1.fpage");
  EXPECT_EQ(folder.rfind("/Documents/1/Resources/", 0), 0u) << folder;
  EXPECT_EQ(ReadPart(target, "/Documents/1/Pages/1.fpage"), ReplaceAll(kRichPage, "@", folder));
}

TEST_F(PageCopierTest, EveryPartThePageNeedsIsCopiedAsStoredAndNothingElse) {
  const std::string target = CopyRichPage();
  const std::string source = Path("source.xps");
  const std::string folder = CopyFolder(target, "/Documents/1/Pages/1.fpage");

  std::set<std::string> expected = {"/[Content_Types].xml", "/_rels/.rels", "/FixedDocumentSequence.fdseq",
                                    "/Documents/1/FixedDocument.fdoc", "/Documents/1/Pages/1.fpage",
                                    "/Documents/1/Pages/_rels/1.fpage.rels"};
  for (const std::string& resource : kPage1Resources) expected.insert(folder + resource);
  const std::vector<std::string> names = testing::PartNames(target);
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), expected);

  for (const std::string& resource : kPage1Resources) {
    if (resource == "/Resources/shared.dict") continue;  // rewritten, below
    EXPECT_EQ(testing::ReadStoredZipEntry(target, (folder + resource).substr(1)),
              testing::ReadStoredZipEntry(source, resource.substr(1)))
        << resource;
  }
}

TEST_F(PageCopierTest, RemoteDictionaryIsRelocatedLikeThePage) {
  const std::string target = CopyRichPage();
  const std::string folder = CopyFolder(target, "/Documents/1/Pages/1.fpage");
  EXPECT_EQ(ReadPart(target, folder + "/Resources/shared.dict"), ReplaceAll(kDictionary, "@", folder));
}

std::set<std::string> RelationshipSet(const std::vector<testing::RelationshipEntry>& relationships) {
  std::set<std::string> found;
  for (const auto& r : relationships) found.insert(r.type + " -> " + r.target + (r.external ? " (external)" : ""));
  return found;
}

TEST_F(PageCopierTest, PageRelationshipsNameTheCopies) {
  const std::string target = CopyRichPage();
  const std::string folder = CopyFolder(target, "/Documents/1/Pages/1.fpage");
  const std::set<std::string> expected = {
      std::string(kRequiredResource) + " -> " + folder + "/Resources/Images/photo.png",
      std::string(kRequiredResource) + " -> " + folder + "/Resources/shared.dict",
      std::string(kPrintTicket) + " -> " + folder + "/Documents/1/Metadata/Page1_PT.xml",
      std::string(kStoryFragments) + " -> " + folder + "/Documents/1/Structure/Fragments/1.frag",
      "http://example.com/link -> http://example.com/ (external)"};
  EXPECT_EQ(RelationshipSet(testing::ReadRelationships(target, "/Documents/1/Pages/1.fpage")), expected);
}

TEST_F(PageCopierTest, PrintTicketOfTheGivenSizeReplacesTheSourceTicket) {
  PageCopyOptions options;
  options.print_ticket = PageSize{400, 300};
  const std::string target = CopyRichPage(options);
  const std::string folder = CopyFolder(target, "/Documents/1/Pages/1.fpage");
  std::vector<std::string> tickets;
  for (const auto& relationship : testing::ReadRelationships(target, "/Documents/1/Pages/1.fpage")) {
    if (relationship.type == kPrintTicket) tickets.push_back(relationship.target);
  }
  ASSERT_EQ(tickets.size(), 1u);
  EXPECT_EQ(tickets[0].rfind(folder, 0), std::string::npos) << "the source's ticket was kept: " << tickets[0];
  const std::string ticket = ReadPart(target, tickets[0]);
  // 400 and 300 units of 1/96 inch, in microns.
  EXPECT_NE(ticket.find(">105833<"), std::string::npos) << ticket;
  EXPECT_NE(ticket.find(">79375<"), std::string::npos) << ticket;
  EXPECT_FALSE(testing::HasPart(target, folder + "/Documents/1/Metadata/Page1_PT.xml"));
}

TEST_F(PageCopierTest, PageWithoutReferencesIsCopiedByteForByte) {
  const auto source = OpenSource("source.xps", SourcePackage(255));
  Target target(Path("target.xps"));
  const package::PartUri page =
      target.Copier().CopyPage(*source, package::PartUri::Parse("/Documents/1/Pages/2.fpage"), target.Document(0));
  const std::string path = target.Finish();
  EXPECT_EQ(ReadPart(path, page.str()), kPlainPage);
  EXPECT_TRUE(testing::ReadRelationships(path, page.str()).empty());
}

TEST_F(PageCopierTest, RelativeReferencesOfThePageBecomeNamesOfTheCopies) {
  const auto source = OpenSource("source.xps", SourcePackage(255));
  Target target(Path("target.xps"));
  const package::PartUri page =
      target.Copier().CopyPage(*source, package::PartUri::Parse("/Documents/1/Pages/3.fpage"), target.Document(0));
  const std::string path = target.Finish();
  // The copies' folder: the one folder below the document's resources.
  std::string folder;
  for (const std::string& name : testing::PartNames(path)) {
    if (name.size() > 27 && name.compare(name.size() - 27, 27, "/Resources/Images/photo.png") == 0) {
      folder = name.substr(0, name.size() - 27);
    }
  }
  ASSERT_FALSE(folder.empty());
  const std::string expected = ReplaceAll(ReplaceAll(kRelativePage, "@../../../Resources/Images/photo.png",
                                                     folder + "/Resources/Images/photo.png"),
                                          "@../../..", folder);
  EXPECT_EQ(ReadPart(path, page.str()), expected);
  EXPECT_TRUE(testing::HasPart(path, folder + kFontName));
}

TEST_F(PageCopierTest, PagesOfOneSourceShareCopiesWithinADocument) {
  const auto source = OpenSource("source.xps", SourcePackage(255));
  Target target(Path("target.xps"));
  const package::PartUri rich = package::PartUri::Parse("/Documents/1/Pages/1.fpage");
  target.Copier().CopyPage(*source, rich, target.Document(0));
  target.Copier().CopyPage(*source, package::PartUri::Parse("/Documents/1/Pages/3.fpage"), target.Document(0));
  target.Copier().CopyPage(*source, rich, target.Document(1));
  const std::string path = target.Finish();

  std::vector<std::string> photos;
  for (const std::string& name : testing::PartNames(path)) {
    if (name.find("/Resources/Images/photo.png") != std::string::npos) photos.push_back(name);
  }
  ASSERT_EQ(photos.size(), 2u) << "one copy per target document";
  EXPECT_EQ(photos[0].rfind("/Documents/1/Resources/", 0), 0u);
  EXPECT_EQ(photos[1].rfind("/Documents/2/Resources/", 0), 0u);
  const std::vector<testing::DocumentEntry> documents = testing::ReadDocuments(path);
  ASSERT_EQ(documents.size(), 2u);
  EXPECT_EQ(documents[0].pages.size(), 2u);
  EXPECT_EQ(documents[1].pages.size(), 1u);
}

TEST_F(PageCopierTest, SourcesWithTheSameNamesDoNotCollide) {
  const auto red = OpenSource("red.xps", SourcePackage(255));
  const auto dark = OpenSource("dark.xps", SourcePackage(40));
  Target target(Path("target.xps"));
  const package::PartUri page = package::PartUri::Parse("/Documents/1/Pages/1.fpage");
  const package::PartUri first = target.Copier().CopyPage(*red, page, target.Document(0));
  const package::PartUri second = target.Copier().CopyPage(*dark, page, target.Document(0));
  const std::string path = target.Finish();

  const std::string red_folder = CopyFolder(path, first.str());
  const std::string dark_folder = CopyFolder(path, second.str());
  EXPECT_NE(red_folder, dark_folder);
  EXPECT_EQ(ReadPart(path, red_folder + "/Resources/Images/photo.png"), testing::SolidPng(2, 2, 255, 0, 0));
  EXPECT_EQ(ReadPart(path, dark_folder + "/Resources/Images/photo.png"), testing::SolidPng(2, 2, 40, 0, 0));
  EXPECT_EQ(ReadPart(path, second.str()), ReplaceAll(kRichPage, "@", dark_folder));
}

std::string Utf16LittleEndian(const std::string& utf8) {
  std::string bytes;
  for (char16_t unit : u"\uFEFF" + os::ToUtf16(utf8)) {
    bytes += {static_cast<char>(unit & 0xFF), static_cast<char>(unit >> 8)};
  }
  return bytes;
}

TEST_F(PageCopierTest, Utf16PageStaysUtf16) {
  const std::string page_template = ReplaceAll(kRichPage, "encoding=\"utf-8\"", "encoding=\"utf-16\"");
  const auto source = OpenSource("source.xps", SourcePackage(255, Utf16LittleEndian(SourcePage(page_template))));
  Target target(Path("target.xps"));
  const package::PartUri page =
      target.Copier().CopyPage(*source, package::PartUri::Parse("/Documents/1/Pages/1.fpage"), target.Document(0));
  const std::string path = target.Finish();
  const std::string folder = CopyFolder(path, page.str());
  EXPECT_EQ(ReadPart(path, page.str()), Utf16LittleEndian(ReplaceAll(page_template, "@", folder)));
  EXPECT_TRUE(testing::HasPart(path, folder + kFontName));
}

TEST_F(PageCopierTest, PageThatCannotBeReadAddsNothing) {
  const std::string broken_page = "<FixedPage xmlns=\"http://schemas.microsoft.com/xps/2005/06\" Width=\"1\"><Glyphs";
  const auto source = OpenSource("source.xps", SourcePackage(255, broken_page));
  Target target(Path("target.xps"));
  EXPECT_THROW(target.Copier().CopyPage(*source, package::PartUri::Parse("/Documents/1/Pages/1.fpage"), target.Document(0)),
               xml::XmlError);
  EXPECT_THROW(target.Copier().CopyPage(*source, package::PartUri::Parse("/Documents/1/Pages/9.fpage"), target.Document(0)),
               package::PackageError);
  const std::string path = target.Finish();
  EXPECT_EQ(testing::ReadDocuments(path).at(0).pages.size(), 0u);
  EXPECT_EQ(testing::PartNames(path).size(), 4u) << "content types, package relationships, sequence, document";
}

TEST_F(PageCopierTest, CopiedPageDrawsLikeTheSource) {
  const std::string target = CopyRichPage();
  const std::string source = Path("source.xps");
  EXPECT_EQ(testing::MutoolRenderPage(target, 1, Path("copy.png")),
            testing::MutoolRenderPage(source, 1, Path("original.png")));
  EXPECT_EQ(testing::MutoolPageSizes(target), "1 400x300");
}

}  // namespace
}  // namespace pexolt::xps

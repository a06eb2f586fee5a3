// SPDX-License-Identifier: Apache-2.0
#include "engine/platform/xps/PackagingWriters.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "engine/platform/package/Package.h"
#include "tests/support/ScratchFolder.h"
#include "tests/platform/xps/writers/ImageFixtures.h"
#include "tests/platform/xps/writers/MutoolOracle.h"
#include "tests/platform/xps/writers/PackageInspection.h"

namespace pexolt::xps {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;
using namespace pexolt::testing;

// Drives the packaging writers as a caller would, then checks the saved file through its ZIP
// entries and mutool. The writers form a chain: the package writer gives a sequence, the sequence
// gives documents, a document gives pages, and a page gives images, other resources and a print
// ticket. Commits run the other way, resources before their page, then the document, then the
// sequence, and the package is closed before its file is read. A table of misuses breaks these
// rules one at a time against a single test body. The last two tests check print ticket sizes and
// image type names without a package.
constexpr char kFixedRepresentation[] = "http://schemas.microsoft.com/xps/2005/06/fixedrepresentation";
constexpr char kRequiredResource[] = "http://schemas.microsoft.com/xps/2005/06/required-resource";
constexpr char kPrintTicket[] = "http://schemas.microsoft.com/xps/2005/06/printticket";
// Whole entries are compared with text starting with this, so the writers may put no line break or
// further attribute here.
constexpr char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";

// The writers are built on the package this returns, so the caller must keep the pointer until
// they are done.
std::unique_ptr<package::Package> NewPackage(const std::string& path) {
  return package::Package::Open(path, package::FileMode::Create, package::FileAccess::ReadWrite, package::FileShare::None);
}

// A page of the given size whose whole area is painted by an image brush.
void WriteImagePage(FixedPageWriter& page, const XpsImage& image, int width, int height) {
  xml::Writer& w = page.XmlWriter();
  // One box serves as both source and target area, so the picture is drawn at its own size. For
  // the 96 x 48 image at 96 dpi it is "0,0,96,48".
  const std::string box = "0,0," + std::to_string(width) + "," + std::to_string(height);
  w.StartElement("FixedPage");
  w.Attribute("xmlns", "http://schemas.microsoft.com/xps/2005/06");
  w.Attribute("Width", std::to_string(width));
  w.Attribute("Height", std::to_string(height));
  w.Attribute("xml:lang", "und");
  w.StartElement("Path");
  w.Attribute("Data", "M 0,0 L " + std::to_string(width) + ",0 " + std::to_string(width) + "," +
                          std::to_string(height) + " 0," + std::to_string(height) + " z");
  w.StartElement("Path.Fill");
  w.StartElement("ImageBrush");
  // The part name is known as soon as the image is added, so the markup can be written before the
  // image is committed.
  w.Attribute("ImageSource", image.Uri().str());
  w.Attribute("Viewbox", box);
  w.Attribute("ViewboxUnits", "Absolute");
  w.Attribute("Viewport", box);
  w.Attribute("ViewportUnits", "Absolute");
  // The four calls close ImageBrush, Path.Fill, Path and FixedPage. A page with an element left
  // open cannot be committed, as the misuse table shows.
  w.EndElement();
  w.EndElement();
  w.EndElement();
  w.EndElement();
}

// Writes a complete FixedPage with no content: enough for a commit and for mutool to report its
// size.
void WriteEmptyPage(FixedPageWriter& page, int width, int height) {
  xml::Writer& w = page.XmlWriter();
  w.StartElement("FixedPage");
  w.Attribute("xmlns", "http://schemas.microsoft.com/xps/2005/06");
  w.Attribute("Width", std::to_string(width));
  w.Attribute("Height", std::to_string(height));
  w.Attribute("xml:lang", "und");
  w.EndElement();
}

class PackagingWritersTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return (scratch_.path() / name).string(); }
  ScratchFolder scratch_;
};

// Two documents, the first with two pages that share nothing, each with its
// own resources and one with a print ticket; everything read back through
// the ZIP entries and by mutool.
TEST_F(PackagingWritersTest, WritesTheLayoutWithRelationshipsAndContentTypes) {
  const std::string path = Path("two-documents.xps");
  // The image sizes differ, and so do the page sizes made from them, so mutool's list of sizes
  // also shows the order of the pages.
  const std::string png = QuadrantPng(96, 48, 96.0);
  const std::string jpeg = QuadrantJpeg(64, 64, 96);
  {
    auto package = NewPackage(path);
    XpsPackageWriter writer(*package);
    FixedDocumentSequenceWriter& sequence = writer.AddFixedDocumentSequence();
    FixedDocumentWriter& first = sequence.AddFixedDocument();
    FixedPageWriter& page1 = first.AddFixedPage();
    XpsImage& image1 = page1.AddImage(XpsImageType::Png);
    // Written in two pieces: the second write has to append to the first, which the byte
    // comparison further down confirms.
    image1.GetStream().Write(png.substr(0, 10));
    image1.GetStream().Write(png.substr(10));
    XpsResource& font = page1.AddResource("application/vnd.ms-opentype", "ttf");
    // The page markup never mentions this resource, so its bytes need not be a real font; it is
    // there for its name, content type and relationship.
    font.GetStream().Write("not really a font");
    WriteImagePage(page1, image1, 96, 48);
    // The ticket is set while the image and the font are still uncommitted, yet its relationship
    // is expected after theirs.
    page1.SetPrintTicket(96, 48);
    // page1 is used again after this call, so adding a page must leave the writers handed out
    // earlier in place.
    FixedPageWriter& page2 = first.AddFixedPage();
    XpsImage& image2 = page2.AddImage(XpsImageType::Jpeg);
    image2.GetStream().Write(jpeg);
    WriteImagePage(page2, image2, 64, 64);
    // Resources may be committed after the markup that names them, as long as this happens before
    // their page's commit.
    image1.Commit();
    font.Commit();
    image2.Commit();
    page1.Commit();
    page2.Commit();
    first.Commit();
    // The sequence still accepts a document after an earlier one has been committed.
    FixedDocumentWriter& second = sequence.AddFixedDocument();
    FixedPageWriter& page3 = second.AddFixedPage();
    WriteEmptyPage(page3, 816, 1056);
    page3.Commit();
    second.Commit();
    sequence.Commit();
    package->Close();
  }

  // The order inside the archive does not matter, but the list is complete, so an extra entry
  // fails too. Images are numbered through the document, which makes the second page's picture
  // 2.jpg, and fonts have a count of their own. Page numbers start again at 1 in the second
  // document, whose page has no resources and so no relationships entry.
  EXPECT_THAT(EntryNames(path),
              UnorderedElementsAre("[Content_Types].xml", "_rels/.rels", "FixedDocumentSequence.fdseq",
                                   "Documents/1/FixedDocument.fdoc", "Documents/1/Pages/1.fpage",
                                   "Documents/1/Pages/_rels/1.fpage.rels", "Documents/1/Pages/2.fpage",
                                   "Documents/1/Pages/_rels/2.fpage.rels", "Documents/1/Resources/Images/1.png",
                                   "Documents/1/Resources/Images/2.jpg", "Documents/1/Resources/Fonts/1.ttf",
                                   "Documents/1/Metadata/Page1_PT.xml", "Documents/2/FixedDocument.fdoc",
                                   "Documents/2/Pages/1.fpage"));
  EXPECT_THAT(RelationshipsIn(path, "_rels/.rels"),
              ElementsAre(SavedRelationship{kFixedRepresentation, "/FixedDocumentSequence.fdseq"}));
  // Compared as a whole string: the order of the references, the absolute names and the absence of
  // white space all count.
  EXPECT_EQ(ReadZipEntry(path, "FixedDocumentSequence.fdseq"),
            std::string(kDeclaration) +
                "<FixedDocumentSequence xmlns=\"http://schemas.microsoft.com/xps/2005/06\">"
                "<DocumentReference Source=\"/Documents/1/FixedDocument.fdoc\"/>"
                "<DocumentReference Source=\"/Documents/2/FixedDocument.fdoc\"/></FixedDocumentSequence>");
  EXPECT_EQ(ReadZipEntry(path, "Documents/1/FixedDocument.fdoc"),
            std::string(kDeclaration) +
                "<FixedDocument xmlns=\"http://schemas.microsoft.com/xps/2005/06\">"
                "<PageContent Source=\"/Documents/1/Pages/1.fpage\"/>"
                "<PageContent Source=\"/Documents/1/Pages/2.fpage\"/></FixedDocument>");
  EXPECT_THAT(RelationshipsIn(path, "Documents/1/Pages/_rels/1.fpage.rels"),
              ElementsAre(SavedRelationship{kRequiredResource, "/Documents/1/Resources/Images/1.png"},
                          SavedRelationship{kRequiredResource, "/Documents/1/Resources/Fonts/1.ttf"},
                          SavedRelationship{kPrintTicket, "/Documents/1/Metadata/Page1_PT.xml"}));
  EXPECT_THAT(RelationshipsIn(path, "Documents/1/Pages/_rels/2.fpage.rels"),
              ElementsAre(SavedRelationship{kRequiredResource, "/Documents/1/Resources/Images/2.jpg"}));

  const std::pair<const char*, const char*> types[] = {
      {"FixedDocumentSequence.fdseq", "application/vnd.ms-package.xps-fixeddocumentsequence+xml"},
      {"Documents/1/FixedDocument.fdoc", "application/vnd.ms-package.xps-fixeddocument+xml"},
      {"Documents/2/Pages/1.fpage", "application/vnd.ms-package.xps-fixedpage+xml"},
      {"Documents/1/Resources/Images/1.png", "image/png"},
      {"Documents/1/Resources/Images/2.jpg", "image/jpeg"},
      {"Documents/1/Resources/Fonts/1.ttf", "application/vnd.ms-opentype"},
      {"Documents/1/Metadata/Page1_PT.xml", "application/vnd.ms-printing.printticket+xml"},
      {"_rels/.rels", "application/vnd.openxmlformats-package.relationships+xml"},
  };
  // Asks for the declared type by entry name, so it makes no difference whether a Default or an
  // Override supplies it.
  for (const auto& [entry, type] : types) EXPECT_EQ(DeclaredContentType(path, entry), type) << entry;

  EXPECT_EQ(ReadZipEntry(path, "Documents/1/Resources/Images/1.png"), png);
  EXPECT_EQ(ReadZipEntry(path, "Documents/1/Resources/Images/2.jpg"), jpeg);
  EXPECT_EQ(ReadZipEntry(path, "Documents/1/Resources/Fonts/1.ttf"), "not really a font");
  const std::string ticket = ReadZipEntry(path, "Documents/1/Metadata/Page1_PT.xml");
  EXPECT_THAT(ticket, HasSubstr("psk:PageMediaSize"));
  EXPECT_THAT(ticket, HasSubstr(">25400<"));  // 96 units = 1 inch
  // 48 units are half an inch, or 12700 microns.
  EXPECT_THAT(ticket, HasSubstr(">12700<"));

  std::string messages;
  EXPECT_TRUE(MutoolDrawsEveryPage(path, &messages)) << messages;
  // The leading 3 counts the pages of both documents together.
  EXPECT_EQ(MutoolPageSizes(path), "3 96x48 64x64 816x1056");
}

// What the markup lists is what was committed, in commit order; a page never
// committed is neither listed nor written.
TEST_F(PackagingWritersTest, ListsCommittedPagesInCommitOrder) {
  const std::string path = Path("order.xps");
  {
    auto package = NewPackage(path);
    XpsPackageWriter writer(*package);
    FixedDocumentSequenceWriter& sequence = writer.AddFixedDocumentSequence();
    FixedDocumentWriter& document = sequence.AddFixedDocument();
    FixedPageWriter& a = document.AddFixedPage();
    FixedPageWriter& b = document.AddFixedPage();
    FixedPageWriter& c = document.AddFixedPage();
    // The number is fixed when the page is added, not when it is committed: c is 3 although it
    // will be committed first.
    EXPECT_EQ(a.PageNumber(), 1);
    EXPECT_EQ(c.PageNumber(), 3);
    WriteEmptyPage(a, 100, 100);
    WriteEmptyPage(b, 200, 200);
    WriteEmptyPage(c, 300, 300);
    // The third page goes before the first, and b gets no commit at all.
    c.Commit();
    a.Commit();
    document.Commit();
    // This document holds a committed page but is not committed itself; the sequence must still
    // commit and leave it out.
    FixedDocumentWriter& never = sequence.AddFixedDocument();
    FixedPageWriter& lost = never.AddFixedPage();
    WriteEmptyPage(lost, 400, 400);
    lost.Commit();
    sequence.Commit();
    package->Close();
  }
  // The parts keep the numbers they were given, so 3.fpage is listed before 1.fpage and number 2
  // leaves a gap.
  EXPECT_EQ(ReadZipEntry(path, "Documents/1/FixedDocument.fdoc"),
            std::string(kDeclaration) +
                "<FixedDocument xmlns=\"http://schemas.microsoft.com/xps/2005/06\">"
                "<PageContent Source=\"/Documents/1/Pages/3.fpage\"/>"
                "<PageContent Source=\"/Documents/1/Pages/1.fpage\"/></FixedDocument>");
  const std::vector<std::string> names = EntryNames(path);
  EXPECT_EQ(std::count(names.begin(), names.end(), "Documents/1/Pages/2.fpage"), 0);
  EXPECT_EQ(std::count(names.begin(), names.end(), "Documents/2/FixedDocument.fdoc"), 0);
  // No reference may point into the folder of the uncommitted document, or a reader would look for
  // a part that does not exist.
  EXPECT_THAT(ReadZipEntry(path, "FixedDocumentSequence.fdseq"),
              ::testing::Not(HasSubstr("/Documents/2/")));
  // mutool follows the markup, not the part names, so the 300 x 300 page comes first.
  EXPECT_EQ(MutoolPageSizes(path), "2 300x300 100x100");
}

TEST_F(PackagingWritersTest, StoresGivenMarkupByteForByte) {
  const std::string path = Path("raw.xps");
  // The line break styles, comment, single quotes and odd spacing would not all survive parsing
  // and writing again, so equality shows that the text is stored untouched.
  const std::string markup =
      "<?xml version=\"1.0\"?>\r\n<!-- kept -->\n<FixedPage  xmlns='http://schemas.microsoft.com/xps/2005/06' "
      "Width='50' Height = '70' xml:lang='und' >\n\t</FixedPage>";
  {
    auto package = NewPackage(path);
    XpsPackageWriter writer(*package);
    FixedDocumentSequenceWriter& sequence = writer.AddFixedDocumentSequence();
    FixedDocumentWriter& document = sequence.AddFixedDocument();
    FixedPageWriter& page = document.AddFixedPage();
    // Takes the place of XmlWriter for this page; the usual commits follow.
    page.SetMarkup(markup);
    page.Commit();
    document.Commit();
    sequence.Commit();
    package->Close();
  }
  EXPECT_EQ(ReadZipEntry(path, "Documents/1/Pages/1.fpage"), markup);
  EXPECT_EQ(MutoolPageSizes(path), "1 50x70");
}

// A caller's own names and relationships, for parts it copies in itself.
TEST_F(PackagingWritersTest, KeepsNamesTheCallerChoosesAndRefusesTakenOnes) {
  const std::string path = Path("named.xps");
  {
    auto package = NewPackage(path);
    package->CreatePart(package::PartUri::Parse("/Copied/dict.xaml"), "application/vnd.ms-package.xps-resourcedictionary+xml")
        .Write("<ResourceDictionary xmlns=\"http://schemas.microsoft.com/xps/2005/06\"/>");
    // The writer starts on a package that already contains a part which none of its own calls
    // created.
    XpsPackageWriter writer(*package);
    FixedDocumentSequenceWriter& sequence = writer.AddFixedDocumentSequence();
    FixedDocumentWriter& document = sequence.AddFixedDocument();
    FixedPageWriter& page = document.AddFixedPage();
    const auto font_name = package::PartUri::Parse("/Documents/1/Resources/Fonts/0F2A5C1B-3D4E-4F60-8A9B-0C1D2E3F4A5B.odttf");
    XpsResource& font = page.AddResourceAt(font_name, "application/vnd.ms-package.obfuscated-opentype");
    // The name is taken from the moment it is handed out: the second request fails although the
    // font is not yet committed.
    EXPECT_THROW(page.AddResourceAt(font_name, "application/vnd.ms-package.obfuscated-opentype"), package::PackageError);
    // Here the name belongs to a part that was in the package before the writer, so the package's
    // own parts have to be checked as well.
    EXPECT_THROW(page.AddResourceAt(package::PartUri::Parse("/Copied/dict.xaml"), "text/xml"), package::PackageError);
    font.GetStream().Write("obfuscated");
    font.Commit();
    // Generated names skip what the caller took.
    XpsResource& other = page.AddResource("application/vnd.ms-opentype", "ttf");
    EXPECT_EQ(other.Uri().str(), "/Documents/1/Resources/Fonts/1.ttf");
    other.Commit();
    // Links the page to a part copied in by the caller. Unlike AddResourceAt this reserves no name
    // and creates no part.
    page.AddRelationship(kRequiredResource, package::PartUri::Parse("/Copied/dict.xaml"));
    WriteEmptyPage(page, 10, 10);
    page.Commit();
    document.Commit();
    sequence.Commit();
    package->Close();
  }
  EXPECT_THAT(RelationshipsIn(path, "Documents/1/Pages/_rels/1.fpage.rels"),
              ElementsAre(SavedRelationship{kRequiredResource,
                                            "/Documents/1/Resources/Fonts/0F2A5C1B-3D4E-4F60-8A9B-0C1D2E3F4A5B.odttf"},
                          SavedRelationship{kRequiredResource, "/Documents/1/Resources/Fonts/1.ttf"},
                          SavedRelationship{kRequiredResource, "/Copied/dict.xaml"}));
}

// A package that already holds parts in "/Documents/1/": the next document
// gets a folder of its own.
TEST_F(PackagingWritersTest, PicksADocumentFolderNoPartUses) {
  const std::string path = Path("occupied.xps");
  // The existing part lies in "documents/1/" in lower case. Expecting "/Documents/2/" below shows
  // that the folder counts as used even when the case differs.
  ZipFixture()
      .Add("[Content_Types].xml",
           "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
           "<Default Extension=\"png\" ContentType=\"image/png\"/></Types>")
      .Add("documents/1/Resources/x.png", "x")
      .WriteTo(path);
  // FileMode::Open keeps the part just written, where the NewPackage helper would start from an
  // empty package.
  auto package = package::Package::Open(path, package::FileMode::Open, package::FileAccess::ReadWrite, package::FileShare::None);
  XpsPackageWriter writer(*package);
  FixedDocumentSequenceWriter& sequence = writer.AddFixedDocumentSequence();
  EXPECT_EQ(sequence.AddFixedDocument().Uri().str(), "/Documents/2/FixedDocument.fdoc");
  // The folder of the second document counts as used before anything in it is committed, so the
  // next one is 3. The test needs no commits, since it looks at the names alone.
  EXPECT_EQ(sequence.AddFixedDocument().Uri().str(), "/Documents/3/FixedDocument.fdoc");
}

// One forbidden sequence of calls. The name also becomes part of the test's name, so it must be
// unique and made of letters, digits and underscores.
struct Misuse {
  const char* name;
  std::function<void(XpsPackageWriter&)> act;
};

void PrintTo(const Misuse& m, std::ostream* os) { *os << m.name; }

// Takes its scratch folder and Path from the ordinary fixture and adds the parameter that TEST_P
// requires.
class PackagingWritersMisuseTest : public PackagingWritersTest, public ::testing::WithParamInterface<Misuse> {};

TEST_P(PackagingWritersMisuseTest, IsRefused) {
  auto package = NewPackage(Path("misuse.xps"));
  XpsPackageWriter writer(*package);
  // The whole sequence runs inside the check, so an exception from an earlier, permitted call
  // would satisfy it too. A new case should keep its leading calls valid, with the forbidden one
  // last.
  EXPECT_THROW(GetParam().act(writer), std::logic_error);
}

// Usable once for each writer, because a second sequence is refused. The sequence and document in
// between are not returned, so a case that needs to commit them has to build the chain itself.
FixedPageWriter& OnePage(XpsPackageWriter& writer) {
  return writer.AddFixedDocumentSequence().AddFixedDocument().AddFixedPage();
}

INSTANTIATE_TEST_SUITE_P(
    Table, PackagingWritersMisuseTest,
    ::testing::Values(
        Misuse{"SecondSequence",
               [](XpsPackageWriter& w) {
                 w.AddFixedDocumentSequence();
                 // A package takes one sequence; the first is still uncommitted when the second is
                 // asked for.
                 w.AddFixedDocumentSequence();
               }},
        Misuse{"PageWithUncommittedResource",
               [](XpsPackageWriter& w) {
                 FixedPageWriter& page = OnePage(w);
                 // The image is never committed, while the markup is complete, which leaves the
                 // image as the reason for the refusal.
                 page.AddImage(XpsImageType::Png);
                 WriteEmptyPage(page, 1, 1);
                 page.Commit();
               }},
        Misuse{"PageCommittedTwice",
               [](XpsPackageWriter& w) {
                 FixedPageWriter& page = OnePage(w);
                 WriteEmptyPage(page, 1, 1);
                 page.Commit();
                 // The first commit is valid; repeating it is the mistake.
                 page.Commit();
               }},
        Misuse{"PageWithUnfinishedMarkup",
               [](XpsPackageWriter& w) {
                 FixedPageWriter& page = OnePage(w);
                 // The element is opened and not closed, so the markup is incomplete when the
                 // commit comes.
                 page.XmlWriter().StartElement("FixedPage");
                 page.Commit();
               }},
        Misuse{"ResourceWrittenAfterCommit",
               [](XpsPackageWriter& w) {
                 XpsResource& image = OnePage(w).AddImage(XpsImageType::Jpeg);
                 // The stream is fetched before the commit and kept, so the refusal must come from
                 // the write itself and not from GetStream.
                 ResourceStream& stream = image.GetStream();
                 image.Commit();
                 stream.Write("late");
               }},
        Misuse{"PageAddedAfterDocumentCommit",
               [](XpsPackageWriter& w) {
                 FixedDocumentWriter& document = w.AddFixedDocumentSequence().AddFixedDocument();
                 document.Commit();
                 // The document's list of pages is settled by its commit, so a page asked for now
                 // could no longer be listed.
                 document.AddFixedPage();
               }},
        Misuse{"PageCommittedAfterSequenceCommit",
               [](XpsPackageWriter& w) {
                 FixedDocumentSequenceWriter& sequence = w.AddFixedDocumentSequence();
                 FixedPageWriter& page = sequence.AddFixedDocument().AddFixedPage();
                 WriteEmptyPage(page, 1, 1);
                 // Neither the page nor its document has been committed here. Closing the sequence
                 // must still stop the page's commit, although that call is made two levels below.
                 sequence.Commit();
                 page.Commit();
               }},
        Misuse{"DocumentAddedAfterSequenceCommit",
               [](XpsPackageWriter& w) {
                 FixedDocumentSequenceWriter& sequence = w.AddFixedDocumentSequence();
                 sequence.Commit();
                 // The sequence was committed empty, and even so accepts no document afterwards.
                 sequence.AddFixedDocument();
               }}),
    [](const ::testing::TestParamInfo<Misuse>& info) { return std::string(info.param.name); });

TEST_F(PackagingWritersTest, NeedsAPackageOpenForWriting) {
  const std::string path = Path("read-only.xps");
  // Creates an empty package and closes it at once, so that there is a file to open for reading.
  NewPackage(path)->Close();
  auto package = package::Package::Open(path, package::FileMode::Open, package::FileAccess::Read, package::FileShare::Read);
  // The constructor itself must refuse, before any part is added. The braces matter: with
  // parentheses the statement would declare a pointer named package instead of building a writer.
  EXPECT_THROW(XpsPackageWriter{*package}, package::PackageError);
}

// The expected values are strings because they are compared with the text in the ticket, which
// also rules out decimals.
struct TicketCase {
  double width, height;
  const char* width_microns;
  const char* height_microns;
};

// One unit is 25400 / 96 = 264.583 microns, so 816 units give 215900. The result is rounded to a
// whole number: 793.7007874 units become 210000.
TEST(PageSizePrintTicket, GivesThePageSizeInMicrons) {
  const TicketCase cases[] = {
      {816, 1056, "215900", "279400"},             // US Letter
      {793.7007874, 1122.519685, "210000", "297000"},  // A4
      {1, 0, "265", "0"},                          // 264.58 rounds to 265
  };
  for (const TicketCase& c : cases) {
    const std::string ticket = PageSizePrintTicket(c.width, c.height);
    const pexolt::xml::Document doc = pexolt::xml::ParseDocument(ticket);
    std::vector<std::pair<std::string, std::string>> values;
    for (const auto& element : doc.ElementsInDocumentOrder()) {
      // The local name is compared, so the prefix bound to the namespace does not matter. The
      // prefix in the name attribute is plain text and has to match.
      if (element.LocalName() == "ScoredProperty") {
        values.emplace_back(std::string(element.FindAttribute("name")->Value()),
                            std::string(element.FirstChild()->Text()));
      }
    }
    // Exactly two values are expected, with the width before the height.
    EXPECT_THAT(values, ElementsAre(std::pair<std::string, std::string>{"psk:MediaSizeWidth", c.width_microns},
                                    std::pair<std::string, std::string>{"psk:MediaSizeHeight", c.height_microns}))
        << c.width << "x" << c.height;
  }
  // Zero is accepted in the table above, but negative and infinite sizes are refused.
  EXPECT_THROW(PageSizePrintTicket(-1, 10), std::invalid_argument);
  EXPECT_THROW(PageSizePrintTicket(10, std::numeric_limits<double>::infinity()), std::invalid_argument);
}

TEST(XpsImageType, KeepsTheFrameworkNumberingAndNamesTypes) {
  // Pins the number as well as the names, so giving Jpeg another place in the enum fails here.
  EXPECT_EQ(static_cast<int>(XpsImageType::Jpeg), 1);
  EXPECT_EQ(ImageContentType(XpsImageType::Jpeg), "image/jpeg");
  // The extension is "jpg", not "jpeg"; it is the ending of the image's part name, as in 2.jpg in
  // the layout test.
  EXPECT_EQ(ImageExtension(XpsImageType::Jpeg), "jpg");
  EXPECT_EQ(ImageContentType(XpsImageType::Png), "image/png");
  EXPECT_EQ(ImageContentType(XpsImageType::Tiff), "image/tiff");
  EXPECT_EQ(ImageContentType(XpsImageType::Wdp), "image/vnd.ms-photo");
}

}  // namespace
}  // namespace pexolt::xps

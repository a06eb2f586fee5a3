// SPDX-License-Identifier: Apache-2.0
// The visuals collator: pages written one by one into one fixed document,
// each with a print ticket of its size.
#include "engine/platform/xps/VisualsCollator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/platform/package/PackageError.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/XpsFixture.h"
#include "tests/platform/xps/merging/MergingSupport.h"

namespace pexolt::xps {
namespace {

// Runs the collator over real package files and then reads the finished target back from disk. A
// test builds its sources with Source, creates the target with NewTarget and brackets its Write
// calls with BeginBatchWrite and EndBatchWrite. The collator is built on the target package, so
// the tests that inspect the result first let the collator go out of scope, then close the target,
// and only then read the file by path. Markers in the page content tell the copied pages apart.
constexpr const char* kPrintTicket = "http://schemas.microsoft.com/xps/2005/06/printticket";

// The marker becomes the Name of the page's single Path, so finding Name="a3" in a target part
// shows which source page it came from.
testing::FixturePage Page(const char* width, const char* height, const char* marker) {
  testing::FixturePage page;
  page.width = width;
  page.height = height;
  page.content = std::string("<Path Name=\"") + marker + "\" Data=\"M 0,0 L 10,0 10,10 z\" Fill=\"#FF0000FF\"/>";
  return page;
}

class VisualsCollatorTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return (scratch_.path() / name).string(); }

  // Writes the fixture to disk before opening it, so the collator reads from a package file. The
  // name is the file name in the scratch folder and must differ between the sources of one test.
  std::unique_ptr<package::Package> Source(const std::string& name, const testing::XpsFixture& fixture) {
    fixture.WriteTo(Path(name));
    return package::Package::Open(Path(name), package::FileMode::Open, package::FileAccess::Read, package::FileShare::Read);
  }

  // FileShare::None asks for sole use of the file, so a test has to close the target before it
  // reads target.xps by path.
  std::unique_ptr<package::Package> NewTarget() {
    return package::Package::Open(Path("target.xps"), package::FileMode::Create, package::FileAccess::ReadWrite,
                              package::FileShare::None);
  }

  // As a fixture member it outlives the packages that a test body holds as locals.
  testing::ScratchFolder scratch_;
};

// The microns a print ticket gives for a size in 1/96 inch.
std::string Microns(double units) { return ">" + std::to_string(std::llround(units * 25400.0 / 96.0)) + "<"; }

TEST_F(VisualsCollatorTest, PagesFromSeveralSourcesMakeOneDocumentInWriteOrder) {
  // The page marked a2 is never written, so a result of exactly three pages also shows that the
  // other pages of a source stay behind.
  const auto first = Source("first.xps", testing::XpsFixture()
                                             .Document({Page("100", "200", "a1"), Page("101", "201", "a2")})
                                             .Document({Page("104", "202", "a3")}));
  const auto second = Source("second.xps", testing::XpsFixture().Document({Page("300.5", "400.25", "b1")}));
  auto target = NewTarget();
  {
    VisualsCollator collator(*target);
    collator.BeginBatchWrite();
    // PagePart counts documents and pages from one: (2, 1) is the page marked a3. Going from the
    // first source to the second and back gives an order that neither source has by itself.
    collator.Write(*first, package::PartUri::Parse(testing::XpsFixture::PagePart(2, 1)), {104, 202});
    collator.Write(*second, package::PartUri::Parse(testing::XpsFixture::PagePart(1, 1)), {300.5, 400.25});
    collator.Write(*first, package::PartUri::Parse(testing::XpsFixture::PagePart(1, 1)), {100, 200});
    collator.EndBatchWrite();
  }
  target->Close();

  const std::string path = Path("target.xps");
  const std::vector<testing::DocumentEntry> documents = testing::ReadDocuments(path);
  ASSERT_EQ(documents.size(), 1u);
  ASSERT_EQ(documents[0].pages.size(), 3u);
  const struct {
    const char* marker;
    double width;
    double height;
  } expected[] = {{"a3", 104, 202}, {"b1", 300.5, 400.25}, {"a1", 100, 200}};
  for (size_t i = 0; i < 3; ++i) {
    const std::string& page = documents[0].pages[i];
    EXPECT_NE(testing::ReadPart(path, page).find(std::string("Name=\"") + expected[i].marker + "\""),
              std::string::npos)
        << page;
    // Collected from the page's own relationships; the count of one fails on a missing ticket as
    // well as on a doubled one.
    std::vector<std::string> tickets;
    for (const auto& relationship : testing::ReadRelationships(path, page)) {
      if (relationship.type == kPrintTicket) tickets.push_back(testing::ReadPart(path, relationship.target));
    }
    ASSERT_EQ(tickets.size(), 1u) << page;
    // Microns puts > and < around the rounded number, so the whole element text must match: 104
    // units are 104 * 25400 / 96 = 27516.67, sought as >27517<, and 300.5 units are sought as
    // >79507<.
    EXPECT_NE(tickets[0].find(Microns(expected[i].width)), std::string::npos) << tickets[0];
    EXPECT_NE(tickets[0].find(Microns(expected[i].height)), std::string::npos) << tickets[0];
  }
  // The page count comes first, then the sizes. They show 300.5 by 400.25 as 300x400, so the
  // fractions are checked through the tickets above.
  EXPECT_EQ(testing::MutoolPageSizes(path), "3 104x202 300x400 100x200");
  EXPECT_TRUE(testing::MutoolDrawsEveryPage(path));
}

TEST_F(VisualsCollatorTest, APageThatFailsIsLeftOutAndTheBatchGoesOn) {
  testing::FixturePage missing = Page("100", "100", "gone");
  // The page keeps its place as page 1 of the document, which is why the good page is addressed as
  // (1, 2) below.
  missing.omitPart = true;
  const auto source =
      Source("source.xps", testing::XpsFixture().Document({missing, Page("120", "130", "kept")}));
  auto target = NewTarget();
  {
    VisualsCollator collator(*target);
    collator.BeginBatchWrite();
    EXPECT_THROW(collator.Write(*source, package::PartUri::Parse(testing::XpsFixture::PagePart(1, 1)), {100, 100}),
                 package::PackageError);
    collator.Write(*source, package::PartUri::Parse(testing::XpsFixture::PagePart(1, 2)), {120, 130});
    collator.EndBatchWrite();
  }
  target->Close();
  const std::vector<std::string> pages = testing::AllPages(Path("target.xps"));
  // One page and not two: the failed write may not leave an entry in the document either.
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_NE(testing::ReadPart(Path("target.xps"), pages[0]).find("Name=\"kept\""), std::string::npos);
}

TEST_F(VisualsCollatorTest, WritingOutsideTheBatchIsRefused) {
  const auto source = Source("source.xps", testing::XpsFixture().Document({Page("100", "100", "p")}));
  // This page exists in the source, so the refusals before and after the batch can only concern
  // the timing of the call.
  const package::PartUri page = package::PartUri::Parse(testing::XpsFixture::PagePart(1, 1));
  auto target = NewTarget();
  VisualsCollator collator(*target);
  EXPECT_THROW(collator.Write(*source, page, {100, 100}), std::logic_error);
  EXPECT_THROW(collator.EndBatchWrite(), std::logic_error);
  collator.BeginBatchWrite();
  // The refused second call must leave the first batch open; otherwise the EndBatchWrite that
  // follows would throw and fail the test.
  EXPECT_THROW(collator.BeginBatchWrite(), std::logic_error);
  collator.EndBatchWrite();
  EXPECT_THROW(collator.Write(*source, page, {100, 100}), std::logic_error);
  EXPECT_THROW(collator.EndBatchWrite(), std::logic_error);
}

}  // namespace
}  // namespace pexolt::xps

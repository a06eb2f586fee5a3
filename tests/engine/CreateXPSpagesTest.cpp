// SPDX-License-Identifier: Apache-2.0
// Insertion: a new XPS file of one fixed document, the single-page file's
// page placed before a given page of the existing file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/XpsInterop.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/XpsFixture.h"
#include "tests/platform/xps/merging/MergingSupport.h"
#include "tests/support/ZipFixture.h"

namespace pexolt {
namespace {

using testing::MarkedPage;
using testing::U16;
using Markers = std::vector<std::vector<std::string>>;

// A page can have relationships to other things, such as its image. This type picks out those that
// lead to a print ticket.
constexpr const char* kPrintTicket = "http://schemas.microsoft.com/xps/2005/06/printticket";

using testing::kNewPage;
using testing::kThreePages;
using testing::kTwoAndThree;

// Tests write the single-page file as new.xps and the existing one under a name of their own, then
// call Insert, whose result goes to target.xps in the same scratch folder.
class CreateXPSpagesTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return (scratch_.path() / name).string(); }
  std::string Write(const std::string& name, const std::vector<std::vector<MarkedPage>>& documents) {
    testing::WriteFileBytes(Path(name), testing::MarkedPackage(documents));
    return Path(name);
  }
  // An empty morva stands for new.xps in the scratch folder, which the test must have written if
  // its page is due. The page number is passed on unchecked, so tests can give numbers out of
  // range.
  int32_t Insert(const std::string& orig, int32_t page, const std::string& morva = "") {
    const std::u16string target = U16(Path("target.xps"));
    const std::u16string morva_path = U16(morva.empty() ? Path("new.xps") : morva);
    return CreateXPSStreamPages(target.c_str(), morva_path.c_str(), U16(orig).c_str(), page);
  }
  testing::ScratchFolder scratch_;
};

TEST_F(CreateXPSpagesTest, TheNewPageGoesBeforeTheGivenPage) {
  Write("new.xps", kNewPage);
  const struct {
    const char* name;
    // A reference to one of the shared page lists, which outlive the table.
    const std::vector<std::vector<MarkedPage>>& documents;
    // Counted from 1 across all documents of the existing file. With 3 pages, 1 to 4 place the new
    // page, 4 being after the last; 0, 5 and -1 leave it out and the call still succeeds. In 2 + 3
    // pages number 4 is b2, so the new page follows b1.
    int32_t page;
    std::vector<std::string> expected;
    const char* sizes;
  } cases[] = {
      {"before page 1", kThreePages, 1, {"new", "p1", "p2", "p3"}, "4 500x600 101x201 102x202 103x203"},
      {"before page 3", kThreePages, 3, {"p1", "p2", "new", "p3"}, "4 101x201 102x202 500x600 103x203"},
      {"one past the last", kThreePages, 4, {"p1", "p2", "p3", "new"}, "4 101x201 102x202 103x203 500x600"},
      {"page 0", kThreePages, 0, {"p1", "p2", "p3"}, "3 101x201 102x202 103x203"},
      {"two past the last", kThreePages, 5, {"p1", "p2", "p3"}, "3 101x201 102x202 103x203"},
      {"negative", kThreePages, -1, {"p1", "p2", "p3"}, "3 101x201 102x202 103x203"},
      {"page 4 of 2+3", kTwoAndThree, 4, {"a1", "a2", "b1", "new", "b2", "b3"},
       "6 101x201 102x202 103x203 500x600 104x204 105x205"},
      {"one past the last of 2+3", kTwoAndThree, 6, {"a1", "a2", "b1", "b2", "b3", "new"},
       "6 101x201 102x202 103x203 104x204 105x205 500x600"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string orig = Write("orig.xps", c.documents);
    ASSERT_EQ(Insert(orig, c.page), 1);
    const std::string target = Path("target.xps");
    // The braces make one outer list, so the target must have a single fixed document even where
    // the existing file has two.
    EXPECT_EQ(testing::MarkersByDocument(target), Markers{c.expected});
    EXPECT_EQ(testing::MutoolPageSizes(target), c.sizes);
    EXPECT_TRUE(testing::MutoolDrawsEveryPage(target));
  }
}

TEST_F(CreateXPSpagesTest, EveryPageHasAPrintTicketOfItsSize) {
  Write("new.xps", kNewPage);
  // The new page goes in at 2, so the sizes expected below are those of p1, the new page, p2 and
  // p3, in this order.
  ASSERT_EQ(Insert(Write("orig.xps", {{{"101", "201", "p1"}, {"103", "203", "p2"}, {"107", "207", "p3"}}}), 2), 1);
  const std::string target = Path("target.xps");
  // Microns of 101 x 201, 500 x 600, 103 x 203 and 107 x 207 units.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"26723", "53181"}, {"132292", "158750"}, {"27252", "53710"}, {"28310", "54769"}};
  const std::vector<std::string> pages = testing::AllPages(target);
  ASSERT_EQ(pages.size(), expected.size());
  for (size_t i = 0; i < pages.size(); ++i) {
    std::vector<std::string> tickets;
    for (const auto& relationship : testing::ReadRelationships(target, pages[i])) {
      if (relationship.type == kPrintTicket) tickets.push_back(testing::ReadPart(target, relationship.target));
    }
    // Exactly one ticket per page. The check is fatal because the lines below read tickets[0].
    ASSERT_EQ(tickets.size(), 1u) << pages[i];
    // The > and < around the number make it match as a whole element value and not as part of a
    // longer number. A unit is 1/96 inch, or 25400 / 96 microns, so a width of 500 gives
    // 132291.67, rounded to 132292.
    EXPECT_NE(tickets[0].find(">" + expected[i].first + "<"), std::string::npos) << tickets[0];
    EXPECT_NE(tickets[0].find(">" + expected[i].second + "<"), std::string::npos) << tickets[0];
  }
}

TEST_F(CreateXPSpagesTest, PagesDrawAsTheyDidInTheirFiles) {
  const std::string morva = Write("new.xps", kNewPage);
  const std::string orig = Write("orig.xps", kThreePages);
  ASSERT_EQ(Insert(orig, 2), 1);
  const std::string target = Path("target.xps");
  const struct {
    int target_page;
    std::string source;
    // Pages from the insertion point on move up by one: page 2 of the existing file is page 3 of
    // the target, while page 1 keeps its number.
    int source_page;
  } pairs[] = {{1, orig, 1}, {2, morva, 1}, {3, orig, 2}, {4, orig, 3}};
  for (const auto& p : pairs) {
    EXPECT_EQ(testing::MutoolRenderPage(target, p.target_page, Path("a.png")),
              testing::MutoolRenderPage(p.source, p.source_page, Path("b.png")))
        << "page " << p.target_page;
  }
}

TEST_F(CreateXPSpagesTest, AMissingFileFailsWhenItIsNeeded) {
  const std::string orig = Write("orig.xps", kThreePages);
  Write("new.xps", kNewPage);
  const struct {
    const char* name;
    std::string orig;
    std::string morva;
    // Decides whether the single-page file is needed. With page 0 the new page is not placed, so
    // its missing file goes unnoticed and the result is 1; with 2 or 4 it is due and the call
    // fails. A missing existing file fails here, whereas appending skips it.
    int32_t page;
    int32_t result;
  } cases[] = {
      {"existing file missing", Path("missing.xps"), Path("new.xps"), 1, -9},
      {"single-page file missing, its page due", orig, Path("missing.xps"), 2, -9},
      {"single-page file missing, one past the last", orig, Path("missing.xps"), 4, -9},
      {"single-page file missing, not due", orig, Path("missing.xps"), 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes what an earlier row may have left, so that a target found below comes from this row.
    std::filesystem::remove(Path("target.xps"));
    EXPECT_EQ(Insert(c.orig, c.page, c.morva), c.result);
    EXPECT_EQ(std::filesystem::exists(Path("target.xps")), c.result == 1) << "no half-written target stays";
  }
  // The last row is the one that succeeds, so its target is still there after the loop: the
  // existing pages without the new one.
  EXPECT_EQ(testing::MarkersByDocument(Path("target.xps")), (Markers{{"p1", "p2", "p3"}}));
}

TEST_F(CreateXPSpagesTest, AnExistingTargetIsReplaced) {
  Write("new.xps", kNewPage);
  testing::WriteFileBytes(Path("target.xps"), "an old file");
  ASSERT_EQ(Insert(Write("orig.xps", kThreePages), 1), 1);
  // The new list of pages proves the replacement, as the old content was plain text and no
  // package.
  EXPECT_EQ(testing::MarkersByDocument(Path("target.xps")), (Markers{{"new", "p1", "p2", "p3"}}));
  std::vector<std::string> files = scratch_.Files();
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"new.xps", "orig.xps", "target.xps"})) << "no temporary file is left";
}

TEST_F(CreateXPSpagesTest, APageThatCannotBeLoadedIsLeftOut) {
  Write("new.xps", kNewPage);
  // Page 2's part is not in the package.
  testing::ZipFixture zip;
  const std::string bytes = testing::MarkedPackage(kThreePages);
  testing::WriteFileBytes(Path("full.xps"), bytes);
  // Copies the package entry by entry and drops page 2's part. The fixed document is copied
  // unchanged and so still refers to it.
  for (const testing::ZipEntryInfo& entry : testing::ListZipEntries(Path("full.xps"))) {
    if (entry.name != "Documents/1/Pages/2.fpage") zip.Add(entry.name, testing::ReadZipEntry(Path("full.xps"), entry.name));
  }
  zip.WriteTo(Path("orig.xps"));
  // The missing page still counts: 3 means p3, so the new page comes before it. If only loadable
  // pages counted, 3 would be one past the last and the new page would follow p3.
  ASSERT_EQ(Insert(Path("orig.xps"), 3), 1);
  EXPECT_EQ(testing::MarkersByDocument(Path("target.xps")), (Markers{{"p1", "new", "p3"}}));
}

TEST_F(CreateXPSpagesTest, ATargetThatIsOneOfTheFilesIsRefusedAndLeftAlone) {
  const std::string orig = Write("orig.xps", kThreePages);
  const std::string morva = Write("new.xps", kNewPage);
  const std::string orig_bytes = testing::ReadFileBytes(orig);
  EXPECT_EQ(CreateXPSStreamPages(U16(orig).c_str(), U16(morva).c_str(), U16(orig).c_str(), 1), -9);
  EXPECT_EQ(testing::ReadFileBytes(orig), orig_bytes);
  const std::string morva_bytes = testing::ReadFileBytes(morva);
  // Page 0 means the single-page file would not be needed, yet a target that names it is refused
  // all the same.
  EXPECT_EQ(CreateXPSStreamPages(U16(morva).c_str(), U16(morva).c_str(), U16(orig).c_str(), 0), -9);
  EXPECT_EQ(testing::ReadFileBytes(morva), morva_bytes);
}

TEST_F(CreateXPSpagesTest, OpenXpsPagesAreCopiedIntoTheXpsPackage) {
  Write("new.xps", kNewPage);
  testing::FixturePage page;
  page.width = "250";
  page.height = "150";
  // The Name is the marker looked for in the target below.
  page.content = "<Path Name=\"open\" Data=\"M 0,0 L 200,0 200,100 0,100 z\" Fill=\"#FF00AA00\"/>";
  testing::XpsFixture(testing::XpsFixture::Flavor::OpenXps).Document({page}).WriteTo(Path("open.xps"));
  // The file has one page, so 2 is one past the last and the new page follows it.
  ASSERT_EQ(Insert(Path("open.xps"), 2), 1);
  const std::string target = Path("target.xps");
  EXPECT_EQ(testing::MarkersByDocument(target), (Markers{{"open", "new"}}));
  EXPECT_TRUE(testing::MutoolDrawsEveryPage(target));
  // Compares against the OpenXPS file itself, so a page that lost or changed something on its way
  // into the other format would draw differently.
  EXPECT_EQ(testing::MutoolRenderPage(target, 1, Path("a.png")),
            testing::MutoolRenderPage(Path("open.xps"), 1, Path("b.png")));
}

}  // namespace
}  // namespace pexolt

// SPDX-License-Identifier: Apache-2.0
// Loading every page's size with the parsing spread over helper threads: the
// sizes come back in document order and a page that fails ends the list
// there, whatever the number of helpers.
#include "engine/PageSizes.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/platform/package/Package.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/XpsFixture.h"

namespace pexolt {
namespace {

using testing::FixturePage;
using testing::XpsFixture;

// Page n (from 0) is 100 + n wide and 300 + 2n high, so that any page taken
// for another shows.
FixturePage NumberedPage(int n) {
  FixturePage page;
  page.width = std::to_string(100 + n);
  page.height = std::to_string(300 + 2 * n);
  return page;
}

std::vector<FixturePage> NumberedPages(int first, int count) {
  std::vector<FixturePage> pages;
  for (int n = first; n < first + count; ++n) pages.push_back(NumberedPage(n));
  return pages;
}

class PageSizesTest : public ::testing::Test {
 protected:
  PageSizeList Load(const XpsFixture& fixture, unsigned helpers) {
    const std::string path = (scratch_.path() / "doc.xps").string();
    fixture.WriteTo(path);
    return LoadFile(path, helpers);
  }
  PageSizeList LoadFile(const std::string& path, unsigned helpers) {
    auto package = package::Package::Open(path, package::FileMode::Open, package::FileAccess::Read, package::FileShare::Read);
    xps::XpsDocument document(*package, xps::CompressionOption::Normal, "file://" + path);
    const auto sequence = document.GetFixedDocumentSequence();
    EXPECT_TRUE(sequence);
    // Every page offered to the helpers at once, as large pages are.
    return sequence ? LoadPageSizes(*sequence, helpers, 0) : PageSizeList{};
  }
  testing::ScratchFolder scratch_;
};

constexpr unsigned kHelperCounts[] = {0, 1, 3, 8};

TEST_F(PageSizesTest, SizesComeInDocumentOrder) {
  XpsFixture fixture;
  fixture.Document(NumberedPages(0, 150)).Document(NumberedPages(150, 1)).Document(NumberedPages(151, 90));
  for (const unsigned helpers : kHelperCounts) {
    SCOPED_TRACE(helpers);
    const PageSizeList list = Load(fixture, helpers);
    EXPECT_TRUE(list.complete);
    ASSERT_EQ(list.sizes.size(), 241u);
    for (size_t n = 0; n < list.sizes.size(); ++n) {
      ASSERT_EQ(list.sizes[n].width, 100.0 + static_cast<double>(n)) << "page " << n;
      ASSERT_EQ(list.sizes[n].height, 300.0 + 2.0 * static_cast<double>(n)) << "page " << n;
    }
  }
}

// Whatever fails, the list holds exactly the pages before it.
TEST_F(PageSizesTest, AFailureEndsTheListThere) {
  FixturePage broken;
  broken.rawPart = "<FixedPage xmlns=\"http://schemas.microsoft.com/xps/2005/06\" Width=\"1\" Height=\"1\">";
  FixturePage missing = NumberedPage(0);
  missing.omitPart = true;
  const struct {
    const char* what;
    FixturePage page;
    size_t at;
    size_t total;
  } cases[] = {
      {"page not well-formed early", broken, 3, 200},
      {"page not well-formed late", broken, 180, 200},
      {"page part missing", missing, 120, 200},
      {"last page broken", broken, 199, 200},
  };
  for (const auto& c : cases) {
    std::vector<FixturePage> pages = NumberedPages(0, static_cast<int>(c.total));
    pages[c.at] = c.page;
    XpsFixture fixture;
    fixture.Document(pages);
    // Two pages that fail: only the first one counts.
    pages = NumberedPages(0, static_cast<int>(c.total));
    pages[c.at] = c.page;
    pages[c.total - 1 - (c.total - 1 - c.at) / 2] = broken;
    XpsFixture twoFailures;
    twoFailures.Document(pages);
    for (const unsigned helpers : kHelperCounts) {
      SCOPED_TRACE(std::string(c.what) + ", helpers " + std::to_string(helpers));
      for (const XpsFixture* f : {&fixture, &twoFailures}) {
        const PageSizeList list = Load(*f, helpers);
        EXPECT_FALSE(list.complete);
        ASSERT_EQ(list.sizes.size(), c.at);
        for (size_t n = 0; n < list.sizes.size(); ++n) ASSERT_EQ(list.sizes[n].width, 100.0 + static_cast<double>(n));
      }
    }
  }
}

// Page parts are inflated on the parsing threads: a part whose compressed
// data fails its checks ends the list there all the same.
TEST_F(PageSizesTest, APagePartThatFailsToInflateEndsTheListThere) {
  constexpr size_t kAt = 70;
  const std::string markup = "<FixedPage xmlns=\"http://schemas.microsoft.com/xps/2005/06\" Width=\"5\" Height=\"6\">" +
                             std::string(3000, ' ') + "</FixedPage>";
  const testing::RepeatedDeflate page = testing::DeflateRepeated("", markup, 1, "");
  const struct {
    const char* what;
    std::string deflated;
    uint64_t size;
    uint32_t crc;
  } cases[] = {
      {"bad CRC", page.deflated, page.inflated_size, page.crc ^ 1u},
      {"data cut short", page.deflated.substr(0, page.deflated.size() / 2), page.inflated_size, page.crc},
      {"size understated", page.deflated, page.inflated_size - 10, page.crc},
      {"size overstated", page.deflated, page.inflated_size + 10, page.crc},
  };
  for (const auto& c : cases) {
    std::vector<FixturePage> pages = NumberedPages(0, 100);
    pages[kAt].omitPart = true;
    XpsFixture fixture;
    fixture.Document(pages);
    testing::ZipFixture zip = fixture.Zip();
    zip.AddDeflatedData(XpsFixture::PagePart(1, kAt + 1).substr(1), c.deflated, c.size, c.crc);
    const std::string path = (scratch_.path() / "doc.xps").string();
    zip.WriteTo(path);
    for (const unsigned helpers : kHelperCounts) {
      SCOPED_TRACE(std::string(c.what) + ", helpers " + std::to_string(helpers));
      const PageSizeList list = LoadFile(path, helpers);
      EXPECT_FALSE(list.complete);
      EXPECT_EQ(list.sizes.size(), kAt);
    }
  }
}

// Pages stored as they are, read from the file on the parsing threads: the
// sizes come in order, and a page whose bytes no longer match their CRC-32
// (one byte changed in the file) ends the list there.
TEST_F(PageSizesTest, StoredPagesAreReadWhereTheyAreParsed) {
  constexpr int kPages = 60;
  constexpr size_t kAt = 41;
  const std::string path = (scratch_.path() / "stored.xps").string();
  for (const bool damaged : {false, true}) {
    std::vector<FixturePage> pages = NumberedPages(0, kPages);
    for (FixturePage& page : pages) page.omitPart = true;
    XpsFixture fixture;
    fixture.Document(pages);
    testing::ZipFixture zip = fixture.Zip();
    for (int n = 0; n < kPages; ++n) {
      const std::string mark = n == static_cast<int>(kAt) ? "<!--DAMAGE-->" : "";
      zip.Add(XpsFixture::PagePart(1, n + 1).substr(1),
              "<FixedPage xmlns=\"http://schemas.microsoft.com/xps/2005/06\" Width=\"" + std::to_string(100 + n) +
                  "\" Height=\"" + std::to_string(300 + 2 * n) + "\">" + mark + std::string(2000, ' ') + "</FixedPage>",
              testing::ZipMethod::Stored);
    }
    std::string bytes = zip.Bytes();
    if (damaged) {
      const size_t at = bytes.find("DAMAGE");
      ASSERT_NE(at, std::string::npos);
      bytes[at] = 'd';
    }
    testing::WriteFileBytes(path, bytes);
    for (const unsigned helpers : kHelperCounts) {
      SCOPED_TRACE(std::string(damaged ? "damaged" : "whole") + ", helpers " + std::to_string(helpers));
      const PageSizeList list = LoadFile(path, helpers);
      EXPECT_EQ(list.complete, !damaged);
      ASSERT_EQ(list.sizes.size(), damaged ? kAt : size_t{kPages});
      for (size_t n = 0; n < list.sizes.size(); ++n) {
        ASSERT_EQ(list.sizes[n].width, 100.0 + static_cast<double>(n)) << "page " << n;
        ASSERT_EQ(list.sizes[n].height, 300.0 + 2.0 * static_cast<double>(n)) << "page " << n;
      }
    }
  }
}

TEST_F(PageSizesTest, ADocumentThatFailsEndsTheListAfterThePagesBeforeIt) {
  XpsFixture fixture;
  fixture.Document(NumberedPages(0, 40)).Document(NumberedPages(40, 3)).Document(NumberedPages(43, 5));
  fixture.WithoutDocumentPart(2);
  for (const unsigned helpers : kHelperCounts) {
    SCOPED_TRACE(helpers);
    const PageSizeList list = Load(fixture, helpers);
    EXPECT_FALSE(list.complete);
    EXPECT_EQ(list.sizes.size(), 40u);
  }
}

}  // namespace
}  // namespace pexolt

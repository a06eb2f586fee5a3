// SPDX-License-Identifier: Apache-2.0
// Saving into and deleting from the real-world documents: afterwards the page
// count is right, every kept page draws exactly as it did, the new page shows
// the saved image, and MuPDF opens the result and draws every page.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>

#include "engine/XpsInterop.h"
#include "host/Exports.h"
#include "hostkit/HostFunctions.h"
#include "hostkit/RecordsBuilder.h"
#include "host/Orvane.h"
#include "host/pexolt/orvane_admin.h"
#include "tests/support/Corpus.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/WideText.h"
#include "tests/support/ZipFixture.h"

namespace pexolt {
namespace {

using testing::U16;

constexpr double kScale = 0.25;  // 24 dots per inch keeps the renders quick
constexpr int kImageWidth = 40;
constexpr int kImageHeight = 30;

// Asks for page 1 and keeps just the total. A failed call gives -1, which stays distinct from 0,
// the count left when the sole page of a document is deleted.
int32_t PageCount(const std::string& path) {
  int32_t width = -1, height = -1, total = -1;
  if (XpsInteropGetPageInfo(U16(path).c_str(), 1, &width, &height, &total) != 1) return -1;
  return total;
}

// Returns the PNG's bytes, or an empty string when no file was written. Callers reuse one png path
// for many pages, so the old file is removed first; otherwise a failed render would hand back the
// previous page's picture.
std::string RenderPage(const std::string& path, int32_t page, const std::string& png, double scale = kScale) {
  std::filesystem::remove(png);
  EXPECT_EQ(XpsInteropGetXpsPage(U16(path).c_str(), U16(png).c_str(), page, 24, scale, scale), 1);
  return std::filesystem::exists(png) ? testing::ReadFileBytes(png) : std::string();
}

// The saved image: red over its left half, blue over its right half.
void PaintImage(hostkit::ScopedBitmap& bitmap) {
  // At 96 dots per inch a pixel is one XPS unit, so the saved page measures 40 by 30 units and a
  // render at scale 1.0 has the size of the image again.
  ASSERT_EQ(bitmap.Create(kImageWidth, kImageHeight, 96, 96), 1);
  std::vector<uint8_t> row(bitmap->BytesPerLine, 0);
  for (int x = 0; x < kImageWidth; ++x) {
    row[3 * x + 0] = x < kImageWidth / 2 ? 0 : 255;  // B
    row[3 * x + 2] = x < kImageWidth / 2 ? 255 : 0;  // R
  }
  // Every row is the same, so a check may sample any height.
  for (int y = 0; y < kImageHeight; ++y) Orvane_WriteBitmapRow(bitmap.get(), row.data(), y, bitmap->BytesPerLine);
}

// Checks that a page shows the saved image, drawn one unit per pixel.
void ExpectShowsTheImage(const std::string& path, int32_t page, const std::string& png) {
  const std::string bytes = RenderPage(path, page, png, 1.0);
  hostkit::ScopedBitmap decoded;
  ASSERT_EQ(hostkit::LoadFromMemory(bytes.data(), decoded.get(), 216, 24, 1, static_cast<uint32_t>(bytes.size()),
                                    nullptr, nullptr),
            1);
  // The size must match before pixels are read, since the offsets below are worked out from
  // kImageWidth.
  ASSERT_EQ(decoded->Width, kImageWidth);
  ASSERT_EQ(decoded->Height, kImageHeight);
  std::vector<uint8_t> row(decoded->BytesPerLine);
  Z_ReadBitmapRow(decoded.get(), row.data(), kImageHeight / 2, decoded->BytesPerLine);
  // Pixels 10 and 30 of 40 lie in the middle of each half, well away from the colour change at 20,
  // where drawing may blend the two.
  const uint8_t* left = &row[3 * (kImageWidth / 4)];
  const uint8_t* right = &row[3 * (3 * kImageWidth / 4)];
  EXPECT_NEAR(left[2], 255, 8);
  EXPECT_NEAR(left[0], 0, 8);
  EXPECT_NEAR(right[0], 255, 8);
  EXPECT_NEAR(right[2], 0, 8);
}

void ExpectMutoolDraws(const std::string& path, int32_t pages) {
  const std::string command = "mutool draw -q -r 12 -o /dev/null '" + path + "' >/dev/null 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0) << "mutool cannot draw " << path;
  // The pipeline's status is that of grep, so a script that prints nothing fails too. The space
  // after the number keeps a count of 1 from matching a line that starts with 13.
  const std::string count = "mutool run " PEXOLT_SOURCE_DIR "/tests/reference/page-sizes.js '" + path +
                            "' 2>/dev/null | grep -q '^" + std::to_string(pages) + " '";
  EXPECT_EQ(std::system(count.c_str()), 0) << "mutool does not count " << pages << " pages in " << path;
}

enum class Operation { Append, InsertMiddle, ReplaceMiddle, ReplaceLast, DeleteMiddle };

// Entry i stands for page i + 1 of the result. Original pages count from 1, which leaves 0 free to
// mark the new page.
struct Expected {
  std::vector<int32_t> sources;  // for each page of the result: the original page, or 0 for the new page
};

// Lists the original pages in order, applies the operation to that list, and sets `at` to the page
// number the request must carry. With 3 pages the middle is 2: append gives 1 2 3 0 with `at` 4,
// insert 1 0 2 3, replace 1 0 3, delete 1 3. Needs at least one page, or the middle would fall
// before the list.
Expected Plan(Operation operation, int32_t pages, int32_t& at) {
  const int32_t middle = (pages + 1) / 2;
  Expected expected;
  for (int32_t page = 1; page <= pages; ++page) expected.sources.push_back(page);
  switch (operation) {
    case Operation::Append: at = pages + 1; expected.sources.push_back(0); break;
    case Operation::InsertMiddle: at = middle; expected.sources.insert(expected.sources.begin() + middle - 1, 0); break;
    case Operation::ReplaceMiddle: at = middle; expected.sources[middle - 1] = 0; break;
    case Operation::ReplaceLast: at = pages; expected.sources[pages - 1] = 0; break;
    case Operation::DeleteMiddle: at = middle; expected.sources.erase(expected.sources.begin() + middle - 1); break;
  }
  return expected;
}

const char* Name(Operation operation) {
  switch (operation) {
    case Operation::Append: return "append";
    case Operation::InsertMiddle: return "insert in the middle";
    case Operation::ReplaceMiddle: return "replace the middle page";
    case Operation::ReplaceLast: return "replace the last page";
    case Operation::DeleteMiddle: return "delete the middle page";
  }
  return "";
}

class CorpusRoundTrip : public ::testing::TestWithParam<std::string> {};

TEST_P(CorpusRoundTrip, SaveAndDeleteKeepEveryOtherPage) {
  testing::ScratchFolder scratch;
  const std::string original = (scratch.path() / "original.xps").string();
  // The edits work on copies in the scratch folder; the corpus file itself is only read.
  testing::WriteFileBytes(original, testing::ReadCorpusFile(GetParam()));
  const int32_t pages = PageCount(original);
  ASSERT_GT(pages, 0);
  std::map<int32_t, std::string> reference;
  for (int32_t page = 1; page <= pages; ++page) {
    reference[page] = RenderPage(original, page, (scratch.path() / "reference.png").string());
    // An empty reference would equal the empty result of a failed render later on, and the
    // comparison would pass without a picture.
    ASSERT_FALSE(reference[page].empty());
  }
  hostkit::ScopedBitmap image;
  PaintImage(image);

  for (Operation operation : {Operation::Append, Operation::InsertMiddle, Operation::ReplaceMiddle,
                              Operation::ReplaceLast, Operation::DeleteMiddle}) {
    SCOPED_TRACE(Name(operation));
    const std::string target = (scratch.path() / "target.xps").string();
    // Each operation starts from the original again, so page numbers and references don't depend
    // on the operations before it.
    testing::WriteFileBytes(target, testing::ReadFileBytes(original));
    int32_t at = 0;
    const Expected expected = Plan(operation, pages, at);
    if (operation == Operation::DeleteMiddle) {
      hostkit::DeleteRequest request(U16(target), at);
      ASSERT_EQ(fltDeletePage(request.record()), 1);
    } else {
      hostkit::SaveRequest request(U16(target), image.get(), host::kFormatXps);
      // Deletion was handled above, so the last branch covers both replacements; they differ only
      // in `at`.
      const uint32_t flags = operation == Operation::Append         ? host::kSaveFlagAppend
                             : operation == Operation::InsertMiddle ? host::kSaveFlagInsert
                                                                    : host::kSaveFlagReplace;
      request.SetOptionFlags(flags);
      request.SetPageNumber(at);
      ASSERT_EQ(fltSave(request.record()), 1);
    }
    const auto count = static_cast<int32_t>(expected.sources.size());
    // Stops here on a wrong count, since the loop below relies on page numbers and plan entries
    // matching one to one.
    ASSERT_EQ(PageCount(target), count);
    for (int32_t page = 1; page <= count; ++page) {
      const int32_t source = expected.sources[page - 1];
      if (source == 0) {
        ExpectShowsTheImage(target, page, (scratch.path() / "new.png").string());
      } else {
        // Compares whole PNG files, so both renders must use the same scale; a kept page is looked
        // up by its original number, even when it has moved.
        EXPECT_EQ(RenderPage(target, page, (scratch.path() / "kept.png").string()), reference[source])
            << "page " << page << " should draw as page " << source << " of the original";
      }
    }
    // Deleting from a one-page document leaves no page for mutool to draw.
    if (count > 0) ExpectMutoolDraws(target, count);
  }
  EXPECT_EQ(Orvane_LiveBlockCount("Common\\Xps"), 0u);
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusRoundTrip,
                         ::testing::Values("canvas-paths.xps", "four-documents-13pages.xps",
                                           "glyphs-obfuscated-fonts.xps", "health-form-3pages.xps",
                                           "office-utf16-3pages.xps", "one-line-glyphs.xps",
                                           "resources-color-opacity-test.xps"),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           // GoogleTest allows only letters, digits and underscores here, and
                           // names must be unique: "canvas-paths.xps" becomes "canvas_paths".
                           std::string name = info.param.substr(0, info.param.find('.'));
                           for (char& c : name) if (c == '-') c = '_';
                           return name;
                         });

}  // namespace
}  // namespace pexolt

// SPDX-License-Identifier: Apache-2.0
// fltLoad end to end through the exported function: the scale from the host
// bitmap, the engine's PNG, the host's decoder, and the rows handed over.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "host/Exports.h"
#include "hostkit/HostFunctions.h"
#include "hostkit/RecordsBuilder.h"
#include "host/Orvane.h"
#include "host/pexolt/orvane_admin.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/WideText.h"
#include "tests/support/XpsFixture.h"

namespace pexolt {
namespace {

using testing::FixturePage;
using testing::XpsFixture;

using testing::U16;

// What the host saw of one load.
struct LoadProbe {
  // One entry per row callback, so flags, indices and rows line up by position.
  std::vector<uint32_t> flags;
  std::vector<int32_t> indices;
  std::vector<std::vector<uint8_t>> rows;
  // Indices start at 0, so -1 matches no row and a load runs to its end unless a test sets this.
  int32_t stopAtRow = -1;
  int32_t stopResult = 0;
  int32_t decodedWidth = 0, decodedHeight = 0;
  uint32_t decodedBytesPerLine = 0;
  uint32_t infoCopyFlags = 0;
  int32_t infoCopyFormat = 0;
  void* userData = nullptr;
};
// ProbeDecoder is given no user data, and some tests pass a null userData to ProbeRows, so both
// reach the probe through this pointer. It must be set before any load.
LoadProbe* g_load = nullptr;

int32_t ProbeRows(host::HostFileInfo*, host::HostBitmap* bitmap, uint8_t* row, uint32_t flags, int32_t index,
                  int32_t count, void* userData) {
  LoadProbe& probe = *g_load;
  EXPECT_EQ(count, 1);
  probe.flags.push_back(flags);
  probe.indices.push_back(index);
  // Copied, so that tests can look at the rows after the load has returned.
  probe.rows.emplace_back(row, row + bitmap->BytesPerLine);
  probe.userData = userData;
  // The row is recorded before the stop is answered, so stopping at index 5 leaves six rows in the
  // probe.
  if (index == probe.stopAtRow) return probe.stopResult;
  return 1;
}

int32_t ProbeDecoder(const void* image, host::HostBitmap* bitmap, int32_t bitmapSize, int32_t bitsPerPixel,
                     int32_t fifth, uint32_t imageSize, void* seventh, host::HostFileInfo* info) {
  const int32_t result =
      hostkit::LoadFromMemory(image, bitmap, bitmapSize, bitsPerPixel, fifth, imageSize, seventh, info);
  // Read only after the decoder has run, since it is the decoder that fills in the bitmap.
  g_load->decodedWidth = bitmap->Width;
  g_load->decodedHeight = bitmap->Height;
  g_load->decodedBytesPerLine = bitmap->BytesPerLine;
  g_load->infoCopyFlags = info->Flags;
  g_load->infoCopyFormat = info->Format;
  return result;
}

// A page filled red over its left half and blue over its right half.
FixturePage SplitPage(const char* width, const char* height) {
  // The colour border stays at 408 units whatever the size. That halves the 816 unit page, while a
  // page of 3 units shows red alone.
  FixturePage page;
  page.width = width;
  page.height = height;
  page.content = std::string("<Path Data=\"M 0,0 L ") + "408,0 408,2000 0,2000 Z\" Fill=\"#FFFF0000\"/>" +
                 "<Path Data=\"M 408,0 L 2000,0 2000,2000 408,2000 Z\" Fill=\"#FF0000FF\"/>";
  return page;
}

class LoadRequestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_load = &probe_;
    XpsFixture fixture;
    // Page 1 is Letter (8.5 by 11 inches at 96 units per inch), page 2 is A4 with its fractional
    // size, and page 3 is small enough to list the flags of every row.
    fixture.Document({SplitPage("816", "1056"), SplitPage("793.7007874", "1122.5196850"), SplitPage("3", "3")});
    path_ = (scratch_.path() / "doc.xps").string();
    fixture.WriteTo(path_);
    std::filesystem::create_directory(scratch_.path() / "tmp");
    // Temporary files go to a folder of the test's own, so that TearDown can tell whether a load
    // left one behind.
    setenv("TMPDIR", (scratch_.path() / "tmp").c_str(), 1);
  }
  void TearDown() override {
    g_load = nullptr;
    EXPECT_TRUE(std::filesystem::is_empty(scratch_.path() / "tmp")) << "a temporary file was left";
    EXPECT_EQ(Orvane_LiveBlockCount("Common\\Xps"), 0u);
  }

  // Describes the page at a resolution, then loads it into a bitmap of
  // `width` by `height` pixels (the described size when 0).
  int32_t Load(int32_t page, uint32_t dpi, int32_t width = 0, int32_t height = 0, int32_t orientation = 1) {
    hostkit::InfoRequest info(U16(path_), page, dpi, dpi);
    EXPECT_EQ(fltInfo(info.record()), 1);
    // fltLoad takes the page from this record, not from the earlier fltInfo call;
    // PageBeyondTheLast relies on the same thing.
    info.fileInfo().PageNumber = page;
    if (width == 0) width = info.fileInfo().Width;
    if (height == 0) height = info.fileInfo().Height;
    hostkit::ScopedBitmap bitmap;
    EXPECT_EQ(bitmap.Create(width, height), 1);
    bitmap->Orientation = orientation;
    hostkit::LoadRequest load(U16(path_), bitmap.get(), &info.fileInfo());
    load.SetRowCallback(ProbeRows, &probe_);
    load.record()->pfnLoadFromMemory = ProbeDecoder;
    return fltLoad(load.record());
  }

  testing::ScratchFolder scratch_;
  LoadProbe probe_;
  std::string path_;
};

TEST_F(LoadRequestTest, LetterAt150DotsPerInch) {
  // 816 units at 150 dpi give 816 * 150 / 96 = 1275 pixels, and 1056 units give 1650.
  ASSERT_EQ(Load(1, 150), 1);
  EXPECT_EQ(probe_.decodedWidth, 1275);
  EXPECT_EQ(probe_.decodedHeight, 1650);
  ASSERT_EQ(probe_.rows.size(), 1650u);
  EXPECT_EQ(probe_.infoCopyFlags, 0x1000u);
  EXPECT_EQ(probe_.infoCopyFormat, 75);
  EXPECT_EQ(probe_.userData, &probe_);
  // B, G, R: red on the left, blue on the right.
  const std::vector<uint8_t>& row = probe_.rows[800];
  // Byte 0 is the blue and byte 2 the red of the leftmost pixel. The last of the 1275 pixels
  // starts at byte 3 * 1274.
  EXPECT_EQ(row[0], 0);
  EXPECT_EQ(row[2], 255);
  EXPECT_EQ(row[3 * 1274], 255);
  EXPECT_EQ(row[3 * 1274 + 2], 0);
}

// The bitmap a little smaller than the truncated page: the engine renders the
// page at the bitmap's scale, and the rows come at the decoded page's length.
TEST_F(LoadRequestTest, A4AtThreeHundredDeliversTheBitmapsRows) {
  // At 300 dpi the exact page is 793.70 * 3.125 = 2480.3 by 1122.52 * 3.125 = 3507.9 pixels,
  // decoded as 2480 by 3507. The bitmap takes one row fewer, so the indices end at 3505 and the
  // last decoded row is not delivered.
  ASSERT_EQ(Load(2, 300), 1);
  EXPECT_EQ(probe_.decodedWidth, 2480);
  EXPECT_EQ(probe_.decodedHeight, 3507);
  EXPECT_EQ(probe_.rows.size(), 3506u);
  EXPECT_EQ(probe_.indices.back(), 3505);
  EXPECT_EQ(probe_.decodedBytesPerLine, 2480u * 3u);
}

TEST_F(LoadRequestTest, OrientationsThatTurnTheBitmapExchangeTheAxes) {
  // Orientation 6 turns the image by a quarter, so a bitmap of 1275 by 1650 needs a page rendered
  // at 1650 by 1275. Orientation 4 keeps the axes. The explicit size replaces the one described at
  // 96 dpi.
  ASSERT_EQ(Load(1, 96, 1275, 1650, 6), 1);
  EXPECT_EQ(probe_.decodedWidth, 1650);
  EXPECT_EQ(probe_.decodedHeight, 1275);
  // Cleared so that the numbers of the first load cannot satisfy the checks on the second.
  probe_ = LoadProbe{};
  ASSERT_EQ(Load(1, 96, 1275, 1650, 4), 1);
  EXPECT_EQ(probe_.decodedWidth, 1275);
}

TEST_F(LoadRequestTest, RowFlags) {
  ASSERT_EQ(Load(3, 96), 1);
  // Each row carries 3, the first adds 4 and the last adds 8: 7, 3, 11. A single row is both first
  // and last, which gives 3 + 4 + 8 = 15.
  EXPECT_EQ(probe_.flags, (std::vector<uint32_t>{7, 3, 11}));
  probe_ = LoadProbe{};
  ASSERT_EQ(Load(3, 96, 3, 1), 1);
  EXPECT_EQ(probe_.flags, (std::vector<uint32_t>{15}));
}

TEST_F(LoadRequestTest, CallbackStopsTheDelivery) {
  // Any answer other than 1 ends the delivery and becomes the result of fltLoad, whether it is 0
  // or an arbitrary 42.
  for (int32_t stop : {0, 42}) {
    probe_ = LoadProbe{};
    probe_.stopAtRow = 5;
    probe_.stopResult = stop;
    EXPECT_EQ(Load(1, 96), stop);
    EXPECT_EQ(probe_.rows.size(), 6u);
    EXPECT_EQ(Orvane_LiveBlockCount("Orvane\\Bitmap"), 0u) << "the decoded page is released";
  }
}

TEST_F(LoadRequestTest, PageBeyondTheLast) {
  hostkit::InfoRequest info(U16(path_), 1, 96, 96);
  ASSERT_EQ(fltInfo(info.record()), 1);
  // The file has three pages. The record was filled for a valid page, so only the page number can
  // cause the failure.
  info.fileInfo().PageNumber = 4;
  hostkit::ScopedBitmap bitmap;
  ASSERT_EQ(bitmap.Create(816, 1056), 1);
  hostkit::LoadRequest load(U16(path_), bitmap.get(), &info.fileInfo());
  load.SetRowCallback(ProbeRows, nullptr);
  EXPECT_EQ(fltLoad(load.record()), -16);
  EXPECT_TRUE(probe_.rows.empty());
}

TEST_F(LoadRequestTest, FailuresLeaveNothingBehind) {
  hostkit::InfoRequest info(U16(path_), 1, 96, 96);
  ASSERT_EQ(fltInfo(info.record()), 1);
  hostkit::ScopedBitmap bitmap;
  ASSERT_EQ(bitmap.Create(816, 1056), 1);
  const std::string notZip = (scratch_.path() / "not.xps").string();
  testing::WriteFileBytes(notZip, "this is no package");
  for (const std::string& name : {notZip, (scratch_.path() / "absent.xps").string()}) {
    // A file that is no package and a file that does not exist give the same code.
    hostkit::LoadRequest load(U16(name), bitmap.get(), &info.fileInfo());
    load.SetRowCallback(ProbeRows, nullptr);
    EXPECT_EQ(fltLoad(load.record()), -9) << name;
  }
  // Each allocation of the call failing in turn: the image block, the
  // decoder's bitmap (the host's decoder reports -1), the row buffer.
  for (uint32_t n : {1u, 2u, 3u}) {
    hostkit::LoadRequest load(U16(path_), bitmap.get(), &info.fileInfo());
    load.SetRowCallback(ProbeRows, nullptr);
    Orvane_FailNthAllocation(n);
    const int32_t result = fltLoad(load.record());
    // Zero disarms the injected failure before the checks, so it cannot hit a later allocation.
    Orvane_FailNthAllocation(0);
    EXPECT_EQ(result, -1) << "allocation " << n;
    // The bitmap created at the top of the test lives in the same block category, hence one block
    // and not zero.
    EXPECT_EQ(Orvane_LiveBlockCount("Orvane\\Bitmap"), 1u) << "only the host's own bitmap is live";
  }
}

}  // namespace
}  // namespace pexolt

// SPDX-License-Identifier: Apache-2.0
// Kernel bitmaps and the default resolutions they fall back to.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "host/Orvane.h"
#include "host/Records.h"
#include "host/pexolt/orvane_admin.h"
#include "tests/kernel/KernelTestSupport.h"

namespace kernel_test {
namespace {

using BitmapTest = KernelTest;

// Live blocks are counted by this tag, and tags match whole, so it must equal the kernel's own
// string to the letter.
constexpr char kBitmapTag[] = "Orvane\\Bitmap";
// Where the kernel may keep its own data inside a descriptor.
constexpr size_t kPrivateBegin = 0x80;
// One past the last private byte: the area covers offsets 0x80 to 0x9F, 32 bytes.
constexpr size_t kPrivateEnd = 0xA0;

// Copies the raw bytes of the descriptor, so that comparisons also see the parts that have no
// named field.
std::vector<unsigned char> BytesOf(const host::HostBitmap& bitmap) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(&bitmap);
  return std::vector<unsigned char>(bytes, bytes + sizeof bitmap);
}

// Offsets where two descriptors differ.
std::vector<size_t> Differences(const std::vector<unsigned char>& a,
                                const std::vector<unsigned char>& b) {
  std::vector<size_t> offsets;
  // The loop runs to the length of the first vector, so the second must be at least as long. Both
  // come from BytesOf here and have the size of one descriptor.
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) offsets.push_back(i);
  }
  return offsets;
}

bool InPrivateArea(size_t offset) { return offset >= kPrivateBegin && offset < kPrivateEnd; }

// Changes the default resolutions for a scope. The destructor puts the old ones back even when a
// failed ASSERT leaves the test early, so later tests still start from the usual values.
class ScopedResolution {
 public:
  // The members are initialised before the body runs, so they hold the old defaults by the time
  // the new ones are set.
  ScopedResolution(uint32_t x, uint32_t y)
      : x_(Z_GetDefaultXResolution()), y_(Z_GetDefaultYResolution()) {
    Orvane_SetDefaultResolution(x, y);
  }
  ~ScopedResolution() { Orvane_SetDefaultResolution(x_, y_); }

 private:
  uint32_t x_;
  uint32_t y_;
};

TEST_F(BitmapTest, DefaultResolutionsStartAt96AndCanBeChanged) {
  EXPECT_EQ(Z_GetDefaultXResolution(), 96u);
  EXPECT_EQ(Z_GetDefaultYResolution(), 96u);
  {
    ScopedResolution changed(150, 300);
    EXPECT_EQ(Z_GetDefaultXResolution(), 150u);
    EXPECT_EQ(Z_GetDefaultYResolution(), 300u);
    host::HostBitmap bitmap;
    // A resolution of 0 asks for the default. Each axis falls back by itself, so 72 and 0 further
    // down give 72 by 300.
    ASSERT_EQ(Orvane_CreateBitmap(&bitmap, 1, 1, 0, 0), 1);
    EXPECT_EQ(bitmap.XResolution, 150);
    EXPECT_EQ(bitmap.YResolution, 300);
    Z_DisposeBitmap(&bitmap);
    ASSERT_EQ(Orvane_CreateBitmap(&bitmap, 1, 1, 72, 0), 1);
    EXPECT_EQ(bitmap.XResolution, 72) << "a given resolution is kept";
    EXPECT_EQ(bitmap.YResolution, 300);
    Z_DisposeBitmap(&bitmap);
  }
  // Read after the scope has closed, to show that the old default is back.
  EXPECT_EQ(Z_GetDefaultXResolution(), 96u);
}

using CreateFunction = int32_t (*)(host::HostBitmap*, int32_t, int32_t, int32_t, int32_t);

// Both ways of making a bitmap: white, or left for the caller to write.
struct Creator {
  const char* name;
  CreateFunction create;
  bool white;
};
const Creator kCreators[] = {{"Orvane_CreateBitmap", Orvane_CreateBitmap, true},
                             {"Orvane_CreateBitmapForWriting", Orvane_CreateBitmapForWriting, false}};

// Runs both creators over the same widths and checks the descriptor, the kernel block behind it
// and the row layout. The white content is demanded just of the creator that promises it.
TEST_F(BitmapTest, CreateFillsAClearedDescriptorWithAWhiteImage) {
  struct Case {
    int32_t width;
    uint32_t bytesPerLine;
  };
  // A row takes three bytes per pixel, rounded up to a multiple of four. Width 4 needs exactly 12
  // and gets no padding, while width 641 needs 1,923 and gets 1,924.
  const Case cases[] = {{1, 4}, {2, 8}, {3, 12}, {4, 12}, {5, 16}, {640, 1920}, {641, 1924}};
  for (const Creator& creator : kCreators) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(creator.name) + " width " + std::to_string(c.width));
      constexpr int32_t kHeight = 3;
      host::HostBitmap bitmap;
      // Filled with garbage first, so that a byte found cleared later must have been cleared by
      // the create call.
      std::memset(&bitmap, 0xCC, sizeof bitmap);
      ASSERT_EQ(creator.create(&bitmap, c.width, kHeight, 300, 200), 1);
      EXPECT_EQ(bitmap.Width, c.width);
      EXPECT_EQ(bitmap.Height, kHeight);
      EXPECT_EQ(bitmap.BytesPerLine, c.bytesPerLine);
      EXPECT_EQ(bitmap.Flags, host::kBitmapOwnsData);
      EXPECT_EQ(bitmap.XResolution, 300);
      EXPECT_EQ(bitmap.YResolution, 200);
      EXPECT_EQ(bitmap.Orientation, 0);

      // Apart from the named fields and the kernel's private area, all is cleared.
      host::HostBitmap expected{};
      expected.Width = bitmap.Width;
      expected.Height = bitmap.Height;
      expected.BytesPerLine = bitmap.BytesPerLine;
      expected.Flags = bitmap.Flags;
      expected.XResolution = bitmap.XResolution;
      expected.YResolution = bitmap.YResolution;
      // The expected descriptor repeats the named fields over zeros, so any difference left is a
      // byte the kernel set elsewhere, which is allowed in its private area alone.
      for (size_t offset : Differences(BytesOf(bitmap), BytesOf(expected))) {
        EXPECT_TRUE(InPrivateArea(offset)) << "byte 0x" << std::hex << offset << " not cleared";
      }

      std::vector<OrvaneBlockInfo> blocks(Orvane_LiveBlockCount(nullptr));
      Orvane_ListLiveBlocks(blocks.data(), static_cast<uint32_t>(blocks.size()));
      const uint8_t* top = Orvane_BitmapRow(&bitmap, 0);
      ASSERT_NE(top, nullptr);
      // The block is looked up by the address of the top row, so nothing may be stored in front of
      // the pixels.
      const auto block = std::find_if(blocks.begin(), blocks.end(), [&](const OrvaneBlockInfo& b) {
        return b.block == top;
      });
      ASSERT_NE(block, blocks.end()) << "the rows are one tracked kernel block";
      EXPECT_STREQ(block->tag, kBitmapTag);
      // The size must be exact, with no extra bytes: width 3 gives 12 * 3 = 36.
      EXPECT_EQ(block->size, c.bytesPerLine * kHeight);

      for (int32_t row = 0; row < kHeight; ++row) {
        const uint8_t* bytes = Orvane_BitmapRow(&bitmap, row);
        ASSERT_EQ(bytes, top + row * c.bytesPerLine) << "rows are consecutive, top first";
        if (creator.white) {
          EXPECT_TRUE(std::all_of(bytes, bytes + c.bytesPerLine, [](uint8_t b) { return b == 0xFF; }));
        }
      }
      EXPECT_EQ(Z_DisposeBitmap(&bitmap), 1);
    }
  }
}

// Each refused request must return -1, leave no block behind and leave a descriptor that the row
// and dispose calls recognise as empty.
TEST_F(BitmapTest, CreateRefusesBadSizesAndFailedMemory) {
  struct Case {
    const char* name;
    int32_t width;
    int32_t height;
    uint32_t failNth;
  };
  // The overflow cases fail at different steps. INT32_MAX pixels need over 6 billion bytes for a
  // single row, while 100,000 pixels need just 300,000 a row but 30 billion for the image.
  const Case cases[] = {
      {"zero width", 0, 5, 0},
      {"zero height", 5, 0, 0},
      {"negative width", -1, 5, 0},
      {"negative height", 5, -1, 0},
      {"row size overflows", INT32_MAX, 2, 0},
      {"image size overflows 32 bits", 100000, 100000, 0},
      {"allocation fails", 8, 8, 1},
  };
  for (const Creator& creator : kCreators) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(creator.name) + " " + c.name);
      const uint32_t liveBefore = Orvane_LiveBlockCount(kBitmapTag);
      host::HostBitmap bitmap;
      std::memset(&bitmap, 0xCC, sizeof bitmap);
      Orvane_FailNthAllocation(c.failNth);
      EXPECT_EQ(creator.create(&bitmap, c.width, c.height, 0, 0), -1);
      // Disarmed right after the call, so that a failure that was not used up cannot strike a
      // later request.
      Orvane_FailNthAllocation(0);
      EXPECT_EQ(Orvane_LiveBlockCount(kBitmapTag), liveBefore);
      // The descriptor held 0xCC bytes before the call, so the failed create itself must have
      // cleared the ownership flag.
      EXPECT_EQ(bitmap.Flags & host::kBitmapOwnsData, 0u);
      EXPECT_EQ(Orvane_BitmapRow(&bitmap, 0), nullptr);
      EXPECT_EQ(Z_BeginRowAccess(&bitmap, 0), -1);
      EXPECT_EQ(Z_DisposeBitmap(&bitmap), 0);
    }
  }
  EXPECT_EQ(Orvane_CreateBitmap(nullptr, 1, 1, 0, 0), -1);
  EXPECT_EQ(Orvane_CreateBitmapForWriting(nullptr, 1, 1, 0, 0), -1);
}

// Writes and reads are cut at the end of a row, while a row index outside the image is refused
// with -1. Row 3 of a bitmap three rows high is the first index too many.
TEST_F(BitmapTest, RowsAreWrittenAndReadWithinTheirBounds) {
  host::HostBitmap bitmap;
  ASSERT_EQ(Orvane_CreateBitmap(&bitmap, 2, 3, 0, 0), 1);  // 8 bytes a row
  const std::vector<uint8_t> pattern = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};

  // A write longer than a row stops at the row's end; the next row stays white.
  EXPECT_EQ(Orvane_WriteBitmapRow(&bitmap, pattern.data(), 1, 12), 1);
  // Replaces just the first two bytes of row 0 with 9 and 10. The other six stay white, as the
  // first read below expects.
  EXPECT_EQ(Orvane_WriteBitmapRow(&bitmap, pattern.data() + 8, 0, 2), 1);
  EXPECT_EQ(Orvane_WriteBitmapRow(&bitmap, pattern.data(), 3, 8), -1);
  EXPECT_EQ(Orvane_WriteBitmapRow(&bitmap, pattern.data(), -1, 8), -1);
  EXPECT_EQ(Orvane_WriteBitmapRow(&bitmap, nullptr, 0, 8), -1);

  // The result is the number of bytes copied, the smaller of the count and the row's 8 bytes.
  // Asking for 10 gives 8 and leaves the last two buffer bytes at 0xEE.
  struct Read {
    int32_t row;
    uint32_t count;
    int32_t result;
    std::vector<uint8_t> bytes;  // of the buffer afterwards (prefilled with 0xEE)
  };
  const std::vector<uint8_t> untouched(10, 0xEE);
  const Read reads[] = {
      {0, 8, 8, {9, 10, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xEE, 0xEE}},
      {1, 10, 8, {1, 2, 3, 4, 5, 6, 7, 8, 0xEE, 0xEE}},
      {1, 3, 3, {1, 2, 3, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},
      {2, 8, 8, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xEE, 0xEE}},
      {3, 8, -1, untouched},
      {-1, 8, -1, untouched},
  };
  ASSERT_EQ(Z_BeginRowAccess(&bitmap, 0), 1);
  for (const Read& r : reads) {
    SCOPED_TRACE("row " + std::to_string(r.row) + " count " + std::to_string(r.count));
    std::vector<uint8_t> buffer(10, 0xEE);
    EXPECT_EQ(Z_ReadBitmapRow(&bitmap, buffer.data(), r.row, r.count), r.result);
    EXPECT_EQ(buffer, r.bytes);
  }
  EXPECT_EQ(Z_EndRowAccess(&bitmap, 1, 1), 1);
  EXPECT_EQ(Orvane_BitmapRow(&bitmap, 3), nullptr);
  EXPECT_EQ(Orvane_BitmapRow(&bitmap, -1), nullptr);
  EXPECT_EQ(Z_DisposeBitmap(&bitmap), 1);
}

// Snapshots of the raw bytes show that opening an access changes the private area and nothing
// else, and that closing it restores every byte.
TEST_F(BitmapTest, RowAccessPairsLeaveTheDescriptorAsItWas) {
  host::HostBitmap bitmap;
  ASSERT_EQ(Orvane_CreateBitmap(&bitmap, 4, 4, 0, 0), 1);
  const std::vector<unsigned char> created = BytesOf(bitmap);

  // Opened twice, then ended three times below, so the last end has no matching begin.
  ASSERT_EQ(Z_BeginRowAccess(&bitmap, 0), 1);
  ASSERT_EQ(Z_BeginRowAccess(&bitmap, 0), 1);
  const std::vector<unsigned char> open = BytesOf(bitmap);
  EXPECT_FALSE(Differences(created, open).empty()) << "open accesses are counted";
  for (size_t offset : Differences(created, open)) {
    EXPECT_TRUE(InPrivateArea(offset)) << "byte 0x" << std::hex << offset << " changed";
  }
  // The result passed to the end of an access comes back unchanged.
  for (int32_t result : {1, 0, -7}) EXPECT_EQ(Z_EndRowAccess(&bitmap, 1, result), result);
  EXPECT_EQ(BytesOf(bitmap), created) << "unmatched ends do not drive the count below zero";

  // A fresh pair after the surplus end must come back to the created state as well.
  EXPECT_EQ(Z_BeginRowAccess(&bitmap, 0), 1);
  EXPECT_EQ(Z_EndRowAccess(&bitmap, 1, 1), 1);
  EXPECT_EQ(BytesOf(bitmap), created);
  EXPECT_EQ(Z_DisposeBitmap(&bitmap), 1);
}

TEST_F(BitmapTest, DisposeReleasesOnceAndToleratesRepeats) {
  const uint32_t liveBefore = Orvane_LiveBlockCount(kBitmapTag);
  host::HostBitmap bitmap;
  ASSERT_EQ(Orvane_CreateBitmap(&bitmap, 3, 2, 0, 0), 1);
  // Taken while the bitmap is live, so the copy keeps the ownership flag and the private data
  // after the original has been disposed of.
  const host::HostBitmap copy = bitmap;
  EXPECT_EQ(Orvane_LiveBlockCount(kBitmapTag), liveBefore + 1) << "a live bitmap is a live block";

  EXPECT_EQ(Z_DisposeBitmap(&bitmap), 1);
  EXPECT_EQ(Orvane_LiveBlockCount(kBitmapTag), liveBefore);
  EXPECT_EQ(bitmap.Flags & host::kBitmapOwnsData, 0u);
  const auto* bytes = reinterpret_cast<const unsigned char*>(&bitmap);
  EXPECT_TRUE(std::all_of(bytes + kPrivateBegin, bytes + kPrivateEnd,
                          [](unsigned char b) { return b == 0; }))
      << "the private area is cleared";

  // Dispose returns 1 when it released rows and 0 when there were none, so a repeated call is no
  // error. Reading a row or beginning an access on the emptied descriptor gives -1, while ending
  // one still hands back the result it was given.
  EXPECT_EQ(Z_DisposeBitmap(&bitmap), 0) << "nothing left to release";
  char buffer[16];
  EXPECT_EQ(Z_ReadBitmapRow(&bitmap, buffer, 0, sizeof buffer), -1);
  EXPECT_EQ(Z_BeginRowAccess(&bitmap, 0), -1);
  EXPECT_EQ(Z_EndRowAccess(&bitmap, 1, 5), 5);

  // A stale copy of the descriptor must not release or read the rows again.
  host::HostBitmap stale = copy;
  EXPECT_EQ(Z_ReadBitmapRow(&stale, buffer, 0, sizeof buffer), -1);
  // The copy still looks like a live bitmap, so its own fields are not enough to decide this. The
  // result must be 0, with nothing released twice.
  EXPECT_EQ(Z_DisposeBitmap(&stale), 0);

  // A zeroed descriptor that was never created counts as empty, and a null pointer gets the same
  // kind of answer.
  host::HostBitmap never{};
  EXPECT_EQ(Z_DisposeBitmap(&never), 0);
  EXPECT_EQ(Z_DisposeBitmap(nullptr), 0);
  EXPECT_EQ(Z_BeginRowAccess(nullptr, 0), -1);
  EXPECT_EQ(Z_ReadBitmapRow(nullptr, buffer, 0, 1), -1);
}

TEST_F(BitmapTest, WorksOnAnUnalignedDescriptor) {
  // The host may place a descriptor at any byte address.
  std::vector<unsigned char> storage(sizeof(host::HostBitmap) + 8);
  // One byte past the start of the vector's storage is an odd address. The 8 spare bytes keep the
  // shifted descriptor inside the vector.
  auto* bitmap = reinterpret_cast<host::HostBitmap*>(storage.data() + 1);
  ASSERT_EQ(Orvane_CreateBitmap(bitmap, 2, 2, 0, 0), 1);
  const uint8_t pixel[3] = {0x10, 0x20, 0x30};
  EXPECT_EQ(Orvane_WriteBitmapRow(bitmap, pixel, 1, 3), 1);
  ASSERT_EQ(Z_BeginRowAccess(bitmap, 0), 1);
  uint8_t row[8] = {};
  EXPECT_EQ(Z_ReadBitmapRow(bitmap, row, 1, sizeof row), 8);
  EXPECT_EQ(Z_EndRowAccess(bitmap, 1, 1), 1);
  // Three bytes were written to a row that began white, so the fourth must still be 0xFF.
  EXPECT_EQ(std::vector<uint8_t>(row, row + 4), (std::vector<uint8_t>{0x10, 0x20, 0x30, 0xFF}));
  EXPECT_EQ(Z_DisposeBitmap(bitmap), 1);
}

}  // namespace
}  // namespace kernel_test

// SPDX-License-Identifier: Apache-2.0
// fltInfo end to end through the exported function: staging, the engine,
// the host's sizing callback, and exactly the fields it writes.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "host/Exports.h"
#include "host/ResultCodes.h"
#include "hostkit/RecordsBuilder.h"
#include "host/Orvane.h"
#include "host/pexolt/orvane_admin.h"
#include "tests/support/MemoryFileSystem.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/WideText.h"
#include "tests/support/XpsFixture.h"

namespace pexolt {
namespace {

using testing::FixturePage;
using testing::XpsFixture;

using testing::U16;

// Fields of the packed host records are compared by value: a reference to
// one may be misaligned.
template <typename T>
T Value(T field) {
  return field;
}

// What the host's sizing callback was given, and what it leaves behind.
struct SizingProbe {
  int calls = 0;
  double width = 0, height = 0;
  // These start at -1 so that the zeros expected later must have come from the call.
  int32_t third = -1, fifth = -1;
  uint32_t xResolution = 0, yResolution = 0;
  // When false, the callback leaves Width and Height as it found them, which shows what fltInfo
  // put there beforehand.
  bool storeSize = true;
  bool zeroXResolution = false;
  double forcedWidth = 0, forcedHeight = 0;  // stored instead, when nonzero
};
// The callback's signature has no room for a context pointer, so it reaches the running test's
// probe through this global. SetUp points it at the fixture's member and TearDown clears it before
// that member is destroyed.
SizingProbe* g_probe = nullptr;

int32_t ProbeSizing(double width, double height, int32_t third, host::HostSizingOptions* sizing, int32_t fifth) {
  SizingProbe& probe = *g_probe;
  ++probe.calls;
  probe.width = width;
  probe.height = height;
  probe.third = third;
  probe.fifth = fifth;
  probe.xResolution = sizing->XResolution;
  probe.yResolution = sizing->YResolution;
  // Each forced value replaces its own side alone; a side left at zero gets back the size the
  // callback was given.
  if (probe.storeSize) {
    sizing->Width = probe.forcedWidth != 0 ? probe.forcedWidth : width;
    sizing->Height = probe.forcedHeight != 0 ? probe.forcedHeight : height;
  }
  // Done after the resolution was recorded, so the probe keeps what arrived and not this zero.
  if (probe.zeroXResolution) sizing->XResolution = 0;
  // Requests answered with this value still return 1, so the callback's return is not passed on as
  // the result of fltInfo.
  return 77;
}

class InfoRequestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_probe = &probe_;
    // The default resolution is kernel state shared between tests. It is set here and again in
    // TearDown, because some tests change it.
    Orvane_SetDefaultResolution(96, 96);
    XpsFixture fixture;
    fixture.Document({testing::LetterPage(), testing::A4Page(), testing::LetterPage()});
    // A second document in the same package. Its single page follows the three above, so it is
    // page 4 of 4, and its odd size of 640 by 480 makes it easy to recognise.
    fixture.Document({[] { FixturePage p; p.width = "640"; p.height = "480"; return p; }()});
    path_ = (scratch_.path() / "doc.xps").string();
    fixture.WriteTo(path_);
    std::filesystem::create_directory(scratch_.path() / "tmp");
    setenv("TMPDIR", (scratch_.path() / "tmp").c_str(), 1);
  }
  void TearDown() override {
    Orvane_SetDefaultResolution(96, 96);
    g_probe = nullptr;
    EXPECT_TRUE(std::filesystem::is_empty(scratch_.path() / "tmp")) << "a temporary file was left";
    EXPECT_EQ(Orvane_LiveBlockCount(nullptr), 0u);
  }

  // Builds a request for the fixture's file unless another name is given. A resolution of 0 asks
  // for the kernel's default. The caller may still change the record before passing it to fltInfo.
  std::unique_ptr<hostkit::InfoRequest> Request(int32_t page, uint32_t xres = 0, uint32_t yres = 0,
                                                const std::string& name = "") {
    auto request = std::make_unique<hostkit::InfoRequest>(U16(name.empty() ? path_ : name), page, xres, yres);
    request->record()->pfnPageSizing = ProbeSizing;
    return request;
  }

  testing::ScratchFolder scratch_;
  SizingProbe probe_;
  std::string path_;
};

TEST(FilterExports, NullRecordIsRefusedBeforeAnythingElse) {
  // The count of allocations made, not of live blocks, is compared, so even a block taken and
  // freed again would be noticed.
  const uint64_t allocations = Orvane_AllocationCount();
  EXPECT_EQ(fltInfo(nullptr), -13);
  EXPECT_EQ(fltLoad(nullptr), -13);
  EXPECT_EQ(fltSave(nullptr), -13);
  EXPECT_EQ(fltDeletePage(nullptr), -13);
  EXPECT_EQ(Orvane_AllocationCount(), allocations);
}

TEST_F(InfoRequestTest, DescribesThePage) {
  auto request = Request(2, 300, 300);
  ASSERT_EQ(fltInfo(request->record()), 1);
  const host::HostFileInfo& info = request->fileInfo();
  EXPECT_EQ(info.TotalPages, 4);
  EXPECT_EQ(info.PageNumber, 2);
  EXPECT_EQ(info.Format, 322);
  EXPECT_EQ(info.BitsPerPixel, 24);
  EXPECT_EQ(info.Field444, 1);
  EXPECT_EQ(probe_.third, 0);
  EXPECT_EQ(probe_.fifth, 0);
  // The page is sized once per request.
  EXPECT_EQ(probe_.calls, 1);
}

// The sizing arithmetic: W x X / 96 in double precision, then truncation of
// what the callback leaves.
TEST_F(InfoRequestTest, SizingTable) {
  // Page 2 at 300 shows the steps: 793 x 300 / 96 = 2478.125 and 1122 x 300 / 96 = 3506.25 reach
  // the callback, and truncation gives 2478 by 3506. A row of 2478 pixels takes 7434 bytes at 24
  // bits each, rounded up to 7436. Page 4 uses different resolutions for the two axes, so swapping
  // them would show.
  const struct {
    int32_t page;
    uint32_t xres, yres;      // in the record; 0 asks for the default
    uint32_t defaultRes;      // the kernel's
    double sizedWidth, sizedHeight;
    int32_t width, height;
    uint32_t imageSize;
    int32_t xOut, yOut;
  } cases[] = {
      {1, 0, 0, 96, 816.0, 1056.0, 816, 1056, 2448u * 1056u, 96, 96},
      {1, 150, 150, 96, 1275.0, 1650.0, 1275, 1650, 6316200u, 150, 150},
      {1, 0, 0, 150, 1275.0, 1650.0, 1275, 1650, 6316200u, 150, 150},
      {2, 300, 300, 96, 2478.125, 3506.25, 2478, 3506, 7436u * 3506u, 300, 300},
      {4, 72, 144, 96, 480.0, 720.0, 480, 720, 1440u * 720u, 72, 144},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.page) + " at " + std::to_string(c.xres));
    // Set before each request, since rows 2 and 3 must give the same size by different routes: 150
    // from the record, and 150 from the default.
    Orvane_SetDefaultResolution(c.defaultRes, c.defaultRes);
    auto request = Request(c.page, c.xres, c.yres);
    ASSERT_EQ(fltInfo(request->record()), 1);
    EXPECT_EQ(probe_.width, c.sizedWidth);
    EXPECT_EQ(probe_.height, c.sizedHeight);
    const host::HostFileInfo& info = request->fileInfo();
    EXPECT_EQ(info.Width, c.width);
    EXPECT_EQ(info.Height, c.height);
    EXPECT_EQ(info.ImageSize, c.imageSize);
    EXPECT_EQ(info.XResolution, c.xOut);
    EXPECT_EQ(info.YResolution, c.yOut);
    EXPECT_EQ(request->sizing().XResolution, c.xres) << "the record's own sizing block is not changed";
    // The callback did store a width through its pointer, yet the record still holds 0.0, so the
    // callback works on a copy of the block.
    EXPECT_EQ(Value(request->sizing().Width), 0.0);
  }
}

TEST_F(InfoRequestTest, ImageSizeRoundsRowsToWholeWords) {
  // One pixel takes 3 bytes and its row 4; two take 6 and 8; three take 9 and 12. The last case
  // shows that truncation comes first: 5.99 becomes 5 pixels, or 15 bytes rounded to 16, and 2.5
  // becomes 2 rows, giving 32.
  const struct {
    double width, height;
    uint32_t imageSize;
  } cases[] = {{1, 1, 4}, {2, 1, 8}, {3, 1, 12}, {816, 1056, 2585088}, {5.99, 2.5, 16 * 2}};
  for (const auto& c : cases) {
    probe_.forcedWidth = c.width;
    probe_.forcedHeight = c.height;
    auto request = Request(1);
    ASSERT_EQ(fltInfo(request->record()), 1);
    EXPECT_EQ(request->fileInfo().ImageSize, c.imageSize) << c.width << " x " << c.height;
  }
}

TEST_F(InfoRequestTest, PageSizeBlockOnlyWhenTheRecordHasOne) {
  // 2176 is 0x880, the offset where the page size block begins, so a record of that size ends just
  // before it. 2268 takes the block in.
  for (uint32_t structSize : {2176u, 2268u}) {
    auto request = Request(1);
    request->SetFileInfoSize(structSize);
    // A marker value: it must survive when the block is outside the stated size, and be replaced
    // by 1 when it is inside.
    request->fileInfo().PageUnit = 55;
    ASSERT_EQ(fltInfo(request->record()), 1);
    const host::HostFileInfo& info = request->fileInfo();
    if (structSize == 2268u) {
      EXPECT_EQ(info.HasPageSize, 1);
      EXPECT_EQ(Value(info.PageWidth), 8.5);
      EXPECT_EQ(Value(info.PageHeight), 11.0);
      EXPECT_EQ(info.PageUnit, 1);
    } else {
      EXPECT_EQ(info.HasPageSize, 0);
      EXPECT_EQ(Value(info.PageWidth), 0.0);
      EXPECT_EQ(Value(info.PageHeight), 0.0);
      EXPECT_EQ(info.PageUnit, 55);
    }
  }
}

TEST_F(InfoRequestTest, CallbackThatLeavesTheSizeAlone) {
  probe_.storeSize = false;
  auto request = Request(1, 150, 150);
  // The copy handed to the callback starts with the record's own Width and Height. With nothing
  // stored over them they become the result, truncated from 640.99 and 480.5, and not the 1275 by
  // 1650 computed for this page at 150.
  request->sizing().Width = 640.99;
  request->sizing().Height = 480.5;
  ASSERT_EQ(fltInfo(request->record()), 1);
  EXPECT_EQ(request->fileInfo().Width, 640);
  EXPECT_EQ(request->fileInfo().Height, 480);
}

TEST_F(InfoRequestTest, ResolutionZeroedByTheCallbackBecomesTheDefault) {
  // The two defaults differ so that a mix-up of axes would show. The callback zeroes X alone, so X
  // becomes 120 while Y keeps the requested 200.
  Orvane_SetDefaultResolution(120, 130);
  probe_.zeroXResolution = true;
  auto request = Request(1, 200, 200);
  ASSERT_EQ(fltInfo(request->record()), 1);
  EXPECT_EQ(probe_.xResolution, 200u);
  EXPECT_EQ(request->fileInfo().XResolution, 120);
  EXPECT_EQ(request->fileInfo().YResolution, 200);
}

TEST_F(InfoRequestTest, PageNumberBelowOneDescribesPageOne) {
  for (int32_t page : {0, -5}) {
    auto request = Request(page);
    ASSERT_EQ(fltInfo(request->record()), 1);
    // The correction is written back into the caller's options as well as into the file info.
    EXPECT_EQ(request->options().PageNumber, 1);
    EXPECT_EQ(request->fileInfo().PageNumber, 1);
    EXPECT_EQ(request->fileInfo().Width, 816);
  }
}

// The bytes of the record that a call may write, by offset and length.
std::set<size_t> WrittenBytes(bool success, bool pageSizeBlock) {
  std::set<size_t> bytes;
  auto add = [&](size_t offset, size_t size) {
    for (size_t i = 0; i < size; ++i) bytes.insert(offset + i);
  };
  // Allowed on failure too, unlike the fields below.
  add(offsetof(host::HostFileInfo, PageNumber), 4);
  if (success) {
    for (size_t offset : {0x004, 0x408, 0x40C, 0x410, 0x418, 0x444, 0x450, 0x454, 0x458}) add(offset, 4);
    // The block covers 24 bytes, from 0x880 up to but not including 0x898.
    if (pageSizeBlock) add(0x880, 0x898 - 0x880);
  }
  return bytes;
}

TEST_F(InfoRequestTest, WritesNoByteBeyondItsFields) {
  const struct {
    int32_t page;
    int32_t result;
  } cases[] = {{3, 1}, {0, 1}, {5, -9}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page);
    auto request = Request(c.page);
    auto* bytes = reinterpret_cast<unsigned char*>(&request->fileInfo());
    // The first four bytes keep what the builder put there and are left out of the check. The rest
    // is filled with a pattern before the call, so a changed byte outside the allowed set gives
    // away a stray write. Page 5 covers the failing path, as the file has four pages.
    std::memset(bytes + 4, 0xA5, sizeof(host::HostFileInfo) - 4);
    ASSERT_EQ(fltInfo(request->record()), c.result);
    const std::set<size_t> allowed = WrittenBytes(c.result == 1, true);
    for (size_t i = 4; i < sizeof(host::HostFileInfo); ++i) {
      if (allowed.count(i) == 0) {
        ASSERT_EQ(bytes[i], 0xA5) << "byte 0x" << std::hex << i;
      }
    }
  }
}

TEST_F(InfoRequestTest, PageBeyondTheLastFailsAndKeepsTheOptions) {
  auto request = Request(5);
  // A marker that a failed call must leave in place. The options keep 5 as well: a page number too
  // high is refused, not lowered to the last page.
  request->fileInfo().TotalPages = 99;
  EXPECT_EQ(fltInfo(request->record()), -9);
  EXPECT_EQ(request->options().PageNumber, 5);
  EXPECT_EQ(request->fileInfo().TotalPages, 99);
  EXPECT_EQ(probe_.calls, 0);
}

TEST_F(InfoRequestTest, FilesThatCannotBeDescribed) {
  const std::string notZip = (scratch_.path() / "not.xps").string();
  // One file exists but is no package, and the other is never created; both end in the same
  // result, with Format left at 0.
  testing::WriteFileBytes(notZip, "plain text, no package");
  for (const std::string& name : {notZip, (scratch_.path() / "absent.xps").string()}) {
    auto request = Request(1, 0, 0, name);
    EXPECT_EQ(fltInfo(request->record()), -9) << name;
    EXPECT_EQ(request->fileInfo().Format, 0);
  }
}

// A bare name is read through the host's own routines and its handle, copied
// to a temporary file for the engine, and the copy removed afterwards.
TEST_F(InfoRequestTest, BareNameGoesThroughTheHostsRoutines) {
  testing::MemoryFileSystem fs;
  fs.AddFile(u"doc.xps", testing::ReadFileBytes(path_));
  fs.AddFile(u"text.xps", "not a package at all");
  fs.Install();
  for (const auto& [name, expected] : {std::pair{u"doc.xps", 1}, std::pair{u"text.xps", -9}}) {
    // The test opens the handle as the host would, and the request must leave it open whether or
    // not the file turns out to be a package.
    const int32_t handle = fs.HostOpen(name);
    hostkit::InfoRequest request(name, 4, 0, 0);
    request.record()->pfnPageSizing = ProbeSizing;
    request.SetFileHandle(handle);
    EXPECT_EQ(fltInfo(request.record()), expected);
    EXPECT_TRUE(fs.IsHandleOpen(handle)) << "the host's handle stays open";
    if (expected == 1) {
      EXPECT_EQ(request.fileInfo().Width, 640);
      EXPECT_EQ(request.fileInfo().TotalPages, 4);
    }
    // Checked inside the loop so that a leftover copy is reported for the file that caused it.
    EXPECT_TRUE(std::filesystem::is_empty(scratch_.path() / "tmp"));
  }
  EXPECT_TRUE(fs.IsCurrentSet());
}

TEST_F(InfoRequestTest, AllocationFailureWhileStaging) {
  testing::MemoryFileSystem fs;
  fs.AddFile(u"doc.xps", testing::ReadFileBytes(path_));
  fs.Install();
  hostkit::InfoRequest request(u"doc.xps", 1, 0, 0);
  request.SetFileHandle(fs.HostOpen(u"doc.xps"));
  // Armed last, so that the first allocation inside fltInfo is the one that fails and not one made
  // in preparation. The bare name is needed to reach the copying stage. The result is -1, distinct
  // from the -9 of an unreadable file.
  Orvane_FailNthAllocation(1);
  EXPECT_EQ(fltInfo(request.record()), -1);
  Orvane_FailNthAllocation(0);
  EXPECT_TRUE(fs.IsCurrentSet());
}

}  // namespace
}  // namespace pexolt

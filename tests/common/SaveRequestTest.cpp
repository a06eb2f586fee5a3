// SPDX-License-Identifier: Apache-2.0
// fltSave end to end through the exported function: the host's image writer,
// the image page writers, the merges and the move over the target.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/XpsInterop.h"
#include "engine/platform/package/Package.h"
#include "engine/platform/xps/XpsReaders.h"
#include "host/Exports.h"
#include "hostkit/HostFunctions.h"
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

// What the host's image writer was asked, and what it answers.
struct WriterProbe {
  int calls = 0;
  int32_t hostFormat = 0, quality = 0, bitsPerPixel = 0;
  uint32_t saveFlags = 0;
  int32_t answer = 0;  // 0: write the file with hostkit and return its result
  // Meaningful only while g_fs is set; true when the in-memory routines were not the current ones
  // during the writer's call.
  bool plainRoutinesInstalled = false;
};
WriterProbe* g_writer = nullptr;
// Null except in the test that checks which file routines are current while the host's writer
// runs.
testing::MemoryFileSystem* g_fs = nullptr;

int32_t ProbeWriter(const char16_t* name, host::HostBitmap* bitmap, int32_t hostFormat, int32_t bitsPerPixel,
                    int32_t quality, uint32_t saveFlags, void* seventh, void* eighth, host::HostFileOptions* options) {
  WriterProbe& probe = *g_writer;
  ++probe.calls;
  probe.hostFormat = hostFormat;
  probe.quality = quality;
  probe.bitsPerPixel = bitsPerPixel;
  probe.saveFlags = saveFlags;
  if (g_fs != nullptr) probe.plainRoutinesInstalled = !g_fs->IsCurrentSet();
  // A nonzero answer returns before any image is written, which stands for a writer that fails.
  if (probe.answer != 0) return probe.answer;
  return hostkit::SaveBitmapFile(name, bitmap, hostFormat, bitsPerPixel, quality, saveFlags, seventh, eighth, options);
}

// Tests give each page a size of its own, such as 101 by 201, so that the order of pages can be
// read back from the sizes alone.
FixturePage Page(int width, int height) {
  FixturePage page;
  page.width = std::to_string(width);
  page.height = std::to_string(height);
  return page;
}

// The size of every page, in order, and the number of fixed documents.
struct Layout {
  std::vector<std::pair<int, int>> pages;
  size_t documents = 0;
};

// Counts the documents through the package reader, then closes the package and asks the engine for
// one page after another.
Layout ReadLayout(const std::string& path) {
  Layout layout;
  auto package = package::Package::Open(path, package::FileMode::Open, package::FileAccess::Read, package::FileShare::Read);
  layout.documents = xps::FixedDocumentSequenceReader(*package).FixedDocuments().size();
  package.reset();
  for (int32_t page = 1;; ++page) {
    // Reset on every turn, because the unchanged -1 is what marks the end of the file.
    int32_t width = -1, height = -1, total = 0;
    EXPECT_EQ(XpsInteropGetPageInfo(U16(path).c_str(), page, &width, &height, &total), 1);
    // Asking for the page after the last still returns 1 but leaves the width untouched. A failed
    // call ends the loop the same way, after the expectation above has reported it.
    if (width < 0) break;
    layout.pages.emplace_back(width, height);
  }
  return layout;
}

using Sizes = std::vector<std::pair<int, int>>;
// The saved page: a 50 x 40 bitmap at 96 dpi, one pixel per unit.
const std::pair<int, int> kNew{50, 40};

class SaveRequestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_writer = &writer_;
    std::filesystem::create_directory(scratch_.path() / "tmp");
    setenv("TMPDIR", (scratch_.path() / "tmp").c_str(), 1);
    // The resolution of 96 dpi makes 50 by 40 pixels a page of 50 by 40 units, the size kNew
    // expects.
    ASSERT_EQ(bitmap_.Create(50, 40, 96, 96), 1);
    // Only the path is set here. A test that needs an existing target writes it first.
    target_ = (scratch_.path() / "target.xps").string();
  }
  void TearDown() override {
    g_writer = nullptr;
    // Released by hand because members are destroyed only after TearDown, and the bitmap's own
    // block would otherwise be counted below.
    bitmap_.Reset();
    EXPECT_TRUE(std::filesystem::is_empty(scratch_.path() / "tmp")) << "a temporary file was left";
    EXPECT_EQ(Orvane_LiveBlockCount(nullptr), 0u);
  }

  // Each inner list becomes one fixed document, so page numbers can run across several documents.
  void WriteTarget(std::vector<std::vector<FixturePage>> documents) {
    XpsFixture fixture;
    for (auto& pages : documents) fixture.Document(std::move(pages));
    fixture.WriteTo(target_);
  }
  void ThreePages() { WriteTarget({{Page(101, 201), Page(102, 202), Page(103, 203)}}); }

  // Runs one fltSave with ProbeWriter in the place of the host's image writer. An empty name means
  // target_; a bare name such as "out.xps" takes the path through the host's file routines.
  int32_t Save(uint32_t flags, int32_t page, int32_t format = host::kFormatXpsJpeg444, int32_t quality = 0,
               const std::string& name = "") {
    hostkit::SaveRequest request(U16(name.empty() ? target_ : name), bitmap_.get(), format);
    request.record()->pfnSaveBitmapFile = ProbeWriter;
    request.SetOptionFlags(flags);
    request.SetPageNumber(page);
    request.SetQualityFactor(quality);
    return fltSave(request.record());
  }

  testing::ScratchFolder scratch_;
  WriterProbe writer_;
  hostkit::ScopedBitmap bitmap_;
  std::string target_;
};

// Formats 325 and 326 hand the quality on raised by 2 and capped at 255: 100 becomes 102, 253 and
// 300 both become 255. There is no lower cap, so -10 becomes -8. Format 322 passes the quality
// unchanged, even 400, and 324 turns 100 into 2.
TEST_F(SaveRequestTest, FormatsAndQualities) {
  const struct {
    int32_t format, quality;
    int32_t hostFormat, hostQuality;
  } cases[] = {
      {324, 100, 10, 2}, {325, 100, 23, 102}, {326, 253, 21, 255}, {326, 300, 21, 255},
      {325, -10, 23, -8}, {322, 7, 75, 7},     {322, 400, 75, 400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.format) + " quality " + std::to_string(c.quality));
    // A fresh probe for each case, so that values left by the previous save cannot pass the
    // checks.
    writer_ = WriterProbe{};
    ASSERT_EQ(Save(0, 1, c.format, c.quality), 1);
    EXPECT_EQ(writer_.hostFormat, c.hostFormat);
    EXPECT_EQ(writer_.quality, c.hostQuality);
    EXPECT_EQ(writer_.bitsPerPixel, 24);
    EXPECT_EQ(ReadLayout(target_).pages, Sizes{kNew});
  }
}

TEST_F(SaveRequestTest, FormatsTheFilterDoesNotWrite) {
  // 75 is a format the filter asks of the host's writer for 322, yet it is not one the filter
  // accepts itself. The refusal comes before the writer is called and before a target is created.
  for (int32_t format : {323, 0, 75, -1}) {
    EXPECT_EQ(Save(0, 1, format), -27) << format;
  }
  EXPECT_EQ(writer_.calls, 0);
  EXPECT_FALSE(std::filesystem::exists(target_));
}

TEST_F(SaveRequestTest, HostImageWriterResult) {
  ThreePages();
  const std::string before = testing::ReadFileBytes(target_);
  for (int32_t answer : {0 - 3, -1}) {
    writer_.answer = answer;
    // The writer's own code comes back unchanged, and the target keeps its bytes because the merge
    // never gets a new page.
    EXPECT_EQ(Save(host::kSaveFlagAppend, 1), answer);
    EXPECT_EQ(testing::ReadFileBytes(target_), before);
  }
}

TEST_F(SaveRequestTest, UseImageDpiTakesThePageSizeFromTheResolution) {
  // Different resolutions on the two axes show that each is applied by itself: 50 * 96 / 192 = 25
  // units wide and 40 * 96 / 48 = 80 units high. Without the flag a pixel stays one unit, and
  // 0x100 does not switch it on.
  bitmap_.get()->XResolution = 192;
  bitmap_.get()->YResolution = 48;
  const struct {
    uint32_t flags;
    std::pair<int, int> size;
  } cases[] = {{host::kSaveFlagUseImageDpi, {25, 80}}, {0x100, {50, 40}}, {0, {50, 40}}};
  for (const auto& c : cases) {
    for (int32_t format : {host::kFormatXps, host::kFormatXpsJpeg444}) {
      ASSERT_EQ(Save(c.flags, 1, format), 1);
      EXPECT_EQ(ReadLayout(target_).pages, Sizes{c.size}) << std::hex << c.flags << " format " << std::dec << format;
    }
  }
}

// Which mode the flags and the page number choose, seen in what the target becomes.
TEST_F(SaveRequestTest, ModeTable) {
  // 0x4 appends, and so does 0x400 with page -1. 0x800 alone inserts before the given page, and
  // together with 0x400 it replaces that page. With no flags the page number decides: 2 and above
  // append, even 7 in a file of three pages, while 1 and below start a new file.
  const struct {
    uint32_t flags;
    int32_t page;
    Sizes pages;
  } cases[] = {
      {0x4, 3, {{101, 201}, {102, 202}, {103, 203}, kNew}},
      {0x400, -1, {{101, 201}, {102, 202}, {103, 203}, kNew}},
      {0xC00, 2, {{101, 201}, kNew, {103, 203}}},
      {0x800, 2, {{101, 201}, kNew, {102, 202}, {103, 203}}},
      {0, 2, {{101, 201}, {102, 202}, {103, 203}, kNew}},
      {0, 7, {{101, 201}, {102, 202}, {103, 203}, kNew}},
      {0, 1, {kNew}},
      {0, 0, {kNew}},
      {0, -2, {kNew}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("flags " + std::to_string(c.flags) + " page " + std::to_string(c.page));
    // Written anew for each case, since the previous save has changed the target.
    ThreePages();
    ASSERT_EQ(Save(c.flags, c.page), 1);
    EXPECT_EQ(ReadLayout(target_).pages, c.pages);
  }
}

TEST_F(SaveRequestTest, InsertAndReplacePositions) {
  // For three pages an insert takes positions 1 to 4. Positions outside the range, such as 0 and
  // 5, still return 1 but leave the pages as they were, and the new page goes nowhere. Replace
  // treats 0 the same way.
  const struct {
    uint32_t flags;
    int32_t page;
    Sizes pages;
  } cases[] = {
      {host::kSaveFlagInsert, 1, {kNew, {101, 201}, {102, 202}, {103, 203}}},
      {host::kSaveFlagInsert, 4, {{101, 201}, {102, 202}, {103, 203}, kNew}},  // before the end: appended
      {host::kSaveFlagInsert, 5, {{101, 201}, {102, 202}, {103, 203}}},
      {host::kSaveFlagInsert, 0, {{101, 201}, {102, 202}, {103, 203}}},
      {host::kSaveFlagReplace, 1, {kNew, {102, 202}, {103, 203}}},
      {host::kSaveFlagReplace, 3, {{101, 201}, {102, 202}, kNew}},  // the last page: the new one goes last
      {host::kSaveFlagReplace, 0, {{101, 201}, {102, 202}, {103, 203}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("flags " + std::to_string(c.flags) + " page " + std::to_string(c.page));
    ThreePages();
    ASSERT_EQ(Save(c.flags, c.page), 1);
    const Layout layout = ReadLayout(target_);
    EXPECT_EQ(layout.pages, c.pages);
    // Insert and replace put the page into the existing document, whereas an append adds a
    // document.
    EXPECT_EQ(layout.documents, 1u);
  }
}

TEST_F(SaveRequestTest, AppendAddsADocumentOfItsOwn) {
  WriteTarget({{Page(101, 201), Page(102, 202)}, {Page(103, 203)}});
  ASSERT_EQ(Save(host::kSaveFlagAppend, 1), 1);
  const Layout layout = ReadLayout(target_);
  // Two documents before and one for the appended page, although the page number passed is 1.
  EXPECT_EQ(layout.documents, 3u);
  EXPECT_EQ(layout.pages, (Sizes{{101, 201}, {102, 202}, {103, 203}, kNew}));
}

// Pages are counted over all fixed documents, as info and load count them.
TEST_F(SaveRequestTest, ReplaceInTheSecondDocument) {
  WriteTarget({{Page(101, 201), Page(102, 202)}, {Page(103, 203), Page(104, 204)}});
  // Page 3 over the whole file is the first page of the second document, so 103 gives way and 104
  // stays.
  ASSERT_EQ(Save(host::kSaveFlagReplace, 3), 1);
  EXPECT_EQ(ReadLayout(target_).pages, (Sizes{{101, 201}, {102, 202}, kNew, {104, 204}}));
}

TEST_F(SaveRequestTest, NewFileReplacesWhatWasThere) {
  // Five pages against one new page, so anything kept from the old file would show in the layout.
  WriteTarget({{Page(1, 1), Page(2, 2), Page(3, 3), Page(4, 4), Page(5, 5)}});
  ASSERT_EQ(Save(0, 1), 1);
  EXPECT_EQ(ReadLayout(target_).pages, Sizes{kNew});
}

TEST_F(SaveRequestTest, MissingTarget) {
  // Append has nothing to merge with here and simply creates the file. Insert and replace need an
  // existing package and must not leave a new file behind when they fail.
  ASSERT_EQ(Save(host::kSaveFlagAppend, 1), 1);
  EXPECT_EQ(ReadLayout(target_).pages, Sizes{kNew});
  // The append above created the target, so it is removed to make it missing again.
  std::filesystem::remove(target_);
  EXPECT_EQ(Save(host::kSaveFlagInsert, 1), -9);
  EXPECT_FALSE(std::filesystem::exists(target_));
  EXPECT_EQ(Save(host::kSaveFlagReplace, 1), -9);
  EXPECT_FALSE(std::filesystem::exists(target_));
}

// A replace whose merge fails leaves the target as it was.
TEST_F(SaveRequestTest, FailedReplaceKeepsTheTarget) {
  // The bytes start like a ZIP file but hold no package, so the failure comes from reading the
  // target and not from its absence.
  testing::WriteFileBytes(target_, "PK\x03\x04 but no package at all");
  const std::string before = testing::ReadFileBytes(target_);
  EXPECT_EQ(Save(host::kSaveFlagReplace, 2), -9);
  EXPECT_EQ(testing::ReadFileBytes(target_), before);
}

TEST_F(SaveRequestTest, FailedMoveIsReported) {
  // The folder does not exist, so the finished page cannot be put in place. The code is -14,
  // unlike the -9 of a failed merge.
  const std::string unreachable = (scratch_.path() / "no-such-folder" / "target.xps").string();
  EXPECT_EQ(Save(host::kSaveFlagAppend, 1, host::kFormatXpsJpeg444, 0, unreachable), -14);
}

// A bare target goes through the host's own routines, in blocks of 1000 bytes.
TEST_F(SaveRequestTest, BareTargetIsCopiedThroughTheHostsRoutines) {
  testing::MemoryFileSystem fs;
  g_fs = &fs;
  fs.AddFile(u"out.xps", std::string(200000, 'z'));  // longer than what replaces it
  // Installed before the save, so that the bare name reaches this in-memory file and not the
  // working directory.
  fs.Install();
  ASSERT_EQ(Save(0, 1, host::kFormatXps, 0, "out.xps"), 1);
  EXPECT_TRUE(writer_.plainRoutinesInstalled) << "the host's image writer runs under the plain routines";
  const std::string& copy = fs.Contents(u"out.xps");
  // A copy that did not shorten the old file would still be 200000 bytes long.
  ASSERT_LT(copy.size(), 200000u);
  std::vector<uint32_t> writes;
  for (const auto& call : fs.CallsOf("write")) writes.push_back(call.count);
  ASSERT_FALSE(writes.empty());
  // All blocks but the last are full. A file of 2345 bytes, for example, would be written as 1000,
  // 1000 and 345; an exact multiple ends with a full block.
  for (size_t i = 0; i + 1 < writes.size(); ++i) EXPECT_EQ(writes[i], 1000u);
  EXPECT_EQ(writes.back(), copy.size() % 1000 == 0 ? 1000u : copy.size() % 1000);
  EXPECT_EQ(fs.OpenHandleCount(), 0u);
  // The save has to put the host's routines back after running the image writer under the plain
  // ones.
  EXPECT_TRUE(fs.IsCurrentSet());
  fs.Uninstall();
  // The pointer refers to a local of this test, so it is cleared before that local goes away.
  g_fs = nullptr;

  // The layout is read by path from the disk, so the in-memory copy is first written out as a real
  // file.
  const std::string real = (scratch_.path() / "copy.xps").string();
  testing::WriteFileBytes(real, copy);
  EXPECT_EQ(ReadLayout(real).pages, Sizes{kNew});
}

TEST_F(SaveRequestTest, BareTargetThatCannotBeOpened) {
  testing::MemoryFileSystem fs;
  fs.Install();
  fs.FailOpens(true);
  EXPECT_EQ(Save(0, 1, host::kFormatXps, 0, "out.xps"), -14);
  // Opens work again, so the next failure can come only from the allocation.
  fs.FailOpens(false);
  Orvane_FailNthAllocation(1);
  EXPECT_EQ(Save(0, 1, host::kFormatXps, 0, "out.xps"), -1);
  Orvane_FailNthAllocation(0);
  // The host's routines must be current again after failed saves too, not just after a successful
  // one.
  EXPECT_TRUE(fs.IsCurrentSet());
}

}  // namespace
}  // namespace pexolt

// SPDX-License-Identifier: Apache-2.0
// Input staging: which name the engine gets, and how a bare-named file is
// copied through the host's routines into a temporary file of our own.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "Common/Xps/InputStaging.h"
#include "Common/Xps/Memory.h"
#include "host/ResultCodes.h"
#include "host/Orvane.h"
#include "host/pexolt/orvane_admin.h"
#include "tests/support/Corpus.h"
#include "tests/support/MemoryFileSystem.h"
#include "tests/support/ScratchFolder.h"

namespace pexolt {
namespace {

using common::IsBareFileName;
using common::StageInputFile;
using testing::MemoryFileSystem;
using testing::ScratchFolder;

// Only the four signature bytes are ZIP. The rest runs through the alphabet by position, and as
// 1000 is not a multiple of 26, neighbouring blocks of 1000 bytes differ, so a block repeated or
// dropped by the copy would show.
std::string ZipLikeData(size_t size) {
  std::string data = std::string("PK\x03\x04", 4);
  while (data.size() < size) data.push_back(static_cast<char>('a' + data.size() % 26));
  data.resize(size);
  return data;
}

// Reads through the C++ library and not the host's routines, so it checks the copy independently.
// A file that cannot be opened reads as an empty string.
std::string ReadRealFile(const std::u16string& name) {
  std::ifstream in(std::filesystem::path(name), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class InputStagingTest : public ::testing::Test {
 protected:
  void SetUp() override { fs_.Install(); }
  void TearDown() override {
    // Must come before Uninstall, which takes the routines away again.
    EXPECT_TRUE(fs_.IsCurrentSet()) << "the host's routines must be in force after staging";
    fs_.Uninstall();
    EXPECT_EQ(Orvane_LiveBlockCount(common::kSourceTag), 0u);
  }

  ScratchFolder scratch_;
  MemoryFileSystem fs_;
};

TEST(IsBareFileName, Table) {
  // A backslash, a slash or a colon anywhere makes a name not bare, even in a:b, where no folder
  // is spelled out. Letters outside ASCII make no difference.
  const struct {
    const char16_t* name;
    bool bare;
  } cases[] = {
      {u"a.xps", true},          {u"", true},
      {u"C:\\docs\\a.xps", false}, {u"docs/a.xps", false},
      {u"a:b", false},           {u"/abs/a.xps", false},
      {u"\u00e9t\u00e9.xps", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsBareFileName(c.name), c.bare) << std::filesystem::path(c.name).string();
  }
}

TEST_F(InputStagingTest, NameWithFolderIsHandedOverWithoutTouchingAnything) {
  for (const char16_t* name : {u"C:\\docs\\a.xps", u"docs/a.xps", u"a:b"}) {
    std::u16string staged;
    EXPECT_EQ(StageInputFile(name, 0, 0, staged), common::kStagedPath);
    EXPECT_EQ(staged, name);
  }
  // The names point at no real files, and the stage still succeeds: it passes them on without
  // looking, and leaves a missing file for later steps to find.
  EXPECT_TRUE(fs_.CallsOf("open").empty());
  EXPECT_TRUE(scratch_.Files().empty());
}

TEST_F(InputStagingTest, PathLongerThanTheOldBuffersIsKeptWhole) {
  // 407 units in all: the leading slash, 400 letters and the six of /a.xps.
  const std::u16string name = u"/" + std::u16string(400, u'd') + u"/a.xps";
  std::u16string staged;
  EXPECT_EQ(StageInputFile(name.c_str(), 0, 0, staged), common::kStagedPath);
  EXPECT_EQ(staged, name);
}

// The source goes through the host's routines in blocks of 1000 bytes after a
// 50-byte look at its head; the copy lands in a real temporary file.
TEST_F(InputStagingTest, BareNameIsCopiedInBlocks) {
  // The copy begins again at the start after the look at the head, so the first 50 bytes are read
  // twice. It ends at the first block that comes back short: 2500 bytes end with a read of 500,
  // while 2000 need one more read that returns 0. With 20 bytes, both reads return 20.
  const struct {
    size_t size;
    std::vector<uint32_t> reads;
    std::vector<int32_t> results;
  } cases[] = {
      {2500, {50, 1000, 1000, 1000}, {50, 1000, 1000, 500}},
      {2000, {50, 1000, 1000, 1000}, {50, 1000, 1000, 0}},
      {20, {50, 1000}, {20, 20}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    const std::string data = ZipLikeData(c.size);
    fs_.AddFile(u"a.xps", data);
    // The call log runs on from case to case, so it is emptied for ReadSizes and ReadResults to
    // hold this case's reads alone.
    fs_.ClearCalls();

    std::u16string staged;
    ASSERT_EQ(StageInputFile(u"a.xps", 0, 0, staged), common::kStagedCopy);
    EXPECT_EQ(fs_.ReadSizes(), c.reads);
    EXPECT_EQ(fs_.ReadResults(), c.results);
    EXPECT_TRUE(fs_.CallsOf("write").empty()) << "the copy must not go through the host's routines";
    EXPECT_EQ(fs_.OpenHandleCount(), 0u) << "the stage closes what it opened";

    EXPECT_EQ(std::filesystem::path(staged).parent_path(), scratch_.path());
    // rfind with position 0 tests whether the name starts with tmp.
    EXPECT_EQ(std::filesystem::path(staged).filename().string().rfind("tmp", 0), 0u);
    EXPECT_EQ(ReadRealFile(staged), data);
    // StageInputFile leaves its copy on disk for the caller. Wrapping the name in a StagedCopy and
    // deleting at once stands for the caller's cleanup.
    common::StagedCopy(common::kStagedCopy, staged).DeleteNow();
    EXPECT_TRUE(scratch_.Files().empty());
  }
}

TEST_F(InputStagingTest, ReadThatClaimsMoreThanItWasAskedForEndsTheCopy) {
  const std::string data = ZipLikeData(2500);
  fs_.AddFile(u"a.xps", data);
  fs_.OverstateReads(700);

  std::u16string staged;
  ASSERT_EQ(StageInputFile(u"a.xps", 0, 0, staged), common::kStagedCopy);
  // Nothing beyond the copy block is written; the copy stops there, so the
  // engine later refuses the short file instead of reading stray bytes.
  const std::string copied = ReadRealFile(staged);
  // The exact length is left open; what counts is that the copy is shorter than the source and, by
  // the next check, a true beginning of it.
  EXPECT_LT(copied.size(), data.size());
  EXPECT_EQ(data.compare(0, copied.size(), copied), 0);
  common::StagedCopy(common::kStagedCopy, staged).DeleteNow();
  EXPECT_TRUE(scratch_.Files().empty());
}

TEST_F(InputStagingTest, HostHandleIsReadFromTheStartAndNeverClosed) {
  const std::string data = ZipLikeData(1500);
  fs_.AddFile(u"a.xps", data);
  const int32_t handle = fs_.HostOpen(u"a.xps");
  // Moves the handle away from the start, so a copy begun at the current position would lack the
  // first 700 bytes and fail the comparison below.
  Z_SeekFile(handle, 700, host::kSeekStart);

  std::u16string staged;
  ASSERT_EQ(StageInputFile(u"a.xps", handle, 1, staged), common::kStagedCopy);
  EXPECT_TRUE(fs_.CallsOf("open").empty());
  EXPECT_TRUE(fs_.IsHandleOpen(handle));
  EXPECT_EQ(ReadRealFile(staged), data);
  common::StagedCopy(common::kStagedCopy, staged).DeleteNow();
}

// Only data that starts like a ZIP is copied; where [Content_Types].xml sits
// among the entries is for the package reader to judge.
TEST_F(InputStagingTest, HeadCheckTable) {
  // The four signature bytes decide, so a file of just those four passes and one of three does
  // not. The 26 zero bytes fill up the 30-byte local header, which puts the entry name where a ZIP
  // has it. Lengths are given explicitly because a plain literal would end at the first zero byte.
  const struct {
    const char* what;
    std::string data;
    int32_t expected;
  } cases[] = {
      {"ZIP, content types first", std::string("PK\x03\x04", 4) + std::string(26, '\0') + "[Content_Types].xml", common::kStagedCopy},
      {"ZIP, another entry first", std::string("PK\x03\x04", 4) + std::string(26, '\0') + "_rels/.rels", common::kStagedCopy},
      {"ZIP of four bytes", std::string("PK\x03\x04", 4), common::kStagedCopy},
      {"PDF", "%PDF-1.7 something", host::kResultEngineFailed},
      {"empty", "", host::kResultEngineFailed},
      {"three bytes of a ZIP", "PK\x03", host::kResultEngineFailed},
      {"end of central directory only", std::string("PK\x05\x06", 4) + std::string(18, '\0'), host::kResultEngineFailed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs_.AddFile(u"a.xps", c.data);
    std::u16string staged;
    EXPECT_EQ(StageInputFile(u"a.xps", 0, 0, staged), c.expected);
    EXPECT_EQ(fs_.OpenHandleCount(), 0u);
    if (c.expected == common::kStagedCopy) {
      EXPECT_EQ(ReadRealFile(staged), c.data);
      common::StagedCopy(common::kStagedCopy, staged).DeleteNow();
    }
    // Holds for refused data too: the head is judged without leaving a file behind.
    EXPECT_TRUE(scratch_.Files().empty());
  }
}

TEST_F(InputStagingTest, RealDocumentWhoseContentTypesComeLaterIsAccepted) {
  const std::string data = testing::ReadCorpusFile("canvas-paths.xps");
  // A ZIP entry's name starts at byte 30, after the fixed local header, and this one is 19
  // characters long. The check guards the test itself, which would prove nothing with a document
  // that has this entry first.
  ASSERT_NE(data.compare(30, 19, "[Content_Types].xml"), 0) << "fixture must not have it first";
  fs_.AddFile(u"canvas-paths.xps", data);

  std::u16string staged;
  ASSERT_EQ(StageInputFile(u"canvas-paths.xps", 0, 0, staged), common::kStagedCopy);
  EXPECT_EQ(ReadRealFile(staged), data);
  common::StagedCopy(common::kStagedCopy, staged).DeleteNow();
}

TEST_F(InputStagingTest, BareNameThatCannotBeOpenedMakesNoTemporaryFile) {
  std::u16string staged;
  EXPECT_EQ(StageInputFile(u"missing.xps", 0, 0, staged), host::kResultEngineFailed);
  EXPECT_TRUE(scratch_.Files().empty());
}

TEST_F(InputStagingTest, CopyBlockAllocationFailure) {
  fs_.AddFile(u"a.xps", ZipLikeData(100));
  std::u16string staged;
  // The first allocation after this call fails. The source file is added beforehand so that its
  // own memory is not the one refused. Failure must still close the source and leave no temporary
  // file.
  Orvane_FailNthAllocation(1);
  EXPECT_EQ(StageInputFile(u"a.xps", 0, 0, staged), host::kResultNoMemory);
  Orvane_FailNthAllocation(0);
  EXPECT_EQ(fs_.OpenHandleCount(), 0u);
  EXPECT_TRUE(scratch_.Files().empty());
}

TEST_F(InputStagingTest, TemporaryFolderThatDoesNotExist) {
  fs_.AddFile(u"a.xps", ZipLikeData(100));
  // This folder is never created, so the source opens but its copy cannot be made. The result
  // differs from that of a source that cannot be opened, and the source is closed all the same.
  setenv("TMPDIR", (scratch_.path() / "gone").c_str(), 1);
  std::u16string staged;
  EXPECT_EQ(StageInputFile(u"a.xps", 0, 0, staged), host::kResultFileError);
  EXPECT_EQ(fs_.OpenHandleCount(), 0u);
}

// A temporary folder deeper than 260 units gives a staged name that is not cut.
TEST_F(InputStagingTest, DeepTemporaryFolderGivesAWholeName) {
  std::filesystem::path deep = scratch_.path();
  // Four nested folders of 80 letters, with their separators, add 324 units to the scratch path.
  // Each single name stays short enough for the file system while the whole path passes 260.
  for (int i = 0; i < 4; ++i) deep /= std::string(80, static_cast<char>('p' + i));
  std::filesystem::create_directories(deep);
  setenv("TMPDIR", deep.c_str(), 1);
  const std::string data = ZipLikeData(1234);
  fs_.AddFile(u"a.xps", data);

  std::u16string staged;
  ASSERT_EQ(StageInputFile(u"a.xps", 0, 0, staged), common::kStagedCopy);
  EXPECT_GT(staged.size(), 264u);
  EXPECT_EQ(ReadRealFile(staged), data);
  common::StagedCopy(common::kStagedCopy, staged).DeleteNow();
  EXPECT_TRUE(std::filesystem::is_empty(deep));
}

}  // namespace
}  // namespace pexolt

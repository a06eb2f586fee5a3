// SPDX-License-Identifier: Apache-2.0
// Delete and move, on plain, long and non-ASCII names and across file systems.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <string>

#include "engine/platform/os/Path.h"
#include "engine/platform/os/Utf.h"
#include "tests/support/ScratchFolder.h"
#include "tests/platform/os/OsTestSupport.h"

namespace pexolt::os {
namespace {

namespace fs = std::filesystem;
using pexolt::testing::ScratchFolder;
using testing::Exists;
using testing::OtherFileSystemFolder;
using testing::PermissionBits;
using testing::ReadFile;
using testing::ToU16;
using testing::WriteFile;

// A drive letter doesn't make a path absolute here: the last case starts with C and so counts as
// relative, as does the empty path.
TEST(PathTest, AbsoluteMeansALeadingSlash) {
  EXPECT_TRUE(IsAbsolutePath(u"/"));
  EXPECT_TRUE(IsAbsolutePath(u"/tmp/a.xps"));
  EXPECT_FALSE(IsAbsolutePath(u""));
  EXPECT_FALSE(IsAbsolutePath(u"a.xps"));
  EXPECT_FALSE(IsAbsolutePath(u"./a.xps"));
  EXPECT_FALSE(IsAbsolutePath(u"C:\\a.xps"));
}

TEST(PathTest, NativePathIsUtf8) {
  // The emoji is a surrogate pair in UTF-16 and must come out as one four-byte sequence, not as
  // two encoded halves.
  EXPECT_EQ(NativePath(u"/t\u00E9mp/\U0001F600.xps"), "/t\xC3\xA9mp/\xF0\x9F\x98\x80.xps");
}

// GoogleTest builds a new fixture object for each test, so every test gets a scratch folder of its
// own.
class DeleteFileTest : public ::testing::Test {
 protected:
  std::string Native(const std::string& leaf) const { return scratch_.path().string() + "/" + leaf; }
  ScratchFolder scratch_;
};

TEST_F(DeleteFileTest, RemovesAFile) {
  WriteFile(Native("doc.xps"), "data");
  EXPECT_TRUE(DeleteFileW(ToU16(Native("doc.xps"))));
  EXPECT_FALSE(Exists(Native("doc.xps")));
}

TEST_F(DeleteFileTest, FailsForAMissingFile) { EXPECT_FALSE(DeleteFileW(ToU16(Native("absent.xps")))); }

TEST_F(DeleteFileTest, FailsForAFolderAndLeavesIt) {
  ASSERT_EQ(mkdir(Native("folder").c_str(), 0700), 0);
  // The folder is empty, so a delete that also takes empty folders, as std::remove does on POSIX,
  // would succeed here and fail the test.
  EXPECT_FALSE(DeleteFileW(ToU16(Native("folder"))));
  EXPECT_TRUE(Exists(Native("folder")));
}

TEST_F(DeleteFileTest, ANameHoldingNulNamesNoFile) {
  WriteFile(Native("a"), "keep");
  // The length 2 is needed, since without it the string would end at the NUL and add nothing.
  // Passed on as a C string, the whole name would shrink to that of the existing file, so the test
  // also checks that this file survives.
  EXPECT_FALSE(DeleteFileW(ToU16(Native("a")) + std::u16string(u"\0b", 2)));
  EXPECT_TRUE(Exists(Native("a")));
}

// One move between two folders: the source holds "source", the target (when
// there is one) "target".
struct MoveCase {
  const char* label;
  bool targetExists;
  unsigned flags;
  bool succeeds;
};

void PrintTo(const MoveCase& c, std::ostream* os) { *os << c.label; }

// GoogleTest accepts only letters, digits and underscores in these names, and they must be unique
// within a suite.
std::string MoveCaseName(const ::testing::TestParamInfo<MoveCase>& info) { return info.param.label; }

// The two files hold different text, so the content of the target shows which one is there. A
// refused move must leave everything as it was: the source intact, an existing target unchanged,
// and no target where there was none.
void ExpectMoveOutcome(const MoveCase& c, bool moved, const std::string& source, const std::string& target) {
  EXPECT_EQ(moved, c.succeeds);
  if (c.succeeds) {
    EXPECT_FALSE(Exists(source));
    EXPECT_EQ(ReadFile(target), "source");
  } else {
    EXPECT_EQ(ReadFile(source), "source");
    if (c.targetExists) {
      EXPECT_EQ(ReadFile(target), "target");
    } else {
      EXPECT_FALSE(Exists(target));
    }
  }
}

class MoveWithinFileSystemTest : public ::testing::TestWithParam<MoveCase> {};

TEST_P(MoveWithinFileSystemTest, RenamesOrRefuses) {
  ScratchFolder scratch;
  const MoveCase& c = GetParam();
  const std::string source = scratch.path().string() + "/source.xps";
  const std::string target = scratch.path().string() + "/target.xps";
  WriteFile(source, "source");
  if (c.targetExists) WriteFile(target, "target");
  // The move is an argument, so it has finished before the checks inside ExpectMoveOutcome look at
  // the files.
  ExpectMoveOutcome(c, MoveFileExW(ToU16(source), ToU16(target), c.flags), source, target);
  // Both files remain only when an existing target blocks the move. Otherwise there is one: the
  // target after a success, or the source after a refusal without a target.
  const size_t expectedFiles = !c.succeeds && c.targetExists ? 2 : 1;  // nothing else appears
  EXPECT_EQ(scratch.Files().size(), expectedFiles);
}

// Permission to copy is not permission to replace: with an existing target, only the cases that
// carry the replace flag succeed.
INSTANTIATE_TEST_SUITE_P(
    Flags, MoveWithinFileSystemTest,
    ::testing::Values(MoveCase{"new_target_no_flags", false, 0, true},
                      MoveCase{"new_target_replace", false, MOVEFILE_REPLACE_EXISTING, true},
                      MoveCase{"existing_target_no_flags", true, 0, false},
                      MoveCase{"existing_target_copy_only", true, MOVEFILE_COPY_ALLOWED, false},
                      MoveCase{"existing_target_replace", true, MOVEFILE_REPLACE_EXISTING, true},
                      MoveCase{"existing_target_replace_copy", true,
                               MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED, true}),
    MoveCaseName);

TEST(MoveFileTest, MissingSourceFails) {
  ScratchFolder scratch;
  const std::string target = scratch.path().string() + "/target.xps";
  // In Win32 the replace and copy flags are 1 and 2, so 0 to 3 runs through all their
  // combinations. None of them may create a target.
  for (unsigned flags = 0; flags <= 3; ++flags) {
    EXPECT_FALSE(MoveFileExW(ToU16(scratch.path().string() + "/absent"), ToU16(target), flags)) << flags;
  }
  EXPECT_TRUE(scratch.Files().empty());
}

class MoveAcrossFileSystemsTest : public ::testing::TestWithParam<MoveCase> {};

TEST_P(MoveAcrossFileSystemsTest, CopiesOnlyWhenAllowedAndNeverLeavesAPartialFile) {
  ScratchFolder scratch;
  // The source goes into this second folder and the target into the scratch folder, so that a
  // plain rename can't do the job. Without a second file system the test would prove nothing, so
  // it is skipped.
  OtherFileSystemFolder other(scratch.path());
  if (!other.available()) GTEST_SKIP() << "/dev/shm is missing or on the same file system";
  const MoveCase& c = GetParam();
  const std::string source = other.path() + "/source.xps";
  const std::string target = scratch.path().string() + "/target.xps";
  WriteFile(source, "source");
  // chmod sets the bits exactly, whatever the umask. Group read without read for others differs
  // from the usual 0644 and 0600 of new files, so a copy that didn't carry the mode over would be
  // noticed.
  chmod(source.c_str(), 0640);
  if (c.targetExists) WriteFile(target, "target");

  ExpectMoveOutcome(c, MoveFileExW(ToU16(source), ToU16(target), c.flags), source, target);
  if (c.succeeds) {
    EXPECT_EQ(PermissionBits(target), 0640u);
  }
  // No temporary copy is left beside the target.
  const auto files = scratch.Files();
  // Only the target's folder is counted, as the source lives elsewhere. It holds one file after a
  // success or when a target existed before, and none when a move to a new name is refused.
  EXPECT_EQ(files.size(), c.succeeds || c.targetExists ? 1u : 0u);
}

// rename can't cross file systems, so each case without the copy flag must fail, even when
// replacing is allowed.
INSTANTIATE_TEST_SUITE_P(
    Flags, MoveAcrossFileSystemsTest,
    ::testing::Values(MoveCase{"copy_not_allowed", false, 0, false},
                      MoveCase{"replace_without_copy", true, MOVEFILE_REPLACE_EXISTING, false},
                      MoveCase{"copy_allowed", false, MOVEFILE_COPY_ALLOWED, true},
                      MoveCase{"copy_onto_existing_target", true, MOVEFILE_COPY_ALLOWED, false},
                      MoveCase{"copy_replacing_target", true,
                               MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED, true}),
    MoveCaseName);

TEST(MoveFileTest, CopyAcrossFileSystemsKeepsEveryByteOfALargeFile) {
  ScratchFolder scratch;
  OtherFileSystemFolder other(scratch.path());
  if (!other.available()) GTEST_SKIP() << "/dev/shm is missing or on the same file system";
  std::string content;
  // Makes 3,145,735 bytes, a size that is no multiple of a usual buffer, so the last read is a
  // short one. Without the i / 977 term the bytes would repeat every 256, and swapped or doubled
  // blocks could go unseen.
  for (size_t i = 0; content.size() < (3u << 20) + 7; ++i) content.push_back(static_cast<char>(i * 131 + i / 977));
  const std::string source = other.path() + "/big.xps";
  const std::string target = scratch.path().string() + "/big.xps";
  WriteFile(source, content);
  ASSERT_TRUE(MoveFileExW(ToU16(source), ToU16(target), MOVEFILE_COPY_ALLOWED));
  // Compared inside EXPECT_TRUE so that a failure doesn't print megabytes of content.
  EXPECT_TRUE(ReadFile(target) == content);
  EXPECT_FALSE(Exists(source));
}

// Folder names of about 60 units mixing Latin, CJK and a surrogate pair; five
// of them make a path well over 300 units.
std::u16string LongNonAsciiFolder(const std::u16string& root) {
  std::u16string path = root;
  for (int level = 0; level < 5; ++level) {
    // Each component is padded to exactly 60 units, with a different letter at each level; with
    // its slash that is 61, so five levels add 305 to the root. In UTF-8 a component is 70 bytes,
    // well below the usual limit of 255 for a name.
    std::u16string component = u"Ordner-\u00DCml\u00E4ut-\u65E5\u672C\u8A9E-\U0001F600-";
    while (component.size() < 60) component += static_cast<char16_t>(u'a' + level);
    path += u"/" + component;
  }
  return path;
}

TEST(LongNonAsciiPathTest, CreateMoveAndDeleteWork) {
  ScratchFolder scratch;
  const std::u16string folder = LongNonAsciiFolder(ToU16(scratch.path().string()));
  // Guards the premise of the test: the path must be longer than the classic Windows limit of 260.
  ASSERT_GT(folder.size(), 300u);
  fs::create_directories(fs::path(folder));  // std::filesystem converts UTF-16 by itself

  const std::u16string prefix = u"\u00E9t\u00E9-\U0001F4C4-";
  const std::u16string created = GetTempFileNameW(folder, prefix);
  ASSERT_FALSE(created.empty());
  // The extra 1 is the slash between folder and prefix. Only this beginning is fixed; the rest of
  // the name is left to the function.
  EXPECT_EQ(created.substr(0, folder.size() + 1 + prefix.size()), folder + u"/" + prefix);
  EXPECT_TRUE(fs::exists(fs::path(created)));

  const std::u16string moved = folder + u"/\u79FB\u52D5\u6E08\u307F-\u00FC.xps";
  // Source and target share a folder, so no flag is needed.
  ASSERT_TRUE(MoveFileExW(created, moved, 0));
  EXPECT_FALSE(fs::exists(fs::path(created)));
  EXPECT_TRUE(fs::exists(fs::path(moved)));

  EXPECT_TRUE(DeleteFileW(moved));
  EXPECT_FALSE(fs::exists(fs::path(moved)));
  // Nothing may remain, neither the temporary file nor a trace of the move.
  EXPECT_TRUE(fs::is_empty(fs::path(folder)));
}

TEST(LongNonAsciiPathTest, ANameWithAnUnpairedSurrogateKeepsItsUnits) {
  ScratchFolder scratch;
  const std::u16string folder = ToU16(scratch.path().string());
  const std::u16string prefix = std::u16string(u"odd-") + char16_t(0xD800) + u"-";
  const std::u16string created = GetTempFileNameW(folder, prefix);
  ASSERT_FALSE(created.empty());
  EXPECT_EQ(created.substr(0, folder.size() + 1 + prefix.size()), folder + u"/" + prefix);
  const auto files = scratch.Files();
  ASSERT_EQ(files.size(), 1u);
  // ED A0 80 is the unit D800 put through the three-byte UTF-8 pattern, which strict UTF-8
  // forbids; a replacement character would lose the unit. Searching backwards from position 0
  // makes rfind a test for the start of the name.
  EXPECT_EQ(files[0].rfind("odd-\xED\xA0\x80-", 0), 0u) << files[0];
  // The returned UTF-16 name must lead back to the same bytes on disk, or the file would not be
  // found.
  EXPECT_TRUE(DeleteFileW(created));
  EXPECT_TRUE(scratch.Files().empty());
}

}  // namespace
}  // namespace pexolt::os

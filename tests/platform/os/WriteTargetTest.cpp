// SPDX-License-Identifier: Apache-2.0
// Getting a file ready to be replaced: links followed, what is no regular
// file refused without blocking, one writer at a time, leftovers of killed
// writers cleared; temporary files beside a file; replacing a file keeping
// its mode, owner and group.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/platform/os/Files.h"
#include "engine/platform/os/Replace.h"
#include "engine/platform/os/ScopedTempFile.h"
#include "engine/platform/os/WriteTarget.h"
#include "tests/platform/os/OsTestSupport.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/UnixSocket.h"

namespace pexolt::os {
namespace {

using pexolt::testing::ScratchFolder;
using testing::Exists;
using testing::OtherFileSystemFolder;
using testing::PermissionBits;
using testing::ReadFile;
using testing::ToU16;
using testing::WriteFile;
using pexolt::testing::MakeSocket;

// Takes its argument by value and sorts that copy, so comparisons do not depend on the order in
// which a folder is listed.
std::vector<std::string> Sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

// With a null buffer realpath allocates the result, which the unique_ptr releases with free. A
// path that cannot be resolved gives an empty string.
std::string RealPath(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path.c_str(), nullptr), &std::free);
  return resolved ? std::string(resolved.get()) : std::string();
}

// GoogleTest builds a new fixture for each test, so no test sees files left by another.
class WriteTargetTest : public ::testing::Test {
 protected:
  std::string Native(const std::string& leaf) const { return scratch_.path().string() + "/" + leaf; }
  ScratchFolder scratch_;
};

TEST_F(WriteTargetTest, LinksAreFollowedAndWhatIsNoRegularFileIsRefused) {
  ASSERT_EQ(mkdir(Native("sub").c_str(), 0700), 0);
  WriteFile(Native("sub/doc.xps"), "document");
  // A relative link target is resolved from the folder that holds the link, not from the working
  // directory.
  ASSERT_EQ(symlink("sub/doc.xps", Native("link.xps").c_str()), 0);
  ASSERT_EQ(symlink("link.xps", Native("link-to-link.xps").c_str()), 0);
  ASSERT_EQ(symlink("sub/absent.xps", Native("dangling.xps").c_str()), 0);
  ASSERT_EQ(symlink("/dev/null", Native("device.xps").c_str()), 0);
  ASSERT_EQ(mkfifo(Native("fifo.xps").c_str(), 0600), 0);
  MakeSocket(Native("socket.xps"));
  ASSERT_EQ(mkdir(Native("folder.xps").c_str(), 0700), 0);
  // Taken once everything is in place, so each case below can be checked for leaving the folder as
  // it found it.
  const std::vector<std::string> before = Sorted(scratch_.Files());

  // Fully resolved, because the scratch folder may itself be reached through a link. The cases
  // that go through a link expect this path, while the plain ones expect the path as it was given.
  const std::string document = RealPath(Native("sub/doc.xps"));
  using Presence = WriteTarget::Presence;
  // For refused cases the resolved and exists fields are not looked at. The name new.xps appears
  // with both presences, so only the presence decides between acceptance and refusal there.
  const struct {
    const char* name;
    std::u16string path;
    Presence presence;
    bool accepted;
    std::string resolved;
    bool exists;
  } cases[] = {
      {"regular file", ToU16(Native("sub/doc.xps")), Presence::MustExist, true, Native("sub/doc.xps"), true},
      {"link to it", ToU16(Native("link.xps")), Presence::MustExist, true, document, true},
      {"link to the link", ToU16(Native("link-to-link.xps")), Presence::MayBeMissing, true, document, true},
      {"missing file", ToU16(Native("new.xps")), Presence::MayBeMissing, true, Native("new.xps"), false},
      {"missing file that must exist", ToU16(Native("new.xps")), Presence::MustExist, false, "", false},
      {"dangling link", ToU16(Native("dangling.xps")), Presence::MayBeMissing, false, "", false},
      {"link to a device", ToU16(Native("device.xps")), Presence::MayBeMissing, false, "", false},
      {"FIFO", ToU16(Native("fifo.xps")), Presence::MayBeMissing, false, "", false},
      {"socket", ToU16(Native("socket.xps")), Presence::MayBeMissing, false, "", false},
      {"folder", ToU16(Native("folder.xps")), Presence::MayBeMissing, false, "", false},
      {"missing folder", ToU16(Native("absent/new.xps")), Presence::MayBeMissing, false, "", false},
      {"relative name", u"doc.xps", Presence::MayBeMissing, false, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.accepted) {
      // The target lives only inside this branch, so its lock is given back before the folder is
      // compared below.
      const WriteTarget target(c.path, c.presence);
      EXPECT_EQ(target.NativePath(), c.resolved);
      EXPECT_EQ(target.Exists(), c.exists);
    } else {
      EXPECT_THROW(WriteTarget(c.path, c.presence), FileError);
    }
    // Nothing stays behind: no lock file, no new file.
    EXPECT_EQ(Sorted(scratch_.Files()), before);
  }
  EXPECT_EQ(ReadFile(Native("sub/doc.xps")), "document");
  // The link itself must still be a link and not have been turned into a file.
  EXPECT_TRUE(std::filesystem::is_symlink(Native("link.xps")));
}

TEST_F(WriteTargetTest, ASecondWriterWaitsAndGivesUpAfterItsBound) {
  WriteFile(Native("doc.xps"), "document");
  // Held through a pointer so that the lock can be released in the middle of the test.
  auto first = std::make_unique<WriteTarget>(ToU16(Native("doc.xps")), WriteTarget::Presence::MustExist);
  EXPECT_TRUE(Exists(Native(".doc.xps.pexolt-lock")));
  // The first target still holds the lock, so the second waits about 30 ms and then throws.
  // Without a bound of its own this test would depend on the default wait.
  EXPECT_THROW(WriteTarget(ToU16(Native("doc.xps")), WriteTarget::Presence::MustExist, std::chrono::milliseconds(30)),
               FileError);
  // Destroying the holder releases the lock and removes the lock file, after which the same short
  // bound is enough.
  first.reset();
  EXPECT_FALSE(Exists(Native(".doc.xps.pexolt-lock")));
  const WriteTarget second(ToU16(Native("doc.xps")), WriteTarget::Presence::MustExist, std::chrono::milliseconds(30));
  EXPECT_TRUE(second.Exists());
}

// Threads of one process are kept apart as processes are: never two holders
// at once, however the turns fall.
TEST_F(WriteTargetTest, HoldersNeverOverlap) {
  // The file is never created, hence MayBeMissing below and the empty folder expected at the end.
  const std::u16string path = ToU16(Native("doc.xps"));
  std::atomic<int> holders{0};
  std::atomic<int> overlaps{0};
  std::atomic<int> turns{0};
  auto writer = [&] {
    for (int round = 0; round < 100; ++round) {
      const WriteTarget target(path, WriteTarget::Presence::MayBeMissing);
      // fetch_add returns the count before the addition: 0 means this thread is alone, while 1 or
      // more means another one is holding the target too.
      if (holders.fetch_add(1) != 0) overlaps.fetch_add(1);
      // Gives the other threads a chance to run while the target is held, which makes a broken
      // lock more likely to show.
      std::this_thread::yield();
      holders.fetch_sub(1);
      turns.fetch_add(1);
    }
  };
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) threads.emplace_back(writer);
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(overlaps.load(), 0);
  // 4 threads with 100 rounds each. The total shows that every writer got all of its turns.
  EXPECT_EQ(turns.load(), 400);
  EXPECT_TRUE(scratch_.Files().empty());
}

TEST_F(WriteTargetTest, LeftoversOfTheFileAreRemovedAndNothingElse) {
  WriteFile(Native("doc.xps"), "document");
  // A leftover is the file's own prefix, 16 upper-case hex digits and ".tmp", with or without a
  // further suffix after it.
  const std::vector<std::string> leftovers = {
      ".doc.xps.pexolt-0123456789ABCDEF.tmp",
      ".doc.xps.pexolt-FEDCBA9876543210.tmp.a1B2c3",  // a package saved into one
  };
  // Each name misses the pattern in one respect or more, such as the file name, the digits, their
  // case or the leading dot. Removing any of them would destroy a file that does not belong to
  // doc.xps.
  const std::vector<std::string> others = {
      ".other.xps.pexolt-0123456789ABCDEF.tmp",  // another file's
      ".doc.xps.pexolt-notes.tmp",               // not one of ours
      ".doc.xps.pexolt-0123456789abcdef.tmp",    // not our digits
      "doc.xps.pexolt-0123456789ABCDEF.tmp",
      "xps0123456789ABCDEF.tmp",
  };
  for (const std::string& name : leftovers) WriteFile(Native(name), "left over");
  for (const std::string& name : others) WriteFile(Native(name), "someone else's");
  { const WriteTarget target(ToU16(Native("doc.xps")), WriteTarget::Presence::MustExist); }
  // Creating the target above did the clearing, so only the foreign files and the document may
  // remain.
  std::vector<std::string> expected = others;
  expected.push_back("doc.xps");
  EXPECT_EQ(Sorted(scratch_.Files()), Sorted(expected));
}

TEST_F(WriteTargetTest, AVeryLongNameGetsAHashedPrefix) {
  // 244 bytes. The usual prefix would add a dot and ".pexolt-" for 253, and the 27 bytes reserved
  // below would bring that to 280, more than the 255 that Linux allows for a name.
  const std::string leaf = std::string(240, 'n') + ".xps";
  const std::string prefix = BesidePrefix(Native(leaf));
  // The extra 1 skips the slash between the folder and the name.
  const std::string leafPrefix = prefix.substr(scratch_.path().string().size() + 1);
  // rfind with position 0 tests only the start of the string. The long name must be absent there,
  // where an ordinary prefix would begin with it.
  EXPECT_EQ(leafPrefix.rfind(".pexolt-", 0), 0u) << leafPrefix;
  // Room for the unique digits, ".tmp" and a suffix a package save adds.
  EXPECT_LE(leafPrefix.size() + 16 + 4 + 7, static_cast<size_t>(NAME_MAX));
  { const WriteTarget target(ToU16(Native(leaf)), WriteTarget::Presence::MayBeMissing); }
  ScopedTempFile file = ScopedTempFile::Beside(Native(leaf));
  // Temporary files must use the same prefix that BesidePrefix reports, or leftovers could not be
  // matched to their file.
  EXPECT_EQ(file.NativeName().compare(0, prefix.size(), prefix), 0);
  // Another name of the same length must give another prefix, so that clearing up for one file
  // does not take those of the other.
  EXPECT_NE(BesidePrefix(Native(std::string(240, 'm') + ".xps")), prefix);
}

class ScopedTempFileTest : public ::testing::Test {
 protected:
  std::string Native(const std::string& leaf) const { return scratch_.path().string() + "/" + leaf; }
  ScratchFolder scratch_;
};

TEST_F(ScopedTempFileTest, FilesBesideAFileArePrivateRecognisableAndGoAway) {
  std::string name;
  {
    const ScopedTempFile file = ScopedTempFile::Beside(Native("doc.xps"));
    name = file.NativeName();
    // Starting with the folder and the document's name keeps the file on the same file system and
    // lets a later writer recognise it.
    EXPECT_EQ(name.compare(0, Native(".doc.xps.pexolt-").size(), Native(".doc.xps.pexolt-")), 0) << name;
    EXPECT_EQ(name.substr(name.size() - 4), ".tmp");
    EXPECT_EQ(PermissionBits(name), 0600u);
    EXPECT_GE(file.Descriptor(), 0);
  }
  // Leaving the scope deletes the file; nothing was called to do so.
  EXPECT_FALSE(Exists(name));
  EXPECT_TRUE(scratch_.Files().empty());
}

TEST_F(ScopedTempFileTest, InTheTemporaryFolderAndHandedOver) {
  std::u16string kept;
  {
    ScopedTempFile file = ScopedTempFile::InTempFolder(u"xps");
    ASSERT_FALSE(file.Name().empty());
    EXPECT_EQ(PermissionBits(file.NativeName()), 0600u);
    // The scratch folder points TMPDIR at itself, so the file is found there and is cleaned up
    // with it.
    EXPECT_EQ(file.NativeName().rfind(scratch_.path().string() + "/xps", 0), 0u);
    ScopedTempFile moved = std::move(file);
    // After the move and the hand-over neither object may delete the file, which is why one file
    // is still there once both are gone.
    kept = moved.HandOver();
  }
  EXPECT_EQ(scratch_.Files().size(), 1u);
  {
    ScopedTempFile file = ScopedTempFile::InTempFolder(u"tmp");
    // Deletes the file while its object is still alive. The object's own end must then cope with a
    // file that is already gone.
    file.DeleteNow();
    EXPECT_FALSE(Exists(file.NativeName()));
  }
  // Still the one handed over earlier.
  EXPECT_EQ(scratch_.Files().size(), 1u);
}

TEST_F(ScopedTempFileTest, ACopyBesideAFile) {
  WriteFile(Native("doc.xps"), std::string(100000, 'd'));
  const ScopedTempFile copy = ScopedTempFile::CopyBeside(Native("doc.xps"));
  EXPECT_EQ(ReadFile(copy.NativeName()), std::string(100000, 'd'));
  EXPECT_EQ(PermissionBits(copy.NativeName()), 0600u);
  ASSERT_EQ(mkfifo(Native("fifo.xps").c_str(), 0600), 0);
  // Opening a FIFO for reading normally blocks until a writer comes, so it has to be refused and
  // not copied.
  EXPECT_THROW(ScopedTempFile::CopyBeside(Native("fifo.xps")), FileError);
}

class ReplaceKeepingModeTest : public ::testing::Test {
 protected:
  std::string Native(const std::string& leaf) const { return scratch_.path().string() + "/" + leaf; }
  ScratchFolder scratch_;
};

TEST_F(ReplaceKeepingModeTest, TheReplacementTakesTheModeOfWhatItReplaces) {
  // Includes a read-only mode: renaming over a file needs write permission on the folder, not on
  // the file being replaced.
  for (unsigned mode : {0600u, 0640u, 0644u, 0664u, 0444u, 0755u}) {
    // Shown in decimal, so a failure for mode 0600 reads 384.
    SCOPED_TRACE(std::to_string(mode));
    WriteFile(Native("doc.xps"), "old");
    ASSERT_EQ(chmod(Native("doc.xps").c_str(), mode), 0);
    ScopedTempFile file = ScopedTempFile::Beside(Native("doc.xps"));
    ASSERT_EQ(write(file.Descriptor(), "new", 3), 3);
    file.ReplaceKeepingMode(Native("doc.xps"));
    EXPECT_EQ(ReadFile(Native("doc.xps")), "new");
    EXPECT_EQ(PermissionBits(Native("doc.xps")), mode);
    // The temporary name must be gone as well, since the file now lives under the document's name.
    EXPECT_EQ(scratch_.Files(), std::vector<std::string>{"doc.xps"});
  }
}

TEST_F(ReplaceKeepingModeTest, ANewFileGetsTheUsualMode) {
  // With nothing to take a mode from, the result follows the umask: 0666 without the bits of 027
  // is 0640.
  const mode_t old = umask(027);
  WriteFile(Native("made.tmp"), "new");
  // Starts from 0600 so that the expected 0640 cannot simply be the source's own mode carried
  // over.
  ASSERT_EQ(chmod(Native("made.tmp").c_str(), 0600), 0);
  ReplaceKeepingMode(Native("made.tmp"), Native("doc.xps"));
  umask(old);
  EXPECT_EQ(PermissionBits(Native("doc.xps")), 0640u);
  EXPECT_FALSE(Exists(Native("made.tmp")));
}

TEST_F(ReplaceKeepingModeTest, OwnerAndGroupAreKeptWherePermitted) {
  if (geteuid() != 0) GTEST_SKIP() << "only a privileged process may give a file away";
  WriteFile(Native("doc.xps"), "old");
  // User and group get different numbers, so swapping the two would be noticed.
  ASSERT_EQ(chown(Native("doc.xps").c_str(), 4321, 4322), 0);
  ASSERT_EQ(chmod(Native("doc.xps").c_str(), 0640), 0);
  WriteFile(Native("made.tmp"), "new");
  ReplaceKeepingMode(Native("made.tmp"), Native("doc.xps"));
  struct stat status {};
  ASSERT_EQ(stat(Native("doc.xps").c_str(), &status), 0);
  EXPECT_EQ(status.st_uid, 4321u);
  EXPECT_EQ(status.st_gid, 4322u);
  // The mask covers the set-id and sticky bits too, so the check also fails if one of those was
  // added.
  EXPECT_EQ(status.st_mode & 07777, 0640u);
}

TEST_F(ReplaceKeepingModeTest, WhatIsNoRegularFileIsNotReplaced) {
  ASSERT_EQ(mkfifo(Native("fifo.xps").c_str(), 0600), 0);
  ASSERT_EQ(mkdir(Native("folder.xps").c_str(), 0700), 0);
  WriteFile(Native("doc.xps"), "document");
  ASSERT_EQ(symlink("doc.xps", Native("link.xps").c_str()), 0);
  // A link is refused here although WriteTarget follows links: callers are expected to pass a path
  // that is already resolved.
  for (const char* target : {"fifo.xps", "folder.xps", "link.xps"}) {
    SCOPED_TRACE(target);
    WriteFile(Native("made.tmp"), "new");
    EXPECT_THROW(ReplaceKeepingMode(Native("made.tmp"), Native(target)), FileError);
    // A refused replacement must not cost the caller the new content.
    EXPECT_TRUE(Exists(Native("made.tmp")));
  }
  EXPECT_EQ(KindOf(Native("fifo.xps")), FileKind::Other);
  EXPECT_EQ(KindOf(Native("folder.xps")), FileKind::Folder);
  EXPECT_TRUE(std::filesystem::is_symlink(Native("link.xps")));
  EXPECT_EQ(ReadFile(Native("doc.xps")), "document");
}

TEST_F(ReplaceKeepingModeTest, AcrossFileSystemsACopyBesideTakesThePlace) {
  // rename cannot move a file between file systems, so the content has to be copied next to the
  // target first and then renamed into place.
  OtherFileSystemFolder other(scratch_.path());
  if (!other.available()) GTEST_SKIP() << "/dev/shm is missing or on the same file system";
  const std::string from = other.path() + "/made.tmp";
  WriteFile(from, std::string(300000, 'n'));
  WriteFile(Native("doc.xps"), "old");
  ASSERT_EQ(chmod(Native("doc.xps").c_str(), 0640), 0);
  ReplaceKeepingMode(from, Native("doc.xps"));
  EXPECT_EQ(ReadFile(Native("doc.xps")), std::string(300000, 'n'));
  EXPECT_EQ(PermissionBits(Native("doc.xps")), 0640u);
  EXPECT_FALSE(Exists(from));
  // Neither the copy made beside the document nor any other helper file may remain.
  EXPECT_EQ(scratch_.Files(), std::vector<std::string>{"doc.xps"});
}

TEST(FilesTest, KindsIdentitiesAndReading) {
  ScratchFolder scratch;
  const std::string folder = scratch.path().string();
  WriteFile(folder + "/doc.xps", "content");
  // A second name for the same file, which must have the same identity. other.xps has equal
  // content but must have a different one, so identity cannot be based on content.
  ASSERT_EQ(link((folder + "/doc.xps").c_str(), (folder + "/hard.xps").c_str()), 0);
  WriteFile(folder + "/other.xps", "content");
  ASSERT_EQ(mkfifo((folder + "/fifo").c_str(), 0600), 0);

  EXPECT_EQ(KindOf(folder + "/doc.xps"), FileKind::Regular);
  EXPECT_EQ(KindOf(folder), FileKind::Folder);
  EXPECT_EQ(KindOf(folder + "/fifo"), FileKind::Other);
  EXPECT_EQ(KindOf(folder + "/absent"), FileKind::Missing);
  // Existence here does not mean a regular file: a FIFO counts as well.
  EXPECT_TRUE(FileExists(folder + "/fifo"));
  EXPECT_FALSE(FileExists(folder + "/absent"));

  // Checked first because two empty optionals compare equal, which would let the next comparison
  // pass without any identity.
  ASSERT_TRUE(IdentityOf(folder + "/doc.xps").has_value());
  EXPECT_EQ(IdentityOf(folder + "/doc.xps"), IdentityOf(folder + "/hard.xps"));
  EXPECT_NE(IdentityOf(folder + "/doc.xps"), IdentityOf(folder + "/other.xps"));
  EXPECT_FALSE(IdentityOf(folder + "/absent").has_value());

  EXPECT_EQ(ReadRegularFile(folder + "/doc.xps"), "content");
  // Refused at once: reading a FIFO would wait for a writer.
  EXPECT_THROW(ReadRegularFile(folder + "/fifo"), FileError);
  EXPECT_THROW(ReadRegularFile(folder), FileError);
  EXPECT_THROW(ReadRegularFile(folder + "/absent"), FileError);
}

}  // namespace
}  // namespace pexolt::os

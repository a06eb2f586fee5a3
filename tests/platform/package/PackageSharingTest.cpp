// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include "engine/platform/package/Package.h"
#include "tests/support/ScratchFolder.h"
#include "tests/platform/package/PackageTestSupport.h"
#include "tests/support/ZipFixture.h"

namespace pexolt::package {
namespace {

using test::KindOf;

// Checks which pairs of opens of one package file may coexist, first inside one process and then
// across a fork. An Opening bundles the mode, access and share handed to Package::Open, and the
// fixture writes a small package to path_ before the test body runs. The table test opens that
// file twice and compares its bytes before and after, so a refused open must leave no trace and
// Close must give the lock back.
struct Opening {
  FileMode mode;
  FileAccess access;
  FileShare share;
};

std::string Describe(const Opening& o) {
  const char* access = o.access == FileAccess::Read ? "Read" : "ReadWrite";
  const char* share = o.share == FileShare::None ? "None" : o.share == FileShare::Read ? "Read" : "ReadWrite";
  return std::string(access) + "/share " + share;
}

class PackageSharing : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = (folder_.path() / "doc.xps").string();
    testing::ZipFixture().Add("[Content_Types].xml", test::CommonTypes()).Add("a.xml", "a").WriteTo(path_);
  }
  std::unique_ptr<Package> Open(const Opening& o) const { return Package::Open(path_, o.mode, o.access, o.share); }

  testing::ScratchFolder folder_;
  std::string path_;
};

constexpr Opening kReader{FileMode::Open, FileAccess::Read, FileShare::Read};
constexpr Opening kOpenReader{FileMode::Open, FileAccess::Read, FileShare::ReadWrite};
constexpr Opening kLoneReader{FileMode::Open, FileAccess::Read, FileShare::None};
constexpr Opening kWriter{FileMode::Open, FileAccess::ReadWrite, FileShare::Read};
constexpr Opening kLoneWriter{FileMode::Open, FileAccess::ReadWrite, FileShare::None};
constexpr Opening kCreator{FileMode::Create, FileAccess::ReadWrite, FileShare::Read};

TEST_F(PackageSharing, ReadersShareAndWritersExclude) {
  struct Case { Opening first; Opening second; bool allowed; };
  // Both shares count, not just the first one. kReader then kLoneReader is refused although both
  // merely read, because the newcomer shares nothing; kWriter then kReader is refused because the
  // newcomer does not tolerate the writer already there.
  const Case cases[] = {
      {kReader, kReader, true},
      {kOpenReader, kReader, true},
      {kReader, kOpenReader, true},
      {kReader, kWriter, false},
      {kReader, kLoneWriter, false},
      {kReader, kCreator, false},
      {kReader, kLoneReader, false},
      {kLoneReader, kReader, false},
      {kWriter, kReader, false},
      {kWriter, kWriter, false},
      {kLoneWriter, kOpenReader, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Describe(c.first) + " then " + Describe(c.second));
    // Taken before either open, so the comparison below also catches kCreator emptying the file
    // before its lock is refused.
    const std::string before = testing::ReadFileBytes(path_);
    auto first = Open(c.first);
    if (c.allowed) {
      auto second = Open(c.second);
      EXPECT_EQ(second->GetPart(PartUri::Parse("/a.xml")).Read(), "a");
    } else {
      try {
        Open(c.second);
        ADD_FAILURE() << "the second open succeeded";
      } catch (const PackageError& error) {
        EXPECT_EQ(error.kind(), PackageErrorKind::Locked) << error.what();
        EXPECT_NE(std::string(error.what()).find(path_), std::string::npos) << error.what();
      }
    }
    first->Close();
    // The refused open changed nothing, and the lock went with Close.
    EXPECT_EQ(testing::ReadFileBytes(path_), before);
    // Shares nothing and wants to write, so it would clash with a lock left by either earlier
    // open.
    EXPECT_NO_THROW(Open(kLoneWriter)->Close());
  }
}

TEST_F(PackageSharing, LocksHoldAgainstOtherProcesses) {
  // Opened before the fork, so the parent holds the lock while the child tries.
  auto reader = Open(kReader);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int code = 1;
    try {
      Open(kWriter);
      code = 2;
    } catch (const PackageError& error) {
      code = error.kind() == PackageErrorKind::Locked ? 0 : 3;
    } catch (...) {
      code = 4;
    }
    // Skips destructors and exit handlers, so the child does not tear down its copies of the
    // fixture and the reader. The exit code carries the result, since a test failure recorded in
    // the child would not reach the parent.
    _exit(code);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "2: the writer got in; 3, 4: another error";
}

TEST_F(PackageSharing, ACreatedFileIsLockedFromTheStart) {
  const std::string path = (folder_.path() / "new.xps").string();
  auto writer = Package::Open(path, FileMode::CreateNew, FileAccess::ReadWrite, FileShare::None);
  // No part was added and nothing was saved yet, but the answer must already be Locked.
  EXPECT_EQ(KindOf([&] { Package::Open(path, FileMode::Open, FileAccess::Read, FileShare::ReadWrite); }),
            PackageErrorKind::Locked);
  writer->Close();
  EXPECT_NO_THROW(Package::Open(path, FileMode::Open, FileAccess::Read, FileShare::Read));
}

}  // namespace
}  // namespace pexolt::package

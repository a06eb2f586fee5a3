// SPDX-License-Identifier: Apache-2.0
// The temporary folder and unique temporary files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <ostream>
#include <set>
#include <thread>
#include <vector>

#include "engine/platform/os/Path.h"
#include "engine/platform/os/Utf.h"
#include "tests/support/ScratchFolder.h"
#include "tests/platform/os/OsTestSupport.h"

namespace pexolt::os {
namespace {

using pexolt::testing::ScratchFolder;
using testing::Exists;
using testing::PermissionBits;
using testing::ReadFile;
using testing::ToU16;

// Sets or clears TMPDIR for one test and puts the old value back.
class TmpdirOverride {
 public:
  explicit TmpdirOverride(const std::optional<std::string>& value) {
    // Copied into a string before any change, because setenv and unsetenv may invalidate the
    // pointer that getenv returned. When TMPDIR was not set, saved_ stays empty as an optional,
    // which is not the same as holding an empty string.
    if (const char* old = std::getenv("TMPDIR")) saved_ = old;
    if (value) setenv("TMPDIR", value->c_str(), 1);
    else unsetenv("TMPDIR");
  }
  ~TmpdirOverride() {
    // A variable that was unset before the test is unset again here, not left behind as an empty
    // one.
    if (saved_) setenv("TMPDIR", saved_->c_str(), 1);
    else unsetenv("TMPDIR");
  }

 private:
  std::optional<std::string> saved_;
};

// Sets the umask for one scope. The umask belongs to the whole process, so files that other
// threads create meanwhile are affected too.
class UmaskOverride {
 public:
  // umask() installs the new mask and returns the previous one, so this single call both changes
  // and saves it.
  explicit UmaskOverride(mode_t mask) : saved_(umask(mask)) {}
  ~UmaskOverride() { umask(saved_); }

 private:
  mode_t saved_;
};

// One TMPDIR setting and the folder expected from it. A nullopt tmpdir means the variable is
// unset, while an empty string means it is set to nothing; both must fall back to /tmp/.
struct TempPathCase {
  const char* label;
  std::optional<std::string> tmpdir;
  std::u16string expected;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the label where it would
// otherwise dump the bytes of the struct.
void PrintTo(const TempPathCase& c, std::ostream* os) { *os << c.label; }

class TempPathTest : public ::testing::TestWithParam<TempPathCase> {};

TEST_P(TempPathTest, FollowsTmpdirAndEndsInASlash) {
  TmpdirOverride tmpdir(GetParam().tmpdir);
  EXPECT_EQ(GetTempPathW(), GetParam().expected);
}

// The two /var/scratch cases expect the same result: a slash is added when it is missing and not
// doubled when it is there. The last case also shows the decoding, as the UTF-8 bytes C3 A9 come
// back as the single unit U+00E9.
INSTANTIATE_TEST_SUITE_P(
    Environment, TempPathTest,
    ::testing::Values(TempPathCase{"unset", std::nullopt, u"/tmp/"},
                      TempPathCase{"empty", std::string(), u"/tmp/"},
                      TempPathCase{"without_slash", std::string("/var/scratch"), u"/var/scratch/"},
                      TempPathCase{"with_slash", std::string("/var/scratch/"), u"/var/scratch/"},
                      TempPathCase{"non_ascii", std::string("/t\xC3\xA9mp"), u"/t\u00E9mp/"}),
    [](const auto& info) { return std::string(info.param.label); });

// "<folder>/<prefix>" followed by 16 upper-case hex digits and ".tmp".
void ExpectUniqueName(const std::u16string& name, const std::u16string& stem) {
  // The subtractions below work on unsigned sizes and would wrap for a short name. ASSERT leaves
  // only this helper, so the calling test goes on after a failure here.
  ASSERT_GT(name.size(), stem.size() + 4) << ToUtf8(name);
  EXPECT_EQ(name.substr(0, stem.size()), stem) << ToUtf8(name);
  EXPECT_EQ(name.substr(name.size() - 4), u".tmp") << ToUtf8(name);
  // What remains between the stem and ".tmp". With a stem of 20 units, a good name has 20 + 16 + 4
  // = 40, and the digits are the 16 units from index 20.
  const std::u16string digits = name.substr(stem.size(), name.size() - 4 - stem.size());
  EXPECT_EQ(digits.size(), 16u) << ToUtf8(name);
  for (char16_t c : digits) {
    EXPECT_TRUE((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F')) << ToUtf8(name);
  }
}

// The parameter says whether the folder is passed with a trailing slash.
class TempFileNameFolderTest : public ::testing::TestWithParam<bool> {};

TEST_P(TempFileNameFolderTest, CreatesANewEmptyPrivateFile) {
  ScratchFolder scratch;
  UmaskOverride openUmask(0);  // the mode must come from the call, not from the umask
  // Only the argument varies. The expected stem below has one slash either way, so a doubled slash
  // would fail the comparison.
  const std::u16string folder = ToU16(scratch.path().string()) + (GetParam() ? u"/" : u"");
  const std::u16string name = GetTempFileNameW(folder, u"tmp");
  ExpectUniqueName(name, ToU16(scratch.path().string()) + u"/tmp");
  const std::string native = ToUtf8(name);
  ASSERT_TRUE(Exists(native));
  EXPECT_EQ(PermissionBits(native), 0600u);
  EXPECT_EQ(ReadFile(native), "");
  EXPECT_EQ(scratch.Files().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(TrailingSlash, TempFileNameFolderTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "with_slash" : "without_slash"; });

TEST(TempFileNameTest, NamesAreUniqueAcrossConcurrentCallers) {
  ScratchFolder scratch;
  const std::u16string folder = ToU16(scratch.path().string());
  constexpr int kThreads = 8;
  constexpr int kPerThread = 64;
  // Sized before the threads start, so each thread appends to its own inner vector and no lock is
  // needed.
  std::vector<std::vector<std::u16string>> names(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop goes on changing it. The references stay valid since
    // the threads are joined before these locals go away.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) names[t].push_back(GetTempFileNameW(folder, u"c"));
    });
  }
  for (auto& thread : threads) thread.join();

  std::set<std::u16string> distinct;
  for (const auto& list : names) {
    for (const auto& name : list) {
      // Returning early is harmless here: the threads are already joined, and destroying a
      // joinable std::thread would end the process.
      ASSERT_FALSE(name.empty());
      EXPECT_TRUE(Exists(ToUtf8(name)));
      distinct.insert(name);
    }
  }
  // 8 threads with 64 names each give 512. A name handed out twice would shrink the set, and the
  // folder count below shows that each name also has a file of its own.
  EXPECT_EQ(distinct.size(), static_cast<size_t>(kThreads * kPerThread));
  EXPECT_EQ(scratch.Files().size(), static_cast<size_t>(kThreads * kPerThread));
}

TEST(TempFileNameTest, UsesTheTemporaryFolderThatTmpdirNames) {
  ScratchFolder scratch;  // points TMPDIR at itself
  const std::u16string name = GetTempFileNameW(GetTempPathW(), u"tmp");
  ExpectUniqueName(name, ToU16(scratch.path().string()) + u"/tmp");
  EXPECT_TRUE(Exists(ToUtf8(name)));
}

struct RefusedCase {
  const char* label;
  // An empty suffix passes the scratch folder itself, which is what the case about the prefix
  // uses.
  std::u16string folderSuffix;  // appended to the scratch folder; "-" alone means an empty folder
  std::u16string prefix;
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.label; }

class TempFileNameRefusedTest : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(TempFileNameRefusedTest, ReturnsEmptyAndCreatesNothing) {
  ScratchFolder scratch;
  // Stands in for a folder in one case, and in all of them is the one file that may be there
  // afterwards.
  testing::WriteFile(scratch.path().string() + "/plain", "");
  const RefusedCase& c = GetParam();
  const std::u16string folder = c.folderSuffix == u"-" ? u"" : ToU16(scratch.path().string()) + c.folderSuffix;
  EXPECT_EQ(GetTempFileNameW(folder, c.prefix), u"");
  EXPECT_EQ(scratch.Files(), std::vector<std::string>{"plain"});
}

// The NUL case gives its length explicitly, since the literal would otherwise end at the NUL.
// System calls also stop there, so an unchecked name could end up in the scratch folder itself,
// where the file list would show it.
INSTANTIATE_TEST_SUITE_P(
    Arguments, TempFileNameRefusedTest,
    ::testing::Values(RefusedCase{"missing_folder", u"/absent", u"tmp"},
                      RefusedCase{"folder_is_a_file", u"/plain", u"tmp"},
                      RefusedCase{"empty_folder", u"-", u"tmp"},
                      RefusedCase{"prefix_with_slash", u"", u"sub/tmp"},
                      RefusedCase{"folder_with_nul", std::u16string(u"\0x", 2), u"tmp"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(TempFileNameTest, ReadOnlyFolderGivesEmpty) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  ScratchFolder scratch;
  const std::string locked = scratch.path().string() + "/locked";
  // Mode 0500 lets the owner list and enter the folder but create nothing in it.
  ASSERT_EQ(mkdir(locked.c_str(), 0500), 0);
  EXPECT_EQ(GetTempFileNameW(ToU16(locked), u"tmp"), u"");
  chmod(locked.c_str(), 0700);
}

TEST(TempFileNameTest, RefusesFoldersWhereOthersCouldSwapTheName) {
  // Everyone may write, and nothing stops them from renaming our file: no
  // name is made. The sticky bit (as on /tmp) or a folder of our own is safe.
  ScratchFolder scratch;
  const struct {
    const char* name;
    mode_t mode;
    bool refused;
  } cases[] = {
      {"world-writable", 0777, true},
      {"world-writable, sticky", 01777, false},
      {"group-writable", 0770, false},
      {"private", 0700, false},
  };
  for (const auto& c : cases) {
    // The folder is named after the mode in decimal, such as 511 for 0777 and 1023 for 01777, so
    // each case gets its own.
    const std::string folder = scratch.path().string() + "/" + std::to_string(c.mode);
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    // mkdir filters its mode through the umask, which could take away the very write bits under
    // test; chmod sets them exactly.
    ASSERT_EQ(chmod(folder.c_str(), c.mode), 0);
    const std::u16string name = GetTempFileNameW(ToU16(folder), u"tmp");
    EXPECT_EQ(name.empty(), c.refused) << c.name;
    // A refusal must leave no file behind, and an accepted folder must hold the new one.
    EXPECT_EQ(std::filesystem::is_empty(folder), c.refused) << c.name;
    if (!name.empty()) {
      EXPECT_EQ(PermissionBits(ToUtf8(name)), 0600u) << c.name;
    }
  }
}

// A number supplied by the caller and the digits it must turn into: upper-case hex without
// padding, so 1 gives "1" and not sixteen digits.
struct GivenNumberCase {
  unsigned unique;
  std::u16string digits;
};

void PrintTo(const GivenNumberCase& c, std::ostream* os) { *os << c.unique; }

class TempFileNameGivenNumberTest : public ::testing::TestWithParam<GivenNumberCase> {};

TEST_P(TempFileNameGivenNumberTest, FormsTheNameOnly) {
  ScratchFolder scratch;
  const std::u16string folder = ToU16(scratch.path().string());
  // With a number given, the name is only put together. For 0x1A2B it is "<folder>/pre1A2B.tmp",
  // and the check below shows that no file was created.
  EXPECT_EQ(GetTempFileNameW(folder, u"pre", GetParam().unique), folder + u"/pre" + GetParam().digits + u".tmp");
  EXPECT_TRUE(scratch.Files().empty());
}

INSTANTIATE_TEST_SUITE_P(Numbers, TempFileNameGivenNumberTest,
                         ::testing::Values(GivenNumberCase{1, u"1"}, GivenNumberCase{0x1A2B, u"1A2B"},
                                           GivenNumberCase{0xFFFFFFFFu, u"FFFFFFFF"}));

}  // namespace
}  // namespace pexolt::os

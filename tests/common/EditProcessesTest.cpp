// SPDX-License-Identifier: Apache-2.0
// Edits run by the command-line host in processes of their own, as users run
// them: many processes editing one file at once lose no page; a process
// killed at any moment leaves the old file or the new one, and only
// recognisable leftovers, which the next edit removes; a full disk (a file
// size limit) makes every edit fail and leaves the file as it was.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/XpsInterop.h"
#include "host/Exports.h"
#include "hostkit/HostFunctions.h"
#include "hostkit/ScopedBitmap.h"
#include "tests/common/PageWidths.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/WideText.h"
#include "tests/support/XpsFixture.h"
#include "tests/tools/CliRunner.h"

namespace pexolt {
namespace {

namespace fs = std::filesystem;
using testing::FixturePage;
using testing::U16;
using testing::PageWidths;
using testing::XpsFixture;

FixturePage Page(int width) {
  FixturePage page;
  page.width = std::to_string(width);
  page.height = "300";
  return page;
}

XpsFixture PagesOfWidths(int first, int count) {
  std::vector<FixturePage> pages;
  for (int i = 0; i < count; ++i) pages.push_back(Page(first + i));
  XpsFixture fixture;
  fixture.Document(std::move(pages));
  return fixture;
}

// The page count, every page read; -1 when the file is no readable XPS file.
int PageCount(const std::string& path) {
  int32_t total = -1, width = -1, height = -1;
  if (XpsInteropGetPageInfo(U16(path).c_str(), 0, &width, &height, &total) != 1) return -1;
  return total;
}

// A pexolt process. Everything it needs is prepared before the fork; the
// child only redirects, sets its limits and executes.
class Child {
 public:
  // fileSizeLimit: RLIMIT_FSIZE for the child, with SIGXFSZ ignored so that
  // a write past it fails (EFBIG) instead of ending the process.
  explicit Child(const std::vector<std::string>& args, std::optional<rlim_t> fileSizeLimit = std::nullopt) {
    const std::string program = testing::PexoltPath();
    std::vector<std::string> all = {program};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : all) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      const int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
      if (fileSizeLimit) {
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{*fileSizeLimit, *fileSizeLimit};
        setrlimit(RLIMIT_FSIZE, &limit);
      }
      execv(program.c_str(), argv.data());
      _exit(127);
    }
  }
  ~Child() {
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      Wait();
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }
  void Kill() { kill(pid_, SIGKILL); }
  // The caller has waited for the process itself.
  void MarkReaped() { reaped_ = true; }
  // The exit status, or -1 when the process was killed.
  int Wait() {
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
};

int RunToEnd(const std::vector<std::string>& args, std::optional<rlim_t> fileSizeLimit = std::nullopt) {
  Child child(args, fileSizeLimit);
  return child.Wait();
}

enum class Edit { NewFile, Append, Insert, Replace, Delete };

std::string NameOf(Edit edit) {
  switch (edit) {
    case Edit::NewFile: return "NewFile";
    case Edit::Append: return "Append";
    case Edit::Insert: return "Insert";
    case Edit::Replace: return "Replace";
    case Edit::Delete: return "Delete";
  }
  return "?";
}

class EditProcessesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(scratch_.path() / "work");
    fs::create_directory(scratch_.path() / "tmp");
    fs::create_directory(scratch_.path() / "images");
    // The children's temporary folder, watched on its own.
    setenv("TMPDIR", (scratch_.path() / "tmp").c_str(), 1);
    target_ = (scratch_.path() / "work" / "doc.xps").string();
  }

  // A PNG image whose page is `width` units wide at 96 dots per inch.
  std::string Image(int width) {
    const std::string path = (scratch_.path() / "images" / (std::to_string(width) + ".png")).string();
    if (fs::exists(path)) return path;
    hostkit::ScopedBitmap bitmap;
    EXPECT_EQ(bitmap.Create(width, 30, 96, 96), 1);
    EXPECT_EQ(hostkit::SaveBitmapFile(U16(path).c_str(), bitmap.get(), 75, 24, 0, 0, nullptr, nullptr, nullptr), 1);
    return path;
  }

  std::vector<std::string> Args(Edit edit, int width, int32_t page = 2) {
    switch (edit) {
      // An existing target is replaced by a new file only when asked to.
      case Edit::NewFile: return {"save", Image(width), target_, "--force"};
      case Edit::Append: return {"save", Image(width), target_, "--append"};
      case Edit::Insert: return {"save", Image(width), target_, "--insert", std::to_string(page)};
      case Edit::Replace: return {"save", Image(width), target_, "--replace", std::to_string(page)};
      case Edit::Delete: return {"delete", target_, "--page", std::to_string(page)};
    }
    return {};
  }

  std::vector<std::string> Entries(const std::string& folder) const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(scratch_.path() / folder)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  testing::ScratchFolder scratch_;
  std::string target_;
};

// ---- many writers on one file ----

struct ConcurrencyCase {
  Edit edit;
  int processes;
  int rounds;
};

class ConcurrentEditsTest : public EditProcessesTest, public ::testing::WithParamInterface<ConcurrencyCase> {};

// Every process edits the file round after round, all at once; each new page
// has a width of its own, so the final file shows which edits it holds.
TEST_P(ConcurrentEditsTest, EverySuccessfulEditIsInTheFinalFile) {
  const ConcurrencyCase c = GetParam();
  PagesOfWidths(101, 2).WriteTo(target_);
  const int firstWidth = 200;
  for (int i = 0; i < c.processes * c.rounds; ++i) Image(firstWidth + i);

  struct Running {
    int worker;
    int round;
    std::unique_ptr<Child> child;
  };
  std::map<pid_t, Running> running;
  auto start = [&](int worker, int round) {
    auto child = std::make_unique<Child>(Args(c.edit, firstWidth + worker * c.rounds + round, 1));
    const pid_t pid = child->pid();
    running[pid] = Running{worker, round, std::move(child)};
  };
  for (int worker = 0; worker < c.processes; ++worker) start(worker, 0);
  std::multiset<int> saved;
  int failures = 0;
  while (!running.empty()) {
    int status = 0;
    const pid_t pid = waitpid(-1, &status, 0);
    if (pid < 0) {
      if (errno == EINTR) continue;
      FAIL() << "waitpid: " << std::strerror(errno);
    }
    auto found = running.find(pid);
    if (found == running.end()) continue;
    Running done = std::move(found->second);
    running.erase(found);
    done.child->MarkReaped();
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
      saved.insert(firstWidth + done.worker * c.rounds + done.round);
    } else {
      ++failures;
    }
    if (done.round + 1 < c.rounds) start(done.worker, done.round + 1);
  }

  EXPECT_EQ(failures, 0);
  const std::vector<int> widths = PageWidths(target_);
  std::multiset<int> newPages;
  for (int width : widths) {
    if (width >= firstWidth) newPages.insert(width);
  }
  EXPECT_EQ(newPages, saved);
  EXPECT_EQ(widths.size(), 2 + saved.size());
  EXPECT_EQ(std::count(widths.begin(), widths.end(), 101), 1);
  EXPECT_EQ(std::count(widths.begin(), widths.end(), 102), 1);
  EXPECT_EQ(Entries("work"), std::vector<std::string>{"doc.xps"});
  EXPECT_EQ(Entries("tmp"), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Edits, ConcurrentEditsTest,
                         ::testing::Values(ConcurrencyCase{Edit::Append, 2, 16}, ConcurrencyCase{Edit::Append, 8, 5},
                                           ConcurrencyCase{Edit::Insert, 2, 16}, ConcurrencyCase{Edit::Insert, 8, 5}),
                         [](const ::testing::TestParamInfo<ConcurrencyCase>& info) {
                           return NameOf(info.param.edit) + std::to_string(info.param.processes) + "Processes";
                         });

// ---- killed writers ----

class KilledEditTest : public EditProcessesTest, public ::testing::WithParamInterface<Edit> {};

bool IsLeftoverBesideTheTarget(const std::string& name) { return name.rfind(".doc.xps.pexolt-", 0) == 0; }

// The request's own temporary files in the temporary folder: private, and
// named as every temporary file of the filter is.
void ExpectOnlyPrivateTemporaries(const fs::path& folder) {
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    const bool ours = (name.rfind("jpg", 0) == 0 || name.rfind("xps", 0) == 0 || name.rfind("tmp", 0) == 0 ||
                       name.rfind(".xps", 0) == 0) &&
                      name.find(".tmp") != std::string::npos;
    EXPECT_TRUE(ours) << name;
    // A lock file holds nothing; everything else holds a document's bytes.
    const bool lockFile = name.size() > 11 && name.compare(name.size() - 11, 11, "pexolt-lock") == 0;
    struct stat status {};
    if (!lockFile && lstat(entry.path().c_str(), &status) == 0 && S_ISREG(status.st_mode)) {
      EXPECT_EQ(status.st_mode & 077, 0u) << name << " is open to others";
    }
  }
}

// The kill falls anywhere from the start of the process to past its end;
// whatever it hits, the file is a valid package of the old or the new count.
TEST_P(KilledEditTest, LeavesTheOldFileOrTheNewOne) {
  const Edit edit = GetParam();
  constexpr int kTrials = 40;
  // A large part that no page uses makes copying, writing and flushing the
  // longer part of the process's life, where the kills are meant to fall.
  std::string filler(1 << 20, '\0');
  uint32_t state = 12345;
  for (char& c : filler) c = static_cast<char>((state = state * 1103515245u + 12345u) >> 24);
  PagesOfWidths(101, edit == Edit::Delete ? kTrials + 4 : 3).Extra("Resources/filler.fpage", filler).WriteTo(target_);

  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(RunToEnd(Args(edit, 50)), 0);
  const auto duration = std::chrono::steady_clock::now() - started;
  int pages = PageCount(target_);

  for (int trial = 0; trial < kTrials; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    // Spread unevenly over the last four fifths of the process's life and a
    // little past it (the first fifth is mostly loading the program).
    const auto delay = duration * (20 + trial * 37 % 100) / 100;
    {
      Child child(Args(edit, 60 + trial));
      std::this_thread::sleep_for(delay);
      child.Kill();
      child.Wait();
    }
    const int count = PageCount(target_);
    ASSERT_NE(count, -1) << "the target is no readable XPS file";
    std::set<int> allowed = {pages};
    switch (edit) {
      case Edit::NewFile: allowed.insert(1); break;
      case Edit::Append:
      case Edit::Insert: allowed.insert(pages + 1); break;
      case Edit::Replace: break;
      case Edit::Delete: allowed.insert(pages - 1); break;
    }
    EXPECT_EQ(allowed.count(count), 1u) << count << " pages after " << pages;
    pages = count;
    for (const std::string& name : Entries("work")) {
      if (name != "doc.xps") {
        EXPECT_TRUE(IsLeftoverBesideTheTarget(name)) << name;
      }
    }
    ExpectOnlyPrivateTemporaries(scratch_.path() / "tmp");
  }

  // The next edit clears what the killed ones left beside the file.
  ASSERT_EQ(RunToEnd(Args(edit, 90)), 0);
  EXPECT_EQ(Entries("work"), std::vector<std::string>{"doc.xps"});
  EXPECT_NE(PageCount(target_), -1);
}

INSTANTIATE_TEST_SUITE_P(Edits, KilledEditTest,
                         ::testing::Values(Edit::NewFile, Edit::Append, Edit::Insert, Edit::Replace, Edit::Delete),
                         [](const ::testing::TestParamInfo<Edit>& info) { return NameOf(info.param); });

// ---- a full disk ----

class FullDiskTest : public EditProcessesTest, public ::testing::WithParamInterface<Edit> {};

// The limit on the size of any file the process writes stands in for a disk
// that is full: below the size of the new file, every edit must fail and leave
// the old one as it was; with room enough it succeeds.
TEST_P(FullDiskTest, AnEditThatFindsNoRoomFailsAndLeavesTheFile) {
  const Edit edit = GetParam();
  // How large the edited file becomes, learnt on a copy.
  PagesOfWidths(101, 3).WriteTo(target_);
  ASSERT_EQ(RunToEnd(Args(edit, 50)), 0);
  const rlim_t newSize = static_cast<rlim_t>(fs::file_size(target_));

  PagesOfWidths(101, 3).WriteTo(target_);
  const std::string before = testing::ReadFileBytes(target_);
  for (rlim_t limit : {rlim_t{0}, rlim_t{512}, newSize / 2, newSize - 1}) {
    SCOPED_TRACE("limit " + std::to_string(limit) + " of " + std::to_string(newSize));
    EXPECT_EQ(RunToEnd(Args(edit, 50), limit), 1);
    EXPECT_EQ(testing::ReadFileBytes(target_), before);
    EXPECT_EQ(Entries("work"), std::vector<std::string>{"doc.xps"});
    EXPECT_EQ(Entries("tmp"), std::vector<std::string>{});
  }
  EXPECT_EQ(RunToEnd(Args(edit, 50), 4 * newSize + 65536), 0);
  EXPECT_NE(PageCount(target_), -1);
}

INSTANTIATE_TEST_SUITE_P(Edits, FullDiskTest,
                         ::testing::Values(Edit::NewFile, Edit::Append, Edit::Insert, Edit::Replace, Edit::Delete),
                         [](const ::testing::TestParamInfo<Edit>& info) { return NameOf(info.param); });

// ---- bare names ----

// The command-line host hands a bare name over as a path, so that the new
// file replaces the old one at once (a new file, the old mode) instead of
// being copied into it through the host's file routines.
TEST_F(EditProcessesTest, TheCliSavesABareNameByItsPath) {
  PagesOfWidths(101, 3).WriteTo(target_);
  ASSERT_EQ(chmod(target_.c_str(), 0640), 0);
  struct stat before {};
  ASSERT_EQ(stat(target_.c_str(), &before), 0);
  const auto result =
      testing::RunPexolt({"save", Image(50), "doc.xps", "--force"}, (scratch_.path() / "work").string());
  ASSERT_EQ(result.status, 0) << result.err;
  struct stat after {};
  ASSERT_EQ(stat(target_.c_str(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino) << "the file was written in place";
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  EXPECT_EQ(PageWidths(target_), std::vector<int>{50});
  const auto deleted = testing::RunPexolt({"delete", "doc.xps", "--page", "1"}, (scratch_.path() / "work").string());
  EXPECT_EQ(deleted.status, 0) << deleted.err;
  EXPECT_EQ(PageWidths(target_), std::vector<int>{});
}

}  // namespace
}  // namespace pexolt

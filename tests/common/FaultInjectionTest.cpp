// SPDX-License-Identifier: Apache-2.0
// Fault injection through the four exports. Every kernel allocation that a
// request reaches, and every call that it makes of the host's own file
// routines, is made to fail in turn (n = 1, 2, ... until a run completes
// without the armed failure striking). Each run must give the code of that
// failure and leave nothing behind: no temporary file, no kernel block, no
// open host handle, and the host's routines in force.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/XpsInterop.h"
#include "host/Exports.h"
#include "host/ResultCodes.h"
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
using testing::MemoryFileSystem;
using testing::XpsFixture;

using testing::U16;

// A sweep that has not ended by then has lost its way.
constexpr uint32_t kSweepLimit = 64;

// The kernel's current file routines: a set of null routines is exchanged in
// and straight back out, which leaves the current set in the probe's slots.
using RoutineSet = std::array<ZFileRoutine, host::kFileRoutineSlots>;
RoutineSet CurrentFileRoutines() {
  RoutineSet probe{};
  const auto exchange = [&probe] {
    Z_ExchangeFileRoutines(&probe[0], &probe[1], &probe[2], &probe[3], &probe[4], &probe[5], &probe[6],
                           &probe[7], &probe[8], &probe[9]);
  };
  exchange();
  const RoutineSet current = probe;
  exchange();
  return current;
}

// The first failure that one of the host's functions reported during a run:
// the requests hand such a result back unchanged.
std::optional<int32_t> g_hostFunctionFailure;

int32_t WatchedDecoder(const void* image, host::HostBitmap* bitmap, int32_t bitmapSize, int32_t bitsPerPixel,
                       int32_t fifth, uint32_t imageSize, void* seventh, host::HostFileInfo* info) {
  const int32_t result =
      hostkit::LoadFromMemory(image, bitmap, bitmapSize, bitsPerPixel, fifth, imageSize, seventh, info);
  if (result != host::kResultOk && !g_hostFunctionFailure) g_hostFunctionFailure = result;
  return result;
}

int32_t WatchedImageWriter(const char16_t* name, host::HostBitmap* bitmap, int32_t hostFormat, int32_t bitsPerPixel,
                           int32_t quality, uint32_t saveFlags, void* seventh, void* eighth,
                           host::HostFileOptions* options) {
  const int32_t result =
      hostkit::SaveBitmapFile(name, bitmap, hostFormat, bitsPerPixel, quality, saveFlags, seventh, eighth, options);
  if (result < 1 && !g_hostFunctionFailure) g_hostFunctionFailure = result;
  return result;
}

int32_t g_rowsDelivered = 0;
int32_t CountRows(host::HostFileInfo*, host::HostBitmap*, uint8_t*, uint32_t, int32_t, int32_t, void*) {
  ++g_rowsDelivered;
  return host::kResultOk;
}

// Fails the n-th kernel allocation from the moment it is armed.
class AllocationFailure {
 public:
  void Arm(uint32_t n) {
    n_ = n;
    start_ = Orvane_AllocationCount();
    Orvane_FailNthAllocation(n);
  }
  // True when the run reached the armed allocation.
  bool Disarm() {
    Orvane_FailNthAllocation(0);
    return Orvane_AllocationCount() - start_ >= n_;
  }
  std::string Describe(uint32_t n) const { return "kernel allocation " + std::to_string(n); }

 private:
  uint32_t n_ = 0;
  uint64_t start_ = 0;
};

// Fails the n-th call of one of the host's file routines.
class HostRoutineFailure {
 public:
  HostRoutineFailure(MemoryFileSystem& fs, std::string op) : fs_(fs), op_(std::move(op)) {}
  void Arm(uint32_t n) { fs_.FailNthCall(op_, n); }
  bool Disarm() {
    const bool fired = fs_.FailureFired();
    fs_.FailNthCall(op_, 0);
    return fired;
  }
  std::string Describe(uint32_t n) const { return "host " + op_ + " call " + std::to_string(n); }

 private:
  MemoryFileSystem& fs_;
  std::string op_;
};

// What a failure of the host's `op` routine at call `fromCall`, and at every
// later call up to the next rule of the same routine, makes the request give.
// A routine without a rule must not be called at all.
struct HostFailureRule {
  const char* op;
  uint32_t fromCall;
  int32_t result;
};
using HostFailureRules = std::vector<HostFailureRule>;

const char* const kHostRoutines[] = {"open", "read", "write", "seek", "close"};

std::optional<int32_t> ExpectedForHostFailure(const HostFailureRules& rules, const std::string& op, uint32_t call) {
  std::optional<int32_t> expected;
  for (const HostFailureRule& rule : rules) {
    if (op == rule.op && rule.fromCall <= call) expected = rule.result;
  }
  return expected;
}

// One request as a sweep drives it: `prepare` makes the fixture and the
// records afresh, `call` runs the export, `check` looks at what a run with
// this result did to the host's records and files.
struct RequestRun {
  std::function<void()> prepare;
  std::function<int32_t()> call;
  std::function<void(int32_t result)> check;
};

int32_t PageCount(const std::string& path) {
  int32_t width = -1, height = -1, total = 0;
  if (XpsInteropGetPageInfo(U16(path).c_str(), 1, &width, &height, &total) != 1) return -1;
  return total;
}

FixturePage Page(int width, int height) {
  FixturePage page;
  page.width = std::to_string(width);
  page.height = std::to_string(height);
  page.content = "<Path Data=\"M 0,0 L 20,0 20,10 0,10 Z\" Fill=\"#FF3366CC\"/>";
  return page;
}

// Three small pages in two fixed documents, a little over 2000 bytes.
std::string ThreePageDocument() {
  XpsFixture fixture;
  fixture.Document({Page(60, 45), Page(61, 46)}).Document({Page(62, 47)});
  return fixture.Bytes();
}

class FaultInjectionTest : public ::testing::Test {
 protected:
  // What a run must not leave behind, measured against the state just
  // before the export was called.
  class Leftovers {
   public:
    explicit Leftovers(const FaultInjectionTest& test)
        : test_(test),
          routines_(CurrentFileRoutines()),
          liveBlocks_(Orvane_LiveBlockCount(nullptr)),
          badFrees_(Orvane_BadFreeCount()),
          hostHandles_(test.fs_.OpenHandleCount()) {}

    void ExpectNone() const {
      EXPECT_TRUE(CurrentFileRoutines() == routines_) << "the host's file routines are not in force";
      EXPECT_EQ(Orvane_LiveBlockCount(nullptr), liveBlocks_) << "a kernel block was left live";
      EXPECT_EQ(Orvane_LiveBlockCount("Common\\Xps"), 0u);
      EXPECT_EQ(Orvane_BadFreeCount(), badFrees_);
      EXPECT_EQ(test_.fs_.OpenHandleCount(), hostHandles_) << "a host handle was left open";
      EXPECT_EQ(test_.TemporaryFiles(), std::vector<std::string>{}) << "a temporary file was left";
      EXPECT_EQ(test_.StrayFiles(), std::vector<std::string>{}) << "a file was left beside the documents";
    }

   private:
    const FaultInjectionTest& test_;
    RoutineSet routines_;
    uint32_t liveBlocks_;
    uint32_t badFrees_;
    size_t hostHandles_;
  };

  void SetUp() override {
    temporaryFolder_ = scratch_.path() / "tmp";
    std::filesystem::create_directory(temporaryFolder_);
    setenv("TMPDIR", temporaryFolder_.c_str(), 1);
    document_ = ThreePageDocument();
    // A read that ends the data exactly at a block boundary carries no data,
    // and its failure would change nothing; the sweeps count on every read
    // of the copy carrying some.
    ASSERT_GT(document_.size(), 2000u);
    ASSERT_NE(document_.size() % 1000, 0u);
    path_ = (scratch_.path() / "doc.xps").string();
    testing::WriteFileBytes(path_, document_);
    fs_.AddFile(kBareName, document_);
    fs_.Install();
  }
  void TearDown() override {
    fs_.Uninstall();
    g_hostFunctionFailure.reset();
    Orvane_FailNthAllocation(0);
  }

  // Runs `failure` over n = 1, 2, ... until a run completes without it
  // striking; that run must give `cleanResult`, every other one `expected(n)`.
  // Returns the number of runs the failure struck.
  template <typename Failure>
  uint32_t Sweep(Failure& failure, const RequestRun& run, int32_t cleanResult,
                 const std::function<std::optional<int32_t>(uint32_t n)>& expected) {
    for (uint32_t n = 1; n <= kSweepLimit; ++n) {
      SCOPED_TRACE(failure.Describe(n));
      g_hostFunctionFailure.reset();
      run.prepare();
      const Leftovers leftovers(*this);
      failure.Arm(n);
      const int32_t result = run.call();
      const bool struck = failure.Disarm();
      leftovers.ExpectNone();
      run.check(result);

      if (!struck) {
        EXPECT_EQ(result, cleanResult) << "the run without a failure";
        return n - 1;
      }
      const std::optional<int32_t> code = expected(n);
      if (!code) {
        ADD_FAILURE() << "this call was not expected at all (result " << result << ")";
      } else {
        EXPECT_EQ(result, *code);
      }
    }
    ADD_FAILURE() << "the sweep did not end within " << kSweepLimit << " runs";
    return kSweepLimit;
  }

  // Runs the request once with a temporary folder that does not exist, so
  // that no temporary file it asks for can be made.
  int32_t RunWithoutTemporaryFolder(const RequestRun& run) {
    g_hostFunctionFailure.reset();
    run.prepare();
    const Leftovers leftovers(*this);
    setenv("TMPDIR", (scratch_.path() / "missing").c_str(), 1);
    const int32_t result = run.call();
    setenv("TMPDIR", temporaryFolder_.c_str(), 1);
    leftovers.ExpectNone();
    EXPECT_FALSE(std::filesystem::exists(scratch_.path() / "missing"));
    run.check(result);
    return result;
  }

  // A path never reaches the host's routines, whichever set is current: its
  // sweeps run under the host's own set and again under the kernel's
  // defaults. A bare name needs the host's set.
  void UnderEachRoutineSet(bool bare, const std::function<void()>& sweep) {
    {
      SCOPED_TRACE("the host's own file routines");
      sweep();
    }
    if (bare) return;
    fs_.Uninstall();
    {
      SCOPED_TRACE("the kernel's default file routines");
      sweep();
    }
    fs_.Install();
  }

  // Kernel allocations: each failure gives -1, unless it struck inside one of
  // the host's functions, whose own failure code the request hands back.
  uint32_t SweepAllocations(const RequestRun& run, int32_t cleanResult) {
    AllocationFailure failure;
    return Sweep(failure, run, cleanResult, [](uint32_t) -> std::optional<int32_t> {
      return g_hostFunctionFailure.value_or(host::kResultNoMemory);
    });
  }

  // Each of the host's routines in turn, under the rules of the case.
  void SweepHostRoutines(const RequestRun& run, int32_t cleanResult, const HostFailureRules& rules) {
    for (const char* op : kHostRoutines) {
      SCOPED_TRACE(op);
      HostRoutineFailure failure(fs_, op);
      const uint32_t struck = Sweep(failure, run, cleanResult, [&](uint32_t n) {
        return ExpectedForHostFailure(rules, op, n);
      });
      for (const HostFailureRule& rule : rules) {
        if (op == std::string(rule.op)) {
          EXPECT_GE(struck, rule.fromCall) << "the request made fewer " << op << " calls than the rules say";
        }
      }
    }
  }

  std::vector<std::string> TemporaryFiles() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(temporaryFolder_)) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  // Files in the scratch folder other than the test's own: what a writer
  // working beside its target may have left.
  std::vector<std::string> StrayFiles() const {
    const std::vector<std::string> own = {"tmp", "doc.xps", "target.xps", "copy.xps"};
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(scratch_.path())) {
      const std::string name = entry.path().filename().string();
      if (std::find(own.begin(), own.end(), name) == own.end()) names.push_back(name);
    }
    return names;
  }

  static constexpr char16_t kBareName[] = u"doc.xps";

  testing::ScratchFolder scratch_;
  std::filesystem::path temporaryFolder_;
  MemoryFileSystem fs_;
  std::string document_;
  std::string path_;
};

// --- fltInfo -------------------------------------------------------------------

struct InfoCase {
  const char* what;
  bool bare;
  HostFailureRules hostFailures;
  int32_t withoutTemporaryFolder;  // a path needs no temporary file
};

class InfoFaults : public FaultInjectionTest {
 protected:
  RequestRun Run(const InfoCase& c) {
    return RequestRun{
        [this, &c] {
          if (hostHandle_ != host::kInvalidHandle) Z_CloseFile(hostHandle_);
          hostHandle_ = host::kInvalidHandle;
          request_ = std::make_unique<hostkit::InfoRequest>(c.bare ? std::u16string(kBareName) : U16(path_), 3);
          if (c.bare) {
            hostHandle_ = fs_.HostOpen(kBareName);
            // The host has read the file's signature already: the filter
            // must seek back to the start.
            char signature[4];
            Z_ReadFile(hostHandle_, signature, sizeof signature);
            request_->SetFileHandle(hostHandle_);
          }
        },
        [this] { return fltInfo(request_->record()); },
        [this, &c](int32_t result) {
          if (c.bare) {
            EXPECT_TRUE(fs_.IsHandleOpen(hostHandle_)) << "the host's own handle is the host's to close";
          }
          const host::HostFileInfo& info = request_->fileInfo();
          if (result == host::kResultOk) {
            EXPECT_EQ(info.Width, 62);
            EXPECT_EQ(info.Height, 47);
            EXPECT_EQ(info.TotalPages, 3);
          } else {
            EXPECT_EQ(info.Format, 0) << "a failed request fills no field";
          }
        }};
  }

  std::unique_ptr<hostkit::InfoRequest> request_;
  int32_t hostHandle_ = host::kInvalidHandle;
};

const InfoCase kInfoCases[] = {
    {"path", false, {}, 1},
    // A failed seek leaves the stage reading from the wrong place: the head
    // test refuses what it reads, or the engine the copy that lacks the start.
    // A failed read refuses the head, or cuts the copy short.
    {"bare name", true, {{"seek", 1, -9}, {"read", 1, -9}}, -14},
};

TEST_F(InfoFaults, KernelAllocations) {
  for (const InfoCase& c : kInfoCases) {
    SCOPED_TRACE(c.what);
    UnderEachRoutineSet(c.bare, [&] {
      const uint32_t struck = SweepAllocations(Run(c), host::kResultOk);
      EXPECT_EQ(struck, c.bare ? 1u : 0u) << "the copy block is the request's only allocation";
    });
  }
}

TEST_F(InfoFaults, HostFileRoutines) {
  for (const InfoCase& c : kInfoCases) {
    SCOPED_TRACE(c.what);
    SweepHostRoutines(Run(c), host::kResultOk, c.hostFailures);
  }
}

TEST_F(InfoFaults, TemporaryFolderTakesNoFile) {
  for (const InfoCase& c : kInfoCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(RunWithoutTemporaryFolder(Run(c)), c.withoutTemporaryFolder);
  }
}

// --- fltLoad -------------------------------------------------------------------

struct LoadCase {
  const char* what;
  bool bare;
  HostFailureRules hostFailures;
  // The staged copy cannot be made (-14); with a path, the engine cannot
  // write the rendered page (-9).
  int32_t withoutTemporaryFolder;
};

class LoadFaults : public FaultInjectionTest {
 protected:
  RequestRun Run(const LoadCase& c) {
    return RequestRun{
        [this, &c] {
          info_ = std::make_unique<hostkit::InfoRequest>(U16(path_), 2);
          ASSERT_EQ(fltInfo(info_->record()), 1);
          bitmap_ = std::make_unique<hostkit::ScopedBitmap>();
          ASSERT_EQ(bitmap_->Create(info_->fileInfo().Width, info_->fileInfo().Height), 1);
          request_ = std::make_unique<hostkit::LoadRequest>(c.bare ? std::u16string(kBareName) : U16(path_),
                                                            bitmap_->get(), &info_->fileInfo());
          request_->SetRowCallback(CountRows, nullptr);
          request_->record()->pfnLoadFromMemory = WatchedDecoder;
          g_rowsDelivered = 0;
        },
        [this] { return fltLoad(request_->record()); },
        [this](int32_t result) {
          EXPECT_EQ(g_rowsDelivered, result == host::kResultOk ? (*bitmap_)->Height : 0);
        }};
  }

  std::unique_ptr<hostkit::InfoRequest> info_;
  std::unique_ptr<hostkit::ScopedBitmap> bitmap_;
  std::unique_ptr<hostkit::LoadRequest> request_;
};

const LoadCase kLoadCases[] = {
    {"path", false, {}, -9},
    // The stage opens the name itself, so the handle starts at the beginning:
    // a failed first seek changes nothing, as a failed close of a file read
    // to its end does. A failed second seek makes a copy that lacks the start.
    {"bare name", true, {{"open", 1, -9}, {"seek", 1, 1}, {"seek", 2, -9}, {"read", 1, -9}, {"close", 1, 1}}, -14},
};

TEST_F(LoadFaults, KernelAllocations) {
  for (const LoadCase& c : kLoadCases) {
    SCOPED_TRACE(c.what);
    UnderEachRoutineSet(c.bare, [&] {
      const uint32_t struck = SweepAllocations(Run(c), host::kResultOk);
      // The image block, the host's decoded page, the row buffer; a bare
      // name adds the copy block.
      EXPECT_GE(struck, c.bare ? 4u : 3u);
    });
  }
}

TEST_F(LoadFaults, HostFileRoutines) {
  for (const LoadCase& c : kLoadCases) {
    SCOPED_TRACE(c.what);
    SweepHostRoutines(Run(c), host::kResultOk, c.hostFailures);
  }
}

TEST_F(LoadFaults, TemporaryFolderTakesNoFile) {
  for (const LoadCase& c : kLoadCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(RunWithoutTemporaryFolder(Run(c)), c.withoutTemporaryFolder);
  }
}

// --- fltSave -------------------------------------------------------------------

struct SaveCase {
  const char* what;
  uint32_t flags;
  int32_t pageNumber;
  int32_t format;
  bool bare;
  int32_t cleanResult;
  int32_t pagesAfter;  // of the target, after the run without a failure
  HostFailureRules hostFailures;
};

class SaveFaults : public FaultInjectionTest {
 protected:
  RequestRun Run(const SaveCase& c) {
    return RequestRun{
        [this, &c] {
          target_ = (scratch_.path() / "target.xps").string();
          testing::WriteFileBytes(target_, document_);
          fs_.AddFile(kBareTarget, "an older and longer file the copy has to replace completely");
          bitmap_ = std::make_unique<hostkit::ScopedBitmap>();
          ASSERT_EQ(bitmap_->Create(24, 16, 96, 96), 1);
          request_ = std::make_unique<hostkit::SaveRequest>(c.bare ? std::u16string(kBareTarget) : U16(target_),
                                                            bitmap_->get(), c.format);
          request_->record()->pfnSaveBitmapFile = WatchedImageWriter;
          request_->SetOptionFlags(c.flags);
          request_->SetPageNumber(c.pageNumber);
        },
        [this] { return fltSave(request_->record()); },
        [this, &c](int32_t result) {
          if (c.bare) {
            EXPECT_EQ(testing::ReadFileBytes(target_), document_) << "a bare name never reaches the real file";
            if (result != host::kResultOk) return;
            const std::string copy = (scratch_.path() / "copy.xps").string();
            testing::WriteFileBytes(copy, fs_.Contents(kBareTarget));
            EXPECT_EQ(PageCount(copy), c.pagesAfter);
          } else if (result == host::kResultOk) {
            EXPECT_EQ(PageCount(target_), c.pagesAfter);
          } else {
            EXPECT_EQ(testing::ReadFileBytes(target_), document_) << "a failed save keeps the target";
          }
        }};
  }

  static constexpr char16_t kBareTarget[] = u"pexolt-fault-target.xps";

  std::string target_;
  std::unique_ptr<hostkit::ScopedBitmap> bitmap_;
  std::unique_ptr<hostkit::SaveRequest> request_;
};

// Into a bare-named new file the page goes through the host's routines, and a
// failure of any of them leaves the copy incomplete: -14. In the other modes
// the name goes to the engine as it stands, which takes only absolute paths.
const HostFailureRules kCopyIntoHostFile = {{"open", 1, -14}, {"write", 1, -14}, {"close", 1, -14}};
const SaveCase kSaveCases[] = {
    {"new, PNG", 0, 1, host::kFormatXps, false, 1, 1, {}},
    {"new, JPEG", 0, 1, host::kFormatXpsJpeg444, false, 1, 1, {}},
    {"new, bare name, PNG", 0, 1, host::kFormatXps, true, 1, 1, kCopyIntoHostFile},
    {"new, bare name, JPEG", 0, 1, host::kFormatXpsJpeg422, true, 1, 1, kCopyIntoHostFile},
    {"append, PNG", host::kSaveFlagAppend, 1, host::kFormatXps, false, 1, 4, {}},
    {"append, JPEG", host::kSaveFlagAppend, 1, host::kFormatXpsJpeg444, false, 1, 4, {}},
    {"append, bare name", host::kSaveFlagAppend, 1, host::kFormatXps, true, -9, 0, {}},
    {"insert, PNG", host::kSaveFlagInsert, 2, host::kFormatXps, false, 1, 4, {}},
    {"insert, JPEG", host::kSaveFlagInsert, 2, host::kFormatXpsJpeg411, false, 1, 4, {}},
    {"insert, bare name", host::kSaveFlagInsert, 2, host::kFormatXpsJpeg444, true, -9, 0, {}},
    {"replace, PNG", host::kSaveFlagReplace, 2, host::kFormatXps, false, 1, 3, {}},
    {"replace, JPEG", host::kSaveFlagReplace, 2, host::kFormatXpsJpeg444, false, 1, 3, {}},
    {"replace, bare name", host::kSaveFlagReplace, 2, host::kFormatXps, true, -9, 0, {}},
};

TEST_F(SaveFaults, KernelAllocations) {
  for (const SaveCase& c : kSaveCases) {
    SCOPED_TRACE(c.what);
    UnderEachRoutineSet(c.bare, [&] {
      const uint32_t struck = SweepAllocations(Run(c), c.cleanResult);
      // Only the copy into a bare-named new file takes kernel memory.
      EXPECT_EQ(struck, c.hostFailures.empty() ? 0u : 1u);
    });
  }
}

TEST_F(SaveFaults, HostFileRoutines) {
  for (const SaveCase& c : kSaveCases) {
    SCOPED_TRACE(c.what);
    SweepHostRoutines(Run(c), c.cleanResult, c.hostFailures);
  }
}

// The host's image writer cannot make the image file, and the request hands
// its failure back before any engine call.
TEST_F(SaveFaults, TemporaryFolderTakesNoFile) {
  for (const SaveCase& c : kSaveCases) {
    SCOPED_TRACE(c.what);
    const int32_t result = RunWithoutTemporaryFolder(Run(c));
    ASSERT_TRUE(g_hostFunctionFailure.has_value());
    EXPECT_LT(*g_hostFunctionFailure, 1);
    EXPECT_EQ(result, *g_hostFunctionFailure);
  }
}

// --- fltDeletePage -------------------------------------------------------------

struct DeleteCase {
  const char* what;
  bool bare;
  int32_t cleanResult;
};

class DeleteFaults : public FaultInjectionTest {
 protected:
  RequestRun Run(const DeleteCase& c) {
    return RequestRun{
        [this, &c] {
          testing::WriteFileBytes(path_, document_);
          request_ = std::make_unique<hostkit::DeleteRequest>(c.bare ? std::u16string(kBareName) : U16(path_), 2);
        },
        [this] { return fltDeletePage(request_->record()); },
        [this](int32_t result) {
          if (result == host::kResultOk) {
            EXPECT_EQ(PageCount(path_), 2);
          } else {
            EXPECT_EQ(testing::ReadFileBytes(path_), document_);
          }
          EXPECT_EQ(fs_.Contents(kBareName), document_) << "the request never writes through the host's routines";
        }};
  }

  std::unique_ptr<hostkit::DeleteRequest> request_;
};

// The engine opens the name itself and takes only absolute paths.
const DeleteCase kDeleteCases[] = {{"path", false, 1}, {"bare name", true, -9}};

TEST_F(DeleteFaults, KernelAllocations) {
  for (const DeleteCase& c : kDeleteCases) {
    SCOPED_TRACE(c.what);
    UnderEachRoutineSet(c.bare, [&] {
      EXPECT_EQ(SweepAllocations(Run(c), c.cleanResult), 0u) << "the request takes no kernel memory";
    });
  }
}

// The request makes no temporary file.
TEST_F(DeleteFaults, TemporaryFolderTakesNoFile) {
  for (const DeleteCase& c : kDeleteCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(RunWithoutTemporaryFolder(Run(c)), c.cleanResult);
  }
}

TEST_F(DeleteFaults, HostFileRoutines) {
  for (const DeleteCase& c : kDeleteCases) {
    SCOPED_TRACE(c.what);
    SweepHostRoutines(Run(c), c.cleanResult, {});
  }
}

}  // namespace
}  // namespace pexolt

// SPDX-License-Identifier: Apache-2.0
// A record that leaves a host function of its request null is refused with
// -13 before anything happens: no host function is called, no kernel memory
// taken, no file made. With every function present the same request succeeds,
// so the refusal is the null function's doing.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <ostream>
#include <string>

#include "host/orvane.h"
#include "host/pexolt.h"
#include "host/pexolt/orvane_admin.h"
#include "hostkit/HostFunctions.h"
#include "hostkit/RecordsBuilder.h"
#include "hostkit/ScopedBitmap.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/WideText.h"
#include "tests/support/XpsFixture.h"

namespace pexolt {
namespace {

using testing::U16;

// Calls of the host functions below, by every request of a case.
int g_hostCalls = 0;

// Counts the call, then passes its arguments on unchanged to the hostkit routine. The forwarding
// matters: the cases with nothing missing need real answers to end in 1, and a wrapper that merely
// counted would leave the sizes unset.
int32_t CountedPageSizing(double width, double height, int32_t third, host::HostSizingOptions* sizing,
                          int32_t fifth) {
  ++g_hostCalls;
  return hostkit::DefaultPageSizing(width, height, third, sizing, fifth);
}

double CountedLengthToPixels(double length, int32_t axis, int32_t resolution, int32_t unit,
                             int32_t otherResolution, int32_t flags) {
  ++g_hostCalls;
  return hostkit::LengthToPixels(length, axis, resolution, unit, otherResolution, flags);
}

int32_t CountedLoadFromMemory(const void* image, host::HostBitmap* bitmap, int32_t bitmapSize,
                              int32_t bitsPerPixel, int32_t fifth, uint32_t imageSize, void* seventh,
                              host::HostFileInfo* fileInfo) {
  ++g_hostCalls;
  return hostkit::LoadFromMemory(image, bitmap, bitmapSize, bitsPerPixel, fifth, imageSize, seventh,
                                 fileInfo);
}

// Turns the result of Orvane_WriteBitmapRow into the callback's own answer: 1 stays 1, and
// anything else becomes -1. The row length comes from the bitmap, not from an argument.
int32_t CountedRowCallback(host::HostFileInfo*, host::HostBitmap* bitmap, uint8_t* row, uint32_t,
                           int32_t index, int32_t, void*) {
  ++g_hostCalls;
  return Orvane_WriteBitmapRow(bitmap, row, index, bitmap->BytesPerLine) == 1 ? 1 : -1;
}

int32_t CountedSaveBitmapFile(const char16_t* name, host::HostBitmap* bitmap, int32_t hostFormat,
                              int32_t bitsPerPixel, int32_t quality, uint32_t saveFlags, void* seventh,
                              void* eighth, host::HostFileOptions* options) {
  ++g_hostCalls;
  return hostkit::SaveBitmapFile(name, bitmap, hostFormat, bitsPerPixel, quality, saveFlags, seventh,
                                 eighth, options);
}

enum class Request { kInfo, kLoad, kSave };
// At most one function is left null per case, so a refusal can be pinned on that one. kNothing
// marks the control case.
enum class Missing { kNothing, kPageSizing, kRowCallback, kLoadFromMemory, kLengthToPixels, kSaveBitmapFile };

// The name also becomes the suffix of the generated test name, so it must be unique and made of
// characters GoogleTest accepts there.
struct HostFunctionCase {
  const char* name;
  Request request;
  Missing missing;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the
// bytes of the struct.
void PrintTo(const HostFunctionCase& c, std::ostream* out) { *out << c.name; }

class HostFunctionCheckTest : public ::testing::TestWithParam<HostFunctionCase> {
 protected:
  void SetUp() override {
    // The counter is global and outlives a test, so each case starts it again from zero.
    g_hostCalls = 0;
    testing::XpsFixture fixture;
    fixture.Document({testing::LetterPage()});
    document_ = (scratch_.path() / "doc.xps").string();
    fixture.WriteTo(document_);
    // This is just a path; nothing is created here, because a refused save is later checked by the
    // file's absence.
    target_ = (scratch_.path() / "saved.xps").string();
    // Temporary files get a folder apart from the document, so TearDown can demand that it be
    // empty.
    std::filesystem::create_directory(scratch_.path() / "tmp");
    setenv("TMPDIR", (scratch_.path() / "tmp").c_str(), 1);
  }
  void TearDown() override {
    // The locals of the test body are destroyed before TearDown runs, so both checks see the state
    // after the requests and the bitmap are gone.
    EXPECT_TRUE(std::filesystem::is_empty(scratch_.path() / "tmp")) << "a temporary file was left";
    EXPECT_EQ(Orvane_LiveBlockCount(nullptr), 0u);
  }

  // Serves the info cases and also the first step of a load. At 24 dots per inch a page of 8.5 by
  // 11 inches measures 204 by 264 pixels, which keeps the bitmap small.
  std::unique_ptr<hostkit::InfoRequest> Info(Missing missing) {
    auto info = std::make_unique<hostkit::InfoRequest>(U16(document_), 1, 24, 24);
    info->record()->pfnPageSizing = missing == Missing::kPageSizing ? nullptr : CountedPageSizing;
    return info;
  }

  testing::ScratchFolder scratch_;
  std::string document_;
  std::string target_;
};

TEST_P(HostFunctionCheckTest, ANullFunctionIsRefusedBeforeAnythingHappens) {
  const HostFunctionCase& c = GetParam();
  const int32_t expected = c.missing == Missing::kNothing ? 1 : -13;
  // Declared outside the switch so that it outlives the load and save requests, which are given
  // its pointer.
  hostkit::ScopedBitmap bitmap;
  int32_t result = 0;
  uint64_t allocationsBefore = 0;
  int callsBefore = 0;

  switch (c.request) {
    case Request::kInfo: {
      auto info = Info(c.missing);
      allocationsBefore = Orvane_AllocationCount();
      result = fltInfo(info->record());
      break;
    }
    case Request::kLoad: {
      // A load needs a described page first: the bitmap takes its size from the file info, and the
      // load request is given the same block. This step runs with its function present, so it
      // cannot cause the refusal under test.
      auto info = Info(Missing::kNothing);
      ASSERT_EQ(fltInfo(info->record()), 1);
      ASSERT_EQ(bitmap.Create(info->fileInfo().Width, info->fileInfo().Height), 1);
      hostkit::LoadRequest load(U16(document_), bitmap.get(), &info->fileInfo());
      host::HostLoadRequest& record = *load.record();
      record.pfnRowCallback = c.missing == Missing::kRowCallback ? nullptr : CountedRowCallback;
      record.pfnLoadFromMemory = c.missing == Missing::kLoadFromMemory ? nullptr : CountedLoadFromMemory;
      record.pfnLengthToPixels = c.missing == Missing::kLengthToPixels ? nullptr : CountedLengthToPixels;
      // The info call above has already raised the counter, so the load is measured against this
      // value and not against zero. Both baselines are taken last, after the preparation has done
      // its own calls and allocations.
      callsBefore = g_hostCalls;
      allocationsBefore = Orvane_AllocationCount();
      result = fltLoad(&record);
      break;
    }
    case Request::kSave: {
      ASSERT_EQ(bitmap.Create(8, 8, 96, 96), 1);
      hostkit::SaveRequest save(U16(target_), bitmap.get(), host::kFormatXps);
      save.record()->pfnSaveBitmapFile =
          c.missing == Missing::kSaveBitmapFile ? nullptr : CountedSaveBitmapFile;
      allocationsBefore = Orvane_AllocationCount();
      result = fltSave(save.record());
      break;
    }
  }

  EXPECT_EQ(result, expected);
  // The control case proves that the counters are wired in; without it, an unchanged count in the
  // other cases would show nothing.
  if (c.missing == Missing::kNothing) {
    EXPECT_GT(g_hostCalls, callsBefore) << "the request calls its host functions";
  } else {
    EXPECT_EQ(g_hostCalls, callsBefore) << "no host function is called";
    EXPECT_EQ(Orvane_AllocationCount(), allocationsBefore) << "no kernel memory is taken";
    EXPECT_FALSE(std::filesystem::exists(target_)) << "no file is written";
  }
}

// Each request has one case with its functions present and one for each function it can lack: one
// for info, three for load and one for save.
INSTANTIATE_TEST_SUITE_P(
    EachRequestAndFunction, HostFunctionCheckTest,
    ::testing::Values(
        HostFunctionCase{"InfoWithAll", Request::kInfo, Missing::kNothing},
        HostFunctionCase{"InfoWithoutPageSizing", Request::kInfo, Missing::kPageSizing},
        HostFunctionCase{"LoadWithAll", Request::kLoad, Missing::kNothing},
        HostFunctionCase{"LoadWithoutRowCallback", Request::kLoad, Missing::kRowCallback},
        HostFunctionCase{"LoadWithoutLoadFromMemory", Request::kLoad, Missing::kLoadFromMemory},
        HostFunctionCase{"LoadWithoutLengthToPixels", Request::kLoad, Missing::kLengthToPixels},
        HostFunctionCase{"SaveWithAll", Request::kSave, Missing::kNothing},
        HostFunctionCase{"SaveWithoutSaveBitmapFile", Request::kSave, Missing::kSaveBitmapFile}),
    [](const ::testing::TestParamInfo<HostFunctionCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pexolt

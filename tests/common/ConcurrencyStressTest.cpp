// SPDX-License-Identifier: Apache-2.0
// Info, load, save and delete on distinct files from many threads at once,
// each result checked against the same work done on one thread. The host has
// its own file routines (bare names live in the host's folder, handles are
// its own numbers), so a request that ran with another request's routine set
// in force reads the wrong file or a bad handle and shows it in its result.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/Exports.h"
#include "host/ResultCodes.h"
#include "hostkit/RecordsBuilder.h"
#include "hostkit/ScopedBitmap.h"
#include "host/Orvane.h"
#include "host/pexolt/orvane_admin.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/WideText.h"
#include "tests/support/XpsFixture.h"

namespace pexolt {
namespace {

namespace fs = std::filesystem;
using testing::FixturePage;
using testing::XpsFixture;

using testing::U16;

// Host file routines for bare names, over real files in one folder. Handles
// are offset so that a handle of ours used with the kernel's plain routines
// (or the other way round) fails instead of reaching some other file.
class HostFolderRoutines {
 public:
  static constexpr int32_t kHandleOffset = 1 << 20;

  explicit HostFolderRoutines(fs::path folder) {
    Folder() = std::move(folder);
    table_[0] = reinterpret_cast<ZFileRoutine>(&Open);
    table_[1] = reinterpret_cast<ZFileRoutine>(&Read);
    table_[2] = reinterpret_cast<ZFileRoutine>(&Write);
    table_[3] = reinterpret_cast<ZFileRoutine>(&Seek);
    table_[4] = reinterpret_cast<ZFileRoutine>(&Close);
    Exchange();
  }
  ~HostFolderRoutines() { Exchange(); }
  HostFolderRoutines(const HostFolderRoutines&) = delete;
  HostFolderRoutines& operator=(const HostFolderRoutines&) = delete;

  // True when a bare name that only the host's folder holds opens through the
  // kernel's current routines.
  static bool InForce(const std::string& bareName) {
    const int32_t handle = Z_OpenFile(U16(bareName).c_str(), host::kOpenReadOnly, host::kPermissionRead);
    if (handle == host::kInvalidHandle) return false;
    Z_CloseFile(handle);
    return handle >= kHandleOffset;
  }

  // The host opening a file for its own handle: straight through its own
  // routine, since the kernel's set may be another request's at this moment.
  static int32_t HostOpen(const std::u16string& bareName) {
    return Open(bareName.c_str(), host::kOpenReadOnly | host::kOpenBinary, host::kPermissionRead);
  }
  static void HostClose(int32_t handle) { Close(handle); }

 private:
  static fs::path& Folder() {
    static fs::path folder;
    return folder;
  }
  static bool IsBare(const char16_t* name) {
    for (const char16_t* p = name; *p != 0; ++p) {
      if (*p == u'/' || *p == u'\\' || *p == u':') return false;
    }
    return true;
  }
  static int32_t Open(const char16_t* name, uint32_t openBits, uint32_t permissionBits) {
    if (!IsBare(name)) return Z_PlainOpen(name, openBits, permissionBits);
    const std::u16string full = (Folder() / fs::path(name)).u16string();
    const int32_t handle = Z_PlainOpen(full.c_str(), openBits, permissionBits);
    return handle == host::kInvalidHandle ? handle : handle + kHandleOffset;
  }
  static int32_t Unwrap(int32_t handle) { return handle >= kHandleOffset ? handle - kHandleOffset : -1; }
  static int32_t Read(int32_t handle, void* buffer, uint32_t count) {
    return Z_PlainRead(Unwrap(handle), buffer, count);
  }
  static int32_t Write(int32_t handle, const void* buffer, uint32_t count) {
    return Z_PlainWrite(Unwrap(handle), buffer, count);
  }
  static int32_t Seek(int32_t handle, int32_t offset, int32_t origin) {
    return Z_PlainSeek(Unwrap(handle), offset, origin);
  }
  static int32_t Close(int32_t handle) { return Z_PlainClose(Unwrap(handle)); }

  void Exchange() {
    Z_ExchangeFileRoutines(&table_[0], &table_[1], &table_[2], &table_[3], &table_[4], &table_[5], &table_[6],
                           &table_[7], &table_[8], &table_[9]);
  }

  ZFileRoutine table_[host::kFileRoutineSlots] = {};
};

// Everything one worker observed in one round; equal rounds compare equal.
struct RoundResult {
  std::vector<int64_t> values;
  bool operator==(const RoundResult& other) const { return values == other.values; }
};

uint64_t Fnv1a(uint64_t hash, const uint8_t* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) hash = (hash ^ bytes[i]) * 1099511628211ull;
  return hash;
}

int32_t HashRows(host::HostFileInfo*, host::HostBitmap* bitmap, uint8_t* row, uint32_t, int32_t, int32_t,
                 void* userData) {
  auto* hash = static_cast<uint64_t*>(userData);
  *hash = Fnv1a(*hash, row, static_cast<size_t>(bitmap->Width) * 3);
  return 1;
}

FixturePage DrawnPage(int shade) {
  FixturePage page;
  const std::string colour = "#FF" + std::string(shade % 2 ? "20" : "C0") + "4080";
  page.content = "<Path Data=\"M 40,40 L 700,90 380,900 Z\" Fill=\"" + colour + "\"/>"
                 "<Path Data=\"M 100,1000 C 300,600 500,1400 760,800\" Stroke=\"#FF000000\" StrokeThickness=\"9\"/>"
                 "<Path Data=\"F1 M 0,0 H 816 V 1056 H 0 Z M 200,200 H 600 V 600 H 200 Z\">"
                 "<Path.Fill><LinearGradientBrush MappingMode=\"Absolute\" StartPoint=\"0,0\" EndPoint=\"816,1056\">"
                 "<LinearGradientBrush.GradientStops><GradientStop Color=\"#80FF0000\" Offset=\"0\"/>"
                 "<GradientStop Color=\"#800000FF\" Offset=\"1\"/></LinearGradientBrush.GradientStops>"
                 "</LinearGradientBrush></Path.Fill></Path>";
  return page;
}

// Describes `page` at 72 dpi and, when it exists, renders it: width, height,
// page count, the info result, the load result and a hash of the rows.
void DescribeAndLoad(const std::u16string& name, int32_t page, RoundResult& out) {
  hostkit::InfoRequest info(name, page, 72, 72);
  // The host hands its own handle to the info request when it names a file bare.
  const bool bare = name.find(u'/') == std::u16string::npos;
  const int32_t handle = bare ? HostFolderRoutines::HostOpen(name) : host::kInvalidHandle;
  info.SetFileHandle(handle);
  const int32_t infoResult = fltInfo(info.record());
  if (bare && handle != host::kInvalidHandle) HostFolderRoutines::HostClose(handle);
  out.values.insert(out.values.end(), {infoResult, info.fileInfo().Width, info.fileInfo().Height,
                                       info.fileInfo().TotalPages});
  if (infoResult != host::kResultOk) return;
  hostkit::ScopedBitmap bitmap;
  if (bitmap.Create(info.fileInfo().Width, info.fileInfo().Height) != 1) {
    out.values.push_back(-1000);
    return;
  }
  uint64_t hash = 14695981039346656037ull;
  hostkit::LoadRequest load(name, bitmap.get(), &info.fileInfo());
  load.SetRowCallback(&HashRows, &hash);
  out.values.push_back(fltLoad(load.record()));
  out.values.push_back(static_cast<int64_t>(hash));
}

// One worker's round on its own files: `doc` (bare, read only), `fresh`
// (bare, written anew) and `merged` (a full path, appended to and cut back).
RoundResult RunRound(int worker, const std::u16string& doc, const std::u16string& fresh,
                     const std::u16string& merged) {
  RoundResult result;
  DescribeAndLoad(doc, 2, result);

  hostkit::ScopedBitmap image;
  if (image.Create(120 + worker, 90, 96, 96) != 1) return {{-2000}};
  std::vector<uint8_t> row(static_cast<size_t>(image->BytesPerLine));
  for (int32_t y = 0; y < image->Height; ++y) {
    for (size_t x = 0; x < row.size(); ++x) row[x] = static_cast<uint8_t>(x * 7 + y * (worker + 3));
    Orvane_WriteBitmapRow(image.get(), row.data(), y, image->BytesPerLine);
  }

  hostkit::SaveRequest save(fresh, image.get(), worker % 2 ? host::kFormatXps : host::kFormatXpsJpeg444);
  result.values.push_back(fltSave(save.record()));
  DescribeAndLoad(fresh, 1, result);

  hostkit::SaveRequest append(merged, image.get(), host::kFormatXpsJpeg422);
  append.SetOptionFlags(host::kSaveFlagAppend);
  result.values.push_back(fltSave(append.record()));
  DescribeAndLoad(merged, 3, result);

  hostkit::DeleteRequest remove(merged, 3);
  result.values.push_back(fltDeletePage(remove.record()));
  DescribeAndLoad(merged, 2, result);
  return result;
}

TEST(ConcurrencyStress, RequestsOnManyThreadsGiveTheSingleThreadedResults) {
  constexpr int kWorkers = 16;
  constexpr int kRounds = 8;
  testing::ScratchFolder scratch;
  const fs::path hostFolder = scratch.path() / "host";
  fs::create_directory(hostFolder);

  std::vector<std::u16string> docs, freshFiles, mergedFiles;
  for (int w = 0; w < kWorkers; ++w) {
    const std::string doc = "doc-" + std::to_string(w) + ".xps";
    XpsFixture fixture;
    fixture.Document({DrawnPage(w), DrawnPage(w + 1)});
    fixture.WriteTo((hostFolder / doc).string());
    fixture.WriteTo((hostFolder / ("merged-" + std::to_string(w) + ".xps")).string());
    docs.push_back(U16(doc));
    freshFiles.push_back(U16("fresh-" + std::to_string(w) + ".xps"));
    mergedFiles.push_back((hostFolder / ("merged-" + std::to_string(w) + ".xps")).u16string());
  }
  const uint32_t liveBefore = Orvane_LiveBlockCount(nullptr);

  HostFolderRoutines routines(hostFolder);
  ASSERT_TRUE(HostFolderRoutines::InForce("doc-0.xps"));

  std::vector<RoundResult> expected(kWorkers);
  for (int w = 0; w < kWorkers; ++w) expected[w] = RunRound(w, docs[w], freshFiles[w], mergedFiles[w]);
  // The work itself must succeed, or agreement would prove little.
  for (int w = 0; w < kWorkers; ++w) {
    for (int64_t value : {expected[w].values[0], expected[w].values[4]}) ASSERT_EQ(value, host::kResultOk) << w;
  }

  std::vector<std::vector<RoundResult>> seen(kWorkers);
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int w = 0; w < kWorkers; ++w) {
    threads.emplace_back([&, w] {
      ++ready;
      while (ready.load() < kWorkers) std::this_thread::yield();
      for (int round = 0; round < kRounds; ++round) {
        seen[w].push_back(RunRound(w, docs[w], freshFiles[w], mergedFiles[w]));
      }
    });
  }
  for (std::thread& thread : threads) thread.join();

  for (int w = 0; w < kWorkers; ++w) {
    for (int round = 0; round < kRounds; ++round) {
      EXPECT_EQ(seen[w][round].values, expected[w].values) << "worker " << w << ", round " << round;
    }
  }
  EXPECT_TRUE(HostFolderRoutines::InForce("doc-0.xps")) << "the host's routines are no longer in force";
  EXPECT_EQ(Orvane_LiveBlockCount(nullptr), liveBefore);
  // Only the host's folder is left in the temporary folder.
  EXPECT_EQ(scratch.Files(), std::vector<std::string>{"host"});
}

}  // namespace
}  // namespace pexolt

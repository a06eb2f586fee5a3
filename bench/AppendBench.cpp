// SPDX-License-Identifier: Apache-2.0
// Appending a page to a document against copying that document, measured
// side by side in one run. Besides the whole fltSave append it times its
// steps alone, each against the copy: the host's encoding of the bitmap,
// the image page writer making the one-page file, and the merge
// (CreateXPSStreamPages) of that file with the document. Goals: the append,
// and the merge on its own, at most 2x (later 1.5x) the copy.
//
// usage: pexolt_append_bench FILE.xps [RUNS]
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "bench/BenchTool.h"
#include "engine/XpsInterop.h"
#include "host/Exports.h"
#include "hostkit/HostFunctions.h"
#include "hostkit/RecordsBuilder.h"
#include "engine/platform/os/Utf.h"
#include "host/Orvane.h"
#include "host/pexolt/orvane_admin.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr int32_t kWidth = 850;  // a Letter page at 100 dpi, white
constexpr int32_t kHeight = 1100;
constexpr int32_t kDpi = 100;
// What the save request hands the host for the JPEG 4:4:4 format.
constexpr int32_t kJpegQuality = 2;

// The best time of `runs` runs of step, each after its own preparation.
double BestOf(int runs, const std::function<void()>& prepare, const std::function<bool()>& step) {
  double best = 1e9;
  for (int run = 0; run < runs; ++run) {
    prepare();
    const auto start = Clock::now();
    if (!step()) {
      std::fprintf(stderr, "a step failed\n");
      std::exit(1);
    }
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

constexpr char kHelp[] =
    "usage: pexolt_append_bench FILE.xps [RUNS]\n"
    "Appends a page to FILE.xps (in a copy) against copying it, best of RUNS (5):\n"
    "the whole fltSave and its steps alone. Goal: at most 2x the copy.\n";

int Run(int argc, char** argv) {
  const fs::path source = fs::absolute(argv[1]);
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  const pexolt::bench::ScratchFolder scratch("pexolt-append");
  const fs::path& work = scratch.path();
  const fs::path copy = work / "copy.xps";
  const fs::path target = work / "target.xps";
  const fs::path image = work / "page.jpg";
  const fs::path page = work / "page.xps";
  const fs::path merged = work / "merged.xps";
  const std::u16string image16 = pexolt::os::ToUtf16(image.string());
  const std::u16string page16 = pexolt::os::ToUtf16(page.string());
  const std::u16string target16 = pexolt::os::ToUtf16(target.string());
  const std::u16string merged16 = pexolt::os::ToUtf16(merged.string());

  hostkit::ScopedBitmap bitmap;
  bitmap.Create(kWidth, kHeight, kDpi, kDpi);
  // A new copy of the document, written back to disk as an existing file
  // is: reading freshly written (dirty) pages costs more than reading the
  // settled pages the copy below reads.
  const auto fresh_target = [&] {
    fs::remove(target);
    fs::copy_file(source, target);
    const int fd = open(target.c_str(), O_RDONLY);
    if (fd >= 0) {
      fsync(fd);
      close(fd);
    }
  };

  const double copy_time = BestOf(runs, [&] { fs::remove(copy); }, [&] { return fs::copy_file(source, copy); });
  const double append_time = BestOf(runs, fresh_target, [&] {
    hostkit::SaveRequest request(target16, bitmap.get(), host::kFormatXpsJpeg444);
    request.SetOptionFlags(host::kSaveFlagAppend);
    return fltSave(request.record()) == 1;
  });
  const double encode_time = BestOf(runs, [&] { fs::remove(image); }, [&] {
    host::HostFileOptions options{};
    return hostkit::SaveBitmapFile(image16.c_str(), bitmap.get(), host::kHostFormatJpeg444, 24, kJpegQuality, 0,
                                   nullptr, nullptr, &options) == 1;
  });
  const double page_time = BestOf(runs, [&] { fs::remove(page); }, [&] {
    return pexolt::XpsInteropSaveXpsJpgPage(page16.c_str(), image16.c_str(), kWidth, kHeight, kDpi, kDpi, 0) == 1;
  });
  // The merge writes into a file of its own, as the save request's result
  // file is: freeing the last run's result is no part of it.
  const double merge_time = BestOf(runs, [&] { fresh_target(); fs::remove(merged); }, [&] {
    return pexolt::CreateXPSStreamPages(merged16.c_str(), page16.c_str(), target16.c_str()) == 1;
  });

  std::printf("%s: %.1f MB, best of %d runs\n", source.c_str(), fs::file_size(source) / 1048576.0, runs);
  const auto line = [&](const char* what, double seconds) {
    std::printf("%-34s %7.2f ms  %5.2fx the copy\n", what, seconds * 1000, seconds / copy_time);
  };
  line("copy the file:", copy_time);
  line("append a page (fltSave):", append_time);
  line("  host bitmap encoding alone:", encode_time);
  line("  single-page file alone:", page_time);
  line("  merge (CreateXPSStreamPages):", merge_time);
  line("  append less the host encoding:", append_time - encode_time);
  std::printf("goals: append and merge <= 2x, later <= 1.5x the copy\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return pexolt::bench::Main(argc, argv, kHelp, 1, Run); }

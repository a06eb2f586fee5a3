// Appending a page to a document against copying that document, measured
// side by side in one run (goal: the append at most 2x the copy).
//
// usage: pexolt_append_bench FILE.xps [RUNS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "host/pexolt.h"
#include "hostkit/records_builder.h"
#include "hostkit/text.h"
#include "kernel/orvane_admin.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// Times a plain file copy and an append save in each run, keeps the lowest time of each, and
// prints both with their ratio at the end. The append works on its own fresh copy of the source,
// made outside the timed span, so the input file is never the one saved to. Both files live in a
// temporary folder that is removed after the results are printed.
double Seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE.xps [RUNS]\n", argv[0]);
    return 2;
  }
  const fs::path source = fs::absolute(argv[1]);
  const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
  // mkdtemp writes the folder's real name over the XXXXXX in place, so this has to be a modifiable
  // string.
  std::string pattern = (fs::temp_directory_path() / "pexolt-append-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return 1;
  const fs::path work = pattern;
  const fs::path copy = work / "copy.xps";
  const fs::path target = work / "target.xps";

  hostkit::ScopedBitmap bitmap;
  bitmap.Create(850, 1100, 100, 100);  // a Letter page at 100 dpi, white

  double bestCopy = 1e9, bestAppend = 1e9;
  for (int run = 0; run < runs; ++run) {
    fs::remove(copy);
    auto start = Clock::now();
    fs::copy_file(source, copy);
    bestCopy = std::min(bestCopy, Seconds(start));

    // copy_file throws when the destination exists, and a leftover target would already hold the
    // page appended by the run before.
    fs::remove(target);
    fs::copy_file(source, target);
    hostkit::SaveRequest request(hostkit::Utf8ToUtf16(target.string()), bitmap.get(), host::kFormatXpsJpeg444);
    request.SetOptionFlags(host::kSaveFlagAppend);
    // The clock restarts here so that making the target and building the request are not counted.
    start = Clock::now();
    const int32_t result = fltSave(request.record());
    bestAppend = std::min(bestAppend, Seconds(start));
    if (result != 1) {
      std::fprintf(stderr, "fltSave failed with %d\n", result);
      return 1;
    }
  }
  std::printf("%s: %.1f MB\n", source.c_str(), fs::file_size(source) / 1048576.0);
  std::printf("copy the file:   %.2f ms (best of %d)\n", bestCopy * 1000, runs);
  std::printf("append a page:   %.2f ms (best of %d)\n", bestAppend * 1000, runs);
  // A copy of 10 ms and an append of 15 ms print 1.5.
  std::printf("ratio:           %.1f (goal <= 2)\n", bestAppend / bestCopy);
  fs::remove_all(work);
  return 0;
}

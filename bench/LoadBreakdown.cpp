// SPDX-License-Identifier: Apache-2.0
// Where the time of one fltLoad goes: the page renderer alone against the
// whole call (PNG encoding, the file, the host's decoding, the rows), and the
// call's peak memory against the size of the host bitmap. Each resolution is
// measured in a process of its own, so that its peak is its own; 600 dpi is
// always measured too, after the resolutions asked for.
//
// usage: pexolt_load_bench FILE.xps [PAGE] [DPI[,DPI...]] [RUNS]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/BenchTool.h"
#include "engine/platform/imaging/PngEncoder.h"
#include "engine/platform/os/ZeroedPages.h"
#include "engine/platform/package/Package.h"
#include "engine/platform/render/PackagePartReader.h"
#include "engine/platform/render/PageRenderer.h"
#include "engine/platform/xps/XpsDocument.h"
#include "host/Exports.h"
#include "hostkit/HostFunctions.h"
#include "hostkit/RecordsBuilder.h"
#include "hostkit/ScopedBitmap.h"
#include "engine/platform/os/Utf.h"
#include "host/Orvane.h"
#include "host/pexolt/orvane_admin.h"

namespace {

using Clock = std::chrono::steady_clock;
// The temporary PNG as the load request writes it (engine/XpsLoad.cpp), and
// the other form, measured beside it.
constexpr auto kLoadPixels = pexolt::imaging::PngPixels::kRgbOverWhite;
constexpr auto kOtherPixels = pexolt::imaging::PngPixels::kStraightRgba;
constexpr const char* kOtherPixelsName = "as RGBA, straight alpha";

int32_t DiscardRow(host::HostFileInfo*, host::HostBitmap*, uint8_t*, uint32_t, int32_t, int32_t, void*) { return 1; }

// A "VmRSS:" or "VmHWM:" figure of /proc/self/status, in KB; -1 when unknown.
long StatusKilobytes(const char* field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.compare(0, std::strlen(field), field) == 0) return std::atol(line.c_str() + std::strlen(field));
  }
  return -1;
}

// Sets the high-water mark of the resident size back to the current size.
bool ResetHighWater() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  clear.flush();
  return static_cast<bool>(clear);
}

long PeakKilobytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

struct RenderedPage {
  int width = 0;
  int height = 0;
  pexolt::os::ZeroedPages pixels;
};

// The renderer alone, on the page as the rasteriser draws it.
double RenderSeconds(const std::string& path, int page, double scale, RenderedPage* keep = nullptr) {
  using namespace pexolt;
  auto package = package::Package::Open(path, package::FileMode::Open, package::FileAccess::Read, package::FileShare::Read);
  xps::XpsDocument document(*package, xps::CompressionOption::Normal, "file://" + path);
  int counter = 0;
  double seconds = 0;
  const auto sequence = document.GetFixedDocumentSequence();
  for (const auto& reference : sequence->References()) {
    const auto fixedDocument = reference.GetDocument(false);
    for (const auto& content : fixedDocument->Pages()) {
      if (++counter != page) continue;
      const auto start = Clock::now();
      const auto fixedPage = content.GetPageRoot(false);
      const int width = static_cast<int>(scale * fixedPage->Width());
      const int height = static_cast<int>(scale * fixedPage->Height());
      // The target as the load worker makes it.
      os::ZeroedPages pixels(static_cast<size_t>(width) * 4 * height);
      const render::PackagePartReader parts(*package);
      render::RenderFixedPage(*fixedPage, parts, {pixels.data(), width, height, width * 4, scale, scale});
      seconds = std::chrono::duration<double>(Clock::now() - start).count();
      if (keep != nullptr) *keep = RenderedPage{width, height, std::move(pixels)};
    }
  }
  return seconds;
}

// For scale: a kernel bitmap made as the host decoder makes it (not
// whitened), written once by one thread, and disposed.
// The best of `runs` encodings of the page to the file, in seconds.
double EncodeSeconds(const RenderedPage& rendered, const std::string& pngPath, int dpi,
                     pexolt::imaging::PngPixels pixels, int runs) {
  double best = 1e9;
  for (int run = 0; run < runs; ++run) {
    const auto start = Clock::now();
    pexolt::imaging::EncodePngToFile(pngPath, rendered.pixels.data(), rendered.width, rendered.height,
                                     rendered.width * 4, dpi, dpi, pixels);
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

// The best of `runs` decodings by the host into a bitmap of its own, in seconds.
double DecodeSeconds(const std::string& png, int runs) {
  double best = 1e9;
  for (int run = 0; run < runs; ++run) {
    hostkit::ScopedBitmap decoded;
    const auto start = Clock::now();
    hostkit::LoadFromMemory(png.data(), decoded.get(), host::kHostBitmapSize, 24, 1,
                            static_cast<uint32_t>(png.size()), nullptr, nullptr);
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

double BitmapSeconds(int width, int height, int runs) {
  double best = 1e9;
  for (int run = 0; run < runs; ++run) {
    host::HostBitmap bitmap{};
    const auto start = Clock::now();
    Orvane_CreateBitmapForWriting(&bitmap, width, height, 96, 96);
    std::memset(Orvane_BitmapRow(&bitmap, 0), 0xFF, static_cast<size_t>(bitmap.BytesPerLine) * height);
    Z_DisposeBitmap(&bitmap);
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

int Measure(const std::string& path, int page, int dpi, int runs) {
  hostkit::InfoRequest info(pexolt::os::ToUtf16(path), page, dpi, dpi);
  if (fltInfo(info.record()) != 1) {
    std::fprintf(stderr, "fltInfo failed on %s\n", path.c_str());
    return 1;
  }
  const double bitmapBytes = 3.0 * info.fileInfo().Width * info.fileInfo().Height;

  // The host's bitmap exists before the call and is counted once, below; the
  // rows go to a callback that discards them, so one bitmap serves all runs.
  hostkit::ScopedBitmap bitmap;
  bitmap.Create(info.fileInfo().Width, info.fileInfo().Height);
  const long baseline = PeakKilobytes();
  double bestLoad = 1e9;
  for (int run = 0; run < runs; ++run) {
    hostkit::LoadRequest load(pexolt::os::ToUtf16(path), bitmap.get(), &info.fileInfo());
    load.SetRowCallback(DiscardRow, nullptr);
    const auto start = Clock::now();
    const int32_t result = fltLoad(load.record());
    bestLoad = std::min(bestLoad, std::chrono::duration<double>(Clock::now() - start).count());
    if (result != 1) {
      std::fprintf(stderr, "fltLoad failed with %d\n", result);
      return 1;
    }
  }
  const long peak = PeakKilobytes();
  double bestRender = 1e9;
  const double scale = dpi / 96.0;
  for (int run = 0; run < runs; ++run) bestRender = std::min(bestRender, RenderSeconds(path, page, scale));

  // The two big steps after the renderer, each alone on the rendered page.
  RenderedPage rendered;
  RenderSeconds(path, page, scale, &rendered);
  const pexolt::bench::ScratchFolder scratch("pexolt-load-bench");
  const std::string pngPath = (scratch.path() / "page.png").string();
  const double bestEncode = EncodeSeconds(rendered, pngPath, dpi, kLoadPixels, runs);
  const std::string png = pexolt::imaging::EncodePng(rendered.pixels.data(), rendered.width, rendered.height,
                                                     rendered.width * 4, dpi, dpi, kLoadPixels);
  const double otherEncode = EncodeSeconds(rendered, pngPath, dpi, kOtherPixels, runs);
  const std::string otherPng = pexolt::imaging::EncodePng(rendered.pixels.data(), rendered.width,
                                                          rendered.height, rendered.width * 4, dpi, dpi, kOtherPixels);
  // What comes after the renderer on its own: the page's pixels are gone,
  // the PNG and the host bitmap remain, the decoded page comes and goes.
  rendered.pixels = pexolt::os::ZeroedPages();
  const bool highWaterReset = ResetHighWater();
  const long beforeDecode = StatusKilobytes("VmRSS:");
  const double bestDecode = DecodeSeconds(png, runs);
  const long decodePeak = StatusKilobytes("VmHWM:");
  const double otherDecode = DecodeSeconds(otherPng, runs);

  std::printf("page %d of %s at %d dpi: %d x %d pixels\n", page, path.c_str(), dpi, info.fileInfo().Width,
              info.fileInfo().Height);
  std::printf("fltLoad:                   %.1f ms (best of %d)\n", bestLoad * 1000, runs);
  std::printf("renderer alone:            %.1f ms (best of %d)\n", bestRender * 1000, runs);
  std::printf("outside the renderer:      %.1f%% of the call (goal <= 15%%)\n",
              100.0 * (bestLoad - bestRender) / bestLoad);
  std::printf("  PNG encode to file alone: %.1f ms, %.2f MB\n", bestEncode * 1000, png.size() / 1048576.0);
  std::printf("  host decode alone:        %.1f ms (one thread writing a bitmap that size once: %.1f ms)\n",
              bestDecode * 1000, BitmapSeconds(info.fileInfo().Width, info.fileInfo().Height, runs) * 1000);
  std::printf("  %s: encode %.1f ms, %.2f MB; host decode %.1f ms\n", kOtherPixelsName, otherEncode * 1000,
              otherPng.size() / 1048576.0, otherDecode * 1000);
  std::printf("peak memory of the calls:  %.1f MB over the process's %.1f MB before; host bitmap %.1f MB\n",
              (peak - baseline) / 1024.0, baseline / 1024.0, bitmapBytes / 1048576.0);
  std::printf("peak / bitmap:             %.2f (goal <= %s), counting the host bitmap itself\n",
              ((peak - baseline) * 1024.0 + bitmapBytes) / bitmapBytes, dpi >= 600 ? "1.5" : "3");
  if (highWaterReset && beforeDecode > 0 && decodePeak > 0) {
    std::printf("  after the renderer:      %.2f (host decode alone: the host bitmap, the PNG, the decoded page)\n",
                ((decodePeak - beforeDecode) * 1024.0 + bitmapBytes) / bitmapBytes);
  }
  return 0;
}

constexpr char kHelp[] =
    "usage: pexolt_load_bench FILE.xps [PAGE] [DPI[,DPI...]] [RUNS]\n"
    "fltLoad of PAGE (1) at each DPI (300, and 600 always) against the renderer alone,\n"
    "best of RUNS (5): the share outside the renderer and the peak memory.\n";

int Run(int argc, char** argv) {
  const std::string path = std::filesystem::absolute(argv[1]).string();
  const int page = argc > 2 ? std::atoi(argv[2]) : 1;
  std::vector<int> resolutions;
  for (const char* at = argc > 3 ? argv[3] : "300"; *at != '\0';) {
    char* end = nullptr;
    resolutions.push_back(static_cast<int>(std::strtol(at, &end, 10)));
    at = *end == ',' ? end + 1 : end + std::strlen(end);
  }
  if (std::find(resolutions.begin(), resolutions.end(), 600) == resolutions.end()) resolutions.push_back(600);
  const int runs = argc > 4 ? std::atoi(argv[4]) : 5;

  int status = 0;
  for (const int dpi : resolutions) {
    std::fflush(stdout);
    const pid_t child = fork();
    if (child < 0) return 1;
    if (child == 0) {
      const int result = Measure(path, page, dpi, runs);
      std::fflush(stdout);
      std::_Exit(result);
    }
    int childStatus = 0;
    waitpid(child, &childStatus, 0);
    if (!WIFEXITED(childStatus) || WEXITSTATUS(childStatus) != 0) status = 1;
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) { return pexolt::bench::Main(argc, argv, kHelp, 1, Run); }

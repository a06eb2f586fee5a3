// SPDX-License-Identifier: Apache-2.0
// The renderer alone on every page of a document: the time to open the
// package and parse each page, and the time RenderFixedPage takes to draw it,
// best of RUNS (wall-clock and processor time of all threads), so that
// renderer changes and band plans can be measured without the PNG round trip
// of fltLoad.
//
// usage: pexolt_render_pages FILE.xps [DPI] [RUNS] [BANDS]
// (BANDS 0 or absent: as many as RenderFixedPage plans)
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "bench/BenchTool.h"
#include "engine/platform/os/ZeroedPages.h"
#include "engine/platform/package/Package.h"
#include "engine/platform/render/PackagePartReader.h"
#include "engine/platform/render/PageRenderer.h"
#include "engine/platform/xps/XpsDocument.h"

namespace {

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// User and system time of all the process's threads, helpers included.
double ProcessorSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

constexpr char kHelp[] =
    "usage: pexolt_render_pages FILE.xps [DPI] [RUNS] [BANDS]\n"
    "The renderer alone on every page at DPI (150), best of RUNS (3): the time to\n"
    "open and parse each page and to draw it (BANDS 0 or absent: as many as planned).\n";

int Run(int argc, char** argv) {
  using namespace pexolt;
  const std::string path = std::filesystem::absolute(argv[1]).string();
  const int dpi = argc > 2 ? std::atoi(argv[2]) : 150;
  const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
  const int bands = argc > 4 ? std::atoi(argv[4]) : 0;
  const double scale = dpi / 96.0;

  std::vector<double> parse, draw, drawCpu;
  std::vector<size_t> elements;
  for (int run = 0; run < runs; ++run) {
    auto package = package::Package::Open(path, package::FileMode::Open, package::FileAccess::Read, package::FileShare::Read);
    xps::XpsDocument document(*package, xps::CompressionOption::Normal, "file://" + path);
    const render::PackagePartReader parts(*package);
    size_t index = 0;
    const auto sequence = document.GetFixedDocumentSequence();
    for (const auto& reference : sequence->References()) {
      const auto fixedDocument = reference.GetDocument(false);
      for (const auto& content : fixedDocument->Pages()) {
        auto start = Clock::now();
        const auto fixedPage = content.GetPageRoot(false);
        const double parsed = Since(start);
        const int width = static_cast<int>(scale * fixedPage->Width());
        const int height = static_cast<int>(scale * fixedPage->Height());
        // The target as the load worker makes it.
        const os::ZeroedPages pixels(static_cast<size_t>(width) * 4 * height);
        start = Clock::now();
        const double cpuStart = ProcessorSeconds();
        const render::RenderTarget target{pixels.data(), width, height, width * 4, scale, scale};
        render::RenderFixedPageInBands(*fixedPage, parts, target, {},
                                       bands > 0 ? bands
                                                 : render::PlannedBands(width, height, fixedPage->Markup().ElementCount()));
        const double drawn = Since(start);
        const double drawnCpu = ProcessorSeconds() - cpuStart;
        if (index >= parse.size()) {
          parse.push_back(parsed);
          draw.push_back(drawn);
          drawCpu.push_back(drawnCpu);
          elements.push_back(fixedPage->Markup().ElementCount());
        } else {
          parse[index] = std::min(parse[index], parsed);
          draw[index] = std::min(draw[index], drawn);
          drawCpu[index] = std::min(drawCpu[index], drawnCpu);
        }
        ++index;
      }
    }
  }
  double totalParse = 0, totalDraw = 0, totalDrawCpu = 0;
  for (size_t i = 0; i < draw.size(); ++i) {
    std::printf("page %2zu: parse %7.1f ms, draw %7.1f ms, processor %7.1f ms, %zu elements\n", i + 1,
                parse[i] * 1000, draw[i] * 1000, drawCpu[i] * 1000, elements[i]);
    totalParse += parse[i];
    totalDraw += draw[i];
    totalDrawCpu += drawCpu[i];
  }
  std::printf("%zu pages at %d dpi (best of %d): parse %.1f ms, draw %.1f ms, processor %.1f ms\n", draw.size(),
              dpi, runs, totalParse * 1000, totalDraw * 1000, totalDrawCpu * 1000);
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return pexolt::bench::Main(argc, argv, kHelp, 1, Run); }

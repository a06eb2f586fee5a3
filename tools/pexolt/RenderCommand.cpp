// pexolt render: describes a page with fltInfo, makes a host bitmap of that
// size, runs fltLoad and writes the rows it receives as a PNG file.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "host/orvane.h"
#include "hostkit/HostFunctions.h"
#include "hostkit/RecordsBuilder.h"
#include "host/pexolt/orvane_admin.h"
#include "tools/pexolt/Arguments.h"
#include "tools/pexolt/Commands.h"
#include "tools/pexolt/HostFileHandle.h"

namespace pexolt::cli {
namespace {

// Rows arrive one at a time; each goes into the host bitmap.
int32_t StoreRow(host::HostFileInfo*, host::HostBitmap* bitmap, uint8_t* row, uint32_t, int32_t index, int32_t,
                 void*) {
  return Orvane_WriteBitmapRow(bitmap, row, index, bitmap->BytesPerLine) == 1 ? 1 : -1;
}

std::string OutputName(const std::string& pattern, int page) {
  const auto at = pattern.find("%d");
  if (at == std::string::npos) return pattern;
  return pattern.substr(0, at) + std::to_string(page) + pattern.substr(at + 2);
}

// Renders one page into `output`; 0 or the exit status of the failure.
int RenderPage(FilterModule& filter, const std::u16string& name, int32_t page, const Resolution& resolution,
               const std::string& output, int32_t* totalPages) {
  hostkit::InfoRequest info(name, page, resolution.x, resolution.y);
  const HostFileHandle handle(name);
  info.SetFileHandle(handle.get());
  const int32_t described = filter.info(info.record());
  if (described != 1) return ReportFilterFailure("fltInfo", described);
  if (totalPages != nullptr) *totalPages = info.fileInfo().TotalPages;

  // Not whitened first: fltLoad either hands over every row, padding
  // included, or fails, and then the bitmap is never read.
  hostkit::ScopedBitmap bitmap;
  if (Orvane_CreateBitmapForWriting(bitmap.get(), info.fileInfo().Width, info.fileInfo().Height,
                                    info.fileInfo().XResolution, info.fileInfo().YResolution) != 1) {
    std::fprintf(stderr, "pexolt: no memory for a bitmap of %d x %d pixels\n", info.fileInfo().Width,
                 info.fileInfo().Height);
    return kExitFilterFailed;
  }
  hostkit::LoadRequest load(name, bitmap.get(), &info.fileInfo());
  load.SetRowCallback(StoreRow, nullptr);
  const int32_t loaded = filter.load(load.record());
  if (loaded != 1) return ReportFilterFailure("fltLoad", loaded);

  const std::u16string file = HostFileName(output);
  const int32_t saved =
      hostkit::SaveBitmapFile(file.c_str(), bitmap.get(), host::kHostFormatPng, 24, 0, 0, nullptr, nullptr, nullptr);
  if (saved != 1) {
    std::fprintf(stderr, "pexolt: cannot write %s (result code %d)\n", output.c_str(), saved);
    return kExitFilterFailed;
  }
  return kExitOk;
}

}  // namespace

int RunRender(FilterModule& filter, const std::vector<std::string>& argv) {
  Arguments args(argv);
  const auto page = args.Value("--page");
  const auto dpi = args.Value("--dpi");
  auto output = args.Value("-o");
  if (const auto longOutput = args.Value("--output")) output = longOutput;
  const bool all = args.Flag("--all");
  const std::vector<std::string> files = args.Positionals();
  if (files.size() != 1) throw UsageError{"name one XPS file"};
  if (!output) throw UsageError{"-o OUT.png is required"};
  if (all && page) throw UsageError{"--page and --all exclude each other"};
  if (all && output->find("%d") == std::string::npos) throw UsageError{"with --all, OUT must hold %d"};

  const Resolution resolution = dpi ? ParseResolution(*dpi) : Resolution{};
  const std::u16string name = HostFileName(files[0]);
  if (!all) return RenderPage(filter, name, page ? ParseInt(*page, "--page") : 1, resolution, *output, nullptr);

  int32_t total = 1;
  const bool progress = isatty(STDERR_FILENO) != 0;
  for (int32_t number = 1; number <= total; ++number) {
    const int status = RenderPage(filter, name, number, resolution, OutputName(*output, number), &total);
    if (status != kExitOk) return status;
    if (progress) std::fprintf(stderr, "\rpage %d of %d", number, total);
  }
  if (progress) std::fprintf(stderr, "\n");
  return kExitOk;
}

}  // namespace pexolt::cli

// pexolt info: describes one page of an XPS file through fltInfo.
#include <cstdio>

#include "hostkit/RecordsBuilder.h"
#include "tools/pexolt/Arguments.h"
#include "tools/pexolt/Commands.h"
#include "tools/pexolt/HostFileHandle.h"

namespace pexolt::cli {

int RunInfo(FilterModule& filter, const std::vector<std::string>& argv) {
  Arguments args(argv);
  const auto page = args.Value("--page");
  const auto dpi = args.Value("--dpi");
  const bool json = args.Flag("--json");
  const std::vector<std::string> files = args.Positionals();
  if (files.size() != 1) throw UsageError{"name one XPS file"};

  const int32_t pageNumber = page ? ParseInt(*page, "--page") : 1;
  const Resolution resolution = dpi ? ParseResolution(*dpi) : Resolution{};

  const std::u16string name = HostFileName(files[0]);
  hostkit::InfoRequest request(name, pageNumber, resolution.x, resolution.y);
  // A host hands a bare-named file over with a handle of its own on it.
  HostFileHandle handle(name);
  request.SetFileHandle(handle.get());
  const int32_t result = filter.info(request.record());
  if (result != 1) return ReportFilterFailure("fltInfo", result);

  const host::HostFileInfo& info = request.fileInfo();
  if (json) {
    std::printf(
        "{\"pages\": %d, \"page\": %d, \"width\": %d, \"height\": %d, \"x_resolution\": %d, "
        "\"y_resolution\": %d, \"page_width_in\": %s, \"page_height_in\": %s}\n",
        info.TotalPages, info.PageNumber, info.Width, info.Height, info.XResolution,
        info.YResolution, FormatNumber(info.PageWidth).c_str(),
        FormatNumber(info.PageHeight).c_str());
  } else {
    std::printf("%s\n", files[0].c_str());
    std::printf("  pages:      %d\n", info.TotalPages);
    std::printf("  page:       %d\n", info.PageNumber);
    std::printf("  page size:  %s x %s in (%s x %s in 1/96 inch)\n",
                FormatNumber(info.PageWidth).c_str(), FormatNumber(info.PageHeight).c_str(),
                FormatNumber(info.PageWidth * 96.0).c_str(),
                FormatNumber(info.PageHeight * 96.0).c_str());
    std::printf("  pixels:     %d x %d at %d x %d dpi, %d bits per pixel\n", info.Width,
                info.Height, info.XResolution, info.YResolution, info.BitsPerPixel);
  }
  return kExitOk;
}

}  // namespace pexolt::cli

// pexolt save and pexolt delete: writing pages through fltSave and
// removing them through fltDeletePage.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "host/orvane.h"
#include "hostkit/host_functions.h"
#include "hostkit/records_builder.h"
#include "tools/pexolt/Arguments.h"
#include "tools/pexolt/Commands.h"

namespace pexolt::cli {
namespace {

int32_t SaveFormat(const std::string& name) {
  if (name == "png") return host::kFormatXps;
  if (name == "jpeg") return host::kFormatXpsJpeg444;
  if (name == "jpeg422") return host::kFormatXpsJpeg422;
  if (name == "jpeg411") return host::kFormatXpsJpeg411;
  throw UsageError{"--format is png, jpeg, jpeg422 or jpeg411, not '" + name + "'"};
}

}  // namespace

int RunSave(FilterModule& filter, const std::vector<std::string>& argv) {
  Arguments args(argv);
  const bool append = args.Flag("--append");
  const auto insert = args.Value("--insert");
  const auto replace = args.Value("--replace");
  const auto format = args.Value("--format");
  const auto quality = args.Value("--quality");
  const bool useImageDpi = args.Flag("--use-image-dpi");
  const auto dpi = args.Value("--dpi");
  const std::vector<std::string> files = args.Positionals();
  if (files.size() != 2) throw UsageError{"name an image and an XPS file"};
  if (int(append) + int(insert.has_value()) + int(replace.has_value()) > 1) {
    throw UsageError{"--append, --insert and --replace exclude each other"};
  }

  std::ifstream in(files[0], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "pexolt: cannot read %s\n", files[0].c_str());
    return kExitFilterFailed;
  }
  const std::string image((std::istreambuf_iterator<char>(in)), {});
  hostkit::ScopedBitmap bitmap;
  const int32_t decoded = hostkit::LoadFromMemory(image.data(), bitmap.get(), host::kHostBitmapSize, 24, 1,
                                                  static_cast<uint32_t>(image.size()), nullptr, nullptr);
  if (decoded != 1) {
    std::fprintf(stderr, "pexolt: %s is no PNG or JPEG image the host can read (result code %d)\n",
                 files[0].c_str(), decoded);
    return kExitFilterFailed;
  }
  if (dpi) {
    const Resolution resolution = ParseResolution(*dpi);
    bitmap.get()->XResolution = static_cast<int32_t>(resolution.x);
    bitmap.get()->YResolution = static_cast<int32_t>(resolution.y);
  }

  // Always the path: the filter then writes beside the target and renames
  // the new file over it. A bare name would be copied in through the host's
  // file routines, which cannot replace a file at once.
  const std::u16string target = AbsoluteFileName(files[1]);
  hostkit::SaveRequest request(target, bitmap.get(), format ? SaveFormat(*format) : host::kFormatXps);
  request.SetQualityFactor(quality ? ParseInt(*quality, "--quality") : 0);
  uint32_t flags = useImageDpi ? host::kSaveFlagUseImageDpi : 0;
  int32_t pageNumber = 1;
  if (append) flags |= host::kSaveFlagAppend;
  if (insert) {
    flags |= host::kSaveFlagInsert;
    pageNumber = ParseInt(*insert, "--insert");
  }
  if (replace) {
    flags |= host::kSaveFlagReplace;
    pageNumber = ParseInt(*replace, "--replace");
  }
  request.SetOptionFlags(flags);
  request.SetPageNumber(pageNumber);
  const int32_t result = filter.save(request.record());
  if (result != 1) return ReportFilterFailure("fltSave", result);
  return kExitOk;
}

int RunDelete(FilterModule& filter, const std::vector<std::string>& argv) {
  Arguments args(argv);
  const auto page = args.Value("--page");
  const std::vector<std::string> files = args.Positionals();
  if (files.size() != 1) throw UsageError{"name one XPS file"};
  if (!page) throw UsageError{"--page N is required"};
  hostkit::DeleteRequest request(AbsoluteFileName(files[0]), ParseInt(*page, "--page"));
  const int32_t result = filter.deletePage(request.record());
  if (result != 1) return ReportFilterFailure("fltDeletePage", result);
  return kExitOk;
}

}  // namespace pexolt::cli

// SPDX-License-Identifier: Apache-2.0
// fltInfo: describes one page of an XPS file in the host's file-information
// record: pixel size at the requested resolution, page number and count, and
// the page size in inches where the record has room for it.
#include <cmath>
#include <limits>

#include "Common/Xps/InputStaging.h"
#include "Common/Xps/Requests.h"
#include "engine/XpsInterop.h"
#include "host/Orvane.h"
#include "host/ResultCodes.h"

namespace pexolt::common {
namespace {

constexpr double kUnitsPerInch = 96.0;
constexpr int32_t kBitsPerPixel = 24;


host::HostSizingOptions ApplyPageSizing(const host::HostInfoRequest& request, int32_t width,
                                        int32_t height, uint32_t defaultX, uint32_t defaultY) {
  host::HostSizingOptions working = request.SizingOptions;
  if (working.XResolution == 0) working.XResolution = defaultX;
  if (working.YResolution == 0) working.YResolution = defaultY;
  const double x = static_cast<double>(width) * static_cast<double>(working.XResolution) / kUnitsPerInch;
  const double y = static_cast<double>(height) * static_cast<double>(working.YResolution) / kUnitsPerInch;
  request.pfnPageSizing(x, y, 0, &working, 0);
  if (working.XResolution == 0) working.XResolution = defaultX;
  if (working.YResolution == 0) working.YResolution = defaultY;
  return working;
}

bool FitsInt32(double value) {
  return std::isfinite(value) && value > static_cast<double>(std::numeric_limits<int32_t>::min()) - 1.0 &&
         value < static_cast<double>(std::numeric_limits<int32_t>::max()) + 1.0;
}

// Row length at 24 bits per pixel rounded up to whole 4-byte words, times the
// rows, in the host's 32-bit arithmetic.
uint32_t ImageSize(int32_t bitsPerPixel, int32_t width, int32_t height) {
  const uint32_t rowBits = static_cast<uint32_t>(bitsPerPixel) * static_cast<uint32_t>(width) + 31u;
  return ((rowBits >> 3) & ~3u) * static_cast<uint32_t>(height);
}

}  // namespace

int32_t RunInfoRequest(host::HostInfoRequest& request) {
  const uint32_t defaultX = Z_GetDefaultXResolution();
  const uint32_t defaultY = Z_GetDefaultYResolution();
  int32_t width = -1;
  int32_t height = -1;
  int32_t totalPages = 0;

  std::u16string stagedName;
  const int32_t staged = StageInputFile(request.pszFileName, request.hFile, 1, stagedName);
  if (staged < 0) return staged;
  os::ScopedTempFile stagedCopy = StagedCopy(staged, stagedName);

  host::HostFileOptions& options = *request.pOptions;
  host::HostFileInfo& info = *request.pFileInfo;
  if (options.PageNumber < 1) {
    options.PageNumber = 1;
    info.PageNumber = 1;
  }

  int32_t result;
  try {
    result = XpsInteropGetPageInfo(stagedName.c_str(), options.PageNumber, &width, &height, &totalPages);
  } catch (...) {
    return host::kResultFault;
  }
  if (result == host::kResultOk && totalPages == 0) {
    // A document whose pages were all removed is still a document: it is
    // counted, and there is no page to describe.
    info.PageNumber = options.PageNumber;
    info.TotalPages = 0;
    info.Format = host::kFormatXps;
    return host::kResultOk;
  }
  if (result != host::kResultOk || width < 1 || height < 1) return host::kResultEngineFailed;

  info.PageNumber = options.PageNumber;
  const host::HostSizingOptions sizing = ApplyPageSizing(request, width, height, defaultX, defaultY);
  // A pixel size that no 32-bit integer holds cannot describe a bitmap.
  if (!FitsInt32(sizing.Width) || !FitsInt32(sizing.Height)) return host::kResultEngineFailed;

  info.TotalPages = totalPages;
  info.Format = host::kFormatXps;
  info.Width = static_cast<int32_t>(sizing.Width);
  info.Height = static_cast<int32_t>(sizing.Height);
  info.BitsPerPixel = kBitsPerPixel;
  info.Field444 = 1;
  info.XResolution = static_cast<int32_t>(sizing.XResolution);
  info.YResolution = static_cast<int32_t>(sizing.YResolution);
  info.ImageSize = ImageSize(info.BitsPerPixel, info.Width, info.Height);
  if (info.StructSize > host::kHostFileInfoShortSize) {
    info.HasPageSize = 1;
    info.PageWidth = width / kUnitsPerInch;
    info.PageHeight = height / kUnitsPerInch;
    info.PageUnit = host::kPageUnitInches;
  }
  return host::kResultOk;
}

}  // namespace pexolt::common

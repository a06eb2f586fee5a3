// SPDX-License-Identifier: Apache-2.0
// fltLoad: renders one page at the host bitmap's size and hands it over row by
// row through the host's own decoder and row callback.
#include <algorithm>

#include "Common/Xps/FileRoutines.h"
#include "Common/Xps/InputStaging.h"
#include "Common/Xps/Memory.h"
#include "Common/Xps/ReadFileToMemory.h"
#include "Common/Xps/Requests.h"
#include "engine/XpsInterop.h"
#include "engine/platform/os/Path.h"
#include "host/Orvane.h"
#include "host/ResultCodes.h"

namespace pexolt::common {
namespace {

// Chains four stages, and a failure in one ends the request. Staging gives the engine a file name,
// the engine writes the page to a temporary image, ReadFileToMemory loads that image, and the
// host's decoder fills a DecodedPage whose rows go to the callback. Guards own the temporary files
// and kernel blocks, so early returns release them too.
constexpr int32_t kReferenceResolution = 96;
constexpr uint32_t kInfoCopyFlags = 0x1000;
constexpr uint32_t kRowAlways = 0x1 | 0x2;
constexpr uint32_t kRowFirst = 0x4;
constexpr uint32_t kRowLast = 0x8;

// The decoded page, released with Z_DisposeBitmap when it holds image data.
class DecodedPage {
 public:
  DecodedPage() = default;
  ~DecodedPage() { Release(); }
  DecodedPage(const DecodedPage&) = delete;
  DecodedPage& operator=(const DecodedPage&) = delete;
  host::HostBitmap* get() { return &bitmap_; }
  const host::HostBitmap& operator*() const { return bitmap_; }
  void Release() {
    if ((bitmap_.Flags & host::kBitmapOwnsData) != 0) Z_DisposeBitmap(&bitmap_);
  }

 private:
  host::HostBitmap bitmap_{};
};

bool SwapsAxes(int32_t orientation) { return orientation >= 5 && orientation <= 8; }

// With three rows the flags are 0x7, 0x3 and 0xB; a single row is both first and last and gets
// 0xF.
uint32_t RowFlags(int32_t row, int32_t rows) {
  uint32_t flags = kRowAlways;
  if (row == 0) flags |= kRowFirst;
  if (row == rows - 1) flags |= kRowLast;
  return flags;
}

}  // namespace

int32_t RunLoadRequest(host::HostLoadRequest& request) {
  host::HostFileInfo infoCopy{};

  std::u16string stagedName;
  // The zeros mean that there is no host handle, so a bare name is opened and closed by the stage
  // itself.
  const int32_t staged = StageInputFile(request.pszFileName, 0, 0, stagedName);
  if (staged < 0) return staged;
  os::ScopedTempFile stagedCopy = StagedCopy(staged, stagedName);

  const os::ScopedTempFile image = os::ScopedTempFile::InTempFolder(u"tmp");

  const host::HostFileInfo& info = *request.pFileInfo;
  const host::HostBitmap& target = *request.pBitmap;
  const double xLength = request.pfnLengthToPixels(info.PageWidth, 1, kReferenceResolution, info.PageUnit,
                                                   kReferenceResolution, 0);
  const double yLength = request.pfnLengthToPixels(info.PageHeight, 0, kReferenceResolution, info.PageUnit,
                                                   kReferenceResolution, 0);
  const bool swapped = SwapsAxes(target.Orientation);
  // Scale from the page's length at 96 to the target's pixels: an xLength of 816 and a target 1632
  // wide give 2. When the orientation swaps the axes, the page's width is matched to the target's
  // height.
  const double xFactor = (swapped ? target.Height : target.Width) / xLength;
  const double yFactor = (swapped ? target.Width : target.Height) / yLength;

  int32_t result;
  try {
    result = XpsInteropGetXpsPage(stagedName.c_str(), image.Name().c_str(), info.PageNumber, 24, xFactor, yFactor);
  } catch (...) {
    return host::kResultFileError;
  }
  stagedCopy.DeleteNow();
  if (result != host::kResultOk) return host::kResultEngineFailed;

  KernelBlock imageBlock;
  uint32_t imageSize = 0;
  result = ReadFileToMemory(image.Name(), imageBlock, imageSize);
  if (result != host::kResultOk) return result;

  // The decoder gets a copy, so the changed Flags and Format do not reach the host's own record.
  Z_MemoryCopy(&infoCopy, &info, host::kHostFileInfoSize);
  infoCopy.Flags = kInfoCopyFlags;
  infoCopy.Format = host::kHostFormatPng;

  DecodedPage decoded;
  {
    // This scope closes before the row loop, so the row callback runs with the host's set in
    // force.
    PlainRoutinesScope routines;
    routines.InstallPlain();
    result = request.pfnLoadFromMemory(imageBlock.get(), decoded.get(), host::kHostBitmapSize, 24, 1, imageSize,
                                       nullptr, &infoCopy);
  }
  imageBlock.Release();
  if (result != host::kResultOk) return result;

  // The larger length leaves room for a row of either bitmap: 300 and 304 bytes give a 304-byte
  // buffer.
  const uint32_t rowLength = std::max((*decoded).BytesPerLine, target.BytesPerLine);
  KernelBlock row(rowLength, __LINE__);
  if (!row) return host::kResultNoMemory;

  Z_BeginRowAccess(decoded.get(), 0);
  const int32_t rows = target.Height;
  for (int32_t index = 0; index < rows; ++index) {
    Z_ReadBitmapRow(decoded.get(), row.get(), index, (*decoded).BytesPerLine);
    result = request.pfnRowCallback(request.pFileInfo, request.pBitmap, row.bytes(), RowFlags(index, rows), index, 1,
                                    request.pUserData);
    // Any other answer from the callback stops the page and is returned to the host unchanged,
    // after row access has been ended with that same code.
    if (result != host::kResultOk) {
      row.Release();
      Z_EndRowAccess(decoded.get(), 1, result);
      return result;
    }
  }
  Z_EndRowAccess(decoded.get(), 1, 1);
  decoded.Release();
  return host::kResultOk;
}

}  // namespace pexolt::common

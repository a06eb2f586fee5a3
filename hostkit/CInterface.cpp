// SPDX-License-Identifier: Apache-2.0
// The host kit's C interface: the host functions under C names, the record
// builders (which the C++ builders of RecordsBuilder.h use too), and the name
// conversions over the platform's one UTF converter.
#include "host/pexolt/hostkit.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "engine/platform/os/Utf.h"
#include "host/orvane.h"
#include "host/pexolt/orvane_admin.h"
#include "host/records.h"
#include "hostkit/HostFunctions.h"

namespace {

// Forwards C calls to the C++ host functions, fills request records and converts names between
// UTF-8 and UTF-16. The record builders zero a record before setting its fields, so whatever they
// do not set is zero or null. They check no pointer for null and store the caller's pointers, so
// the name, bitmap, file info and options must outlive the request.
template <typename Record>
void ClearBytes(Record* record) {
  std::memset(record, 0, sizeof *record);
}

// Copies `text` into `out` with a terminator when all of it fits; the length
// of the whole text either way.
template <typename Unit>
size_t CopyOut(const std::basic_string<Unit>& text, Unit* out, size_t capacity) {
  // The strict comparison keeps one unit for the terminator: a text of 5 units needs a capacity of
  // 6, and with 5 nothing is written though 5 is returned. A caller therefore knows the text was
  // stored when the result is less than its capacity.
  if (out != nullptr && text.size() < capacity) {
    std::copy(text.begin(), text.end(), out);
    out[text.size()] = Unit{0};
  }
  return text.size();
}

}  // namespace

extern "C" {

int32_t PexoltHost_LoadFromMemory(const void* image, HostBitmap* bitmap, int32_t bitmapSize,
                                  int32_t bitsPerPixel, int32_t fifth, uint32_t imageSize,
                                  void* seventh, HostFileInfo* fileInfo) {
  return hostkit::LoadFromMemory(image, bitmap, bitmapSize, bitsPerPixel, fifth, imageSize, seventh,
                                 fileInfo);
}

int32_t PexoltHost_SaveBitmapFile(const PexoltChar16* fileName, HostBitmap* bitmap,
                                  int32_t hostFormat, int32_t bitsPerPixel, int32_t quality,
                                  uint32_t saveFlags, void* seventh, void* eighth,
                                  HostFileOptions* options) {
  return hostkit::SaveBitmapFile(fileName, bitmap, hostFormat, bitsPerPixel, quality, saveFlags,
                                 seventh, eighth, options);
}

double PexoltHost_LengthToPixels(double length, int32_t axis, int32_t resolution, int32_t unit,
                                 int32_t otherResolution, int32_t flags) {
  return hostkit::LengthToPixels(length, axis, resolution, unit, otherResolution, flags);
}

int32_t PexoltHost_DefaultPageSizing(double width, double height, int32_t third,
                                     HostSizingOptions* sizing, int32_t fifth) {
  return hostkit::DefaultPageSizing(width, height, third, sizing, fifth);
}

// A ready-made row callback that stores each row in the bitmap as it arrives. The row must hold a
// whole bitmap line, padding included, because BytesPerLine is passed as its length.
int32_t PexoltHost_StoreRow(HostFileInfo*, HostBitmap* bitmap, uint8_t* row, uint32_t,
                            int32_t rowIndex, int32_t, void*) {
  if (bitmap == nullptr || row == nullptr) return -1;
  // Any result other than 1 is folded into -1, so the caller sees just two outcomes.
  return Orvane_WriteBitmapRow(bitmap, row, rowIndex, bitmap->BytesPerLine) == 1 ? 1 : -1;
}

void PexoltHost_InitFileInfo(HostFileInfo* fileInfo) {
  ClearBytes(fileInfo);
  fileInfo->StructSize = host::kHostFileInfoSize;
}

// Also resets the caller's file info and options, so values put there before the call are lost.
void PexoltHost_InitInfoRequest(HostInfoRequest* request, const PexoltChar16* fileName,
                                HostFileInfo* fileInfo, HostFileOptions* options,
                                int32_t pageNumber, uint32_t xResolution, uint32_t yResolution) {
  PexoltHost_InitFileInfo(fileInfo);
  ClearBytes(options);
  options->PageNumber = pageNumber;
  ClearBytes(request);
  request->pszFileName = fileName;
  // Set after the clearing, which would otherwise leave a zero handle; the request names its file
  // by path.
  request->hFile = host::kInvalidHandle;
  request->pFileInfo = fileInfo;
  request->pOptions = options;
  request->SizingOptions.StructSize = host::kHostSizingOptionsSize;
  request->SizingOptions.XResolution = xResolution;
  request->SizingOptions.YResolution = yResolution;
  // The default callback stores the page size unchanged as the pixel size; a caller that wants
  // another size replaces this pointer afterwards.
  request->pfnPageSizing = &hostkit::DefaultPageSizing;
}

// Unlike the info request builder, this one leaves the bitmap and the file info as they are, so
// the caller must initialise both itself.
void PexoltHost_InitLoadRequest(HostLoadRequest* request, const PexoltChar16* fileName,
                                HostBitmap* bitmap, HostFileInfo* fileInfo,
                                PexoltRowCallbackFn rowCallback, void* userData) {
  ClearBytes(request);
  request->pszFileName = fileName;
  request->pBitmap = bitmap;
  request->pFileInfo = fileInfo;
  request->pfnRowCallback = rowCallback;
  request->pUserData = userData;
  request->pfnLoadFromMemory = &hostkit::LoadFromMemory;
  request->pfnLengthToPixels = &hostkit::LengthToPixels;
}

void PexoltHost_InitSaveRequest(HostSaveRequest* request, const PexoltChar16* fileName,
                                HostBitmap* bitmap, HostFileOptions* options, int32_t format) {
  // Options are cleared here, so save flags and a page number have to be set after this call.
  ClearBytes(options);
  ClearBytes(request);
  request->pszFileName = fileName;
  request->pBitmap = bitmap;
  request->BitsPerPixel = 24;
  request->Format = format;
  request->pOptions = options;
  request->pfnSaveBitmapFile = &hostkit::SaveBitmapFile;
}

void PexoltHost_InitDeleteRequest(HostDeleteRequest* request, const PexoltChar16* fileName,
                                  int32_t pageNumber) {
  ClearBytes(request);
  request->pszFileName = fileName;
  request->PageNumber = pageNumber;
}

// Call once with a null `out` to learn the length, then again with at least one unit more. The
// input length is explicit, so `utf8` needs no terminator.
size_t PexoltHost_Utf8ToUtf16(const char* utf8, size_t length, PexoltChar16* out,
                              size_t capacity) {
  try {
    return CopyOut(pexolt::os::ToUtf16(std::string_view(utf8, length)), out, capacity);
  } catch (...) {
    return SIZE_MAX;  // out of memory: no size can be enough
  }
}

size_t PexoltHost_Utf16ToUtf8(const PexoltChar16* utf16, size_t length, char* out,
                              size_t capacity) {
  try {
    return CopyOut(pexolt::os::ToUtf8(std::u16string_view(utf16, length)), out, capacity);
  } catch (...) {
    // As above, SIZE_MAX is never below a capacity, so the usual size check rejects it, and no
    // exception reaches a C caller.
    return SIZE_MAX;
  }
}

}  // extern "C"

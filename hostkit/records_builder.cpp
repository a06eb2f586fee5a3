/*
 * Builds the records for info, load, save and delete requests, wiring each to storage inside its
 * own builder. Constructors take over the file name, clear the structures and only then set
 * fields, because clearing later would wipe them. The records hold raw pointers into the builder,
 * so it must outlive every use of its record.
 */
#include "hostkit/records_builder.h"

#include <cstring>
#include <utility>

#include "hostkit/host_functions.h"

namespace hostkit {
namespace {

template <typename Record>
void ClearBytes(Record& record) {
  // Works on raw bytes, so it suits only plain structures without constructors or virtual
  // functions.
  std::memset(&record, 0, sizeof record);
}

void InitFileInfo(host::HostFileInfo& fileInfo) {
  ClearBytes(fileInfo);
  fileInfo.StructSize = host::kHostFileInfoSize;
}

}  // namespace

InfoRequest::InfoRequest(std::u16string fileName, int32_t pageNumber, uint32_t xResolution,
                         uint32_t yResolution)
    : fileName_(std::move(fileName)) {
  InitFileInfo(fileInfo_);
  ClearBytes(options_);
  options_.PageNumber = pageNumber;
  ClearBytes(record_);
  record_.pszFileName = fileName_.c_str();
  // Clearing left 0 here, so the value for no file is set explicitly; SetFileHandle replaces it.
  record_.hFile = host::kInvalidHandle;
  record_.pFileInfo = &fileInfo_;
  record_.pOptions = &options_;
  record_.SizingOptions.StructSize = host::kHostSizingOptionsSize;
  record_.SizingOptions.XResolution = xResolution;
  record_.SizingOptions.YResolution = yResolution;
  record_.pfnPageSizing = &DefaultPageSizing;
}

LoadRequest::LoadRequest(std::u16string fileName, host::HostBitmap* bitmap,
                         host::HostFileInfo* fileInfo)
    : fileName_(std::move(fileName)) {
  InitFileInfo(ownFileInfo_);
  ClearBytes(record_);
  record_.pszFileName = fileName_.c_str();
  record_.pBitmap = bitmap;
  // fileInfo() follows this pointer, so it returns the caller's structure when one was given, and
  // that structure must outlive the request.
  record_.pFileInfo = fileInfo != nullptr ? fileInfo : &ownFileInfo_;
  record_.pfnLoadFromMemory = &LoadFromMemory;
  record_.pfnLengthToPixels = &LengthToPixels;
}

void LoadRequest::SetRowCallback(host::RowCallbackFn callback, void* userData) {
  record_.pfnRowCallback = callback;
  record_.pUserData = userData;
}

SaveRequest::SaveRequest(std::u16string fileName, host::HostBitmap* bitmap, int32_t format)
    : fileName_(std::move(fileName)) {
  ClearBytes(options_);
  ClearBytes(record_);
  record_.pszFileName = fileName_.c_str();
  record_.pBitmap = bitmap;
  record_.BitsPerPixel = 24;
  record_.Format = format;
  // SetOptionFlags and SetPageNumber change options_ later, and the record sees it through this
  // pointer.
  record_.pOptions = &options_;
  record_.pfnSaveBitmapFile = &SaveBitmapFile;
}

DeleteRequest::DeleteRequest(std::u16string fileName, int32_t pageNumber)
    : fileName_(std::move(fileName)) {
  ClearBytes(record_);
  record_.pszFileName = fileName_.c_str();
  record_.PageNumber = pageNumber;
}

}  // namespace hostkit

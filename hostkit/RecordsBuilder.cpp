// SPDX-License-Identifier: Apache-2.0
#include "hostkit/RecordsBuilder.h"

#include <utility>

#include "host/pexolt/hostkit.h"

namespace hostkit {

InfoRequest::InfoRequest(std::u16string fileName, int32_t pageNumber, uint32_t xResolution,
                         uint32_t yResolution)
    : fileName_(std::move(fileName)) {
  // The name comes from the member, not the parameter: the parameter has been moved from and ends
  // with the constructor, while fileName_ lives as long as the record.
  PexoltHost_InitInfoRequest(&record_, fileName_.c_str(), &fileInfo_, &options_, pageNumber,
                             xResolution, yResolution);
}

LoadRequest::LoadRequest(std::u16string fileName, host::HostBitmap* bitmap,
                         host::HostFileInfo* fileInfo)
    : fileName_(std::move(fileName)) {
  // Runs even when the caller brings its own file info, so the fallback chosen below is ready
  // before its address is handed on.
  PexoltHost_InitFileInfo(&ownFileInfo_);
  PexoltHost_InitLoadRequest(&record_, fileName_.c_str(), bitmap,
                             fileInfo != nullptr ? fileInfo : &ownFileInfo_, nullptr, nullptr);
}

void LoadRequest::SetRowCallback(host::RowCallbackFn callback, void* userData) {
  // Callback and user data are replaced together. userData is not owned, so it must stay valid for
  // as long as the callback can run.
  record_.pfnRowCallback = callback;
  record_.pUserData = userData;
}

SaveRequest::SaveRequest(std::u16string fileName, host::HostBitmap* bitmap, int32_t format)
    : fileName_(std::move(fileName)) {
  PexoltHost_InitSaveRequest(&record_, fileName_.c_str(), bitmap, &options_, format);
}

DeleteRequest::DeleteRequest(std::u16string fileName, int32_t pageNumber)
    : fileName_(std::move(fileName)) {
  PexoltHost_InitDeleteRequest(&record_, fileName_.c_str(), pageNumber);
}

}  // namespace hostkit

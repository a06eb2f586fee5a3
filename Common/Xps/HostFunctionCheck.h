// SPDX-License-Identifier: Apache-2.0
// The host functions that each request calls. A record that leaves one of
// them null is refused at the door with the code of a null record, before any
// file, kernel service or engine is touched: the call would otherwise end the
// host's process.
#pragma once

#include "host/records.h"

namespace pexolt::common {

inline bool HasHostFunctions(const host::HostInfoRequest& request) {
  return request.pfnPageSizing != nullptr;
}

inline bool HasHostFunctions(const host::HostLoadRequest& request) {
  return request.pfnRowCallback != nullptr && request.pfnLoadFromMemory != nullptr &&
         request.pfnLengthToPixels != nullptr;
}

inline bool HasHostFunctions(const host::HostSaveRequest& request) {
  return request.pfnSaveBitmapFile != nullptr;
}

// Page removal calls no host function.
inline bool HasHostFunctions(const host::HostDeleteRequest&) { return true; }

}  // namespace pexolt::common

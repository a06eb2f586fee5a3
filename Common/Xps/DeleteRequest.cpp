// SPDX-License-Identifier: Apache-2.0
// fltDeletePage: removes one page of an XPS file (the engine replaces the
// file whole with one that lacks the page).
#include "Common/Xps/Requests.h"
#include "engine/XpsInterop.h"

namespace pexolt::common {

int32_t RunDeleteRequest(host::HostDeleteRequest& request) {
  return RemovePagesFromXpsFile(request.pszFileName, request.PageNumber);
}

}  // namespace pexolt::common

// SPDX-License-Identifier: Apache-2.0
// The filter's only entry points. Each answers a null record, or one without a
// host function that its request calls, with -13 before touching anything, and
// lets no exception out to the host.
#include <cstdint>

#include "Common/Xps/HostFunctionCheck.h"
#include "Common/Xps/Requests.h"
#include "host/ResultCodes.h"

#define PEXOLT_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

template <typename Record, typename Pipeline>
int32_t Serve(Record* record, Pipeline pipeline, int32_t faultCode) noexcept {
  if (record == nullptr) return host::kResultNullRecord;
  if (!pexolt::common::HasHostFunctions(*record)) return host::kResultNullRecord;
  try {
    return pipeline(*record);
  } catch (...) {
    return faultCode;
  }
}

}  // namespace

// Each pipeline guards its own engine calls with the codes its request gives;
// what still escapes (memory exhausted while building a name, say) is reported
// with the code of an engine-call fault on that path.
PEXOLT_EXPORT int32_t fltInfo(host::HostInfoRequest* request) {
  return Serve(request, pexolt::common::RunInfoRequest, host::kResultFault);
}

PEXOLT_EXPORT int32_t fltLoad(host::HostLoadRequest* request) {
  return Serve(request, pexolt::common::RunLoadRequest, host::kResultFileError);
}

PEXOLT_EXPORT int32_t fltSave(host::HostSaveRequest* request) {
  return Serve(request, pexolt::common::RunSaveRequest, host::kResultWriterFault);
}

PEXOLT_EXPORT int32_t fltDeletePage(host::HostDeleteRequest* request) {
  return Serve(request, pexolt::common::RunDeleteRequest, host::kResultFault);
}

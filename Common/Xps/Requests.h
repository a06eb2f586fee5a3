// SPDX-License-Identifier: Apache-2.0
// The four request pipelines behind the exports. Each takes a non-null record.
#pragma once

#include <cstdint>

#include "host/Records.h"

namespace pexolt::common {

int32_t RunInfoRequest(host::HostInfoRequest& request);
int32_t RunLoadRequest(host::HostLoadRequest& request);
int32_t RunSaveRequest(host::HostSaveRequest& request);
int32_t RunDeleteRequest(host::HostDeleteRequest& request);

}  // namespace pexolt::common

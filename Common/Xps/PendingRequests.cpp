// Pipelines whose engine side is not in this build yet: they report an engine
// failure rather than pretending to succeed.
#include "Common/Xps/Requests.h"
#include "host/result_codes.h"

namespace pexolt::common {

int32_t RunLoadRequest(host::HostLoadRequest&) { return host::kResultEngineFailed; }
int32_t RunSaveRequest(host::HostSaveRequest&) { return host::kResultEngineFailed; }
int32_t RunDeleteRequest(host::HostDeleteRequest&) { return host::kResultEngineFailed; }

}  // namespace pexolt::common

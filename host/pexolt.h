// The exports of the filter module libpexolt.so, for hosts that link it.
#pragma once

#include <cstdint>

#include "host/records.h"

extern "C" {
int32_t fltInfo(host::HostInfoRequest* request);
int32_t fltLoad(host::HostLoadRequest* request);
int32_t fltSave(host::HostSaveRequest* request);
int32_t fltDeletePage(host::HostDeleteRequest* request);
}

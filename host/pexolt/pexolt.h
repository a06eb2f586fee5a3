/* SPDX-License-Identifier: Apache-2.0 */
/* The exports of the filter module libpexolt.so. A host loads the module with
 * dlopen and binds these four names with dlsym (the PexoltInfoFn ... types), or
 * links the module and calls them directly. */
#ifndef PEXOLT_PEXOLT_H
#define PEXOLT_PEXOLT_H

#include <stdint.h>

#include "records.h"
#include "result_codes.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t (*PexoltInfoFn)(HostInfoRequest* request);
typedef int32_t (*PexoltLoadFn)(HostLoadRequest* request);
typedef int32_t (*PexoltSaveFn)(HostSaveRequest* request);
typedef int32_t (*PexoltDeletePageFn)(HostDeleteRequest* request);

int32_t fltInfo(HostInfoRequest* request);
int32_t fltLoad(HostLoadRequest* request);
int32_t fltSave(HostSaveRequest* request);
int32_t fltDeletePage(HostDeleteRequest* request);

#ifdef __cplusplus
}  /* extern "C" */
#endif

#endif /* PEXOLT_PEXOLT_H */

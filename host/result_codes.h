// SPDX-License-Identifier: Apache-2.0
// C++ names of the export results (host/pexolt/result_codes.h holds the values).
#pragma once

#include <cstdint>

#include "host/pexolt/result_codes.h"

namespace host {

// Gives the result macros of the C header typed int32_t names in namespace host, so that C++ code
// returns and compares the same numbers that C callers see. Each value is taken from its macro and
// none is written here, so a changed value belongs in the C header.
constexpr int32_t kResultOk = PEXOLT_RESULT_OK;
constexpr int32_t kResultFault = PEXOLT_RESULT_FAULT;
constexpr int32_t kResultNoMemory = PEXOLT_RESULT_NO_MEMORY;
constexpr int32_t kResultWorkerNotRun = PEXOLT_RESULT_WORKER_NOT_RUN;
constexpr int32_t kResultShortRead = PEXOLT_RESULT_SHORT_READ;
constexpr int32_t kResultEngineFailed = PEXOLT_RESULT_ENGINE_FAILED;
constexpr int32_t kResultCannotOpenImage = PEXOLT_RESULT_CANNOT_OPEN_IMAGE;
constexpr int32_t kResultNullRecord = PEXOLT_RESULT_NULL_RECORD;
constexpr int32_t kResultFileError = PEXOLT_RESULT_FILE_ERROR;
constexpr int32_t kResultEmptyImage = PEXOLT_RESULT_EMPTY_IMAGE;
constexpr int32_t kResultBadFormat = PEXOLT_RESULT_BAD_FORMAT;
constexpr int32_t kResultWriterFault = PEXOLT_RESULT_WRITER_FAULT;

}  // namespace host

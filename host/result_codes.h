// Results of the four exports: 1 is success, everything else a failure.
#pragma once

#include <cstdint>

namespace host {

constexpr int32_t kResultOk = 1;
constexpr int32_t kResultFault = 0;             // info: a fault escaped the engine call; delete: no worker ran
constexpr int32_t kResultNoMemory = -1;         // a kernel allocation failed
constexpr int32_t kResultWorkerNotRun = -5;     // a writer's worker never ran
constexpr int32_t kResultShortRead = -7;        // the rendered image was read short
constexpr int32_t kResultEngineFailed = -9;     // the engine failed; staging refused the input
constexpr int32_t kResultCannotOpenImage = -10; // the rendered image cannot be opened
constexpr int32_t kResultNullRecord = -13;      // null record pointer
constexpr int32_t kResultFileError = -14;       // a file cannot be created or opened; load fault
constexpr int32_t kResultEmptyImage = -16;      // the rendered image is empty
constexpr int32_t kResultBadFormat = -27;       // save: a format the filter does not write
constexpr int32_t kResultWriterFault = -1490;   // save: a fault escaped an image page writer

}  // namespace host

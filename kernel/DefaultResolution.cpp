// SPDX-License-Identifier: Apache-2.0
#include "kernel/DefaultResolution.h"

#include <mutex>

#include "host/Orvane.h"
#include "host/pexolt/orvane_admin.h"

namespace kernel {
namespace {

constexpr uint32_t kStartingResolution = 96;

// Constant-initialised: usable from any thread before and after main.
std::mutex resolutionMutex;
// Read and written only under resolutionMutex.
Resolution currentDefault{kStartingResolution, kStartingResolution};

}  // namespace

// Copies both axes under one lock, so the pair comes from a single set call.
Resolution DefaultResolution() {
  std::lock_guard<std::mutex> lock(resolutionMutex);
  return currentDefault;
}

}  // namespace kernel

extern "C" {

// Exceptions must not cross the C boundary; if the lock throws, the starting value is reported.
uint32_t Z_GetDefaultXResolution(void) {
  try {
    return kernel::DefaultResolution().x;
  } catch (...) {
    return kernel::kStartingResolution;
  }
}

uint32_t Z_GetDefaultYResolution(void) {
  try {
    return kernel::DefaultResolution().y;
  } catch (...) {
    return kernel::kStartingResolution;
  }
}

// Values are stored as given, zero included, and bitmaps already created keep their resolution.
void Orvane_SetDefaultResolution(uint32_t x, uint32_t y) {
  try {
    std::lock_guard<std::mutex> lock(kernel::resolutionMutex);
    kernel::currentDefault = {x, y};
  } catch (...) {
  }
}

}  // extern "C"

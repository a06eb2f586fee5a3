/*
 * Keeps one process-wide pair of default resolutions, 96 by 96 until it is set, behind a mutex.
 * The C getters each go through DefaultResolution and return one axis, so a set call between them
 * can give x and y from different pairs.
 */
#include "kernel/default_resolution.h"

#include <mutex>

#include "host/orvane.h"
#include "kernel/orvane_admin.h"

namespace orvane {
namespace {

constexpr uint32_t kStartingResolution = 96;

// Constant-initialised: usable from any thread before and after main.
std::mutex resolutionMutex;
Resolution currentDefault{kStartingResolution, kStartingResolution};

}  // namespace

// Returns a copy, so the caller holds no lock while using it.
Resolution DefaultResolution() {
  std::lock_guard<std::mutex> lock(resolutionMutex);
  return currentDefault;
}

}  // namespace orvane

extern "C" {

uint32_t Z_GetDefaultXResolution(void) {
  try {
    return orvane::DefaultResolution().x;
  } catch (...) {
    return orvane::kStartingResolution;
  }
}

uint32_t Z_GetDefaultYResolution(void) {
  try {
    return orvane::DefaultResolution().y;
  } catch (...) {
    return orvane::kStartingResolution;
  }
}

void Orvane_SetDefaultResolution(uint32_t x, uint32_t y) {
  try {
    std::lock_guard<std::mutex> lock(orvane::resolutionMutex);
    orvane::currentDefault = {x, y};
  } catch (...) {
  }
}

}  // extern "C"

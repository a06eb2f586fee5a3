// SPDX-License-Identifier: Apache-2.0
// The resolutions the kernel reports when an image carries none.
#pragma once

#include <cstdint>

namespace kernel {

struct Resolution {
  uint32_t x;
  uint32_t y;
};

Resolution DefaultResolution();

}  // namespace kernel

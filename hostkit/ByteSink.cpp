// SPDX-License-Identifier: Apache-2.0
#include "hostkit/ByteSink.h"

#include <new>

namespace hostkit {

// Grows the buffer behind a catch-all, so a failed allocation becomes false and a flag that stays
// set.
bool ByteSink::Append(const void* data, size_t count) noexcept {
  try {
    const auto* first = static_cast<const uint8_t*>(data);
    bytes_.insert(bytes_.end(), first, first + count);
    return true;
  } catch (...) {
    outOfMemory_ = true;
    return false;
  }
}

}  // namespace hostkit

// SPDX-License-Identifier: Apache-2.0
// Reads a whole file of our own into a kernel block, through the plain routines.
#pragma once

#include <cstdint>
#include <string>

#include "Common/Xps/Memory.h"

namespace pexolt::common {

// 1, or -10 (cannot be opened), -16 (empty, or a size of 0x7FFFFFFF), -1 (no
// memory for the block), -7 (read short). The block, when one was allocated,
// is handed back whatever the result; the caller releases it.
int32_t ReadFileToMemory(const std::u16string& fileName, KernelBlock& block, uint32_t& size);

}  // namespace pexolt::common

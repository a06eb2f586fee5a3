// SPDX-License-Identifier: Apache-2.0
#include "Common/Xps/ReadFileToMemory.h"

#include "Common/Xps/FileRoutines.h"
#include "host/Orvane.h"
#include "host/ResultCodes.h"

namespace pexolt::common {

// Measures the file by seeking to its end, allocates a block of that size and fills it with a
// single read, with the plain set installed throughout. RunLoadRequest uses it for the page image.
int32_t ReadFileToMemory(const std::u16string& fileName, KernelBlock& block, uint32_t& size) {
  PlainRoutinesScope routines;
  routines.InstallPlain();

  const int32_t handle = Z_OpenFile(fileName.c_str(), host::kOpenReadOnly, host::kPermissionRead);
  if (handle == host::kInvalidHandle) return host::kResultCannotOpenImage;

  Z_SeekFile(handle, 0, host::kSeekStart);
  const int32_t end = Z_SeekFile(handle, 0, host::kSeekEnd);
  size = static_cast<uint32_t>(end);
  // Tested before allocating, because size is unsigned: an end of -1 would otherwise ask for
  // 4294967295 bytes.
  if (end == 0 || end == 0x7FFFFFFF || end < 0) {
    Z_CloseFile(handle);
    return host::kResultEmptyImage;
  }

  block = KernelBlock(size, __LINE__);
  if (!block) {
    Z_CloseFile(handle);
    return host::kResultNoMemory;
  }
  Z_SeekFile(handle, 0, host::kSeekStart);
  const int32_t read = Z_ReadFile(handle, block.get(), size);
  Z_CloseFile(handle);
  if (read != end) return host::kResultShortRead;
  return host::kResultOk;
}

}  // namespace pexolt::common

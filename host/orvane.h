// SPDX-License-Identifier: Apache-2.0
// C++ names of the kernel's constants (host/pexolt/orvane.h declares the Z_
// operations themselves, for C and C++).
#pragma once

#include <cstdint>

#include "host/pexolt/orvane.h"
#include "host/records.h"

namespace host {

// Open bits of Z_OpenFile.
constexpr uint32_t kOpenReadOnly = ORVANE_OPEN_READ_ONLY;
// The access mode is a value from 0 to 2, not a set of flags: read-only is 0, so no bit test can
// detect it, and OR-ing it with write-only gives 1, not the 2 of read-write.
constexpr uint32_t kOpenWriteOnly = ORVANE_OPEN_WRITE_ONLY;
constexpr uint32_t kOpenReadWrite = ORVANE_OPEN_READ_WRITE;
constexpr uint32_t kOpenAppend = ORVANE_OPEN_APPEND;
constexpr uint32_t kOpenCreate = ORVANE_OPEN_CREATE;
constexpr uint32_t kOpenTruncate = ORVANE_OPEN_TRUNCATE;
constexpr uint32_t kOpenExclusive = ORVANE_OPEN_EXCLUSIVE;
constexpr uint32_t kOpenText = ORVANE_OPEN_TEXT;
constexpr uint32_t kOpenBinary = ORVANE_OPEN_BINARY;
// Permission bits of Z_OpenFile.
constexpr uint32_t kPermissionRead = ORVANE_PERMISSION_READ;
// Permission bits go in their own argument. Both arguments are uint32_t and kPermissionRead equals
// kOpenCreate (0x100), so the compiler cannot catch a swap.
constexpr uint32_t kPermissionWrite = ORVANE_PERMISSION_WRITE;
// Seek origins.
constexpr int32_t kSeekStart = ORVANE_SEEK_START;
constexpr int32_t kSeekCurrent = ORVANE_SEEK_CURRENT;
constexpr int32_t kSeekEnd = ORVANE_SEEK_END;

// The value is -1, so compare against it; testing a handle for zero does not detect it.
constexpr int32_t kInvalidHandle = ORVANE_INVALID_HANDLE;
constexpr int kFileRoutineSlots = ORVANE_FILE_ROUTINE_SLOTS;

// Export ordinals by which the filter binds the kernel.
enum class KernelOrdinal : uint32_t {
  // Orvane_ProcByOrdinal takes a plain uint32_t, so a scoped enumerator needs an explicit cast,
  // and the void* it returns must be cast to that routine's exact signature.
  Z_ExchangeFileRoutines = ORVANE_ORDINAL_Z_EXCHANGE_FILE_ROUTINES,
  Z_DisposeBitmap = ORVANE_ORDINAL_Z_DISPOSE_BITMAP,
  Z_ReadBitmapRow = ORVANE_ORDINAL_Z_READ_BITMAP_ROW,
  Z_AllocMemory = ORVANE_ORDINAL_Z_ALLOC_MEMORY,
  Z_FreeMemory = ORVANE_ORDINAL_Z_FREE_MEMORY,
  // Equal blocks give nonzero, the reverse of memcmp.
  Z_MemoryCompare = ORVANE_ORDINAL_Z_MEMORY_COMPARE,
  Z_MemoryCopy = ORVANE_ORDINAL_Z_MEMORY_COPY,
  Z_MemorySet = ORVANE_ORDINAL_Z_MEMORY_SET,
  Z_PlainClose = ORVANE_ORDINAL_Z_PLAIN_CLOSE,
  Z_PlainOpen = ORVANE_ORDINAL_Z_PLAIN_OPEN,
  Z_PlainRead = ORVANE_ORDINAL_Z_PLAIN_READ,
  Z_PlainSeek = ORVANE_ORDINAL_Z_PLAIN_SEEK,
  Z_PlainWrite = ORVANE_ORDINAL_Z_PLAIN_WRITE,
  Z_CloseFile = ORVANE_ORDINAL_Z_CLOSE_FILE,
  Z_OpenFile = ORVANE_ORDINAL_Z_OPEN_FILE,
  Z_ReadFile = ORVANE_ORDINAL_Z_READ_FILE,
  Z_SeekFile = ORVANE_ORDINAL_Z_SEEK_FILE,
  Z_WriteFile = ORVANE_ORDINAL_Z_WRITE_FILE,
  Z_GetDefaultXResolution = ORVANE_ORDINAL_Z_GET_DEFAULT_X_RESOLUTION,
  Z_GetDefaultYResolution = ORVANE_ORDINAL_Z_GET_DEFAULT_Y_RESOLUTION,
  Z_BeginRowAccess = ORVANE_ORDINAL_Z_BEGIN_ROW_ACCESS,
  // Besides the bitmap and mode, this call takes the result so far.
  Z_EndRowAccess = ORVANE_ORDINAL_Z_END_ROW_ACCESS,
};

}  // namespace host

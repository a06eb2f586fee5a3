// The Orvane kernel services that the filter uses, with their export ordinals.
//
// All take and return 32-bit values. The five file operations act through the
// kernel's current file-routine set, which a host may replace; the Z_Plain*
// routines are the kernel's defaults on the real file system.
#pragma once

#include <cstdint>

#include "host/records.h"

#if defined(ORVANE_BUILDING_KERNEL)
#define ORVANE_API __attribute__((visibility("default")))
#else
#define ORVANE_API
#endif

extern "C" {

// A slot of the file-routine set. The first five slots of a set hold the
// open, read, write, seek and close routines, typed as below; the last five
// are reserved and may be null.
typedef void (*ZFileRoutine)(void);
typedef int32_t (*ZOpenRoutine)(const char16_t* name, uint32_t openBits, uint32_t permissionBits);
typedef int32_t (*ZReadRoutine)(int32_t handle, void* buffer, uint32_t count);
typedef int32_t (*ZWriteRoutine)(int32_t handle, const void* buffer, uint32_t count);
typedef int32_t (*ZSeekRoutine)(int32_t handle, int32_t offset, int32_t origin);
typedef int32_t (*ZCloseRoutine)(int32_t handle);

ORVANE_API void* Z_AllocMemory(uint32_t size, int32_t flags, int32_t line, const char* tag);
ORVANE_API int32_t Z_FreeMemory(void* block, int32_t line, const char* tag);
ORVANE_API void Z_MemorySet(void* destination, int32_t value, uint32_t count);
ORVANE_API void Z_MemoryCopy(void* destination, const void* source, uint32_t count);
// Nonzero when the blocks are equal, 0 when they differ.
ORVANE_API int32_t Z_MemoryCompare(const void* a, const void* b, uint32_t count);

ORVANE_API int32_t Z_OpenFile(const char16_t* name, uint32_t openBits, uint32_t permissionBits);
ORVANE_API int32_t Z_ReadFile(int32_t handle, void* buffer, uint32_t count);
ORVANE_API int32_t Z_WriteFile(int32_t handle, const void* buffer, uint32_t count);
ORVANE_API int32_t Z_SeekFile(int32_t handle, int32_t offset, int32_t origin);
ORVANE_API int32_t Z_CloseFile(int32_t handle);

// Installs the ten slots' routines as the current set and writes the set that
// was current back into the slots, all in one step.
ORVANE_API void Z_ExchangeFileRoutines(ZFileRoutine* s0, ZFileRoutine* s1, ZFileRoutine* s2,
                                       ZFileRoutine* s3, ZFileRoutine* s4, ZFileRoutine* s5,
                                       ZFileRoutine* s6, ZFileRoutine* s7, ZFileRoutine* s8,
                                       ZFileRoutine* s9);

ORVANE_API int32_t Z_PlainOpen(const char16_t* name, uint32_t openBits, uint32_t permissionBits);
ORVANE_API int32_t Z_PlainRead(int32_t handle, void* buffer, uint32_t count);
ORVANE_API int32_t Z_PlainWrite(int32_t handle, const void* buffer, uint32_t count);
ORVANE_API int32_t Z_PlainSeek(int32_t handle, int32_t offset, int32_t origin);
ORVANE_API int32_t Z_PlainClose(int32_t handle);

ORVANE_API uint32_t Z_GetDefaultXResolution(void);
ORVANE_API uint32_t Z_GetDefaultYResolution(void);

ORVANE_API int32_t Z_BeginRowAccess(host::HostBitmap* bitmap, int32_t mode);
ORVANE_API int32_t Z_ReadBitmapRow(host::HostBitmap* bitmap, void* buffer, int32_t row,
                                   uint32_t count);
ORVANE_API int32_t Z_EndRowAccess(host::HostBitmap* bitmap, int32_t mode, int32_t resultSoFar);
ORVANE_API int32_t Z_DisposeBitmap(host::HostBitmap* bitmap);

// The routine that the kernel exports under an ordinal, or null.
ORVANE_API void* Orvane_ProcByOrdinal(uint32_t ordinal);

}  // extern "C"

namespace host {

// Open bits of Z_OpenFile.
constexpr uint32_t kOpenReadOnly = 0x0;
constexpr uint32_t kOpenWriteOnly = 0x1;
constexpr uint32_t kOpenReadWrite = 0x2;
constexpr uint32_t kOpenAppend = 0x8;
constexpr uint32_t kOpenCreate = 0x100;
constexpr uint32_t kOpenTruncate = 0x200;
constexpr uint32_t kOpenExclusive = 0x400;
constexpr uint32_t kOpenText = 0x4000;
constexpr uint32_t kOpenBinary = 0x8000;
// Permission bits of Z_OpenFile.
constexpr uint32_t kPermissionRead = 0x100;
constexpr uint32_t kPermissionWrite = 0x80;
// Seek origins.
constexpr int32_t kSeekStart = 0;
constexpr int32_t kSeekCurrent = 1;
constexpr int32_t kSeekEnd = 2;

constexpr int32_t kInvalidHandle = -1;
constexpr int kFileRoutineSlots = 10;

// Export ordinals by which the filter binds the kernel.
enum class KernelOrdinal : uint32_t {
  Z_ExchangeFileRoutines = 62,
  Z_DisposeBitmap = 67,
  Z_ReadBitmapRow = 79,
  Z_AllocMemory = 135,
  Z_FreeMemory = 137,
  Z_MemoryCompare = 142,
  Z_MemoryCopy = 144,
  Z_MemorySet = 146,
  Z_PlainClose = 155,
  Z_PlainOpen = 161,
  Z_PlainRead = 162,
  Z_PlainSeek = 165,
  Z_PlainWrite = 168,
  Z_CloseFile = 183,
  Z_OpenFile = 184,
  Z_ReadFile = 185,
  Z_SeekFile = 187,
  Z_WriteFile = 188,
  Z_GetDefaultXResolution = 366,
  Z_GetDefaultYResolution = 367,
  Z_BeginRowAccess = 399,
  Z_EndRowAccess = 400,
};

}  // namespace host

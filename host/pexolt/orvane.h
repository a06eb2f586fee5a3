/* SPDX-License-Identifier: Apache-2.0 */
/* The Orvane kernel services that the filter uses, with their export ordinals.
 *
 * All take and return 32-bit values. The five file operations act through the
 * kernel's current file-routine set, which a host may replace; the Z_Plain*
 * routines are the kernel's defaults on the real file system. */
#ifndef PEXOLT_ORVANE_H
#define PEXOLT_ORVANE_H

#include <stdint.h>

#include "records.h"

#if defined(ORVANE_BUILDING_KERNEL)
#define ORVANE_API __attribute__((visibility("default")))
#else
#define ORVANE_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* A slot of the file-routine set. The first five slots of a set hold the
 * open, read, write, seek and close routines, typed as below; the last five
 * are reserved and may be null. */
typedef void (*ZFileRoutine)(void);
typedef int32_t (*ZOpenRoutine)(const PexoltChar16* name, uint32_t openBits, uint32_t permissionBits);
typedef int32_t (*ZReadRoutine)(int32_t handle, void* buffer, uint32_t count);
typedef int32_t (*ZWriteRoutine)(int32_t handle, const void* buffer, uint32_t count);
typedef int32_t (*ZSeekRoutine)(int32_t handle, int32_t offset, int32_t origin);
typedef int32_t (*ZCloseRoutine)(int32_t handle);

ORVANE_API void* Z_AllocMemory(uint32_t size, int32_t flags, int32_t line, const char* tag);
ORVANE_API int32_t Z_FreeMemory(void* block, int32_t line, const char* tag);
ORVANE_API void Z_MemorySet(void* destination, int32_t value, uint32_t count);
ORVANE_API void Z_MemoryCopy(void* destination, const void* source, uint32_t count);
/* Nonzero when the blocks are equal, 0 when they differ. */
ORVANE_API int32_t Z_MemoryCompare(const void* a, const void* b, uint32_t count);

ORVANE_API int32_t Z_OpenFile(const PexoltChar16* name, uint32_t openBits, uint32_t permissionBits);
ORVANE_API int32_t Z_ReadFile(int32_t handle, void* buffer, uint32_t count);
ORVANE_API int32_t Z_WriteFile(int32_t handle, const void* buffer, uint32_t count);
ORVANE_API int32_t Z_SeekFile(int32_t handle, int32_t offset, int32_t origin);
ORVANE_API int32_t Z_CloseFile(int32_t handle);

/* Installs the ten slots' routines as the current set and writes the set that
 * was current back into the slots, all in one step. */
ORVANE_API void Z_ExchangeFileRoutines(ZFileRoutine* s0, ZFileRoutine* s1, ZFileRoutine* s2,
                                       ZFileRoutine* s3, ZFileRoutine* s4, ZFileRoutine* s5,
                                       ZFileRoutine* s6, ZFileRoutine* s7, ZFileRoutine* s8,
                                       ZFileRoutine* s9);

ORVANE_API int32_t Z_PlainOpen(const PexoltChar16* name, uint32_t openBits, uint32_t permissionBits);
ORVANE_API int32_t Z_PlainRead(int32_t handle, void* buffer, uint32_t count);
ORVANE_API int32_t Z_PlainWrite(int32_t handle, const void* buffer, uint32_t count);
ORVANE_API int32_t Z_PlainSeek(int32_t handle, int32_t offset, int32_t origin);
ORVANE_API int32_t Z_PlainClose(int32_t handle);

ORVANE_API uint32_t Z_GetDefaultXResolution(void);
ORVANE_API uint32_t Z_GetDefaultYResolution(void);

ORVANE_API int32_t Z_BeginRowAccess(HostBitmap* bitmap, int32_t mode);
ORVANE_API int32_t Z_ReadBitmapRow(HostBitmap* bitmap, void* buffer, int32_t row, uint32_t count);
ORVANE_API int32_t Z_EndRowAccess(HostBitmap* bitmap, int32_t mode, int32_t resultSoFar);
ORVANE_API int32_t Z_DisposeBitmap(HostBitmap* bitmap);

/* The routine that the kernel exports under an ordinal, or null. */
ORVANE_API void* Orvane_ProcByOrdinal(uint32_t ordinal);

#ifdef __cplusplus
}  /* extern "C" */
#endif

/* Open bits of Z_OpenFile. */
#define ORVANE_OPEN_READ_ONLY 0x0u
#define ORVANE_OPEN_WRITE_ONLY 0x1u
#define ORVANE_OPEN_READ_WRITE 0x2u
#define ORVANE_OPEN_APPEND 0x8u
#define ORVANE_OPEN_CREATE 0x100u
#define ORVANE_OPEN_TRUNCATE 0x200u
#define ORVANE_OPEN_EXCLUSIVE 0x400u
#define ORVANE_OPEN_TEXT 0x4000u
#define ORVANE_OPEN_BINARY 0x8000u
/* Permission bits of Z_OpenFile. */
#define ORVANE_PERMISSION_READ 0x100u
#define ORVANE_PERMISSION_WRITE 0x80u
/* Seek origins. */
#define ORVANE_SEEK_START 0
#define ORVANE_SEEK_CURRENT 1
#define ORVANE_SEEK_END 2

#define ORVANE_INVALID_HANDLE (-1)
#define ORVANE_FILE_ROUTINE_SLOTS 10

/* Export ordinals by which the filter binds the kernel. */
#define ORVANE_ORDINAL_Z_EXCHANGE_FILE_ROUTINES 62u
#define ORVANE_ORDINAL_Z_DISPOSE_BITMAP 67u
#define ORVANE_ORDINAL_Z_READ_BITMAP_ROW 79u
#define ORVANE_ORDINAL_Z_ALLOC_MEMORY 135u
#define ORVANE_ORDINAL_Z_FREE_MEMORY 137u
#define ORVANE_ORDINAL_Z_MEMORY_COMPARE 142u
#define ORVANE_ORDINAL_Z_MEMORY_COPY 144u
#define ORVANE_ORDINAL_Z_MEMORY_SET 146u
#define ORVANE_ORDINAL_Z_PLAIN_CLOSE 155u
#define ORVANE_ORDINAL_Z_PLAIN_OPEN 161u
#define ORVANE_ORDINAL_Z_PLAIN_READ 162u
#define ORVANE_ORDINAL_Z_PLAIN_SEEK 165u
#define ORVANE_ORDINAL_Z_PLAIN_WRITE 168u
#define ORVANE_ORDINAL_Z_CLOSE_FILE 183u
#define ORVANE_ORDINAL_Z_OPEN_FILE 184u
#define ORVANE_ORDINAL_Z_READ_FILE 185u
#define ORVANE_ORDINAL_Z_SEEK_FILE 187u
#define ORVANE_ORDINAL_Z_WRITE_FILE 188u
#define ORVANE_ORDINAL_Z_GET_DEFAULT_X_RESOLUTION 366u
#define ORVANE_ORDINAL_Z_GET_DEFAULT_Y_RESOLUTION 367u
#define ORVANE_ORDINAL_Z_BEGIN_ROW_ACCESS 399u
#define ORVANE_ORDINAL_Z_END_ROW_ACCESS 400u

#endif /* PEXOLT_ORVANE_H */

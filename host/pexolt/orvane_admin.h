/* SPDX-License-Identifier: Apache-2.0 */
/* Services of the stand-in kernel liborvane for host programs and tests: what
 * a real host would have of its own kernel beyond the Z_ operations that the
 * filter calls. */
#ifndef PEXOLT_ORVANE_ADMIN_H
#define PEXOLT_ORVANE_ADMIN_H

#include <stdint.h>

#include "orvane.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Default resolutions returned by Z_GetDefaultXResolution / Y (96 at start). */
ORVANE_API void Orvane_SetDefaultResolution(uint32_t x, uint32_t y);

/* --- Tracked allocator ---------------------------------------------------- */

typedef struct OrvaneBlockInfo {
  const void* block;
  uint32_t size;
  int32_t line;     /* source line given to Z_AllocMemory */
  char tag[64];     /* source tag given to Z_AllocMemory, cut to fit */
} OrvaneBlockInfo;

/* Number of live blocks; with a tag, only those allocated with that tag. */
ORVANE_API uint32_t Orvane_LiveBlockCount(const char* tagOrNull);
/* Copies up to `capacity` live-block descriptions; returns how many are live. */
ORVANE_API uint32_t Orvane_ListLiveBlocks(OrvaneBlockInfo* out, uint32_t capacity);
/* Allocations made since the kernel was loaded (failed ones included). */
ORVANE_API uint64_t Orvane_AllocationCount(void);
/* Makes the n-th Z_AllocMemory from now fail (n >= 1); 0 disarms. */
ORVANE_API void Orvane_FailNthAllocation(uint32_t n);
/* Frees of an unknown block, or with a tag other than the one it was allocated with. */
ORVANE_API uint32_t Orvane_BadFreeCount(void);

/* --- Bitmaps ----------------------------------------------------------------
 * Rows live in kernel memory (tag "Orvane\Bitmap"), 24 bits per pixel in B, G,
 * R order, top row first, each row padded to a multiple of 4 bytes. */

/* Fills `bitmap` (cleared first) with a new white image; sets Width, Height,
 * BytesPerLine, Flags bit 1 and both resolutions (0 picks the defaults).
 * Returns 1, or -1 when memory runs out or the size is not positive. */
ORVANE_API int32_t Orvane_CreateBitmap(HostBitmap* bitmap, int32_t width, int32_t height,
                                       int32_t xResolution, int32_t yResolution);
/* The same, but the rows are left unwritten (any content): for a decoder that
 * fills every row before anyone reads one, a page saves a pass over its memory. */
ORVANE_API int32_t Orvane_CreateBitmapForWriting(HostBitmap* bitmap, int32_t width, int32_t height,
                                                 int32_t xResolution, int32_t yResolution);
/* Address of a stored row, or null for a row outside the bitmap or no data. */
ORVANE_API uint8_t* Orvane_BitmapRow(HostBitmap* bitmap, int32_t row);
/* Copies `count` bytes (at most BytesPerLine) into a stored row; 1 or -1. */
ORVANE_API int32_t Orvane_WriteBitmapRow(HostBitmap* bitmap, const void* data, int32_t row,
                                         uint32_t count);

#ifdef __cplusplus
}  /* extern "C" */
#endif

#endif /* PEXOLT_ORVANE_ADMIN_H */

/* SPDX-License-Identifier: Apache-2.0 */
/* The host kit (libpexolt-host) for hosts in C: the host functions that the
 * request records carry, ready to put into them; record builders; and the
 * UTF-8 / UTF-16 conversion of file names. None of these lets a failure out
 * other than as a result code. */
#ifndef PEXOLT_HOSTKIT_H
#define PEXOLT_HOSTKIT_H

#include <stddef.h>
#include <stdint.h>

#include "records.h"

#if defined(PEXOLT_BUILDING_HOSTKIT)
#define PEXOLT_HOST_API __attribute__((visibility("default")))
#else
#define PEXOLT_HOST_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* --- Host functions ---------------------------------------------------------- */

/* pfnLoadFromMemory: decodes a PNG or JPEG held in memory (on a load, the page
 * that the filter rendered) into a new 24-bit bitmap (B, G, R, top row first)
 * made by the kernel; any data the descriptor held before is released.
 * Transparent PNG pixels are composited over white. Results: 1 done; -2
 * bitsPerPixel other than 24 or bitmapSize other than 216; -3 neither PNG nor
 * JPEG, or corrupt; -1 out of memory. */
PEXOLT_HOST_API int32_t PexoltHost_LoadFromMemory(const void* image, HostBitmap* bitmap,
                                                  int32_t bitmapSize, int32_t bitsPerPixel,
                                                  int32_t fifth, uint32_t imageSize, void* seventh,
                                                  HostFileInfo* fileInfo);

/* pfnSaveBitmapFile: encodes the bitmap (host format 75 PNG; 10, 23, 21 JPEG
 * 4:4:4, 4:2:2, 4:1:1) and writes it through the kernel's current file
 * routines. `quality` (JPEG only) runs from 2, the best, to 255. Results: 1
 * done; -27 unknown format; -2 bitmap without data; -14 the file cannot be
 * written; -1 out of memory. */
PEXOLT_HOST_API int32_t PexoltHost_SaveBitmapFile(const PexoltChar16* fileName, HostBitmap* bitmap,
                                                  int32_t hostFormat, int32_t bitsPerPixel,
                                                  int32_t quality, uint32_t saveFlags,
                                                  void* seventh, void* eighth,
                                                  HostFileOptions* options);

/* pfnLengthToPixels: `length` in `unit` (0 pixels, 1 inches, 2 cm, 3 mm,
 * 4 points, 5 ninety-sixths of an inch) at `resolution` dpi for axis 1
 * (horizontal), at `otherResolution` dpi for axis 0. No rounding. */
PEXOLT_HOST_API double PexoltHost_LengthToPixels(double length, int32_t axis, int32_t resolution,
                                                 int32_t unit, int32_t otherResolution,
                                                 int32_t flags);

/* pfnPageSizing: the pixel size is the page size at the requested resolution
 * (stores width and height into sizing->Width/Height); 1, or 0 for a null
 * `sizing`. */
PEXOLT_HOST_API int32_t PexoltHost_DefaultPageSizing(double width, double height, int32_t third,
                                                     HostSizingOptions* sizing, int32_t fifth);

/* pfnRowCallback: stores each row that a load delivers into the request's
 * bitmap (a kernel bitmap of the page's size, Orvane_CreateBitmap). */
PEXOLT_HOST_API int32_t PexoltHost_StoreRow(HostFileInfo* fileInfo, HostBitmap* bitmap,
                                            uint8_t* row, uint32_t rowFlags, int32_t rowIndex,
                                            int32_t rowCount, void* userData);

/* --- Record builders ----------------------------------------------------------
 * Each clears every byte of the records it is given (reserved ones too) and
 * fills what the request reads. The records and the name must stay where they
 * are until the call has returned. */

/* A file info of the full size (2268 bytes), every other byte zero. */
PEXOLT_HOST_API void PexoltHost_InitFileInfo(HostFileInfo* fileInfo);

/* fltInfo on page `pageNumber` at the given resolution (0: the kernel's
 * default): a full-size file info, no file handle, PexoltHost_DefaultPageSizing. */
PEXOLT_HOST_API void PexoltHost_InitInfoRequest(HostInfoRequest* request,
                                                const PexoltChar16* fileName,
                                                HostFileInfo* fileInfo, HostFileOptions* options,
                                                int32_t pageNumber, uint32_t xResolution,
                                                uint32_t yResolution);

/* fltLoad into `bitmap` with the file info that fltInfo filled (not cleared
 * here); the host kit's decoder and length conversion, and `rowCallback`
 * (PexoltHost_StoreRow, for one) with `userData`. */
PEXOLT_HOST_API void PexoltHost_InitLoadRequest(HostLoadRequest* request,
                                                const PexoltChar16* fileName, HostBitmap* bitmap,
                                                HostFileInfo* fileInfo,
                                                PexoltRowCallbackFn rowCallback, void* userData);

/* fltSave of `bitmap` in `format` (PEXOLT_FORMAT_XPS for PNG,
 * PEXOLT_FORMAT_XPS_JPEG444/422/411) at 24 bits per pixel, as a new file;
 * set options->Flags and options->PageNumber to append, insert or replace. */
PEXOLT_HOST_API void PexoltHost_InitSaveRequest(HostSaveRequest* request,
                                                const PexoltChar16* fileName, HostBitmap* bitmap,
                                                HostFileOptions* options, int32_t format);

/* fltDeletePage. */
PEXOLT_HOST_API void PexoltHost_InitDeleteRequest(HostDeleteRequest* request,
                                                  const PexoltChar16* fileName, int32_t pageNumber);

/* --- Names ---------------------------------------------------------------------
 * The records carry UTF-16 names. Both conversions take `length` units of the
 * input (zeros included), write at most `capacity` units and a terminating
 * zero when the whole result fits, and return the number of units of the whole
 * result without the terminator: a result >= capacity means `out` was too
 * small. An unpaired surrogate travels in its 3-byte form, so every UTF-16
 * name survives the way there and back; each ill-formed part of UTF-8 becomes
 * one U+FFFD. */
PEXOLT_HOST_API size_t PexoltHost_Utf8ToUtf16(const char* utf8, size_t length, PexoltChar16* out,
                                              size_t capacity);
PEXOLT_HOST_API size_t PexoltHost_Utf16ToUtf8(const PexoltChar16* utf16, size_t length, char* out,
                                              size_t capacity);

#ifdef __cplusplus
}  /* extern "C" */
#endif

#endif /* PEXOLT_HOSTKIT_H */

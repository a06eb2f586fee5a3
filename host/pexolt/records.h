/* SPDX-License-Identifier: Apache-2.0 */
/* Host records of the Orvane filter interface, for hosts in C99 and C++.
 *
 * The host lays these out for its 32-bit interface: little-endian, pointers
 * and integers 4 bytes, doubles 8 bytes, fixed byte offsets (one pointer even
 * sits at the unaligned offset 0x272). The structures are packed with explicit
 * reserved bytes, so that in a 32-bit build every named field sits exactly at
 * its offset; the assertions at the end hold that in place. Where pointers are
 * wider (a native 64-bit build) the records that hold pointers grow, while
 * HostFileInfo, HostBitmap, HostFileOptions and HostSizingOptions keep their
 * exact layout everywhere.
 *
 * Reserved bytes belong to the host; the filter never writes them. */
#ifndef PEXOLT_RECORDS_H
#define PEXOLT_RECORDS_H

#include <stddef.h>
#include <stdint.h>

/* One UTF-16 code unit of a file name. C++ code sees char16_t; C has no such
 * type before C11, and a 16-bit unsigned integer has the same size and
 * representation. */
#ifdef __cplusplus
typedef char16_t PexoltChar16;
#else
typedef uint16_t PexoltChar16;
#endif

/* A compile-time check in either language (C99 has no static assertion). */
#if defined(__cplusplus)
#define PEXOLT_STATIC_ASSERT(condition, name) static_assert(condition, #name)
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define PEXOLT_STATIC_ASSERT(condition, name) _Static_assert(condition, #name)
#else
#define PEXOLT_STATIC_ASSERT(condition, name) \
  typedef char pexolt_assert_##name[(condition) ? 1 : -1]
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct HostBitmap HostBitmap;
typedef struct HostFileInfo HostFileInfo;
typedef struct HostFileOptions HostFileOptions;
typedef struct HostSizingOptions HostSizingOptions;
typedef struct HostInfoRequest HostInfoRequest;
typedef struct HostLoadRequest HostLoadRequest;
typedef struct HostSaveRequest HostSaveRequest;
typedef struct HostDeleteRequest HostDeleteRequest;

/* Host functions that the records carry (docs/host-interface.md says what
 * each must do). */
typedef int32_t (*PexoltPageSizingFn)(double width, double height, int32_t third,
                                      HostSizingOptions* sizing, int32_t fifth);
typedef double (*PexoltLengthToPixelsFn)(double length, int32_t axis, int32_t resolution,
                                         int32_t unit, int32_t otherResolution, int32_t flags);
typedef int32_t (*PexoltLoadFromMemoryFn)(const void* image, HostBitmap* bitmap,
                                          int32_t bitmapSize, int32_t bitsPerPixel, int32_t fifth,
                                          uint32_t imageSize, void* seventh,
                                          HostFileInfo* fileInfo);
typedef int32_t (*PexoltRowCallbackFn)(HostFileInfo* fileInfo, HostBitmap* bitmap, uint8_t* row,
                                       uint32_t rowFlags, int32_t rowIndex, int32_t rowCount,
                                       void* userData);
typedef int32_t (*PexoltSaveBitmapFileFn)(const PexoltChar16* fileName, HostBitmap* bitmap,
                                          int32_t hostFormat, int32_t bitsPerPixel,
                                          int32_t quality, uint32_t saveFlags, void* seventh,
                                          void* eighth, HostFileOptions* options);

#pragma pack(push, 1)

struct HostFileOptions {
  uint8_t reserved_000[0x0C];
  uint32_t Flags;          /* 0x0C */
  uint8_t reserved_010[0x04];
  int32_t PageNumber;      /* 0x14 */
};

struct HostSizingOptions {
  uint32_t StructSize;     /* 0x00, 68 */
  double Width;            /* 0x04 */
  double Height;           /* 0x0C */
  uint8_t reserved_014[0x38 - 0x14];
  uint32_t XResolution;    /* 0x38 */
  uint32_t YResolution;    /* 0x3C */
  uint8_t reserved_040[0x44 - 0x40];
};

struct HostFileInfo {
  uint32_t StructSize;     /* 0x000 */
  int32_t Format;          /* 0x004 */
  uint8_t reserved_008[0x408 - 0x008];
  int32_t Width;           /* 0x408 */
  int32_t Height;          /* 0x40C */
  int32_t BitsPerPixel;    /* 0x410 */
  uint8_t reserved_414[0x418 - 0x414];
  uint32_t ImageSize;      /* 0x418 */
  uint8_t reserved_41C[0x444 - 0x41C];
  int32_t Field444;        /* 0x444, meaning is the host's; the filter writes 1 */
  uint8_t reserved_448[0x44C - 0x448];
  int32_t PageNumber;      /* 0x44C */
  int32_t TotalPages;      /* 0x450 */
  int32_t XResolution;     /* 0x454 */
  int32_t YResolution;     /* 0x458 */
  uint32_t Flags;          /* 0x45C */
  uint8_t reserved_460[0x880 - 0x460];
  int32_t HasPageSize;     /* 0x880 */
  double PageWidth;        /* 0x884 */
  double PageHeight;       /* 0x88C */
  int32_t PageUnit;        /* 0x894 */
  uint8_t reserved_898[0x8DC - 0x898];
};

struct HostBitmap {
  uint8_t reserved_000[0x0C];
  int32_t Width;           /* 0x0C */
  int32_t Height;          /* 0x10 */
  uint8_t reserved_014[0x18 - 0x14];
  uint32_t BytesPerLine;   /* 0x18 */
  uint8_t reserved_01C[0x24 - 0x1C];
  uint32_t Flags;          /* 0x24 */
  uint8_t reserved_028[0x30 - 0x28];
  int32_t Orientation;     /* 0x30 */
  uint8_t reserved_034[0x48 - 0x34];
  int32_t XResolution;     /* 0x48 */
  int32_t YResolution;     /* 0x4C */
  uint8_t reserved_050[0xD8 - 0x50];
};

struct HostInfoRequest {
  const PexoltChar16* pszFileName;           /* 0x000 */
  uint8_t reserved_004[0x08 - 0x04];
  int32_t hFile;                             /* 0x008 */
  HostFileInfo* pFileInfo;                   /* 0x00C */
  uint8_t reserved_010[0x24 - 0x10];
  HostFileOptions* pOptions;                 /* 0x024 */
  uint8_t reserved_028[0x3C8 - 0x28];
  HostSizingOptions SizingOptions;           /* 0x3C8, 68 bytes */
  uint8_t reserved_40C[0x410 - 0x40C];
  PexoltPageSizingFn pfnPageSizing;          /* 0x410 */
};

struct HostLoadRequest {
  const PexoltChar16* pszFileName;           /* 0x000 */
  HostBitmap* pBitmap;                       /* 0x004 */
  uint8_t reserved_008[0x0C - 0x08];
  PexoltRowCallbackFn pfnRowCallback;        /* 0x00C */
  void* pUserData;                           /* 0x010 */
  uint8_t reserved_014[0x38 - 0x14];
  HostFileInfo* pFileInfo;                   /* 0x038 */
  uint8_t reserved_03C[0x820 - 0x3C];
  PexoltLoadFromMemoryFn pfnLoadFromMemory;  /* 0x820 */
  uint8_t reserved_824[0x8A4 - 0x824];
  PexoltLengthToPixelsFn pfnLengthToPixels;  /* 0x8A4 */
};

struct HostSaveRequest {
  const PexoltChar16* pszFileName;           /* 0x000 */
  HostBitmap* pBitmap;                       /* 0x004 */
  int32_t BitsPerPixel;                      /* 0x008 */
  int32_t Format;                            /* 0x00C */
  uint32_t SaveFlags;                        /* 0x010 */
  uint8_t reserved_014[0x1C - 0x14];
  int32_t QualityFactor;                     /* 0x01C */
  uint8_t reserved_020[0x272 - 0x20];
  HostFileOptions* pOptions;                 /* 0x272, unaligned */
  uint8_t reserved_276[0x380 - 0x276];
  PexoltSaveBitmapFileFn pfnSaveBitmapFile;  /* 0x380 */
};

struct HostDeleteRequest {
  const PexoltChar16* pszFileName;           /* 0x000 */
  int32_t PageNumber;                        /* 0x004 */
};

#pragma pack(pop)

/* Sizes the host fixes for the version that the filter serves. */
#define PEXOLT_HOST_FILE_INFO_SIZE 2268u
#define PEXOLT_HOST_FILE_INFO_SHORT_SIZE 2176u /* no page-size block from 0x880 */
#define PEXOLT_HOST_BITMAP_SIZE 216
#define PEXOLT_HOST_SIZING_OPTIONS_SIZE 68u

/* Bits of HostFileOptions.Flags read by a save. */
#define PEXOLT_SAVE_FLAG_APPEND 0x4u
#define PEXOLT_SAVE_FLAG_USE_IMAGE_DPI 0x80u
#define PEXOLT_SAVE_FLAG_REPLACE 0x400u
#define PEXOLT_SAVE_FLAG_INSERT 0x800u

/* HostBitmap.Flags bit: the descriptor holds image data released by Z_DisposeBitmap. */
#define PEXOLT_BITMAP_OWNS_DATA 0x1u

/* Format codes: those of the filter's records, and the host's own image
 * formats that the save request hands to pfnSaveBitmapFile. */
#define PEXOLT_FORMAT_XPS 322          /* written by fltInfo; a saved page as PNG */
#define PEXOLT_FORMAT_XPS_JPEG444 324  /* a saved page as JPEG */
#define PEXOLT_FORMAT_XPS_JPEG422 325
#define PEXOLT_FORMAT_XPS_JPEG411 326
#define PEXOLT_HOST_FORMAT_PNG 75
#define PEXOLT_HOST_FORMAT_JPEG444 10
#define PEXOLT_HOST_FORMAT_JPEG422 23
#define PEXOLT_HOST_FORMAT_JPEG411 21

#define PEXOLT_PAGE_UNIT_INCHES 1

/* Every named field at its offset. */
#define PEXOLT_ASSERT_OFFSET(record, field, offset) \
  PEXOLT_STATIC_ASSERT(offsetof(record, field) == (offset), record##_##field)

PEXOLT_ASSERT_OFFSET(HostFileOptions, Flags, 0x0C);
PEXOLT_ASSERT_OFFSET(HostFileOptions, PageNumber, 0x14);
PEXOLT_STATIC_ASSERT(sizeof(HostSizingOptions) == PEXOLT_HOST_SIZING_OPTIONS_SIZE, HostSizingOptions_size);
PEXOLT_ASSERT_OFFSET(HostSizingOptions, StructSize, 0x00);
PEXOLT_ASSERT_OFFSET(HostSizingOptions, Width, 0x04);
PEXOLT_ASSERT_OFFSET(HostSizingOptions, Height, 0x0C);
PEXOLT_ASSERT_OFFSET(HostSizingOptions, XResolution, 0x38);
PEXOLT_ASSERT_OFFSET(HostSizingOptions, YResolution, 0x3C);
PEXOLT_STATIC_ASSERT(sizeof(HostFileInfo) == PEXOLT_HOST_FILE_INFO_SIZE, HostFileInfo_size);
PEXOLT_ASSERT_OFFSET(HostFileInfo, StructSize, 0x000);
PEXOLT_ASSERT_OFFSET(HostFileInfo, Format, 0x004);
PEXOLT_ASSERT_OFFSET(HostFileInfo, Width, 0x408);
PEXOLT_ASSERT_OFFSET(HostFileInfo, Height, 0x40C);
PEXOLT_ASSERT_OFFSET(HostFileInfo, BitsPerPixel, 0x410);
PEXOLT_ASSERT_OFFSET(HostFileInfo, ImageSize, 0x418);
PEXOLT_ASSERT_OFFSET(HostFileInfo, Field444, 0x444);
PEXOLT_ASSERT_OFFSET(HostFileInfo, PageNumber, 0x44C);
PEXOLT_ASSERT_OFFSET(HostFileInfo, TotalPages, 0x450);
PEXOLT_ASSERT_OFFSET(HostFileInfo, XResolution, 0x454);
PEXOLT_ASSERT_OFFSET(HostFileInfo, YResolution, 0x458);
PEXOLT_ASSERT_OFFSET(HostFileInfo, Flags, 0x45C);
PEXOLT_ASSERT_OFFSET(HostFileInfo, HasPageSize, PEXOLT_HOST_FILE_INFO_SHORT_SIZE);
PEXOLT_ASSERT_OFFSET(HostFileInfo, PageWidth, 0x884);
PEXOLT_ASSERT_OFFSET(HostFileInfo, PageHeight, 0x88C);
PEXOLT_ASSERT_OFFSET(HostFileInfo, PageUnit, 0x894);
PEXOLT_STATIC_ASSERT(sizeof(HostBitmap) == PEXOLT_HOST_BITMAP_SIZE, HostBitmap_size);
PEXOLT_ASSERT_OFFSET(HostBitmap, Width, 0x0C);
PEXOLT_ASSERT_OFFSET(HostBitmap, Height, 0x10);
PEXOLT_ASSERT_OFFSET(HostBitmap, BytesPerLine, 0x18);
PEXOLT_ASSERT_OFFSET(HostBitmap, Flags, 0x24);
PEXOLT_ASSERT_OFFSET(HostBitmap, Orientation, 0x30);
PEXOLT_ASSERT_OFFSET(HostBitmap, XResolution, 0x48);
PEXOLT_ASSERT_OFFSET(HostBitmap, YResolution, 0x4C);

/* The records that hold pointers have the host's layout where pointers are
 * 4 bytes wide. */
#if UINTPTR_MAX == 0xFFFFFFFFu
PEXOLT_ASSERT_OFFSET(HostInfoRequest, pszFileName, 0x000);
PEXOLT_ASSERT_OFFSET(HostInfoRequest, hFile, 0x008);
PEXOLT_ASSERT_OFFSET(HostInfoRequest, pFileInfo, 0x00C);
PEXOLT_ASSERT_OFFSET(HostInfoRequest, pOptions, 0x024);
PEXOLT_ASSERT_OFFSET(HostInfoRequest, SizingOptions, 0x3C8);
PEXOLT_ASSERT_OFFSET(HostInfoRequest, pfnPageSizing, 0x410);
PEXOLT_ASSERT_OFFSET(HostLoadRequest, pszFileName, 0x000);
PEXOLT_ASSERT_OFFSET(HostLoadRequest, pBitmap, 0x004);
PEXOLT_ASSERT_OFFSET(HostLoadRequest, pfnRowCallback, 0x00C);
PEXOLT_ASSERT_OFFSET(HostLoadRequest, pUserData, 0x010);
PEXOLT_ASSERT_OFFSET(HostLoadRequest, pFileInfo, 0x038);
PEXOLT_ASSERT_OFFSET(HostLoadRequest, pfnLoadFromMemory, 0x820);
PEXOLT_ASSERT_OFFSET(HostLoadRequest, pfnLengthToPixels, 0x8A4);
PEXOLT_ASSERT_OFFSET(HostSaveRequest, pszFileName, 0x000);
PEXOLT_ASSERT_OFFSET(HostSaveRequest, pBitmap, 0x004);
PEXOLT_ASSERT_OFFSET(HostSaveRequest, BitsPerPixel, 0x008);
PEXOLT_ASSERT_OFFSET(HostSaveRequest, Format, 0x00C);
PEXOLT_ASSERT_OFFSET(HostSaveRequest, SaveFlags, 0x010);
PEXOLT_ASSERT_OFFSET(HostSaveRequest, QualityFactor, 0x01C);
PEXOLT_ASSERT_OFFSET(HostSaveRequest, pOptions, 0x272);
PEXOLT_ASSERT_OFFSET(HostSaveRequest, pfnSaveBitmapFile, 0x380);
PEXOLT_ASSERT_OFFSET(HostDeleteRequest, pszFileName, 0x000);
PEXOLT_ASSERT_OFFSET(HostDeleteRequest, PageNumber, 0x004);
#endif

#ifdef __cplusplus
}  /* extern "C" */
#endif

#endif /* PEXOLT_RECORDS_H */

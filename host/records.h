// Host records of the Orvane filter interface.
//
// The host lays these out for its 32-bit interface: little-endian, pointers and
// integers 4 bytes, doubles 8 bytes, fixed byte offsets (one pointer even sits
// at the unaligned offset 0x272). The structures are packed with explicit
// reserved bytes, so that in the i386 build every named field sits exactly at
// its offset; the static_asserts below hold that in place. In a native 64-bit
// build (sanitizers, fuzzers) the pointer fields widen and the records that
// hold pointers grow, while HostFileInfo, HostBitmap, HostFileOptions and
// HostSizingOptions keep their exact layout everywhere.
//
// Reserved bytes belong to the host; the filter never writes them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace host {

struct HostBitmap;
struct HostFileInfo;
struct HostFileOptions;
struct HostSizingOptions;

// Host functions that the records carry.
using PageSizingFn = int32_t (*)(double width, double height, int32_t third,
                                 HostSizingOptions* sizing, int32_t fifth);
using LengthToPixelsFn = double (*)(double length, int32_t axis, int32_t resolution,
                                    int32_t unit, int32_t otherResolution, int32_t flags);
using LoadFromMemoryFn = int32_t (*)(const void* image, HostBitmap* bitmap, int32_t bitmapSize,
                                     int32_t bitsPerPixel, int32_t fifth, uint32_t imageSize,
                                     void* seventh, HostFileInfo* fileInfo);
using RowCallbackFn = int32_t (*)(HostFileInfo* fileInfo, HostBitmap* bitmap, uint8_t* row,
                                  uint32_t rowFlags, int32_t rowIndex, int32_t rowCount,
                                  void* userData);
using SaveBitmapFileFn = int32_t (*)(const char16_t* fileName, HostBitmap* bitmap,
                                     int32_t hostFormat, int32_t bitsPerPixel, int32_t quality,
                                     uint32_t saveFlags, void* seventh, void* eighth,
                                     HostFileOptions* options);

#pragma pack(push, 1)

struct HostFileOptions {
  uint8_t reserved_000[0x0C];
  uint32_t Flags;          // 0x0C
  uint8_t reserved_010[0x04];
  int32_t PageNumber;      // 0x14
};

struct HostSizingOptions {
  uint32_t StructSize;     // 0x00, 68
  double Width;            // 0x04
  double Height;           // 0x0C
  uint8_t reserved_014[0x38 - 0x14];
  uint32_t XResolution;    // 0x38
  uint32_t YResolution;    // 0x3C
  uint8_t reserved_040[0x44 - 0x40];
};

struct HostFileInfo {
  uint32_t StructSize;     // 0x000
  int32_t Format;          // 0x004
  uint8_t reserved_008[0x408 - 0x008];
  int32_t Width;           // 0x408
  int32_t Height;          // 0x40C
  int32_t BitsPerPixel;    // 0x410
  uint8_t reserved_414[0x418 - 0x414];
  uint32_t ImageSize;      // 0x418
  uint8_t reserved_41C[0x444 - 0x41C];
  int32_t Field444;        // 0x444, meaning is the host's; the filter writes 1
  uint8_t reserved_448[0x44C - 0x448];
  int32_t PageNumber;      // 0x44C
  int32_t TotalPages;      // 0x450
  int32_t XResolution;     // 0x454
  int32_t YResolution;     // 0x458
  uint32_t Flags;          // 0x45C
  uint8_t reserved_460[0x880 - 0x460];
  int32_t HasPageSize;     // 0x880
  double PageWidth;        // 0x884
  double PageHeight;       // 0x88C
  int32_t PageUnit;        // 0x894
  uint8_t reserved_898[0x8DC - 0x898];
};

struct HostBitmap {
  uint8_t reserved_000[0x0C];
  int32_t Width;           // 0x0C
  int32_t Height;          // 0x10
  uint8_t reserved_014[0x18 - 0x14];
  uint32_t BytesPerLine;   // 0x18
  uint8_t reserved_01C[0x24 - 0x1C];
  uint32_t Flags;          // 0x24
  uint8_t reserved_028[0x30 - 0x28];
  int32_t Orientation;     // 0x30
  uint8_t reserved_034[0x48 - 0x34];
  int32_t XResolution;     // 0x48
  int32_t YResolution;     // 0x4C
  uint8_t reserved_050[0xD8 - 0x50];
};

struct HostInfoRequest {
  const char16_t* pszFileName;        // 0x000
  uint8_t reserved_004[0x08 - 0x04];
  int32_t hFile;                      // 0x008
  HostFileInfo* pFileInfo;            // 0x00C
  uint8_t reserved_010[0x24 - 0x10];
  HostFileOptions* pOptions;          // 0x024
  uint8_t reserved_028[0x3C8 - 0x28];
  HostSizingOptions SizingOptions;    // 0x3C8, 68 bytes
  uint8_t reserved_40C[0x410 - 0x40C];
  PageSizingFn pfnPageSizing;         // 0x410
};

struct HostLoadRequest {
  const char16_t* pszFileName;        // 0x000
  HostBitmap* pBitmap;                // 0x004
  uint8_t reserved_008[0x0C - 0x08];
  RowCallbackFn pfnRowCallback;       // 0x00C
  void* pUserData;                    // 0x010
  uint8_t reserved_014[0x38 - 0x14];
  HostFileInfo* pFileInfo;            // 0x038
  uint8_t reserved_03C[0x820 - 0x3C];
  LoadFromMemoryFn pfnLoadFromMemory; // 0x820
  uint8_t reserved_824[0x8A4 - 0x824];
  LengthToPixelsFn pfnLengthToPixels; // 0x8A4
};

struct HostSaveRequest {
  const char16_t* pszFileName;        // 0x000
  HostBitmap* pBitmap;                // 0x004
  int32_t BitsPerPixel;               // 0x008
  int32_t Format;                     // 0x00C
  uint32_t SaveFlags;                 // 0x010
  uint8_t reserved_014[0x1C - 0x14];
  int32_t QualityFactor;              // 0x01C
  uint8_t reserved_020[0x272 - 0x20];
  HostFileOptions* pOptions;          // 0x272, unaligned
  uint8_t reserved_276[0x380 - 0x276];
  SaveBitmapFileFn pfnSaveBitmapFile; // 0x380
};

struct HostDeleteRequest {
  const char16_t* pszFileName;        // 0x000
  int32_t PageNumber;                 // 0x004
};

#pragma pack(pop)

// Sizes the host fixes for the version that the filter serves.
constexpr uint32_t kHostFileInfoSize = 2268;
constexpr uint32_t kHostFileInfoShortSize = 2176;  // no page-size block from 0x880
constexpr int32_t kHostBitmapSize = 216;
constexpr uint32_t kHostSizingOptionsSize = 68;

static_assert(sizeof(HostFileInfo) == kHostFileInfoSize, "HostFileInfo is 2268 bytes");
static_assert(sizeof(HostBitmap) == kHostBitmapSize, "HostBitmap is 216 bytes");
static_assert(sizeof(HostSizingOptions) == kHostSizingOptionsSize, "HostSizingOptions is 68 bytes");
static_assert(offsetof(HostFileInfo, HasPageSize) == kHostFileInfoShortSize, "page-size block");

// Bits of HostFileOptions.Flags read by a save.
constexpr uint32_t kSaveFlagAppend = 0x4;
constexpr uint32_t kSaveFlagUseImageDpi = 0x80;
constexpr uint32_t kSaveFlagReplace = 0x400;
constexpr uint32_t kSaveFlagInsert = 0x800;

// HostBitmap.Flags bit: the descriptor holds image data released by Z_DisposeBitmap.
constexpr uint32_t kBitmapOwnsData = 0x1;

// Format codes.
constexpr int32_t kFormatXps = 322;         // written by fltInfo; saved page as PNG
constexpr int32_t kFormatXpsJpeg444 = 324;  // saved page as JPEG
constexpr int32_t kFormatXpsJpeg422 = 325;
constexpr int32_t kFormatXpsJpeg411 = 326;
constexpr int32_t kHostFormatPng = 75;
constexpr int32_t kHostFormatJpeg444 = 10;
constexpr int32_t kHostFormatJpeg422 = 23;
constexpr int32_t kHostFormatJpeg411 = 21;

constexpr int32_t kPageUnitInches = 1;

}  // namespace host

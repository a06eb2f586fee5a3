// SPDX-License-Identifier: Apache-2.0
// The host functions that a host program hands to the filter in its request
// records. Each is a plain function of exactly the record's pointer type, and
// none lets an exception escape: every failure is a result code.
#pragma once

#include <cstdint>
#include <type_traits>

#include "host/Records.h"

namespace hostkit {

// Decodes a PNG or JPEG held in memory into a new 24-bit bitmap (B, G, R,
// top row first) made by the kernel; any data the descriptor held before is
// released. Transparent PNG pixels are composited over white. The bitmap takes
// the image's resolution (PNG pHYs, JPEG JFIF density), else 96 dpi.
// Results: 1 done; -2 bitsPerPixel other than 24 or bitmapSize other than 216;
// -3 neither PNG nor JPEG, or corrupt; -1 out of memory. On failure the bitmap
// holds no data. The file info is not touched.
int32_t LoadFromMemory(const void* image, host::HostBitmap* bitmap, int32_t bitmapSize,
                       int32_t bitsPerPixel, int32_t fifth, uint32_t imageSize, void* seventh,
                       host::HostFileInfo* fileInfo);

// Encodes the bitmap (host format 75 PNG; 10, 23, 21 JPEG 4:4:4, 4:2:2, 4:1:1)
// in memory, then writes it through the kernel's current file routines.
// `quality` (JPEG only) runs from 2, the best, to 255, the smallest file.
// Results: 1 done; -27 unknown format; -2 bitmap without data or unusable
// size; -14 the file cannot be opened or written; -1 out of memory.
int32_t SaveBitmapFile(const char16_t* fileName, host::HostBitmap* bitmap, int32_t hostFormat,
                       int32_t bitsPerPixel, int32_t quality, uint32_t saveFlags, void* seventh,
                       void* eighth, host::HostFileOptions* options);

// Length units of LengthToPixels.
enum LengthUnit : int32_t {
  kUnitPixels = 0,
  kUnitInches = 1,
  kUnitCentimetres = 2,
  kUnitMillimetres = 3,
  kUnitPoints = 4,       // 1/72 inch
  kUnitNinetySixths = 5, // 1/96 inch
};

// `length` in `unit` converted to pixels at `resolution` dpi for axis 1
// (horizontal) and at `otherResolution` dpi for axis 0 (vertical). Pixels and
// unknown units come back unchanged. No rounding.
double LengthToPixels(double length, int32_t axis, int32_t resolution, int32_t unit,
                      int32_t otherResolution, int32_t flags);

// The pixel size is the page size at the requested resolution: stores width
// and height unchanged into sizing->Width/Height and returns 1 (0 when
// `sizing` is null).
int32_t DefaultPageSizing(double width, double height, int32_t third,
                          host::HostSizingOptions* sizing, int32_t fifth);

static_assert(std::is_same_v<decltype(&LoadFromMemory), host::LoadFromMemoryFn>);
static_assert(std::is_same_v<decltype(&SaveBitmapFile), host::SaveBitmapFileFn>);
static_assert(std::is_same_v<decltype(&LengthToPixels), host::LengthToPixelsFn>);
static_assert(std::is_same_v<decltype(&DefaultPageSizing), host::PageSizingFn>);

}  // namespace hostkit

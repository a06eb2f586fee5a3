// SPDX-License-Identifier: Apache-2.0
// The JPEG XR pixel formats this library decodes, and the conversion of one
// row of a format's samples (as libjxr hands them out) to a DecodedRaster's
// working layout. Kept apart from libjxr's headers, which define many macros.
//
// Nearly every JPEG XR pixel format GUID is 6FDDC324-4E03-4BFE-B185-3D77768DC9xx,
// told apart by the last byte (xx); the R,G,B-ordered 32-bit ones have GUIDs
// of their own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/platform/imaging/DecodedRaster.h"

namespace pexolt::imaging {

enum class JxrSample {
  Uint8,
  Uint16,
  Fixed16,  // signed 16-bit, 13 fraction bits; linear light (scRGB)
  Fixed32,  // signed 32-bit, 24 fraction bits; linear light
  Half,     // IEEE half float; linear light
  Float,    // IEEE single float; linear light
  Rgbe,     // 8-bit mantissas sharing an exponent byte; linear light
  Bgr555,   // 16-bit word: blue in bits 0-4, green 5-9, red 10-14
  Bgr565,   // 16-bit word: blue in bits 0-4, green 5-10, red 11-15
  Bgr101010,  // 32-bit word: blue in bits 0-9, green 10-19, red 20-29
};

enum class JxrOrder { Gray, Rgb, Bgr, Cmyk };
enum class JxrAlpha { None, Straight, Premultiplied };

struct JxrPixelFormat {
  uint8_t id;         // the GUID's last byte
  const char* name;   // as libjxr names it
  JxrOrder order;
  JxrSample sample;
  JxrAlpha alpha;
  int samples;        // stored samples per pixel: colour, alpha, then padding (0 for packed words)
  int bitsPerPixel;
  const uint8_t* guid = nullptr;  // the whole GUID (memory order) where it is not of the common stem
};

// The format with that GUID, or null for one this library does not decode.
const JxrPixelFormat* FindJxrPixelFormat(const uint8_t guid[16]);

// True for formats whose samples are linear light: they are encoded to sRGB
// here, so an embedded profile (which would describe the linear values) is
// not applied to them.
bool IsLinearLight(const JxrPixelFormat& format);

// Bytes of one row of `width` pixels in the format.
size_t JxrRowBytes(const JxrPixelFormat& format, uint32_t width);

// What DecodedRaster layout and colour model a format's rows convert to.
SampleLayout JxrLayout(const JxrPixelFormat& format);
ColorModel JxrModel(const JxrPixelFormat& format);

// Converts one row: `in` holds JxrRowBytes of native-endian samples, `out`
// receives `width` four-byte pixels in JxrLayout(format). For CMYK with alpha,
// `inkAlpha` (width bytes) receives the straight alpha; it may be null otherwise.
void ConvertJxrRow(const JxrPixelFormat& format, const uint8_t* in, uint32_t width, uint8_t* out,
                   uint8_t* inkAlpha);

}  // namespace pexolt::imaging

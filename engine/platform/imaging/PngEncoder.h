// SPDX-License-Identifier: Apache-2.0
// Writes cairo ARGB32 pixels as an 8-bit PNG, tuned for speed over size.
#pragma once

#include <cstdint>
#include <string>

namespace pexolt::imaging {

// What the PNG keeps of the pixels.
enum class PngPixels {
  // 8-bit RGBA with straight alpha; fully transparent pixels as 0,0,0,0.
  kStraightRgba,
  // 8-bit RGB, every pixel composited over white: byte for byte what a
  // decoder that composites the straight-alpha form over white gives
  // (Compositing.h), for a reader that keeps no alpha. A quarter fewer bytes.
  kRgbOverWhite,
};

// `argb32` holds premultiplied native-endian 0xAARRGGBB words, rows `stride`
// bytes apart. The PNG carries the pixels as `pixels` says and a pHYs chunk
// for dpiX/dpiY. Throws ImageError.
std::string EncodePng(const uint8_t* argb32, int width, int height, int stride,
                      double dpiX, double dpiY, PngPixels pixels = PngPixels::kStraightRgba);

// Encodes as above and writes the file at `utf8Path`, replacing it. A short
// write, a failed flush or a failed close (e.g. a full disk) throws
// ImageError with kind WriteFailed.
void EncodePngToFile(const std::string& utf8Path, const uint8_t* argb32, int width,
                     int height, int stride, double dpiX, double dpiY,
                     PngPixels pixels = PngPixels::kStraightRgba);

}  // namespace pexolt::imaging

// SPDX-License-Identifier: Apache-2.0
// Writes cairo ARGB32 pixels as an 8-bit RGBA PNG, tuned for speed over size.
#pragma once

#include <cstdint>
#include <string>

namespace pexolt::imaging {

// `argb32` holds premultiplied native-endian 0xAARRGGBB words, rows `stride`
// bytes apart. The PNG carries straight alpha (fully transparent pixels are
// written as 0,0,0,0) and a pHYs chunk for dpiX/dpiY. Throws ImageError.
std::string EncodePng(const uint8_t* argb32, int width, int height, int stride,
                      double dpiX, double dpiY);

// Encodes as above and writes the file at `utf8Path`, replacing it. A short
// write, a failed flush or a failed close (e.g. a full disk) throws
// ImageError with kind WriteFailed.
void EncodePngToFile(const std::string& utf8Path, const uint8_t* argb32, int width,
                     int height, int stride, double dpiX, double dpiY);

}  // namespace pexolt::imaging
